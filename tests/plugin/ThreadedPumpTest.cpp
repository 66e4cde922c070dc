// The processor with a real audio thread: blocks arrive from a thread of their
// own while this (message) thread drains the capture, re-prepares, resets and
// saves state, and a third thread automates parameters. Run under
// ThreadSanitizer this proves the hand-over between the threads; in any
// build it proves the audio keeps passing through untouched.
#include "processor/HalvexAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace
{
class MovingPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto samples = position.load();
        info.setBpm(samples % 96000 < 48000 ? 120.0 : 133.0);
        info.setTimeInSeconds((double) samples / 48000.0);
        info.setPpqPosition((double) samples / 24000.0);
        return info;
    }

    std::atomic<juce::int64> position { 0 };
};

TEST(ThreadedPump, AudioThreadPushesWhileTheMessageThreadDrainsPreparesAndResets)
{
    auto p = std::make_unique<HalvexAudioProcessor>();
    MovingPlayHead head;
    p->setPlayHead(&head);
    p->prepareToPlay(48000.0, 512);
    p->timerCallback();

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<int> changedBlocks { 0 };

    std::thread audio([&] {
        juce::Random random(1);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer(2, 1024);
        juce::AudioBuffer<float> original(2, 1024);
        while (running)
        {
            const int size = random.nextInt(1025); // zero-length blocks too
            buffer.setSize(2, size, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < size; ++i)
                    buffer.setSample(ch, i, std::sin(0.01f * (float) (head.position + i)) * 0.5f);
            original.makeCopyOf(buffer, true);
            p->processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                if (std::memcmp(buffer.getReadPointer(ch), original.getReadPointer(ch), sizeof(float) * (size_t) size)
                    != 0)
                    ++changedBlocks;
            head.position += size;
            ++blocks;
            // About ten times real time: the capture holds seconds, and a
            // thread pushing flat out would have every tick analyse seconds
            // of audio (minutes under ThreadSanitizer) without testing more.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::thread automation([&] {
        juce::Random random(2);
        auto& params = p->getParameters();
        while (running)
        {
            params[random.nextInt(params.size())]->setValueNotifyingHost(random.nextFloat());
            std::this_thread::yield();
        }
    });

    for (int tick = 0; tick < 400; ++tick)
    {
        p->timerCallback();
        switch (tick % 50)
        {
        case 10:
            p->prepareToPlay(tick % 100 == 10 ? 44100.0 : 48000.0, 512);
            break;
        case 20:
            p->requestBaseline();
            break;
        case 30:
            p->resetAlerts();
            break;
        case 40:
        {
            EXPECT_TRUE(p->buildTriageReport().isNotEmpty());
            juce::MemoryBlock state;
            p->getStateInformation(state);
            p->setStateInformation(state.getData(), (int) state.getSize());
            break;
        }
        default:
            break;
        }
        // Some ticks find a little captured audio, some a lot.
        std::this_thread::sleep_for(std::chrono::microseconds(tick % 3 == 0 ? 200 : 2000));
    }

    running = false;
    audio.join();
    automation.join();
    p->timerCallback();
    p->setPlayHead(nullptr);

    EXPECT_GT(blocks.load(), 100);
    EXPECT_EQ(changedBlocks.load(), 0);
    const auto& s = p->getAnalyzer().snapshot;
    EXPECT_TRUE(std::isfinite(s.timeSec));
    for (const auto& band : s.bands)
        EXPECT_TRUE(std::isfinite(band.levelDb));
}
} // namespace
