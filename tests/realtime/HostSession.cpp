/*
 * Plays a host around a processor. The calling thread acts as the message thread and repeats the
 * caller's step, a second thread generates audio and calls processBlock at a set pace, and an
 * optional third one moves parameters. For each block the audio thread picks a length, fills it
 * with signal, updates the transport and compares the output with a copy of the input. The threads
 * stop each other through atomic flags, and the results are read only after both have been joined.
 * The processor must be prepared before run is called.
 */
#include "HostSession.h"

#include "ScriptedPlayHead.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace session
{
namespace
{
// Also the size of the audio buffers, so no block may be longer. A processor has to be prepared
// for at least this many samples.
constexpr int maxBlock = 8192;

// Block sizes as hosts send them: fixed sizes for a while (1 sample, powers of
// two, odd sizes, the largest), then random sizes, then again.
class BlockSizes
{
public:
    explicit BlockSizes(std::uint32_t seed) : random(static_cast<juce::int64>(seed)) {}

    int next()
    {
        // Counts down the blocks left in the current phase. The block on which it reaches zero
        // already has the next phase's size.
        if (--remaining <= 0)
        {
            phase = (phase + 1) % (int) std::size(fixed);
            // One-sample blocks carry so little audio that they get 4000 turns, about 83 ms at 48
            // kHz; other phases get 40.
            remaining = fixed[phase] == 1 ? 4000 : 40;
        }
        if (fixed[phase] == 0)
            return 1 + random.nextInt(maxBlock);
        return fixed[phase];
    }

private:
    // A 0 means a new random length from 1 to 8192 for each block of that phase.
    static constexpr int fixed[] = { 512, 1, 64, 0, 480, 4096, 0, 8192, 33, 1024, 0, 128 };
    juce::Random random;
    int phase = 0;
    int remaining = 200;
};

// Noise, or chords, bass, kick and hats whose balance flips every 2.5 s between
// a dark and a bright mix, wide or narrow, so that a captured baseline is
// soon left behind and flags and history follow.
class Source
{
public:
    // The offset of 100, like the 7 and the 3 used elsewhere, gives each generator its own
    // sequence from the one seed.
    Source(Signal signal, double sampleRate, std::uint32_t seed)
        : signal(signal), rate(sampleRate), random(static_cast<juce::int64>(seed) + 100)
    {
    }

    void fill(juce::AudioBuffer<float>& buffer, int numSamples)
    {
        auto* left = buffer.getWritePointer(0);
        auto* right = buffer.getWritePointer(1);
        // The sample counter carries on from block to block, so the signal does not depend on how
        // it is cut up.
        for (int i = 0; i < numSamples; ++i, ++sample)
        {
            const double t = (double) sample / rate;
            // Dark from 0 to 2.5 s, bright from 2.5 to 5 s, then again from the start.
            const bool bright = std::fmod(t, 5.0) >= 2.5;
            float l = 0.0f, r = 0.0f;
            if (signal == Signal::noise)
            {
                const float common = random.nextFloat() * 2.0f - 1.0f;
                const float side = random.nextFloat() * 2.0f - 1.0f;
                const float sideGain = bright ? 0.8f : 0.1f;
                // Common goes to both channels alike and side with opposite signs, so sideGain
                // alone sets the width. The peak is 0.4 times 1.8, or 0.72.
                l = 0.4f * (common + sideGain * side);
                r = 0.4f * (common - sideGain * side);
            }
            else
            {
                const double beat = std::fmod(t * 2.0, 1.0); // 120 BPM quarter notes
                // The beat phase drives both decays: the pitch falls from 115 Hz towards 55 Hz,
                // while the level is down to about a hundredth after a quarter of a beat.
                const double kick =
                    std::exp(-beat * 18.0) * std::sin(2.0 * M_PI * (55.0 + 60.0 * std::exp(-beat * 30.0)) * t);
                const double bass = 0.5 * std::sin(2.0 * M_PI * 82.4 * t);
                const double chord = 0.25
                                     * (std::sin(2.0 * M_PI * 329.6 * t) + std::sin(2.0 * M_PI * 415.3 * t)
                                        + std::sin(2.0 * M_PI * 493.9 * t));
                const double hat = std::exp(-std::fmod(t * 4.0, 1.0) * 40.0) * (random.nextFloat() * 2.0 - 1.0);
                const double low = bright ? 0.15 : 1.0;
                const double high = bright ? 1.0 : 0.1;
                const double spread = bright ? 0.9 : 0.05;
                const double centre = low * (0.6 * kick + bass) + 0.5 * chord;
                const double air = high * (0.6 * hat + 0.3 * std::sin(2.0 * M_PI * 9000.0 * t));
                // The 659.3 Hz tone is added on the left and subtracted on the right, so spread
                // widens the image as sideGain does for noise.
                l = (float) (0.4 * (centre + air + spread * std::sin(2.0 * M_PI * 659.3 * t)));
                r = (float) (0.4 * (centre + 0.8 * air - spread * std::sin(2.0 * M_PI * 659.3 * t)));
            }
            left[i] = l;
            right[i] = r;
        }
    }

    double seconds() const { return (double) sample / rate; }

private:
    Signal signal;
    double rate;
    juce::Random random;
    juce::int64 sample = 0;
};

// The transport as a host shows it, block by block: rolling at 240 BPM, stopped,
// jumping about, looping two bars, and for a moment no position at all.
class Transport
{
public:
    Transport(double sampleRate, std::uint32_t seed) : rate(sampleRate), random(static_cast<juce::int64>(seed) + 7) {}

    // Must run once before each processBlock, on the same thread. It publishes the position of the
    // block's first sample and only then moves on by the block's length.
    void beforeBlock(int numSamples)
    {
        // Six stages of 150 blocks each: block 320 is in stage 2 and stopped, block 470 in stage 3
        // and jumping, and block 900 is back at stage 0.
        const int stage = (int) (blockIndex++ / 150) % 6;
        auto& info = head.info;
        head.hasPosition = stage != 4;
        info.setIsPlaying(stage != 2);
        // About one block in 20 jumps. The remainder keeps the sign of the random number, so the
        // song position can also lie before zero.
        if (stage == 3 && random.nextInt(20) == 0)
            songSamples = random.nextInt64() % (juce::int64)(rate * 600.0); // a jump, maybe backwards
        // At 240 BPM a 4/4 bar lasts one second, so going back from 30 s to 28 s repeats two bars.
        if (stage == 5 && (double) songSamples / rate > loopEnd)
            songSamples = (juce::int64)(loopEnd - 2.0) * (juce::int64) rate; // a loop back
        const double seconds = (double) songSamples / rate;
        // At 1.5 s this gives 6 quarter notes, hence bar 1 with its start at quarter note 4. The
        // floor keeps this right for negative positions too.
        const double quarterNotes = seconds * bpm / 60.0;
        info.setBpm(bpm);
        info.setTimeInSamples(songSamples);
        info.setTimeInSeconds(seconds);
        info.setPpqPosition(quarterNotes);
        info.setBarCount((juce::int64) std::floor(quarterNotes / 4.0));
        info.setPpqPositionOfLastBarStart(4.0 * std::floor(quarterNotes / 4.0));
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
        if (stage != 2)
            songSamples += numSamples;
    }

    ScriptedPlayHead head;

private:
    static constexpr double bpm = 240.0;
    static constexpr double loopEnd = 30.0;
    double rate;
    juce::Random random;
    juce::int64 blockIndex = 0;
    juce::int64 songSamples = 0;
};

// Sets a random parameter roughly every 300 microseconds until told to stop, from a thread that is
// neither the audio nor the message thread.
void automate(juce::AudioProcessor& processor, std::atomic<bool>& running, std::uint32_t seed)
{
    juce::Random random(static_cast<juce::int64>(seed) + 3);
    auto& params = processor.getParameters();
    while (running)
    {
        // A processor without parameters is allowed, and there would be nothing to choose from.
        if (!params.isEmpty())
        {
            auto* param = params[random.nextInt(params.size())];
            // The analysis window stays at one bar so that the engine keeps
            // judging within seconds; every other parameter takes any value.
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param);
                ranged != nullptr && ranged->getParameterID() == "windowBars")
                param->setValueNotifyingHost(0.0f);
            else
                param->setValueNotifyingHost(random.nextFloat());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}
} // namespace

Result run(juce::AudioProcessor& processor, const Options& options, const std::function<bool()>& messageStep)
{
    Result result;
    std::atomic<bool> audioDone { false };
    std::atomic<bool> stopAudio { false };
    std::atomic<bool> automationRunning { options.automate };
    realtime::reset();

    Transport transport(options.sampleRate, options.seed);
    // The play head lives on this stack frame, so it is taken away again before run returns.
    processor.setPlayHead(&transport.head);

    std::thread audio([&] {
        BlockSizes sizes(options.seed);
        Source source(options.signal, options.sampleRate, options.seed);
        juce::AudioBuffer<float> buffer(2, maxBlock);
        juce::AudioBuffer<float> original(2, maxBlock);
        juce::MidiBuffer midi;
        midi.ensureSize(256);
        const auto start = std::chrono::steady_clock::now();
        while (source.seconds() < options.audioSeconds && !stopAudio)
        {
            const int n = sizes.next();
            // The last argument keeps the memory already allocated, so changing the length does
            // not reallocate.
            buffer.setSize(2, n, false, false, true);
            source.fill(buffer, n);
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy(original.getWritePointer(ch), buffer.getReadPointer(ch), sizeof(float) * (size_t) n);
            transport.beforeBlock(n);
            if (options.markProcessBlock)
            {
                // Covers processBlock alone. Generating the signal, comparing and sleeping all
                // happen outside the region.
                realtime::AudioRegion region;
                processor.processBlock(buffer, midi);
            }
            else
            {
                processor.processBlock(buffer, midi);
            }
            // Compares bits, not values, so even a change from 0.0 to -0.0 is noticed. The break
            // counts a block once when both channels differ.
            for (int ch = 0; ch < 2; ++ch)
                if (std::memcmp(buffer.getReadPointer(ch), original.getReadPointer(ch), sizeof(float) * (size_t) n)
                    != 0)
                {
                    ++result.changedBlocks;
                    break;
                }
            ++result.blocks;
            // Keep to the chosen pace: the capture buffer holds well under a second.
            const auto due = start + std::chrono::duration<double>(source.seconds() / options.speedUp);
            // At speedUp 50, one second of generated audio is due after 20 ms. A thread that has
            // fallen behind skips the sleep and catches up.
            if (std::chrono::steady_clock::now() < due)
                std::this_thread::sleep_until(due);
        }
        result.audioSeconds = source.seconds();
        audioDone = true;
    });

    std::thread automation;
    if (options.automate)
        automation = std::thread([&] { automate(processor, automationRunning, options.seed); });

    // After a step returns false the loop still repeats it until the audio thread has finished its
    // block, so a step must tolerate being called again.
    while (!audioDone)
        if (!messageStep())
            stopAudio = true;

    audio.join();
    // Cleared after the audio has ended, so parameters keep moving up to the last block.
    automationRunning = false;
    if (automation.joinable())
        automation.join();
    processor.setPlayHead(nullptr);
    // Both threads have ended, so the tally can no longer change.
    result.tally = realtime::tally();
    return result;
}
// Writes the four counts in a row, followed by the recorded calls. Those come from the checker's
// current records, so use it before the next reset.
std::string describe(const realtime::Tally& tally)
{
    std::string text;
    for (auto kind : { realtime::Kind::allocation, realtime::Kind::deallocation, realtime::Kind::lock,
                       realtime::Kind::blockingCall })
        text += std::string(realtime::kindName(kind)) + " " + std::to_string(tally[kind]) + ", ";
    return text + "first calls:\n" + realtime::describeViolations();
}
} // namespace session
