#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

using namespace tarn6;
using namespace tarn6::test;

namespace
{
std::vector<float> ramp(int n, float start = 0.0f)
{
    std::vector<float> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), start);
    return v;
}
} // namespace

TEST(CaptureFifo, NullLeftOrEmptyBlockCapturesNothing)
{
    auto a = makeAnalyzer();
    const auto block = ramp(512);
    a->pushSamples(nullptr, block.data(), 512);
    a->pushSamples(block.data(), block.data(), 0);
    a->pushSamples(block.data(), block.data(), -5);
    EXPECT_EQ(a->capture.numReady(), 0);
}

TEST(CaptureFifo, OneChannelInputIsCapturedAsBothChannels)
{
    auto a = makeAnalyzer();
    const auto block = ramp(300, 1.0f);
    a->pushSamples(block.data(), nullptr, 300);
    ASSERT_EQ(a->capture.numReady(), 300);
    for (size_t i = 0; i < 300; ++i)
    {
        EXPECT_EQ(a->capture.leftSamples()[i], block[i]);
        EXPECT_EQ(a->capture.rightSamples()[i], block[i]);
    }
}

// The capture holds at least five seconds at every rate a host may run, so a
// host may hold the reading side that long without a sample being lost.
TEST(CaptureFifo, HoldsFiveSecondsAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto a = makeAnalyzer(rate);
        EXPECT_GE(a->capture.capacity(), static_cast<int>(5.0 * rate)) << rate;
        const std::vector<float> block(4096, 0.25f);
        int pushed = 0;
        while (pushed + 4096 <= static_cast<int>(5.0 * rate))
        {
            a->pushSamples(block.data(), block.data(), 4096);
            pushed += 4096;
        }
        EXPECT_EQ(a->capture.numReady(), pushed) << rate;
    }
}

TEST(CaptureFifo, FullFifoDropsWholeBlockUntilDrained)
{
    auto a = makeAnalyzer();
    const int slots = a->capture.capacity();
    const auto block = ramp(slots);
    a->pushSamples(block.data(), block.data(), slots);
    ASSERT_EQ(a->capture.numReady(), slots);

    a->pushSamples(block.data(), block.data(), 512);
    EXPECT_EQ(a->capture.numReady(), slots) << "a block that does not fit is dropped";

    a->processPendingFrames({});
    EXPECT_EQ(a->capture.numReady(), 0);
    a->pushSamples(block.data(), block.data(), 512);
    EXPECT_EQ(a->capture.numReady(), 512);
}

TEST(CaptureFifo, PartlyFittingBlockKeepsItsHead)
{
    auto a = makeAnalyzer();
    const int slots = a->capture.capacity();
    const auto block = ramp(slots);
    a->pushSamples(block.data(), block.data(), slots - 100);
    a->pushSamples(block.data(), block.data(), 512);
    EXPECT_EQ(a->capture.numReady(), slots);
}

// Audio lost to a full capture is never silent: the block after the loss
// logs a gap at its own bar and time, frames do not span it, the session
// cannot read PASS and the report says so, until the alerts are reset.
TEST(CaptureFifo, LostAudioIsLoggedAsAGapWhereItHappened)
{
    auto a = makeAnalyzer();
    const int slots = a->capture.capacity();
    const auto signal = bandMix();
    std::vector<float> left(static_cast<size_t>(slots)), right(static_cast<size_t>(slots));
    for (int i = 0; i < slots; ++i)
        std::tie(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]) = signal(i);

    a->transport.store(120.0, 1, 0.0, true);
    a->pushSamples(left.data(), right.data(), slots - 1000);
    a->pushSamples(left.data(), right.data(), 25000); // 24000 of it lost
    a->pushSamples(left.data(), right.data(), 24000); // all lost
    a->processPendingFrames({});
    EXPECT_EQ(a->gapCount, 0) << "the loss is only known once audio is captured again";
    // A baseline equal to the window, so nothing but the gap can spoil a PASS.
    a->evaluate({}, false);
    a->baselineTiltDb = a->windowTiltDb;
    a->baselineAbsDb = a->windowAbsDb;
    a->baselineWidthPct = a->windowWidthPct;
    a->hasBaseline = true;

    a->transport.store(120.0, 21, 40.0, true);
    a->pushSamples(left.data(), right.data(), 1000);
    a->processPendingFrames({});
    EXPECT_EQ(a->frameFill, 1000) << "frames start afresh after the gap";
    ASSERT_EQ(a->gapCount, 1);
    EXPECT_DOUBLE_EQ(a->gapSeconds, 1.0);
    ASSERT_FALSE(a->alerts.empty());
    const auto& gap = a->alerts.front();
    EXPECT_EQ(gap.target, "GAP");
    EXPECT_EQ(gap.deltaStr, "1.0 s");
    EXPECT_EQ(gap.action, "NOT ANALYSED");
    EXPECT_EQ(gap.bar, 21);
    EXPECT_EQ(gap.timeSec, 40.0);

    a->evaluate({}, false);
    EXPECT_STREQ(a->snapshot.overallStatus, StatusText::warn);
    const auto report = a->buildReport({});
    EXPECT_NE(report.find("ANALYSIS GAP: 1.0 s NOT ANALYSED (1 GAP) | RESULTS INCOMPLETE\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("| GAP    | 1.0 s    | NOT ANALYSED\n"), std::string::npos) << report;

    a->resetAlerts();
    a->evaluate({}, false);
    EXPECT_EQ(a->gapCount, 0);
    EXPECT_STREQ(a->snapshot.overallStatus, StatusText::pass);
    EXPECT_EQ(a->buildReport({}).find("ANALYSIS GAP"), std::string::npos);
}

// Each block carries its own transport, so reading seconds of audio at once
// (after the host held the reader) places every frame, flag and history
// point exactly where reading after every block places them.
TEST(CaptureFifo, ReadingLateGivesWhatReadingEveryBlockGives)
{
    constexpr double rate = 48000.0;
    constexpr int block = 1024;
    constexpr int total = static_cast<int>(rate * 20);
    // The band mix, with a loud 4 kHz tone in its second half so flags are raised.
    const auto mix = bandMix();
    const auto presence = sine(4000.0, 0.4);
    auto sampleAt = [&](long long i) {
        auto [l, r] = mix(i);
        if (i > total / 2)
        {
            l += presence(i).first;
            r += presence(i).first;
        }
        return std::make_pair(l, r);
    };
    AnalysisSettings settings;
    settings.windowBars = 1;

    auto eager = makeAnalyzer();
    auto late = makeAnalyzer();
    std::vector<float> left(block), right(block);
    for (int pos = 0; pos < total; pos += block)
    {
        for (int i = 0; i < block; ++i)
            std::tie(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]) = sampleAt(pos + i);
        const double time = pos / rate;
        for (auto* a : { eager.get(), late.get() })
        {
            a->transport.store(120.0, 1 + static_cast<int>(time / 2.0), time, true);
            a->pushSamples(left.data(), right.data(), block);
        }
        eager->processPendingFrames(settings);
        // The late reader is held for four seconds at a time.
        if (pos % (block * 188) == 0)
            late->processPendingFrames(settings);
    }
    late->processPendingFrames(settings);

    ASSERT_EQ(late->framesRecorded(), eager->framesRecorded());
    for (int age = 0; age < eager->ringCount; ++age)
    {
        expectSameMeasures(late->newestRecord(age), eager->newestRecord(age), age);
        EXPECT_EQ(late->newestRecord(age).timeSec, eager->newestRecord(age).timeSec) << age;
        EXPECT_EQ(late->newestRecord(age).bar, eager->newestRecord(age).bar) << age;
    }
    ASSERT_FALSE(eager->alerts.empty());
    ASSERT_EQ(late->alerts.size(), eager->alerts.size());
    for (size_t i = 0; i < eager->alerts.size(); ++i)
    {
        EXPECT_EQ(late->alerts[i].timeSec, eager->alerts[i].timeSec) << i;
        EXPECT_EQ(late->alerts[i].bar, eager->alerts[i].bar) << i;
        EXPECT_EQ(late->alerts[i].target, eager->alerts[i].target) << i;
        EXPECT_EQ(late->alerts[i].deltaStr, eager->alerts[i].deltaStr) << i;
    }
    ASSERT_EQ(late->history.size(), eager->history.size());
    for (size_t i = 0; i < eager->history.size(); ++i)
        EXPECT_EQ(late->history[i].timeSec, eager->history[i].timeSec) << i;
    EXPECT_EQ(late->gapCount, 0);
}

// Frames start afresh where the host's stream breaks: when the transport
// starts or stops, and when its time jumps while it rolls. A stopped
// transport (input monitored) and a host that never says it rolls keep one
// stream.
TEST(CaptureFifo, FramesStartAfreshWhereTheHostStreamBreaks)
{
    struct Block
    {
        double timeSec;
        bool playing;
    };
    struct Case
    {
        const char* name;
        Block first, second;
        bool restarts;
    };
    constexpr int block = 1000;
    const double blockSeconds = block / 48000.0;
    for (const auto& c : {
             Case { "starts rolling", { 5.0, false }, { 0.0, true }, true },
             Case { "stops", { 5.0, true }, { 5.0 + blockSeconds, false }, true },
             Case { "rolls on", { 5.0, true }, { 5.0 + blockSeconds, true }, false },
             Case { "jumps while rolling", { 5.0, true }, { 9.0, true }, true },
             Case { "loops back while rolling", { 5.0, true }, { 1.0, true }, true },
             Case { "stays stopped", { 5.0, false }, { 5.0, false }, false },
         })
    {
        auto a = makeAnalyzer();
        const std::vector<float> samples(block, 0.2f);
        for (const auto& b : { c.first, c.second })
        {
            a->transport.store(120.0, 3, b.timeSec, true, b.playing);
            a->pushSamples(samples.data(), samples.data(), block);
        }
        a->processPendingFrames({});
        EXPECT_EQ(a->frameFill, c.restarts ? block : 2 * block) << c.name;
    }
}

// With the clock given, a call that finds nothing is idle only once the next
// block is overdue: long host blocks leave the reader empty-handed between
// them while the song plays.
TEST(CaptureFifo, TimedIdleWaitsForAnOverdueBlock)
{
    struct Case
    {
        int blockSize;
        double secondsAfterBlock;
        bool idle;
    };
    for (const auto& c : { Case { 1024, 0.03, false }, Case { 1024, 0.08, true }, Case { 4096, 0.12, false },
                           Case { 4096, 0.16, true }, Case { 8192, 0.2, false } })
    {
        auto a = makeAnalyzer();
        const std::vector<float> block(static_cast<size_t>(c.blockSize), 0.1f);
        a->pushSamples(block.data(), block.data(), c.blockSize);
        a->processPendingFrames({}, 10.0);
        a->bandLevelDb.fill(-20.0f);
        a->signalActive = true;
        a->processPendingFrames({}, 10.0 + c.secondsAfterBlock);
        EXPECT_EQ(a->signalActive, !c.idle) << c.blockSize << " " << c.secondsAfterBlock;
        EXPECT_EQ(a->bandLevelDb[0], c.idle ? -20.6f : -20.0f) << c.blockSize << " " << c.secondsAfterBlock;
    }
}

TEST(CaptureFifo, IdleTicksLowerLevelsBySixTenthsDownToTheFloor)
{
    auto a = makeAnalyzer();
    a->bandLevelDb = { -10.0f, -59.8f, -60.0f, -30.0f, -0.3f };
    a->signalActive = true;
    a->processPendingFrames({});
    a->processPendingFrames({});
    EXPECT_NEAR(a->bandLevelDb[0], -11.2f, 1e-4f);
    EXPECT_EQ(a->bandLevelDb[1], -60.0f);
    EXPECT_EQ(a->bandLevelDb[2], -60.0f);
    EXPECT_NEAR(a->bandLevelDb[3], -31.2f, 1e-4f);
    EXPECT_FALSE(a->signalActive);
}

// A producer on a real second thread pushes odd-sized blocks while this thread
// drains; the records must equal those of a single-threaded run bit for bit,
// so no sample was lost, repeated or torn across the FIFO's wrap.
TEST(CaptureFifo, SecondThreadProducerMatchesSingleThreadedRun)
{
    constexpr int totalSamples = 48000 * 6;
    const auto signal = bandMix();
    std::vector<float> left(totalSamples), right(totalSamples);
    for (int i = 0; i < totalSamples; ++i)
        std::tie(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]) = signal(i);

    auto reference = makeAnalyzer();
    for (int pos = 0; pos < totalSamples; pos += 1000)
    {
        reference->pushSamples(left.data() + pos, right.data() + pos, std::min(1000, totalSamples - pos));
        reference->processPendingFrames({});
    }

    auto threaded = makeAnalyzer();
    std::atomic<bool> producerDone { false };
    std::thread producer([&] {
        int pos = 0;
        int blockIndex = 0;
        while (pos < totalSamples)
        {
            const int block = std::min(64 + 97 * (blockIndex % 11), totalSamples - pos);
            if (threaded->capture.freeSpace() < block)
            {
                std::this_thread::yield();
                continue;
            }
            threaded->pushSamples(left.data() + pos, right.data() + pos, block);
            pos += block;
            ++blockIndex;
        }
        producerDone = true;
    });
    while (!producerDone.load() || threaded->capture.numReady() > 0)
    {
        threaded->processPendingFrames({});
        std::this_thread::yield();
    }
    producer.join();

    ASSERT_EQ(threaded->ringCount, reference->ringCount);
    ASSERT_GT(reference->ringCount, 100);
    for (int i = 0; i < reference->ringCount; ++i)
        expectSameMeasures(threaded->frameRing[static_cast<size_t>(i)], reference->frameRing[static_cast<size_t>(i)],
                           i);
}

// prepare waits out a push in progress, so a block pushed around it is
// either read whole or not at all, never mixed with samples from before.
TEST(CaptureFifo, PrepareDiscardsWhatWaitsAndSizesForTheRate)
{
    auto a = makeAnalyzer();
    const std::vector<float> before(1000, 1.0f), after(300, 2.0f);
    a->pushSamples(before.data(), before.data(), 1000);
    a->prepare(192000.0);
    EXPECT_EQ(a->capture.numReady(), 0);
    EXPECT_GE(a->capture.capacity(), 5 * 192000);
    a->pushSamples(after.data(), after.data(), 300);
    ASSERT_EQ(a->capture.numReady(), 300);
    for (size_t i = 0; i < 300; ++i)
        ASSERT_EQ(a->capture.leftSamples()[i], 2.0f) << "sample " << i;
}

// The audio thread keeps pushing and storing the transport while the message
// thread drains, evaluates, prepares for new rates and resets. Under
// ThreadSanitizer this checks the hand-over; in every build it checks that
// the FIFO's bookkeeping never claims more than it can hold.
TEST(CaptureFifo, AudioThreadAgainstDrainPrepareAndReset)
{
    auto a = makeAnalyzer();
    const auto signal = bandMix();
    std::atomic<bool> running { true };
    std::thread audio([&] {
        std::vector<float> left(1024), right(1024);
        long long position = 0;
        int block = 0;
        while (running)
        {
            const int size = 1 + (block++ * 389) % 1024;
            for (int i = 0; i < size; ++i)
                std::tie(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]) = signal(position + i);
            a->pushSamples(left.data(), right.data(), size);
            a->transport.store(120.0, 1 + static_cast<int>(position / 96000), static_cast<double>(position) / 48000.0,
                               true);
            position += size;
            std::this_thread::yield();
        }
    });

    AnalysisSettings settings;
    settings.windowBars = 1;
    for (int tick = 0; tick < 600; ++tick)
    {
        a->processPendingFrames(settings);
        a->evaluate(settings, false);
        ASSERT_LE(a->capture.numReady(), a->capture.capacity());
        switch (tick % 100)
        {
        case 25:
            a->prepare(tick % 200 == 25 ? 44100.0 : 48000.0);
            break;
        case 50:
            a->requestBaseline();
            break;
        case 75:
            a->resetAlerts();
            break;
        default:
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    running = false;
    audio.join();
    a->processPendingFrames(settings);
    EXPECT_TRUE(std::isfinite(a->snapshot.timeSec));
}
