// The checks a strict plug-in validator runs, done through the same hosting
// code: many rates and block sizes, automation while processing, state
// restored between blocks, and garbage state handed in by a careless host.
#include "HostFixture.h"

#include <gtest/gtest.h>

namespace
{
// Blocks the caller while the message loop runs, so timers and asynchronous callbacks queued by
// the plug-in get delivered. Must be called on the message thread.
void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

TEST(HostValidator, PassesAudioThroughAtManyRatesAndBlockSizes)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    // A fixed seed gives the same sequence of random draws on every run, so a failure can be
    // repeated.
    juce::Random random(7);

    for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        for (int blockSize : { 1, 31, 64, 256, 500, 1024, 8192 })
        {
            plugin->prepareToPlay(rate, blockSize);
            // Hosts also send blocks shorter than announced.
            for (int size : { blockSize, blockSize / 2, 1 })
            {
                // Halving a block size of 1 gives 0, which is skipped here; 31 gives 31, 15 and 1.
                if (size >= 1)
                {
                    ASSERT_TRUE(host::passesRandomBlockThrough(*plugin, 2, size, random))
                        << rate << " Hz, block " << size;
                }
            }
            // Pending messages are delivered while the plug-in is still prepared, before its
            // resources go.
            pumpMessages(20);
            plugin->releaseResources();
        }
    }
}

TEST(HostValidator, AutomationWhileProcessingLandsOnTheParameters)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    juce::Random random(11);
    auto& params = plugin->getParameters();

    for (int block = 0; block < 200; ++block)
    {
        // The index runs from 0 to 8, so the plug-in must expose at least nine parameters; a
        // shorter list would yield a null pointer here.
        auto* p = params[random.nextInt(9)];
        const float target = random.nextFloat();
        // Snapping to evenly spaced steps moves a value by at most half a step, so a tolerance of
        // 1/8 allows steps up to 0.25 apart: with five choices, 0.3 lands on 0.25, off by 0.05.
        p->setValueNotifyingHost(target);
        // The parameter holds the nearest legal value of its range.
        EXPECT_NEAR(p->getValue(), target, 1.0f / 8.0f) << p->getName(64);

        ASSERT_TRUE(host::passesRandomBlockThrough(*plugin, 2, 512, random)) << "block " << block;
        if (block % 20 == 0)
            pumpMessages(17);
    }
    plugin->releaseResources();
}

TEST(HostValidator, StateRestoredBetweenBlocksKeepsProcessingAndValues)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(44100.0, 256);
    juce::Random random(3);

    for (int round = 0; round < 10; ++round)
    {
        // Bypass is left out of both random passes, yet its text is still compared below.
        for (auto* p : plugin->getParameters())
            if (p != plugin->getBypassParameter())
                p->setValueNotifyingHost(random.nextFloat());
        juce::StringArray texts;
        for (auto* p : plugin->getParameters())
            texts.add(p->getCurrentValueAsText());

        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        // Without this second scramble, a restore that did nothing would still pass the
        // comparison.
        for (auto* p : plugin->getParameters())
            if (p != plugin->getBypassParameter())
                p->setValueNotifyingHost(random.nextFloat());
        plugin->setStateInformation(state.getData(), (int) state.getSize());

        for (int i = 0; i < plugin->getParameters().size(); ++i)
            EXPECT_EQ(plugin->getParameters()[i]->getCurrentValueAsText(), texts[i]) << "round " << round;

        ASSERT_TRUE(host::passesRandomBlockThrough(*plugin, 2, 256, random));
        pumpMessages(17);
    }
}

TEST(HostValidator, GarbageStateIsIgnored)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    juce::StringArray before;
    for (auto* p : plugin->getParameters())
        before.add(p->getCurrentValueAsText());

    juce::Random random(5);
    for (int size : { 1, 8, 9, 64, 1000, 70000 })
    {
        juce::MemoryBlock junk((size_t) size);
        random.fillBitsRandomly(junk.getData(), junk.getSize());
        // One instance takes all six blobs in turn and is compared only after the last, so its
        // values must still read as they did at creation.
        plugin->setStateInformation(junk.getData(), (int) junk.getSize());
    }
    for (int i = 0; i < plugin->getParameters().size(); ++i)
        EXPECT_EQ(plugin->getParameters()[i]->getCurrentValueAsText(), before[i]);
}
} // namespace
