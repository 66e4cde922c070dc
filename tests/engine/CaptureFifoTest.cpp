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
    EXPECT_EQ(a->captureFifo.getNumReady(), 0);
}

TEST(CaptureFifo, OneChannelInputIsCapturedAsBothChannels)
{
    auto a = makeAnalyzer();
    const auto block = ramp(300, 1.0f);
    a->pushSamples(block.data(), nullptr, 300);
    ASSERT_EQ(a->captureFifo.getNumReady(), 300);
    for (size_t i = 0; i < 300; ++i)
    {
        EXPECT_EQ(a->captureLeft[i], block[i]);
        EXPECT_EQ(a->captureRight[i], block[i]);
    }
}

TEST(CaptureFifo, FullFifoDropsWholeBlockUntilDrained)
{
    auto a = makeAnalyzer();
    const auto block = ramp(captureSlots);
    a->pushSamples(block.data(), block.data(), captureSlots - 1);
    ASSERT_EQ(a->captureFifo.getNumReady(), captureSlots - 1);

    a->pushSamples(block.data(), block.data(), 512);
    EXPECT_EQ(a->captureFifo.getNumReady(), captureSlots - 1) << "a block that does not fit is dropped";

    a->processPendingFrames({});
    EXPECT_EQ(a->captureFifo.getNumReady(), 0);
    a->pushSamples(block.data(), block.data(), 512);
    EXPECT_EQ(a->captureFifo.getNumReady(), 512);
}

TEST(CaptureFifo, PartlyFittingBlockKeepsItsHead)
{
    auto a = makeAnalyzer();
    const auto block = ramp(captureSlots);
    a->pushSamples(block.data(), block.data(), captureSlots - 100);
    a->pushSamples(block.data(), block.data(), 512);
    EXPECT_EQ(a->captureFifo.getNumReady(), captureSlots - 1);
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
            if (threaded->captureFifo.getFreeSpace() < block)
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
    while (!producerDone.load() || threaded->captureFifo.getNumReady() > 0)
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

// prepare runs on the message thread while the audio thread may be halfway
// through a write. Discarding must happen from the reading side only: a block
// whose write straddles the prepare is then read back as written, never as
// samples left over from before the prepare.
TEST(CaptureFifo, PrepareDuringAWriteKeepsTheWrittenBlockAndNothingOlder)
{
    auto a = makeAnalyzer();
    const std::vector<float> before(1000, 1.0f);
    a->pushSamples(before.data(), before.data(), 1000);

    // The audio thread has reserved room and is copying a block of 2s...
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    a->captureFifo.prepareToWrite(300, start1, size1, start2, size2);
    ASSERT_EQ(size1, 300);
    std::fill_n(a->captureLeft.data() + start1, size1, 2.0f);
    std::fill_n(a->captureRight.data() + start1, size1, 2.0f);
    // ...when the message thread prepares, and then the write completes.
    a->prepare(44100.0);
    a->captureFifo.finishedWrite(size1);

    ASSERT_EQ(a->captureFifo.getNumReady(), 300);
    a->captureFifo.prepareToRead(300, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        ASSERT_EQ(a->captureLeft[static_cast<size_t>(start1 + i)], 2.0f) << "sample " << i;
    for (int i = 0; i < size2; ++i)
        ASSERT_EQ(a->captureLeft[static_cast<size_t>(start2 + i)], 2.0f) << "wrapped sample " << i;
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
        ASSERT_LE(a->captureFifo.getNumReady(), captureSlots - 1);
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
