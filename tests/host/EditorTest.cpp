// Opening the plug-in window the way a host does. Needs a display.
#include "HostFixture.h"

#include <gtest/gtest.h>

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
} // namespace
