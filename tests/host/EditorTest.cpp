// Opening the plug-in window the way a DAW does: while audio plays, many
// times over, with several instances, and with the module unloaded between
// windows when its last instance goes. Needs a display.
#include "DemoMix.h"
#include "EditorSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
using host::AudioThread;
using host::runMessageLoopFor;
using host::ShownEditor;

juce::File artefactDir()
{
    return juce::File(TARN6_ARTEFACT_DIR);
}

TEST(HostEditor, OpensAtDefaultSizeAndKeepsItsSizeRules)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->hasEditor());

    ShownEditor shown(*plugin);
    auto* editor = shown.get();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 1280);
    EXPECT_EQ(editor->getHeight(), 700);
    runMessageLoopFor(500);

    struct SizeCase
    {
        int width, height, expectedWidth, expectedHeight;
    };
    // The host asks; the plug-in's constraints answer through the VST3 view.
    for (const auto& c : { SizeCase { 1000, 500, 1280, 700 }, SizeCase { 5000, 3000, 3840, 2100 },
                           SizeCase { 1920, 1050, 1920, 1050 }, SizeCase { 1280, 700, 1280, 700 } })
    {
        editor->setSize(c.width, c.height);
        runMessageLoopFor(200);
        EXPECT_EQ(editor->getWidth(), c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(editor->getHeight(), c.expectedHeight) << c.width << "x" << c.height;
        EXPECT_NEAR(static_cast<double>(editor->getWidth()) / editor->getHeight(), 1280.0 / 700.0, 0.002);
    }
}

TEST(HostEditor, ShowsThePageItServesItself)
{
    // Run with the development library names hidden from the loader, this
    // proves the window works with only WebKit's runtime packages.
    if (std::getenv("TARN6_EXPECT_NO_DEV_LIBRARIES") != nullptr)
    {
        for (const auto* name : { "libwebkit2gtk-4.1.so", "libgtk-3.so", "libglib-2.0.so" })
            EXPECT_EQ(dlopen(name, RTLD_NOW | RTLD_NOLOAD), nullptr) << name << " should be hidden";
        EXPECT_EQ(dlopen("libjavascriptcoregtk-4.1.so", RTLD_NOW), nullptr);
    }

    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    AudioThread audio(*plugin);
    ShownEditor shown(*plugin, 0, 0);
    ASSERT_NE(shown.get(), nullptr);
    runMessageLoopFor(6000);

    const auto name =
        std::getenv("TARN6_EXPECT_NO_DEV_LIBRARIES") != nullptr ? "editor-runtime-only.png" : "editor.png";
    const auto png = artefactDir().getChildFile(name);
    ASSERT_TRUE(host::captureScreen(png));
    const auto image = juce::ImageFileFormat::loadFrom(png);
    ASSERT_TRUE(image.isValid());
    // The page's panel has gradients, text and a portrait: hundreds of colours.
    // A blank web view would show the window's one background colour.
    const auto colours = host::distinctColours(image, { 0, 0, 1280, 700 });
    EXPECT_GT(colours, 200) << "the page did not paint; picture in " << png.getFullPathName();
}

TEST(HostEditor, OpensAndClosesTwentyTimesWhileAudioPlays)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    AudioThread audio(*plugin);

    for (int round = 0; round < 20; ++round)
    {
        ShownEditor shown(*plugin);
        ASSERT_NE(shown.get(), nullptr);
        runMessageLoopFor(round % 5 == 0 ? 1500 : 300);
    }
    runMessageLoopFor(300);
    EXPECT_GT(audio.blocks(), 100);
    EXPECT_TRUE(audio.allPassedThrough());
}

TEST(HostEditor, TwoInstancesSideBySideWhileAudioPlays)
{
    auto first = host::createInstance();
    auto second = host::createInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->prepareToPlay(48000.0, 512);
    second->prepareToPlay(44100.0, 256);
    AudioThread audioFirst(*first);
    AudioThread audioSecond(*second, 2, 256);

    for (int round = 0; round < 6; ++round)
    {
        ShownEditor left(*first, 0, 0);
        ShownEditor right(*second, 200, 200);
        ASSERT_NE(left.get(), nullptr);
        ASSERT_NE(right.get(), nullptr);
        runMessageLoopFor(800);
    }
    EXPECT_TRUE(audioFirst.allPassedThrough());
    EXPECT_TRUE(audioSecond.allPassedThrough());
}

TEST(HostEditor, LastInstanceDeletedAndANewOneInsertedBetweenWindows)
{
    // Deleting the last instance unloads the module; the next instance loads
    // it again. This is what removing and re-inserting the plug-in, or
    // closing one project and opening another, does in a DAW.
    for (int round = 0; round < 8; ++round)
    {
        auto plugin = host::createInstance();
        ASSERT_NE(plugin, nullptr) << "round " << round;
        plugin->prepareToPlay(48000.0, 512);
        {
            AudioThread audio(*plugin);
            {
                ShownEditor shown(*plugin);
                ASSERT_NE(shown.get(), nullptr);
                runMessageLoopFor(1200);
            }
            runMessageLoopFor(100);
            EXPECT_TRUE(audio.allPassedThrough()) << "round " << round;
        }
        plugin->releaseResources();
        plugin.reset();
        runMessageLoopFor(200);
    }
}
} // namespace

namespace
{
TEST(HostEditor, PlaysTheDemoMixWithTheWindowOpen)
{
    const auto mix = tarn6::triage::synthesiseDemoMix();
    auto plugin = host::createInstance(tarn6::triage::demoSampleRate, 512);
    ASSERT_NE(plugin, nullptr);
    host::RollingPlayHead playHead(tarn6::triage::demoSampleRate, tarn6::triage::demoBpm);
    plugin->setPlayHead(&playHead);
    plugin->prepareToPlay(tarn6::triage::demoSampleRate, 512);
    ShownEditor shown(*plugin, 0, 0);
    ASSERT_NE(shown.get(), nullptr);
    runMessageLoopFor(3000);

    // Three times real time: the plug-in's 16 ms analysis tick keeps up with
    // that easily, and the page sees the whole song in a third of the time.
    constexpr int block = 512;
    const auto blockMs = 1000.0 * block / tarn6::triage::demoSampleRate / 3.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    bool passedThrough = true;
    juce::MidiBuffer midi;
    for (int pos = 0, n = 0; pos + block <= mix.getNumSamples(); pos += block, ++n)
    {
        juce::AudioBuffer<float> buffer(2, block);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, mix, ch, pos, block);
        playHead.samplePosition = pos;
        plugin->processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            passedThrough =
                passedThrough
                && std::memcmp(buffer.getReadPointer(ch), mix.getReadPointer(ch, pos), sizeof(float) * block) == 0;

        // Let the message thread run until this block is due.
        const auto due = start + (n + 1) * blockMs;
        const auto wait = static_cast<int>(due - juce::Time::getMillisecondCounterHiRes());
        if (wait > 0)
            runMessageLoopFor(wait);
    }
    runMessageLoopFor(1500);
    EXPECT_TRUE(passedThrough);

    const auto png = artefactDir().getChildFile("editor-demo-mix.png");
    ASSERT_TRUE(host::captureScreen(png));
    const auto image = juce::ImageFileFormat::loadFrom(png);
    ASSERT_TRUE(image.isValid());
    EXPECT_GT(host::distinctColours(image, { 0, 0, 1280, 700 }), 200);
    plugin->releaseResources();
}
} // namespace
