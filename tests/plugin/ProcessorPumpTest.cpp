/*
 * Drives a processor by hand, calling processBlock, prepareToPlay and timerCallback directly, and
 * then reads the engine behind getAnalyzer() to see what arrived there. A block's samples wait in
 * the engine's capture until a tick or a prepare takes them out, so the order of these calls
 * decides the counts that each test expects. Position data takes a separate path, from the play
 * head into the engine's transport during processBlock. Parameters are set through the value tree
 * and come back as settings, analysis results and report text. The last test leaves the ticks to
 * the message loop and moves the processor's life to another thread.
 */
#include "MessagePump.h"
#include "ScriptedPlayHead.h"
#include "processor/HalvexAudioProcessor.h"
#include "processor/ParameterLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace
{
// The processor holds a large engine: always on the heap, as hosts create it.
std::unique_ptr<HalvexAudioProcessor> makeProcessor()
{
    return std::make_unique<HalvexAudioProcessor>();
}

// Takes the value in the parameter's own units and normalises it first, because
// setValueNotifyingHost expects 0 to 1. The id must belong to an existing parameter, since the
// looked-up pointer is used directly.
void setPlain(HalvexAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

// Time counts from `start`, so consecutive blocks join without a jump in phase when the caller
// advances `start` by the block length. Channels after the first are shifted by `rightPhase`
// radians, which makes left and right differ and lets a swap or a copy between them show up.
juce::AudioBuffer<float> toneBlock(int channels, int samples, juce::int64 start, double rightPhase = 0.7)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const double t = static_cast<double>(start + i) / 48000.0;
        buffer.setSample(0, i, static_cast<float>(0.3 * std::sin(2.0 * M_PI * 440.0 * t)));
        for (int ch = 1; ch < channels; ++ch)
            buffer.setSample(ch, i, static_cast<float>(0.3 * std::sin(2.0 * M_PI * 440.0 * t + rightPhase)));
    }
    return buffer;
}
} // namespace

TEST(ProcessorPump, StereoBlockPassesThroughAndIsCaptured)
{
    auto p = makeProcessor();
    auto buffer = toneBlock(2, 512, 0);
    // processBlock works in place, so the reference copy has to be taken before the call.
    const juce::AudioBuffer<float> original(buffer);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 3);

    p->processBlock(buffer, midi);

    auto& engine = p->getAnalyzer();
    // Fatal on purpose: the loop below indexes 512 samples of the capture.
    ASSERT_EQ(engine.capture.numReady(), 512);
    EXPECT_TRUE(midi.isEmpty());
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ(buffer.getSample(0, i), original.getSample(0, i));
        ASSERT_EQ(buffer.getSample(1, i), original.getSample(1, i));
        ASSERT_EQ(engine.capture.leftSamples()[static_cast<size_t>(i)], original.getSample(0, i));
        ASSERT_EQ(engine.capture.rightSamples()[static_cast<size_t>(i)], original.getSample(1, i));
    }
}

TEST(ProcessorPump, OneChannelBlockIsCapturedAsBothSides)
{
    auto p = makeProcessor();
    auto buffer = toneBlock(1, 256, 0);
    juce::MidiBuffer midi;
    p->processBlock(buffer, midi);
    auto& engine = p->getAnalyzer();
    ASSERT_EQ(engine.capture.numReady(), 256);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(engine.capture.rightSamples()[i], engine.capture.leftSamples()[i]);
}

TEST(ProcessorPump, EmptyBlockCapturesNothingButReadsTheTransport)
{
    auto p = makeProcessor();
    ScriptedPlayHead head;
    // 90 differs from the 120 expected when no tempo is given and lies inside the 40 to 240
    // limits, so it can only have come from this play head.
    head.info.setBpm(90.0);
    p->setPlayHead(&head);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    p->processBlock(empty, midi);
    EXPECT_EQ(p->getAnalyzer().capture.numReady(), 0);
    EXPECT_EQ(p->getAnalyzer().transport.loadBpm(), 90.0);
}

namespace
{
struct TransportCase
{
    // Becomes the suffix of the generated test's name, so it must be unique and made of letters
    // and digits.
    const char* name;
    std::function<void(juce::AudioPlayHead::PositionInfo&)> setUp;
    double bpm;
    int bar;
    double timeSec;
    // Tells a real time of zero from a missing one: a negative host time is clamped to 0.0 but
    // still counts as given.
    bool hasHostTime;
};

class TransportReading : public testing::TestWithParam<TransportCase>
{
};

TEST_P(TransportReading, ClampsAndDefaults)
{
    const auto& c = GetParam();
    auto p = makeProcessor();
    ScriptedPlayHead head;
    c.setUp(head.info);
    p->setPlayHead(&head);
    auto buffer = toneBlock(2, 64, 0);
    juce::MidiBuffer midi;
    p->processBlock(buffer, midi);

    const auto& transport = p->getAnalyzer().transport;
    EXPECT_EQ(transport.loadBpm(), c.bpm);
    EXPECT_EQ(transport.loadBar(), c.bar);
    EXPECT_EQ(transport.loadTimeSec(), c.timeSec);
    EXPECT_EQ(transport.loadHasHostTime(), c.hasHostTime);
}

using Info = juce::AudioPlayHead::PositionInfo;
// Bars are shown from 1 while the host counts from 0, so bar count 11 becomes 12. Without a bar
// count, quarter notes are divided by four: 17.9 / 4 is 4.475, four whole bars, hence bar 5. A
// time that is infinite or not a number is treated as absent, whereas 1.0e300 is finite and is
// clamped to 1.0e9 with the flag set. The largest 64-bit bar count must end at INT_MAX without
// overflowing when one is added.
INSTANTIATE_TEST_SUITE_P(
    Positions, TransportReading,
    testing::Values(
        TransportCase { "tempoAboveRange", [](Info& i) { i.setBpm(300.0); }, 240.0, 1, 0.0, false },
        TransportCase { "tempoBelowRange", [](Info& i) { i.setBpm(20.0); }, 40.0, 1, 0.0, false },
        TransportCase { "noTempo", [](Info&) {}, 120.0, 1, 0.0, false },
        TransportCase { "barCountZero", [](Info& i) { i.setBarCount(0); }, 120.0, 1, 0.0, false },
        TransportCase { "barCountEleven", [](Info& i) { i.setBarCount(11); }, 120.0, 12, 0.0, false },
        TransportCase { "negativeBarCount", [](Info& i) { i.setBarCount(-4); }, 120.0, 1, 0.0, false },
        TransportCase { "barCountBeatsQuarterNotes",
                        [](Info& i) {
                            // The two sources disagree: 100 quarter notes alone would give bar 26,
                            // so bar 3 shows that the bar count wins.
                            i.setBarCount(2);
                            i.setPpqPosition(100.0);
                        },
                        120.0, 3, 0.0, false },
        TransportCase { "quarterNotes", [](Info& i) { i.setPpqPosition(17.9); }, 120.0, 5, 0.0, false },
        TransportCase { "negativeQuarterNotes", [](Info& i) { i.setPpqPosition(-3.0); }, 120.0, 1, 0.0, false },
        TransportCase { "negativeHostTime", [](Info& i) { i.setTimeInSeconds(-0.5); }, 120.0, 1, 0.0, true },
        TransportCase { "hostTime", [](Info& i) { i.setTimeInSeconds(12.25); }, 120.0, 1, 12.25, true },
        TransportCase { "infiniteHostTime", [](Info& i) { i.setTimeInSeconds(HUGE_VAL); }, 120.0, 1, 0.0, false },
        TransportCase { "notANumberHostTime", [](Info& i) { i.setTimeInSeconds(std::nan("")); }, 120.0, 1, 0.0, false },
        TransportCase { "absurdlyLateHostTime", [](Info& i) { i.setTimeInSeconds(1.0e300); }, 120.0, 1, 1.0e9, true },
        TransportCase { "hugeBarCount", [](Info& i) { i.setBarCount(std::numeric_limits<juce::int64>::max()); }, 120.0,
                        INT_MAX, 0.0, false },
        TransportCase { "notANumberQuarterNotes", [](Info& i) { i.setPpqPosition(std::nan("")); }, 120.0, 1, 0.0,
                        false },
        TransportCase { "notANumberTempo", [](Info& i) { i.setBpm(std::nan("")); }, 120.0, 1, 0.0, false }),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace

TEST(ProcessorPump, WithoutAPositionAudioIsCapturedAndTheTransportKept)
{
    auto p = makeProcessor();
    // Each value differs from the defaults 120, 1, 0.0 and false, so a transport that was reset
    // instead of kept would be noticed.
    p->getAnalyzer().transport.store(133.0, 7, 21.5, true);
    juce::MidiBuffer midi;

    auto buffer = toneBlock(2, 128, 0);
    p->processBlock(buffer, midi); // no play head at all

    ScriptedPlayHead head;
    head.hasPosition = false;
    p->setPlayHead(&head);
    p->processBlock(buffer, midi);

    const auto& engine = p->getAnalyzer();
    EXPECT_EQ(engine.capture.numReady(), 256);
    EXPECT_EQ(engine.transport.loadBpm(), 133.0);
    EXPECT_EQ(engine.transport.loadBar(), 7);
    EXPECT_EQ(engine.transport.loadTimeSec(), 21.5);
    EXPECT_TRUE(engine.transport.loadHasHostTime());
}

// prepareToPlay with a new rate restarts the analysis at once, so the blocks
// of a render that follows straight away are analysed rather than discarded
// by a later tick. The same rate again (Ardour prepares again after every
// export) keeps the analysis and only starts frames afresh.
TEST(ProcessorPump, PrepareRestartsTheAnalysisAtOnceAndKeepsWhatFollows)
{
    auto p = makeProcessor();
    auto& engine = p->getAnalyzer();
    EXPECT_EQ(engine.sampleRate, 48000.0) << "the constructor does not prepare";
    // Later checks are relative to this value, so the test does not depend on where the counter
    // starts.
    const auto revision = engine.alertsRevision;
    juce::MidiBuffer midi;
    auto buffer = toneBlock(2, 512, 0);

    p->processBlock(buffer, midi);
    p->prepareToPlay(44100.0, 512);
    EXPECT_EQ(engine.sampleRate, 44100.0);
    EXPECT_EQ(engine.capture.numReady(), 0) << "what came before the restart is discarded";
    EXPECT_EQ(engine.alertsRevision, revision + 1);

    // This block is captured at 44100 and dropped by the change to 96000. Of the two blocks pushed
    // here just the second remains, hence 512 and not 1024.
    p->processBlock(buffer, midi);
    p->prepareToPlay(96000.0, 512);
    p->processBlock(buffer, midi);
    EXPECT_EQ(engine.sampleRate, 96000.0);
    EXPECT_EQ(engine.alertsRevision, revision + 2);
    EXPECT_EQ(engine.capture.numReady(), 512) << "what follows the restart is kept";

    // The tick moves the 512 waiting samples into a frame that they do not fill, so they show up
    // in frameFill.
    p->timerCallback();
    EXPECT_EQ(engine.capture.numReady(), 0);
    EXPECT_EQ(engine.frameFill, 512);
    EXPECT_EQ(engine.alertsRevision, revision + 2) << "a tick does not restart the analysis";

    // An alert placed by hand marks the analysis: it would be gone if the prepare below restarted
    // it.
    engine.logFlag("AIR", "+6.1 dB", tarn6::StatusText::cut);
    p->processBlock(buffer, midi);
    p->prepareToPlay(96000.0, 512);
    EXPECT_EQ(engine.alerts.size(), 1u) << "the same rate again keeps the analysis";
    EXPECT_EQ(engine.capture.numReady(), 0) << "what waited was analysed";
    EXPECT_EQ(engine.frameFill, 0) << "frames start afresh";
}

TEST(ProcessorPump, CurrentSettingsFollowTheParameters)
{
    auto p = makeProcessor();
    namespace P = tarn6::ParamIDs;
    setPlain(*p, P::thresholdDb, 4.5f);
    setPlain(*p, P::threshSub, 9.0f);
    // 1.0 is the lowest value tried that still counts as an override; 0.9 on the next band falls
    // below the limit and takes the global 4.5.
    setPlain(*p, P::threshMud, 1.0f);
    setPlain(*p, P::threshMid, 0.9f);
    setPlain(*p, P::widthTolerance, 22.0f);
    // The parameter holds the index of a choice, not a number of bars: index 4 stands for 16 bars,
    // and index 0 for 1 bar in the test below.
    setPlain(*p, P::windowBars, 4.0f);
    setPlain(*p, P::refMode, 1.0f);

    const auto s = p->currentSettings();
    EXPECT_FLOAT_EQ(s.globalThresholdDb, 4.5f);
    EXPECT_TRUE(s.bandOverridden[0]);
    EXPECT_FLOAT_EQ(s.bandThresholdDb[0], 9.0f);
    EXPECT_TRUE(s.bandOverridden[1]);
    EXPECT_FLOAT_EQ(s.bandThresholdDb[1], 1.0f);
    EXPECT_FALSE(s.bandOverridden[2]) << "0.9 inherits the global threshold";
    EXPECT_FLOAT_EQ(s.bandThresholdDb[2], 4.5f);
    EXPECT_FLOAT_EQ(s.widthTolerancePct, 22.0f);
    EXPECT_EQ(s.windowBars, 16);
    EXPECT_EQ(s.refMode, 1);
}

// Audio and ticks as a host and the message thread would interleave them; the
// settings reach the engine through the parameters only.
TEST(ProcessorPump, TicksAnalyseCapturedAudioWithTheParameters)
{
    auto p = makeProcessor();
    setPlain(*p, tarn6::ParamIDs::windowBars, 0.0f); // 1 bar: 47 frames at 120 BPM
    p->prepareToPlay(48000.0, 768);
    p->timerCallback();

    auto& engine = p->getAnalyzer();
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    // One bar at 120 BPM lasts 2 s, or 96000 samples. The limit of 4 s, 250 blocks, ends the loop
    // if no baseline ever comes, so the test fails instead of hanging.
    while (!engine.hasBaseline && position < 48000 * 4)
    {
        auto buffer = toneBlock(2, 768, position);
        p->processBlock(buffer, midi);
        position += 768;
        p->timerCallback();
    }
    EXPECT_TRUE(engine.hasBaseline);
    // The loop stops at the first tick that has a baseline, so this also checks that it is taken
    // as soon as the window of one bar is full.
    EXPECT_EQ(engine.ringCount, 47);
    EXPECT_STREQ(engine.snapshot.overallStatus, "PASS");

    // A tick that finds nothing while the next block is still due keeps the
    // gate open; once blocks stop coming, the live levels fall.
    p->timerCallback();
    EXPECT_TRUE(engine.snapshot.signalActive);
    // A block of 768 samples lasts 16 ms at 48 kHz, so 100 ms is more than six blocks overdue.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p->timerCallback();
    EXPECT_FALSE(engine.snapshot.signalActive);
}

TEST(ProcessorPump, BaselineResetAndReportGoThroughTheEngine)
{
    auto p = makeProcessor();
    setPlain(*p, tarn6::ParamIDs::thresholdDb, 4.5f);
    setPlain(*p, tarn6::ParamIDs::threshAir, 6.0f);
    auto& engine = p->getAnalyzer();

    p->requestBaseline();
    // The request is checked in the snapshot after a tick has run.
    p->timerCallback();
    EXPECT_TRUE(engine.snapshot.baselineCapturing);

    engine.logFlag("AIR", "+6.1 dB", tarn6::StatusText::cut);
    const auto report = p->buildTriageReport();
    EXPECT_TRUE(report.contains("Global EQ Threshold: +/-4.5 dB"));
    // The padding is part of the match, so a change to the report's column widths has to be made
    // here too.
    EXPECT_TRUE(report.contains("AIR (6k-18k Hz)    [+/-6.0dB OVR]"));
    EXPECT_TRUE(report.contains("| AIR    | +6.1 dB  | CUT"));

    p->resetAlerts();
    EXPECT_TRUE(engine.alerts.empty());
    EXPECT_TRUE(p->buildTriageReport().contains("(0 TOTAL)"));
}

// LV2 hosts create and delete the plug-in on threads of their own while
// JUCE's message thread runs its ticks (Audacity, exporting through Tarn6 as
// a realtime effect, crashed in a tick, in the analysis's FFT). Here the
// test's thread is the message thread and dispatches while a worker makes
// processors, feeds them seconds of audio and deletes them, at another point
// of the tick each round.
TEST(ProcessorPump, DeletedOnAnotherThreadWhileItsTicksRun)
{
    // There are no expectations here: the test passes by reaching its end without a crash or a
    // deadlock.
    std::atomic<bool> done { false };
    std::thread host([&done] {
        for (int round = 0; round < 48; ++round)
        {
            auto p = makeProcessor();
            p->prepareToPlay(48000.0, 512);
            juce::MidiBuffer midi;
            // Five seconds are 469 blocks, pushed as fast as they can be made.
            for (juce::int64 start = 0; start < 5 * 48000; start += 512)
            {
                auto block = toneBlock(2, 512, start);
                p->processBlock(block, midi);
            }
            // The delay sweeps 0 to 16 ms, nearly three times over the 48 rounds, to move the
            // deletion across the tick.
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 17));
            p.reset();
        }
        done = true;
    });
    // Joining straight away would block the message thread, and no ticks would run while the
    // worker deletes its processors. The flag is set after the last deletion, so the pumping
    // covers every round.
    while (!done)
        testsupport::pumpMessages(5);
    host.join();
    // The pumps the worker left end here, on the message thread.
    testsupport::pumpMessages(50);
}
