// Opening the plug-in window the way a DAW does: while audio plays, many
// times over, with several instances, and with the module unloaded between
// windows when its last instance goes. Needs a display.
#include "DemoMix.h"
#include "EditorSupport.h"
#include "ProcessTree.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <set>

namespace
{
using host::AudioThread;
using host::runMessageLoopFor;
using host::ShownEditor;

juce::File artefactDir()
{
    return juce::File(TARN6_ARTEFACT_DIR);
}

// The processes below this one that were not among those listed before.
std::set<int> processesStartedSince(const std::set<int>& before)
{
    std::set<int> started;
    for (const auto pid : testsupport::descendantsOf(static_cast<int>(getpid())))
        if (before.count(pid) == 0)
            started.insert(pid);
    return started;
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

// Without WebKit the web view's thread finds nothing to start: the commands
// the editor gives meanwhile (the navigation, 30 messages a second) are
// dropped, and windows open and close on their own background.
TEST(HostEditor, WithoutWebKitTheWindowShowsItsBackground)
{
    if (std::getenv("TARN6_HIDE_WEBKIT") == nullptr)
        GTEST_SKIP() << "runs with WebKit hidden from the loader (host.editor.no-webkit)";
    ASSERT_EQ(dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW), nullptr);

    const auto before = testsupport::descendantsOf(static_cast<int>(getpid()));
    {
        auto plugin = host::createInstance();
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(48000.0, 512);
        AudioThread audio(*plugin);
        const juce::Rectangle<int> area { 40, 40, 1280, 700 };
        for (int round = 0; round < 3; ++round)
        {
            ShownEditor shown(*plugin, area.getX(), area.getY());
            ASSERT_NE(shown.get(), nullptr);
            runMessageLoopFor(1500);
            // The background and the resize corner's lines; a page has hundreds.
            EXPECT_LT(host::distinctColoursOnScreen(area), 10) << "round " << round;
        }
        audio.stop();
        plugin->releaseResources();
    }
    runMessageLoopFor(300);
    const auto started = processesStartedSince(before);
    EXPECT_TRUE(started.empty()) << started.size() << " process(es) started without WebKit";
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
TEST(HostEditor, TheHostNeverWaitsForTheWindow)
{
    // Five windows open and close (the first starts a web engine, the others
    // take over the kept one), another instance's first window opens and
    // closes, then every instance goes and the kept web views end. The host's
    // message thread must keep running throughout. The bound is loose for a
    // loaded machine; the benchmark measures the real figure.
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    AudioThread audio(*plugin);
    host::Heartbeat heartbeat;
    heartbeat.restart();
    const auto mark = [](const char* what) {
        if (std::getenv("TARN6_HEARTBEAT_TRACE") != nullptr)
            std::printf("%s at %.0f\n", what, juce::Time::getMillisecondCounterHiRes());
    };
    for (int round = 0; round < 5; ++round)
    {
        mark("open");
        {
            ShownEditor shown(*plugin);
            ASSERT_NE(shown.get(), nullptr);
            runMessageLoopFor(round == 0 ? 4000 : 1000);
            mark("close");
        }
        runMessageLoopFor(300);
    }
    {
        auto other = host::createInstance();
        ASSERT_NE(other, nullptr);
        {
            ShownEditor shown(*other, 200, 200);
            runMessageLoopFor(2000);
        }
        other.reset();
    }
    runMessageLoopFor(300);
    audio.stop();
    plugin->releaseResources();
    mark("delete");
    plugin.reset();
    runMessageLoopFor(2000);
    EXPECT_LT(heartbeat.longestGapMs(), 250.0);
}

TEST(HostEditor, AHostThatShowsNoWindowStartsNoWebView)
{
    // A scanner, a validator or a headless render: instances made, audio
    // processed, even an editor made (as some hosts do when loading a
    // project) but never shown.
    const auto before = testsupport::descendantsOf(static_cast<int>(getpid()));
    {
        auto plugin = host::createInstance();
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(48000.0, 512);
        AudioThread audio(*plugin);
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        runMessageLoopFor(1500);
        editor.reset();
        audio.stop();
        plugin->releaseResources();
    }
    runMessageLoopFor(300);
    const auto started = processesStartedSince(before);
    EXPECT_TRUE(started.empty()) << started.size() << " process(es) started without a window shown";
}

// The page's files reach the web view without the host: with the host's
// message thread held from the moment the helper's window is on screen (a
// host busy loading a project, say), the page still loads and paints.
TEST(HostEditor, ThePageLoadsWhileTheHostsMessageThreadIsHeld)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    const juce::Rectangle<int> area { 40, 40, 1280, 700 };
    ShownEditor shown(*plugin, area.getX(), area.getY());
    ASSERT_NE(shown.get(), nullptr);

    // Embedding the helper's window takes the message thread.
    bool embedded = false;
    for (int waited = 0; waited < 20000 && !embedded; waited += 10)
    {
        runMessageLoopFor(10);
        embedded = host::anEmbeddedWindowIsOnScreen();
    }
    ASSERT_TRUE(embedded) << "the web view's window never showed";

    // Held from here on: the test sleeps on the message thread.
    const auto coloursWhenHeld = host::distinctColoursOnScreen(area);
    auto colours = coloursWhenHeld;
    for (int held = 0; held < 20000 && colours <= 200; held += 100)
    {
        juce::Thread::sleep(100);
        colours = host::distinctColoursOnScreen(area);
    }
    EXPECT_LE(coloursWhenHeld, 200) << "the page had painted before the message thread was held";
    EXPECT_GT(colours, 200) << "the page did not paint while the message thread was held";

    runMessageLoopFor(300);
    plugin->releaseResources();
}

// A picture is "white" when most of it is near white, and "foreign" when
// much of it is neither the window's own background nor what the window ends
// up showing.
struct FrameCheck
{
    double nearWhite;
    double foreign;
};

FrameCheck checkFrame(const std::vector<unsigned long>& pixels, const std::vector<unsigned long>& final)
{
    // The window's own background, and the page's behind its panel.
    constexpr unsigned long background = 0x0d0e14, pageBackground = 0x07090d;
    size_t white = 0, foreign = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        const auto p = pixels[i];
        if (((p >> 16) & 0xff) > 0xd0 && ((p >> 8) & 0xff) > 0xd0 && (p & 0xff) > 0xd0)
            ++white;
        if (p != background && p != pageBackground && p != final[i])
            ++foreign;
    }
    const auto n = static_cast<double>(juce::jmax<size_t>(1, pixels.size()));
    return { static_cast<double>(white) / n, static_cast<double>(foreign) / n };
}

// The window's frames start where the screen first changes from the first
// picture; shots.size() if it never does.
size_t firstChangedShot(const std::vector<host::ScreenRecorder::Shot>& shots)
{
    size_t first = 0;
    while (first < shots.size() && host::shareDiffering(shots[first].pixels, shots.front().pixels) < 0.01)
        ++first;
    return first;
}

TEST(HostEditor, AnOpeningWindowShowsItsBackgroundThenThePageAndNothingElse)
{
    auto plugin = host::createInstance();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    const juce::Rectangle<int> area { 40, 40, 1280, 700 };

    // The first window starts a web engine; the second takes over the page
    // the first one left.
    for (const auto* opening : { "a new web view", "the closed window's web view" })
    {
        SCOPED_TRACE(opening);
        host::ScreenRecorder recorder(area, 10);
        ASSERT_TRUE(recorder.start(juce::Time::getMillisecondCounterHiRes()));
        runMessageLoopFor(100);
        std::vector<host::ScreenRecorder::Shot> shots;
        {
            ShownEditor shown(*plugin, area.getX(), area.getY());
            runMessageLoopFor(4000);
            shots = recorder.finish();
        }
        runMessageLoopFor(500);
        ASSERT_GT(shots.size(), 20u);

        const auto& final = shots.back().pixels;
        ASSERT_GT(host::shareDiffering(shots.front().pixels, final), 0.5) << "the window never showed";
        for (size_t i = firstChangedShot(shots); i < shots.size(); ++i)
        {
            const auto check = checkFrame(shots[i].pixels, final);
            EXPECT_LT(check.nearWhite, 0.05) << "white frame at " << shots[i].ms << " ms";
            EXPECT_LT(check.foreign, 0.25) << "foreign frame at " << shots[i].ms << " ms";
        }
    }
    plugin->releaseResources();
}

// The plug-in prepared to play the demo mix with a rolling transport, as a
// DAW plays a song.
struct DemoMixPlugin
{
    DemoMixPlugin()
    {
        if (plugin == nullptr)
            return;
        plugin->setPlayHead(&playHead);
        plugin->prepareToPlay(tarn6::triage::demoSampleRate, 512);
    }
    ~DemoMixPlugin()
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    // Plays samples [from, to) of the mix at three times real time (the
    // plug-in's 16 ms analysis tick keeps up with that easily), letting the
    // message thread run between blocks; false if any block did not come
    // back bit for bit.
    bool play(int from, int to)
    {
        constexpr int block = 512;
        const auto blockMs = 1000.0 * block / tarn6::triage::demoSampleRate / 3.0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        bool passedThrough = true;
        juce::MidiBuffer midi;
        for (int pos = from, n = 0; pos + block <= juce::jmin(to, mix.getNumSamples()); pos += block, ++n)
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
        return passedThrough;
    }

    const juce::AudioBuffer<float> mix = tarn6::triage::synthesiseDemoMix();
    // Declared before the plug-in, so that it outlives it.
    host::RollingPlayHead playHead { tarn6::triage::demoSampleRate, tarn6::triage::demoBpm };
    std::unique_ptr<juce::AudioPluginInstance> plugin = host::createInstance(tarn6::triage::demoSampleRate, 512);
};

TEST(HostEditor, PlaysTheDemoMixWithTheWindowOpen)
{
    DemoMixPlugin demo;
    ASSERT_NE(demo.plugin, nullptr);
    ShownEditor shown(*demo.plugin, 0, 0);
    ASSERT_NE(shown.get(), nullptr);
    runMessageLoopFor(3000);

    EXPECT_TRUE(demo.play(0, demo.mix.getNumSamples()));
    runMessageLoopFor(1500);

    const auto png = artefactDir().getChildFile("editor-demo-mix.png");
    ASSERT_TRUE(host::captureScreen(png));
    const auto image = juce::ImageFileFormat::loadFrom(png);
    ASSERT_TRUE(image.isValid());
    EXPECT_GT(host::distinctColours(image, { 0, 0, 1280, 700 }), 200);
}

// The song plays on while the window is hidden (a baseline, a drift, flags):
// from its first frame shown again, the window shows its background or the
// page as it is now, never the page it showed when it was hidden.
TEST(HostEditor, AWindowShownAgainNeverShowsThePageItHeldWhileHidden)
{
    DemoMixPlugin demo;
    ASSERT_NE(demo.plugin, nullptr);
    const juce::Rectangle<int> area { 40, 40, 1280, 700 };
    ShownEditor shown(*demo.plugin, area.getX(), area.getY());
    runMessageLoopFor(3000);

    host::ScreenRecorder stillRecorder(area, 10);
    ASSERT_TRUE(stillRecorder.start(juce::Time::getMillisecondCounterHiRes()));
    runMessageLoopFor(100);
    const auto held = stillRecorder.finish().back().pixels;

    shown.setWindowVisible(false);
    runMessageLoopFor(300);
    // Eight verse bars and six of the chorus: a baseline, then flags.
    const auto barSamples = static_cast<int>(4 * 60.0 / tarn6::triage::demoBpm * tarn6::triage::demoSampleRate);
    EXPECT_TRUE(demo.play(0, 18 * barSamples));
    demo.playHead.playing = false;
    runMessageLoopFor(500);

    host::ScreenRecorder recorder(area, 10);
    ASSERT_TRUE(recorder.start(juce::Time::getMillisecondCounterHiRes()));
    runMessageLoopFor(100);
    shown.setWindowVisible(true);
    runMessageLoopFor(3000);
    const auto shots = recorder.finish();
    ASSERT_GT(shots.size(), 20u);

    const auto& final = shots.back().pixels;
    ASSERT_GT(host::shareDiffering(held, final), 0.05) << "the page did not change while hidden";
    const auto first = firstChangedShot(shots);
    ASSERT_LT(first, shots.size()) << "the window never showed again";
    for (size_t i = first; i < shots.size(); ++i)
    {
        const auto& frame = shots[i].pixels;
        const auto check = checkFrame(frame, final);
        EXPECT_LT(check.nearWhite, 0.05) << "white frame at " << shots[i].ms << " ms";
        // A frame that is not the bare background must be nearer the page
        // as it is now than the page held while hidden.
        if (check.foreign > 0.02)
        {
            EXPECT_LT(host::shareDiffering(frame, final), host::shareDiffering(frame, held))
                << "the old page at " << shots[i].ms << " ms";
        }
    }
}
} // namespace
