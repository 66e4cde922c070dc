// Hostile and extreme audio through the processor as a host feeds it: the
// output must equal the input bit for bit, and nothing non-finite may reach
// the published snapshot, the drift history, the flag log or the report.
#include "processor/HalvexAudioProcessor.h"
#include "processor/ParameterLayout.h"

#include "ScriptedPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace
{
using SampleFn = std::function<float(int channel, juce::int64 index, double rate)>;

// One row of the parameterised test. The name becomes the end of the test's name, so it must be
// unique and hold only letters, digits and underscores. The sample function gets the absolute
// sample index, not the index within a block, so a signal runs on unbroken whatever the block
// sizes are.
struct EdgeCase
{
    const char* name;
    int channels;
    double rate;
    SampleFn sample;
};

constexpr float inf = std::numeric_limits<float>::infinity();
const float quietNaN = std::numeric_limits<float>::quiet_NaN();

// A sine with a peak of 0.25, worked out in double from the absolute index and rounded to float
// only at the end. The phase depends on nothing but the index, so there is no jump where one block
// ends and the next begins.
float tone(juce::int64 index, double rate, double hz, double phase = 0.0)
{
    return static_cast<float>(0.25
                              * std::sin(2.0 * juce::MathConstants<double>::pi * hz * (double) index / rate + phase));
}

// Every number the page and the report are built from.
void expectAllFinite(const tarn6::DriftAnalyzer& engine, const char* when)
{
    // The same checks run at three stages of each case, so the trace tells which stage a failure
    // belongs to.
    SCOPED_TRACE(when);
    const auto& s = engine.snapshot;
    EXPECT_TRUE(std::isfinite(s.baselineProgress));
    EXPECT_TRUE(std::isfinite(s.windowFill));
    EXPECT_TRUE(std::isfinite(s.bpm));
    EXPECT_TRUE(std::isfinite(s.timeSec));
    for (const auto& band : s.bands)
    {
        EXPECT_TRUE(std::isfinite(band.levelDb));
        EXPECT_TRUE(std::isfinite(band.deltaDb));
        EXPECT_TRUE(std::isfinite(band.peakPosDb));
        EXPECT_TRUE(std::isfinite(band.peakNegDb));
    }
    const auto& st = s.stereo;
    for (float v : { st.liveWidthPct, st.windowWidthPct, st.baselineWidthPct, st.widthDeltaPct, st.peakNegWidthPct,
                     st.peakPosWidthPct, st.correlation })
        EXPECT_TRUE(std::isfinite(v));
    for (const auto& point : engine.history)
    {
        EXPECT_TRUE(std::isfinite(point.timeSec));
        EXPECT_TRUE(std::isfinite(point.widthDeltaPct));
        for (float d : point.deltaDb)
            EXPECT_TRUE(std::isfinite(d));
    }
    for (const auto& flag : engine.alerts)
    {
        EXPECT_TRUE(std::isfinite(flag.timeSec));
        // indexOfAnyOf looks for any one of the characters, not for the text "ni": "nan" is caught
        // by its n and "-inf" by its i, while a plain signed number gives -1. Any wording with an
        // n or i in deltaStr would fail here too.
        EXPECT_EQ(juce::String(flag.deltaStr).toLowerCase().indexOfAnyOf("ni"), -1) << flag.deltaStr;
    }
}

void expectReportFinite(const HalvexAudioProcessor& p)
{
    // Lower case first, so "NaN" and "INF" are found as well. The search is for substrings: a word
    // such as "info" in the report's own wording would fail the test.
    const auto report = p.buildTriageReport().toLowerCase();
    EXPECT_FALSE(report.contains("nan")) << report;
    EXPECT_FALSE(report.contains("inf")) << report;
}

// Feeds `seconds` of the case's signal in blocks of varying size with the
// host clock running, ticking the pump as the message thread would, and
// checks every block comes back untouched.
void play(HalvexAudioProcessor& p, ScriptedPlayHead& head, const EdgeCase& c, juce::int64& position, double seconds,
          const SampleFn& sample)
{
    // A fixed seed, made afresh in each call, so every run repeats the same block sizes and ticks
    // and a failure can be reproduced.
    juce::Random random(42);
    juce::MidiBuffer midi;
    // The last block may run past this end by up to 1023 samples. The caller's position then holds
    // the count really played, and the next section starts there without a gap or a step back.
    const auto end = position + static_cast<juce::int64>(seconds * c.rate);
    while (position < end)
    {
        // Gives 1 to 1024 samples, never an empty block and never more than the 1024 announced to
        // prepareToPlay.
        const int size = 1 + random.nextInt(1024);
        juce::AudioBuffer<float> buffer(c.channels, size);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < size; ++i)
                buffer.setSample(ch, i, sample(ch, position + i, c.rate));
        // processBlock works in place, so the copy has to be taken before the call.
        const juce::AudioBuffer<float> original(buffer);

        head.info.setTimeInSeconds((double) position / c.rate);
        // 120 BPM is two quarter notes a second, hence the factor 2: sample 48000 at 48 kHz is
        // second 1 and quarter note 2. The factor must change together with the BPM set in the
        // test.
        head.info.setPpqPosition((double) position / c.rate * 2.0);
        p.processBlock(buffer, midi);
        // Compared as bytes, because == would call a NaN different from itself and would take -0.0
        // for 0.0.
        for (int ch = 0; ch < c.channels; ++ch)
            ASSERT_EQ(
                std::memcmp(buffer.getReadPointer(ch), original.getReadPointer(ch), sizeof(float) * (size_t) size), 0)
                << "channel " << ch << " at sample " << position;
        position += size;
        // Ticks come far more often than frames at low rates, and at high
        // rates several frames wait for one tick: both paths are exercised.
        if (random.nextInt(4) == 0)
            p.timerCallback();
    }
    // One more tick, so that what the last blocks left waiting is taken up before the caller reads
    // the snapshot.
    p.timerCallback();
}

class AudioEdge : public testing::TestWithParam<EdgeCase>
{
};

TEST_P(AudioEdge, PassesThroughUntouchedAndKeepsEveryFigureFinite)
{
    const auto& c = GetParam();
    auto p = std::make_unique<HalvexAudioProcessor>();
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    // The layout has to be in place before prepareToPlay, and its channel count must match the
    // buffers that play() builds.
    ASSERT_TRUE(p->setBusesLayout(layout));

    auto* window = p->apvts.getParameter(tarn6::ParamIDs::windowBars);
    window->setValueNotifyingHost(window->convertTo0to1(0.0f)); // 1 bar: 2 s at 120 BPM
    // The processor gets only a pointer to the play head and does not own it, so this object must
    // live through every processBlock call.
    ScriptedPlayHead head;
    head.info.setBpm(120.0);
    p->setPlayHead(&head);
    p->prepareToPlay(c.rate, 1024);
    p->timerCallback();

    // A clean section first so that a baseline exists, then the hostile
    // signal, then clean audio again: the analysis must carry on.
    juce::int64 position = 0;
    // The second channel is 0.6 radians ahead of the first, so the two differ and the stereo
    // figures have something to measure.
    const SampleFn clean = [](int ch, juce::int64 i, double rate) { return tone(i, rate, 220.0, ch * 0.6); };
    play(*p, head, c, position, 3.0, clean);
    // A failed ASSERT inside play() only leaves play(). Without this check the test would go on
    // with a section that was cut short.
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    play(*p, head, c, position, 3.0, c.sample);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    expectAllFinite(p->getAnalyzer(), "after the hostile signal");
    expectReportFinite(*p);

    // The request comes before the hostile section, so the baseline is gathered from that signal.
    // Its 3 seconds are longer than the 2 second window.
    p->requestBaseline();
    play(*p, head, c, position, 3.0, c.sample);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    expectAllFinite(p->getAnalyzer(), "with a baseline taken from the hostile signal");
    expectReportFinite(*p);

    play(*p, head, c, position, 3.0, clean);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    expectAllFinite(p->getAnalyzer(), "after clean audio again");
    expectReportFinite(*p);
    EXPECT_TRUE(p->getAnalyzer().snapshot.signalActive) << "clean audio is analysed again";
}

// The denormal case peaks near 2.5e-41, below the smallest normal float of about 1.2e-38 but not
// zero. It is scaled in two steps, so that both factors can be written as normal or nearly normal
// constants.
INSTANTIATE_TEST_SUITE_P(
    Signals, AudioEdge,
    testing::Values(
        EdgeCase { "denormalRange", 2, 48000.0,
                   [](int ch, juce::int64 i, double rate) { return tone(i, rate, 1000.0, ch) * 1.0e-38f * 1.0e-2f; } },
        EdgeCase { "fullScaleSquare", 2, 48000.0,
                   [](int, juce::int64 i, double rate) {
                       // A period is rate / 100 samples: at 48 kHz, 240 samples of 1 and then 240
                       // of -1, which is a 100 Hz square.
                       return std::fmod((double) i, rate / 100.0) < rate / 200.0 ? 1.0f : -1.0f;
                   } },
        EdgeCase { "fullScaleDc", 2, 44100.0, [](int, juce::int64, double) { return 1.0f; } },
        EdgeCase { "dcOnOneSide", 2, 44100.0, [](int ch, juce::int64, double) { return ch == 0 ? -0.5f : 0.0f; } },
        EdgeCase { "monoHost", 1, 48000.0, [](int, juce::int64 i, double rate) { return tone(i, rate, 440.0); } },
        EdgeCase { "notANumberEverywhere", 2, 48000.0, [](int, juce::int64, double) { return quietNaN; } },
        EdgeCase {
            "occasionalNotANumber", 2, 48000.0,
            [](int ch, juce::int64 i, double rate) { return i % 3001 == 0 ? quietNaN : tone(i, rate, 330.0, ch); } },
        EdgeCase { "infiniteSamples", 2, 48000.0,
                   [](int ch, juce::int64 i, double) { return (i + ch) % 2 == 0 ? inf : -inf; } },
        EdgeCase {
            "occasionalInfinityOnOneSide", 2, 96000.0,
            [](int ch, juce::int64 i, double rate) { return ch == 1 && i % 5000 == 0 ? inf : tone(i, rate, 90.0); } },
        EdgeCase { "largestFiniteSamples", 2, 48000.0,
                   [](int ch, juce::int64 i, double) {
                       // The channels have opposite signs at every sample: at index 0 the first is
                       // +max and the second -max. Their sum is 0, but their difference and their
                       // squares are too large for a float, so finite input can still lead to
                       // infinities.
                       return (i % 2 == ch) ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
                   } },
        EdgeCase { "rate8k", 2, 8000.0, [](int ch, juce::int64 i, double rate) { return tone(i, rate, 700.0, ch); } },
        EdgeCase { "rate384k", 2, 384000.0,
                   [](int ch, juce::int64 i, double rate) { return tone(i, rate, 15000.0, ch); } },
        EdgeCase { "monoNotANumberAt384k", 1, 384000.0, [](int, juce::int64, double) { return quietNaN; } }),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
