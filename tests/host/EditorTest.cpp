// Opening the plug-in window the way a host does. Needs a display.
#include "HostFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
void runMessageLoopFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

TEST(HostEditor, OpensAtDefaultSizeInAWindowAndClosesCleanly)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->hasEditor());

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), 1280);
        EXPECT_EQ(editor->getHeight(), 700);

        juce::DocumentWindow window("Tarn6", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar(true);
        window.setContentNonOwned(editor.get(), true);
        window.setVisible(true);
        runMessageLoopFor(1500);

        window.clearContentComponent();
        editor.reset();
        runMessageLoopFor(200);
    }
}
// Disabled: with JUCE 8.0.6 on Linux, once an editor has been opened and
// closed in the process, opening and closing one again while another thread
// processes audio crashes inside GTK on a thread of the plug-in's framework.
// Run it after the test above with --gtest_also_run_disabled_tests to
// reproduce.
TEST(HostEditor, DISABLED_OpensAndClosesWhileTheAudioThreadRuns)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> passedThrough { true };
    std::thread audio([&] {
        juce::Random random(9);
        while (running)
        {
            if (!host::passesRandomBlockThrough(*plugin, 2, 512, random))
                passedThrough = false;
            ++blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        juce::DocumentWindow window("Tarn6", juce::Colours::black, 0, true);
        window.setContentNonOwned(editor.get(), true);
        window.setVisible(true);
        runMessageLoopFor(2000);
        window.clearContentComponent();
        editor.reset();
        runMessageLoopFor(300);
    }

    running = false;
    audio.join();
    plugin->releaseResources();
    EXPECT_GT(blocks.load(), 50);
    EXPECT_TRUE(passedThrough.load());
}
} // namespace
