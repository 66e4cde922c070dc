#pragma once

#include "MessagePump.h"
#include "RealtimeCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>

// A host's audio thread around a processor: blocks of changing size, noise or
// a music-like mix whose balance changes every few seconds, and a play head
// that rolls, stops, jumps, loops and sometimes has no position. Only the
// processor's processBlock runs inside the checked audio region. The audio
// runs ahead of real time, paced so that a message thread ticking every few
// milliseconds keeps up with it.
namespace session
{
enum class Signal
{
    noise,
    music
};

struct Options
{
    double sampleRate = 48000.0;
    Signal signal = Signal::music;
    double audioSeconds = 8.0;
    double speedUp = 10.0; // audio seconds per wall-clock second
    bool automate = true;  // a third thread moves parameters
    // Whether the processBlock call is the checked region; a hosted module
    // marks its own entry point instead.
    bool markProcessBlock = true;
    std::uint32_t seed = 1;
};

struct Result
{
    realtime::Tally tally;
    long long blocks = 0;
    long long changedBlocks = 0; // blocks that did not pass through bit for bit
    double audioSeconds = 0.0;
};

// Runs the audio thread (and the automation thread) until `options.audioSeconds`
// of audio went through or `messageStep` returns false. `messageStep` runs on
// the calling thread, as the host's message thread, again and again meanwhile.
// Counts are reset at the start.
Result run(juce::AudioProcessor& processor, const Options& options, const std::function<bool()>& messageStep);

// The counts of each kind and the first calls recorded, for a failure message.
std::string describe(const realtime::Tally& tally);

using testsupport::pumpMessages;
} // namespace session
