#pragma once

#include "RealtimeInterposer.h"

#include <array>
#include <string>
#include <vector>

// What the audio thread did that it must not: allocations, releases, lock
// acquisitions and waits, and blocking system calls, counted while a thread
// is inside an AudioRegion.
namespace realtime
{
enum class Kind
{
    allocation = tarn6_rt_allocation,
    deallocation = tarn6_rt_deallocation,
    lock = tarn6_rt_lock,
    blockingCall = tarn6_rt_blocking_call
};

const char* kindName(Kind kind);

// Marks the calling thread as inside the code under test for its lifetime.
class AudioRegion
{
public:
    AudioRegion() { tarn6_rt_enter_audio_region(); }
    ~AudioRegion() { tarn6_rt_leave_audio_region(); }
    AudioRegion(const AudioRegion&) = delete;
    AudioRegion& operator=(const AudioRegion&) = delete;
};

struct Tally
{
    std::array<unsigned long long, tarn6_rt_kind_count> counts {};

    unsigned long long operator[](Kind kind) const { return counts[static_cast<size_t>(kind)]; }
    unsigned long long total() const;
};

Tally tally();
void reset();

// One place a forbidden call was made from: the replacement that saw it, how
// often, and the call stack, innermost first (the replacement itself, then its
// caller), with names from each module's symbol table where it has them.
struct CallSite
{
    Kind kind;
    std::string function;
    unsigned long occurrences;
    std::vector<std::string> frames;
};

// The distinct call sites since the last reset; only the first
// TARN6_RT_MAX_RECORDED are kept, allCallSitesRecorded() tells whether there
// were more.
std::vector<CallSite> callSites();
bool allCallSitesRecorded();

// The call sites as text; empty when there were none.
std::string describeViolations();

// Whether a violation of this function was recorded since the last reset.
bool recorded(const char* function);
} // namespace realtime
