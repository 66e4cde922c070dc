#pragma once

#include "RealtimeInterposer.h"

#include <array>
#include <string>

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

// The recorded violations, each with its function, kind and a symbolised
// backtrace; empty when there were none.
std::string describeViolations();

// Whether a violation of this function was recorded since the last reset.
bool recorded(const char* function);
} // namespace realtime
