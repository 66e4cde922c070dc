// What real hosts do to a plug-in that no well-behaved test would: many
// instances, every bus layout, rates and block sizes changing under the
// plug-in, zero-length blocks, odd play heads, automation and state traffic
// from other threads while audio runs, and bypass. Through all of it the
// audio must come back bit for bit and nothing may crash.
#include "EditorSupport.h"
#include "HostFixture.h"
#include "ScriptedPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Describes a plug-in with exactly one input bus and one output bus. A disabled set still occupies
// its bus slot, which is how a switched-off input is expressed.
juce::AudioProcessor::BusesLayout makeLayout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

// Each instance gets its own rate and block size, for example 44400 Hz and 67 samples for instance
// 3, so state shared between instances by mistake is more likely to show. At the end the index (i
// * 7) modulo the shrinking size stays in range and removes positions 0, 7, 0, 8 and so on.
TEST(HostTorture, ManyInstancesAtOnceEachPassAudioThrough)
{
    constexpr int count = 16;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < count; ++i)
    {
        plugins.push_back(host::createInstance(44100.0 + 100.0 * i, 64 + i));
        ASSERT_NE(plugins.back(), nullptr) << "instance " << i;
    }
    juce::Random random(1);
    for (int round = 0; round < 20; ++round)
    {
        // All instances take a block in turn within a round, so their processing is interleaved
        // rather than run one instance after another.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(host::passesRandomBlockThrough(*plugins[(size_t) i], 2, 64 + i, random))
                << "instance " << i << ", round " << round;
        host::runMessageLoopFor(5);
    }
    // Instances go away in an order unrelated to their creation.
    for (int i = 0; !plugins.empty(); ++i)
        plugins.erase(plugins.begin() + (i * 7) % (int) plugins.size());
}

TEST(HostTorture, EveryProposedLayoutIsAnsweredAndAudioStillPasses)
{
    using Set = juce::AudioChannelSet;
    struct LayoutCase
    {
        const char* name;
        Set in, out;
        bool accepted;
    };
    // The order matters, because the same instance goes through all rows. After "mono" is
    // accepted, the seven refused rows must leave it at one channel. The last two rows then show
    // that refusals do not block a later valid change.
    const LayoutCase cases[] = {
        { "stereo", Set::stereo(), Set::stereo(), true },
        { "mono", Set::mono(), Set::mono(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), false },
        { "stereo in, mono out", Set::stereo(), Set::mono(), false },
        { "LCR", Set::createLCR(), Set::createLCR(), false },
        { "quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false },
        { "5.1", Set::create5point1(), Set::create5point1(), false },
        { "7.1", Set::create7point1(), Set::create7point1(), false },
        { "stereo in, 5.1 out", Set::stereo(), Set::create5point1(), false },
        { "mono again", Set::mono(), Set::mono(), true },
        { "stereo again", Set::stereo(), Set::stereo(), true },
    };
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    juce::Random random(2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Layouts are negotiated while the plug-in is inactive, as VST3 requires.
        plugin->releaseResources();
        // The query alone changes nothing, while setBusesLayout on the next line applies the
        // layout. Both must give the same answer.
        EXPECT_EQ(plugin->checkBusesLayoutSupported(makeLayout(c.in, c.out)), c.accepted);
        EXPECT_EQ(plugin->setBusesLayout(makeLayout(c.in, c.out)), c.accepted);

        // A refused layout leaves the previous one in force.
        const int channels = plugin->getTotalNumInputChannels();
        // The channel count is read back from the plug-in rather than taken from the row, since a
        // refused row keeps the earlier layout. In the 5.1 row, for instance, it is 1, left over
        // from "mono".
        ASSERT_TRUE(channels == 1 || channels == 2);
        EXPECT_EQ(plugin->getTotalNumOutputChannels(), channels);
        // Undoes the releaseResources at the top of the loop. The plug-in has to be active again
        // before it gets blocks.
        plugin->prepareToPlay(48000.0, 256);
        for (int block = 0; block < 8; ++block)
            ASSERT_TRUE(host::passesRandomBlockThrough(*plugin, channels, 256, random));
        host::runMessageLoopFor(5);
    }
}

// A VST3 host may switch the input bus off whatever the plug-in answered; the
// output must then be silence, never stale or uninitialised samples.
TEST(HostTorture, HostDisabledInputGivesSilentOutput)
{
    using Set = juce::AudioChannelSet;
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    juce::Random random(8);
    for (const auto& out : { Set::stereo(), Set::mono() })
    {
        plugin->releaseResources();
        if (!plugin->setBusesLayout(makeLayout(Set::disabled(), out)))
            continue; // the host kept the previous layout: nothing more to check
        ASSERT_EQ(plugin->getTotalNumInputChannels(), 0);
        plugin->prepareToPlay(48000.0, 256);
        const int channels = plugin->getTotalNumOutputChannels();
        // The buffer is sized by the output, as there are no input channels. processBlock works in
        // place, so this one buffer carries both what goes in and what comes out.
        juce::AudioBuffer<float> buffer(channels, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 4; ++block)
        {
            // Fresh noise goes in before each block. If the plug-in left the buffer alone, the
            // noise would still be there and the silence check below would fail.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i, random.nextFloat() - 0.5f);
            plugin->processBlock(buffer, midi);
            // getMagnitude returns the largest absolute sample, so exactly 0.0 means that every
            // sample of the channel is zero.
            for (int ch = 0; ch < channels; ++ch)
                EXPECT_EQ(buffer.getMagnitude(ch, 0, 256), 0.0f) << out.getDescription() << ", channel " << ch;
        }
    }
    // Switching the input back on must bring pass-through back. The plug-in is deactivated first
    // because the layout changes again.
    plugin->releaseResources();
    ASSERT_TRUE(plugin->setBusesLayout(makeLayout(Set::stereo(), Set::stereo())));
    plugin->prepareToPlay(48000.0, 256);
    EXPECT_TRUE(host::passesRandomBlockThrough(*plugin, 2, 256, random));
}

TEST(HostTorture, RatesAndBlockSizesChangeUnderThePlugin)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    juce::Random random(3);
    juce::MidiBuffer midi;
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 8000.0,   11025.0,
                             37800.0, 44056.0, 47999.5, 88200.0, 176400.0, 352800.0, 384000.0 };
    // At each rate the plug-in is prepared three times, with the rate itself, 44100 and the rate
    // again. The last call decides, so the blocks that follow run at the rate named in the trace.
    for (double rate : rates)
    {
        SCOPED_TRACE(rate);
        // Several preparations before the plug-in's timer gets a tick.
        for (int again = 0; again < 3; ++again)
            plugin->prepareToPlay(again == 1 ? 44100.0 : rate, 8192);
        for (int block = 0; block < 30; ++block)
        {
            // Blocks 0, 10 and 20 are empty. nextInt(8192) gives 0 to 8191, so the others hold 1
            // to 8192 samples and never exceed the size announced to prepareToPlay.
            const int size = block % 10 == 0 ? 0 : 1 + random.nextInt(8192);
            if (size == 0)
            {
                // An empty block has no samples to compare. The call only has to return without
                // harm.
                juce::AudioBuffer<float> empty(2, 0);
                plugin->processBlock(empty, midi);
                continue;
            }
            ASSERT_TRUE(host::passesRandomBlockThrough(*plugin, 2, size, random)) << "block of " << size;
            // Runs after blocks 7, 14, 21 and 28, as block 0 has already left through the continue
            // above. Most blocks therefore follow each other with no message handling in between.
            if (block % 7 == 0)
                host::runMessageLoopFor(17);
        }
        plugin->releaseResources();
    }
    // The extremes of the size range, with each block filling the announced maximum exactly. Here
    // the plug-in is prepared again and again without a release in between.
    for (int size : { 1, 2, 3, 8191, 8192 })
    {
        plugin->prepareToPlay(48000.0, size);
        ASSERT_TRUE(host::passesRandomBlockThrough(*plugin, 2, size, random)) << "block of " << size;
    }
}

TEST(HostTorture, OddPlayHeadsDoNotDisturbTheAudio)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    juce::Random random(4);
    ScriptedPlayHead head;

    using Info = juce::AudioPlayHead::PositionInfo;
    // Each entry sets only some fields, and the rest stay absent because the info is reset before
    // each use. The first three, for example, give no PPQ position. Zero and negative tempos and
    // huge times catch arithmetic that assumes sensible values. The last two belong together: PPQ
    // falls from 28 to 4, as when a loop jumps back.
    const std::function<void(Info&)> positions[] = {
        [](Info& i) { i.setBpm(120.0), i.setTimeInSeconds(0.0), i.setBarCount(0), i.setIsPlaying(true); },
        [](Info& i) { i.setBpm(999.0), i.setTimeInSeconds(-5.0), i.setBarCount(-3); },
        [](Info& i) { i.setBpm(1.0), i.setTimeInSeconds(3600.0), i.setBarCount(4000); },
        [](Info& i) { i.setBpm(0.0), i.setTimeInSeconds(-1.0e9), i.setPpqPosition(-1.0e12); },
        [](Info& i) { i.setBpm(-60.0), i.setTimeInSeconds(1.0e12), i.setPpqPosition(1.0e15); },
        [](Info& i) { i.setBpm(140.0), i.setTimeInSeconds(12.0), i.setPpqPosition(28.0), i.setIsLooping(true); },
        [](Info& i) { i.setBpm(140.0), i.setTimeInSeconds(2.0), i.setPpqPosition(4.0); }, // loop back
    };

    for (int round = 0; round < 3; ++round)
    {
        // Each round goes from no play head, to one with hasPosition off, to real positions. From
        // the second round on, this also covers losing a position after having had one.
        plugin->setPlayHead(nullptr);
        ASSERT_TRUE(host::passesRandomBlockThrough(*plugin, 2, 512, random)) << "no play head";
        plugin->setPlayHead(&head);
        head.hasPosition = false;
        ASSERT_TRUE(host::passesRandomBlockThrough(*plugin, 2, 512, random)) << "no position";
        head.hasPosition = true;
        for (size_t p = 0; p < std::size(positions); ++p)
        {
            // Without this reset, fields set by the previous entry would carry over into this one.
            head.info = {};
            positions[p](head.info);
            for (int block = 0; block < 10; ++block)
                ASSERT_TRUE(host::passesRandomBlockThrough(*plugin, 2, 512, random)) << "position " << p;
            host::runMessageLoopFor(5);
        }
    }
    // The head is declared after the plug-in and so is destroyed first. Detaching it keeps the
    // plug-in from holding a pointer to a dead object.
    plugin->setPlayHead(nullptr);
}

TEST(HostTorture, AutomationFromAnotherThreadWhileAudioRuns)
{
    auto plugin = host::createInstance(48000.0, 1024);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 1024);
    auto& params = plugin->getParameters();

    host::AudioThread audio(*plugin, 2, 1024, host::AudioThread::Sizes::randomFromZero);
    // Written by this thread and read by the automation thread, so it has to be atomic.
    std::atomic<bool> automating { true };
    std::thread automation([&] {
        juce::Random random(5);
        while (automating)
        {
            // nextInt excludes its upper bound. With ten parameters it draws from 0 to 8, and
            // index 9, the bypass, is left out.
            auto* p = params[random.nextInt(params.size() - 1)]; // every parameter but bypass
            p->beginChangeGesture();
            p->setValueNotifyingHost(random.nextFloat());
            p->endChangeGesture();
        }
    });

    const auto end = juce::Time::getMillisecondCounter() + 1500;
    // This thread keeps the message loop turning in 16 ms slices for about 1.5 seconds, so
    // message-thread work runs alongside the audio and automation threads.
    while (juce::Time::getMillisecondCounter() < end)
        host::runMessageLoopFor(16);

    // The flag must be cleared before the join, or the join would never return. The join in turn
    // must come before this scope ends, because the thread uses the flag and the parameter list by
    // reference.
    automating = false;
    automation.join();
    audio.stop();
    // Without a minimum number of blocks, zero changed blocks would also be the result of audio
    // that never ran.
    EXPECT_GT(audio.blocks(), 10);
    EXPECT_EQ(audio.changedBlocks(), 0);
}

TEST(HostTorture, StateSavedAndRestoredWhileAudioRuns)
{
    auto plugin = host::createInstance(44100.0, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(44100.0, 512);
    juce::Random random(6);

    host::AudioThread audio(*plugin, 2, 512, host::AudioThread::Sizes::randomFromZero);
    for (int round = 0; round < 40; ++round)
    {
        // The last parameter, the bypass, keeps its value here as well.
        for (int i = 0; i < plugin->getParameters().size() - 1; ++i)
            plugin->getParameters()[i]->setValueNotifyingHost(random.nextFloat());
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        ASSERT_GT(state.getSize(), 0u);
        // The state goes straight back into the instance it came from. The test is about saving
        // and restoring while blocks are processed, so the restored values are not compared.
        plugin->setStateInformation(state.getData(), (int) state.getSize());
        // Every fourth round prepares again without stopping the audio thread. Rounds 0, 8 and 16
        // choose 96000 Hz and rounds 4, 12 and 20 choose 44100 Hz, so each of these calls really
        // changes the rate.
        if (round % 4 == 0)
            plugin->prepareToPlay(round % 8 == 0 ? 96000.0 : 44100.0, 512); // a host changing rate while running
        host::runMessageLoopFor(10);
    }
    audio.stop();
    EXPECT_GT(audio.blocks(), 10);
    EXPECT_EQ(audio.changedBlocks(), 0);
}

TEST(HostTorture, BypassedAndResumedAudioPassesUntouched)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    plugin->prepareToPlay(48000.0, 480);
    juce::Random random(7);
    for (int block = 0; block < 60; ++block)
    {
        // Toggles at blocks 0, 6, 12 and so on up to 54, going by the current value, so the two
        // states alternate in runs of six blocks. Audio is compared in both states, including the
        // first block after each switch.
        if (block % 6 == 0)
            bypass->setValueNotifyingHost(bypass->getValue() < 0.5f ? 1.0f : 0.0f);
        ASSERT_TRUE(host::passesRandomBlockThrough(*plugin, 2, 480, random)) << "block " << block;
        // A period of 10 against the toggle's 6 means that most switches are followed by a block
        // before the message loop has run.
        if (block % 10 == 0)
            host::runMessageLoopFor(17);
    }
}
} // namespace
