// The plug-in window end to end: the real web view loads the page from the
// plug-in's resources, and script run inside the page talks to the plug-in
// through the JUCE bridge the way the page's own controls do.
#include "DemoMix.h"
#include "PageDriver.h"
#include "ProcessTree.h"
#include "ScreenCapture.h"
#include "ScriptedPlayHead.h"
#include "editor/WebViewPool.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

#include <unistd.h>

#include <X11/Xlib.h>

namespace
{
using pagetest::OpenEditor;
using pagetest::pump;

std::unique_ptr<HalvexAudioProcessor> makeProcessor()
{
    return std::make_unique<HalvexAudioProcessor>();
}

// Records every event of the given ids in window.__seen[id].
juce::String recordEvents(std::initializer_list<const char*> ids)
{
    juce::String script = "window.__seen = window.__seen || {};";
    for (const auto* id : ids)
        script << "window.__seen['" << id << "'] = [];"
               << "window.__JUCE__.backend.addEventListener('" << id << "', e => window.__seen['" << id
               << "'].push(e));";
    return script + "true";
}

juce::String invokeNative(const char* name, int resultId)
{
    return juce::String("window.__JUCE__.backend.emitEvent('__juce__invoke', {name: '") + name
           + "', params: [], resultId: " + juce::String(resultId) + "}); true";
}

float parameterValue(HalvexAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue(id)->load();
}

// Plays up to `blocks` blocks of the demo mix through the processor with a
// rolling transport, running `tick` after every `blocksPerTick` blocks as the
// analysis timer would, then takes the transport away.
void playDemoMix(HalvexAudioProcessor& processor, int blocks, int blocksPerTick, const std::function<void()>& tick)
{
    const auto mix = tarn6::triage::synthesiseDemoMix();
    ScriptedPlayHead head;
    head.info.setBpm(tarn6::triage::demoBpm);
    head.info.setIsPlaying(true);
    processor.setPlayHead(&head);
    processor.prepareToPlay(tarn6::triage::demoSampleRate, 512);
    processor.timerCallback();

    constexpr int block = 512;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (int pos = 0, n = 0; n < blocks && pos + block <= mix.getNumSamples(); pos += block, ++n)
    {
        const double seconds = pos / tarn6::triage::demoSampleRate;
        head.info.setTimeInSeconds(seconds);
        head.info.setPpqPosition(seconds * tarn6::triage::demoBpm / 60.0);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, mix, ch, pos, block);
        processor.processBlock(buffer, midi);
        if (n % blocksPerTick == blocksPerTick - 1)
            tick();
    }
    processor.setPlayHead(nullptr);
}

// Plays the whole demo mix faster than real time, then stops the transport:
// the engine holds flags and history, and nothing changes.
void playDemoMixThenStop(HalvexAudioProcessor& processor)
{
    playDemoMix(processor, std::numeric_limits<int>::max(), 4, [&processor] { processor.timerCallback(); });
    processor.timerCallback();
}

class EditorBridge : public ::testing::Test
{
protected:
    std::unique_ptr<HalvexAudioProcessor> processor = makeProcessor();
};

TEST_F(EditorBridge, ServesThePageFromItsOwnResources)
{
    OpenEditor open(*processor);
    ASSERT_TRUE(open.waitForPage());

    EXPECT_EQ(open.evaluate("location.href").value_or("").toString(), "juce://juce.backend/");
    EXPECT_TRUE(open.waitFor("document.getElementById('eqThreshKnob') !== null"));
    // Texts outside ASCII survive the trip: the page is read as UTF-8.
    EXPECT_EQ(open.evaluate("document.characterSet").value_or("").toString(), "UTF-8");
    // (Compared as character codes: the bridge's way back from the page
    // carries ASCII text only.)
    EXPECT_EQ(open.evaluate("[...document.querySelector('.band-btn-th').textContent.trim()]"
                            ".map(c => c.charCodeAt(0)).join(',')")
                  .value_or("")
                  .toString(),
              "177,51,46,48"); // "\u00b13.0"
    // The style sheet applied and the portrait decoded: both came from the provider.
    EXPECT_TRUE(open.waitFor("[...document.styleSheets].some(s => s.cssRules.length > 10)"));
    EXPECT_TRUE(open.waitFor("(() => { const i = document.getElementById('pelluPortrait');"
                             " return i && i.complete && i.naturalWidth > 0; })()",
                             10000));
}

TEST_F(EditorBridge, RelaysMoveParametersBothWays)
{
    OpenEditor open(*processor);
    ASSERT_TRUE(open.waitForPage());
    ASSERT_TRUE(open.evaluate(recordEvents({ "__juce__sliderthresholdDb", "__juce__comboBoxwindowBars" })));

    // Page to plug-in: a slider value in its own units, a choice as 0..1.
    open.evaluate("window.__JUCE__.backend.emitEvent('__juce__sliderthresholdDb',"
                  " {eventType: 'valueChanged', value: 6.5}); true");
    open.evaluate("window.__JUCE__.backend.emitEvent('__juce__comboBoxwindowBars',"
                  " {eventType: 'valueChanged', value: 1.0}); true");
    pump(300);
    EXPECT_FLOAT_EQ(parameterValue(*processor, "thresholdDb"), 6.5f);
    EXPECT_FLOAT_EQ(parameterValue(*processor, "windowBars"), 4.0f); // last of 1, 2, 4, 8, 16 is index 4

    // Host to page: automation of the width tolerance reaches its relay.
    open.evaluate(recordEvents({ "__juce__sliderwidthTolerance" }));
    auto* width = processor->apvts.getParameter("widthTolerance");
    width->setValueNotifyingHost(width->convertTo0to1(25.0f));
    EXPECT_TRUE(open.waitFor("window.__seen['__juce__sliderwidthTolerance']"
                             ".some(e => e.eventType === 'valueChanged' && Math.abs(e.value - 25) < 1e-3)"));
}

TEST_F(EditorBridge, SendsTheAnalysisAboutThirtyTimesASecondWhileItChanges)
{
    OpenEditor open(*processor);
    ASSERT_TRUE(open.waitForPage());
    pump(300);
    ASSERT_TRUE(open.evaluate(recordEvents({ "analyzerUpdate" })));
    ASSERT_TRUE(open.evaluate("window.__times = []; window.__JUCE__.backend.addEventListener('analyzerUpdate',"
                              " () => window.__times.push(performance.now())); true"));

    // Nothing changes: the page already shows it, and hears nothing more.
    pump(1000);
    EXPECT_EQ(open.evaluate("window.__seen['analyzerUpdate'].length").value_or(-1), juce::var(0));

    // Audio plays: a message at every tick of the editor, no more often.
    playDemoMix(*processor, 60 * 3, 3, [this] {
        processor->timerCallback();
        pump(33);
    });

    const auto count = open.evaluate("window.__seen['analyzerUpdate'].length").value_or(0);
    EXPECT_GE(static_cast<int>(count), 30);
    // The rate over the time the messages really took: the script round trips
    // around the pause add time of their own on a busy machine.
    const auto rate =
        static_cast<double>(open.evaluate("(__times.length - 1) * 1000 / (__times.at(-1) - __times[0])").value_or(0.0));
    EXPECT_GE(rate, 12.0);
    EXPECT_LE(rate, 36.0);

    // What reaches the page is the whole analysis, the lists left out while
    // they are unchanged.
    const auto last = open.evaluate("JSON.stringify(window.__seen['analyzerUpdate']"
                                    ".findLast(m => !('history' in m) && !('alerts' in m)))")
                          .value_or("");
    const auto message = juce::JSON::parse(last.toString());
    ASSERT_TRUE(message.isObject());
    EXPECT_EQ(message.getDynamicObject()->getProperties().size(), 14);
    EXPECT_EQ(message["bands"].size(), 5);
}

TEST_F(EditorBridge, NativeCommandsCompleteAndResetSendsEmptyLists)
{
    OpenEditor open(*processor);
    ASSERT_TRUE(open.waitForPage());
    ASSERT_TRUE(open.evaluate(recordEvents({ "__juce__complete", "analyzerUpdate" })));

    open.evaluate(invokeNative("setBaseline", 41));
    open.evaluate(invokeNative("resetAlerts", 42));
    EXPECT_TRUE(open.waitFor("window.__seen['__juce__complete'].length >= 2"));
    EXPECT_EQ(open.evaluate("JSON.stringify(window.__seen['__juce__complete'].map(e => [e.promiseId, e.result]))")
                  .value_or("")
                  .toString(),
              "[[41,true],[42,true]]");

    // The reset raised both revisions: a later message carries both lists, empty.
    EXPECT_TRUE(open.waitFor("window.__seen['analyzerUpdate'].some(m => Array.isArray(m.history)"
                             " && m.history.length === 0 && Array.isArray(m.alerts) && m.alerts.length === 0)"));
    EXPECT_TRUE(open.waitFor("window.__seen['analyzerUpdate'].some(m => m.baselineCapturing === true)"));
}

// The processes started by this test program (JUCE's web view helpers).
std::set<int> childProcesses()
{
    return testsupport::childrenOf(static_cast<int>(getpid()));
}

// Where the second window's page comes from: a web view of its own, the one
// the first window left behind when it closed, or one started in the
// background for the next window.
enum class PageSource
{
    newWebView,
    closedWindows,
    startedInTheBackground
};

struct SecondWindow
{
    const char* name;
    PageSource source;
    const char* picture;
};

const SecondWindow secondWindows[] = {
    { "a new web view", PageSource::newWebView, "editor-reopened-stopped.png" },
    { "the closed window's web view", PageSource::closedWindows, "editor-reopened-stopped-kept.png" },
    { "a web view started in the background", PageSource::startedInTheBackground, "editor-reopened-stopped-spare.png" },
};

TEST_F(EditorBridge, ANewWindowShowsTheWholeLogFromItsFirstPaint)
{
    for (const auto& way : secondWindows)
    {
        SCOPED_TRACE(way.name);
        processor = makeProcessor();
        {
            OpenEditor first(*processor);
            ASSERT_TRUE(first.waitForPage());
        }
        if (way.source != PageSource::closedWindows)
            tarn6::webViewPool::endIdleWebViews();
        if (way.source == PageSource::startedInTheBackground)
            tarn6::webViewPool::startSpareNow();
        // A session's worth of flags and history, logged while no window is
        // open; then the transport stands, so no later change would bring the lists.
        playDemoMixThenStop(*processor);
        auto& engine = processor->getAnalyzer();
        for (int i = 0; engine.alerts.size() < 25; ++i)
            engine.logFlag(i % 2 == 0 ? "MUD" : "AIR", "+4.0 dB", "CUT");
        processor->timerCallback();
        const auto flags = static_cast<int>(engine.alerts.size());
        ASSERT_GT(engine.history.size(), 20u);

        OpenEditor second(*processor);
        // From the moment the panel shows, it shows every flag.
        const juce::String shownRows =
            "(() => { const c = document.getElementById('chassisRoot');"
            " if (document.readyState !== 'complete' || !c) return -1;"
            " const s = getComputedStyle(c);"
            " if (s.visibility !== 'visible' || s.opacity === '0' || s.display === 'none') return -1;"
            " return document.querySelectorAll('#alertLog .log-row').length; })()";
        int rows = -1;
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (rows < 0 && juce::Time::getMillisecondCounter() < deadline)
            rows = static_cast<int>(second.evaluate(shownRows, 2000).value_or(-1));
        EXPECT_EQ(rows, flags);
        EXPECT_EQ(second.evaluate("document.getElementById('logCount').textContent").value_or("").toString(),
                  juce::String(flags) + " FLAGS");

        pump(500);
        EXPECT_TRUE(testsupport::captureScreen(juce::File(TARN6_ARTEFACT_DIR).getChildFile(way.picture)));
    }
}

// The wear overlay's picture in WebKit itself: drawn from its filters once,
// handed to the plug-in and stored in the page's folder, then drawn from
// there by the next page, with the same pixels as the filters give.
TEST_F(EditorBridge, TheStoredWearPictureIsTheDrawnOnePixelForPixel)
{
    // A cache of its own, and a web view made for it, so that the first page
    // finds no picture.
    const auto cache = juce::File::createTempFile("wear-cache");
    ASSERT_TRUE(cache.createDirectory().wasOk());
    const auto earlierCache = juce::SystemStats::getEnvironmentVariable("XDG_CACHE_HOME", {});
    setenv("XDG_CACHE_HOME", cache.getFullPathName().toRawUTF8(), 1);
    const auto restore = juce::ScopeGuard { [&earlierCache, &cache] {
        if (earlierCache.isEmpty())
            unsetenv("XDG_CACHE_HOME");
        else
            setenv("XDG_CACHE_HOME", earlierCache.toRawUTF8(), 1);
        tarn6::webViewPool::endIdleWebViews();
        cache.deleteRecursively();
    } };
    tarn6::webViewPool::endIdleWebViews();

    OpenEditor open(*processor);
    ASSERT_TRUE(open.waitForPage());
    ASSERT_TRUE(open.waitFor("performance.getEntriesByName('tarn6-wear-noise').length > 0", 10000));
    ASSERT_TRUE(open.waitFor("window.__JUCE__.initialisationData.__juce__functions.includes('storeWearNoise')"))
        << "the page has no folder to keep its picture in";
    EXPECT_FALSE(open.waitFor("performance.getEntriesByName('tarn6-wear-noise-from-store').length > 0", 100));
    ASSERT_TRUE(open.waitFor("performance.getEntriesByName('tarn6-wear-noise-stored').length > 0", 15000));
    EXPECT_EQ(cache.findChildFiles(juce::File::findFiles, true, "wear-noise-1280x700.png").size(), 1);

    ASSERT_TRUE(open.evaluate("window.__before = true; location.reload(); true"));
    ASSERT_TRUE(open.waitFor("!window.__before && performance.getEntriesByName('tarn6-wear-noise').length > 0", 20000));
    EXPECT_TRUE(open.waitFor("performance.getEntriesByName('tarn6-wear-noise-from-store').length > 0", 100));

    // The canvas against the filters drawn anew into another one.
    ASSERT_TRUE(open.evaluate("import('./app.js').then(async (app) => {"
                              " const c = document.getElementById('wearNoiseCanvas');"
                              " const image = await app.renderWearNoise(c.width, c.height);"
                              " const d = document.createElement('canvas');"
                              " d.width = c.width; d.height = c.height;"
                              " d.getContext('2d').drawImage(image, 0, 0);"
                              " const a = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                              " const b = d.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                              " let differing = 0, opaque = 0;"
                              " for (let i = 0; i < a.length; i++) { if (a[i] !== b[i]) differing++;"
                              "   if (i % 4 === 3 && a[i] > 0) opaque++; }"
                              " window.__wear = { size: `${c.width}x${c.height}`, differing, opaque }; });"
                              " true"));
    ASSERT_TRUE(open.waitFor("window.__wear !== undefined", 10000));
    EXPECT_EQ(open.evaluate("window.__wear.size").value_or("").toString(), "1280x700");
    EXPECT_EQ(static_cast<int>(open.evaluate("window.__wear.differing").value_or(-1)), 0);
    // And there is a picture: most pixels carry some grain or grime.
    EXPECT_GT(static_cast<int>(open.evaluate("window.__wear.opaque").value_or(0)), 1280 * 700 / 2);
}

TEST_F(EditorBridge, AWindowReopenedSoonTakesOverTheRunningPage)
{
    std::set<int> helpers;
    {
        OpenEditor first(*processor);
        ASSERT_TRUE(first.waitForPage());
        ASSERT_TRUE(first.evaluate(recordEvents({ "analyzerUpdate", "windowVisibility" })));
        ASSERT_TRUE(first.evaluate("window.__firstWindow = true"));
        helpers = childProcesses();
        ASSERT_FALSE(helpers.empty()) << "the web view started no helper process";
        ASSERT_TRUE(first.evaluate("window.__updatesAt = [];"
                                   " window.__JUCE__.backend.addEventListener('analyzerUpdate',"
                                   " () => window.__updatesAt.push(performance.now()));"
                                   " window.__closedAt = performance.now(); true"));
    }
    EXPECT_TRUE(tarn6::webViewPool::holdsOneFor(*processor));
    // Closed: the page sleeps and gets nothing, whatever the engine does.
    processor->getAnalyzer().logFlag("SUB", "-5.0 dB", "BOOST");
    for (int i = 0; i < 10; ++i)
    {
        processor->timerCallback();
        pump(100);
    }

    OpenEditor second(*processor);
    EXPECT_FALSE(tarn6::webViewPool::holdsOneFor(*processor));
    EXPECT_EQ(second.evaluate("window.__firstWindow === true").value_or(false), juce::var(true))
        << "the page was loaded anew";
    EXPECT_EQ(childProcesses(), helpers) << "a second web view was started";
    EXPECT_EQ(second
                  .evaluate("window.__updatesAt.filter(t => t > window.__closedAt + 100"
                            " && t < window.__closedAt + 900).length")
                  .value_or(-1),
              juce::var(0))
        << "the closed window's page still got messages";
    EXPECT_EQ(second
                  .evaluate("JSON.stringify(window.__seen['windowVisibility'].map(e => e.visible))"
                            ".includes('false')")
                  .value_or(false),
              juce::var(true))
        << "the closed window's page was not told to sleep";
    // What was logged while closed shows at once.
    EXPECT_EQ(second.evaluate("document.querySelector('#alertLog .log-row') !== null").value_or(false),
              juce::var(true));
    EXPECT_EQ(second.evaluate("document.getElementById('logCount').textContent").value_or("").toString(), "1 FLAG");
    EXPECT_TRUE(second.waitFor("window.__seen['windowVisibility'].at(-1).visible === true"));
}

TEST_F(EditorBridge, AClosedWindowsWebViewEndsWithTheProcessor)
{
    {
        OpenEditor open(*processor);
        ASSERT_TRUE(open.waitForPage());
    }
    const auto helpers = childProcesses();
    ASSERT_FALSE(helpers.empty()) << "no web view helper kept for the next window";
    processor.reset();
    // The helpers are told to quit and collected in the background, so none
    // is left even as a zombie.
    std::set<int> left = helpers;
    for (int i = 0; i < 100 && !left.empty(); ++i)
    {
        pump(50);
        left.clear();
        for (const auto& p : testsupport::allProcesses())
            if (helpers.count(p.pid) != 0)
                left.insert(p.pid);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " helper process(es) outlived the plug-in";
}

TEST_F(EditorBridge, AnEditorNobodySeesStartsNoWebView)
{
    tarn6::webViewPool::endIdleWebViews();
    const auto before = childProcesses();
    {
        // Made, as some hosts do when they load a project, without a window,
        // then put in a window that is never shown.
        HalvexAudioProcessorEditor editor(*processor);
        pump(500);
        EXPECT_EQ(editor.getWebView(), nullptr);
        juce::DocumentWindow window("Tarn6", juce::Colours::black, 0, true);
        window.setContentNonOwned(&editor, true);
        pump(500);
        EXPECT_EQ(editor.getWebView(), nullptr);
        window.clearContentComponent();
    }
    pump(500);
    std::set<int> started;
    for (const auto pid : childProcesses())
        if (before.count(pid) == 0)
            started.insert(pid);
    EXPECT_TRUE(started.empty()) << started.size() << " process(es) started for an editor nobody saw";
    EXPECT_EQ(tarn6::webViewPool::idleCount(), 0u);
}

TEST_F(EditorBridge, AnotherInstancesWindowTakesAWebViewKeptReady)
{
    auto other = makeProcessor();
    auto* threshold = other->apvts.getParameter("thresholdDb");
    threshold->setValueNotifyingHost(threshold->convertTo0to1(7.0f));
    const juce::String showsOthersThreshold = "document.querySelector('.band-btn-th').textContent.includes('7.0')";

    tarn6::webViewPool::endIdleWebViews();
    {
        OpenEditor first(*processor);
        ASSERT_TRUE(first.waitForPage());
        // Once a window has shown, a web view is started for the next one.
        for (int i = 0; i < 200 && tarn6::webViewPool::idleCount() == 0; ++i)
            pump(50);
        ASSERT_EQ(tarn6::webViewPool::idleCount(), 1u) << "no web view was started for the next window";

        OpenEditor second(*other);
        ASSERT_TRUE(second.waitForPage());
        EXPECT_TRUE(second.waitFor(showsOthersThreshold)) << "the page does not show its own instance";
    }

    // Only the first instance's page is idle: another instance's window
    // takes it, and its page is loaded anew.
    tarn6::webViewPool::endIdleWebViews();
    {
        OpenEditor first(*processor);
        ASSERT_TRUE(first.waitForPage());
        ASSERT_TRUE(first.evaluate("window.__firstInstance = true"));
        tarn6::webViewPool::endIdleWebViews(); // and the one to start for the next window
    }
    ASSERT_EQ(tarn6::webViewPool::idleCount(), 1u);
    OpenEditor second(*other);
    EXPECT_TRUE(second.waitFor("window.__firstInstance === undefined && document.readyState === 'complete'", 20000))
        << "the page of another instance was not loaded anew";
    EXPECT_TRUE(second.waitFor(showsOthersThreshold));
    EXPECT_EQ(tarn6::webViewPool::idleCount(), 0u);
}

// Two ways a window goes out of sight: JUCE hides it, or the host unmaps its
// own window behind JUCE's back (Ardour does when the user closes a plug-in
// window it keeps alive).
struct HideWay
{
    const char* name;
    void (*setShown)(juce::DocumentWindow&, bool);
};

void unmapBehindJucesBack(juce::DocumentWindow& window, bool shown)
{
    auto* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto handle = reinterpret_cast<juce::pointer_sized_uint>(window.getPeer()->getNativeHandle());
    if (shown)
        XMapWindow(display, static_cast<::Window>(handle));
    else
        XUnmapWindow(display, static_cast<::Window>(handle));
    XSync(display, False);
    XCloseDisplay(display);
}

const HideWay hideWays[] = {
    { "JUCE hides the window", [](juce::DocumentWindow& w, bool shown) { w.setVisible(shown); } },
    { "the host unmaps it", unmapBehindJucesBack },
};

TEST_F(EditorBridge, AHiddenWindowGetsNoMessagesAndCatchesUpWhenShown)
{
    for (const auto& way : hideWays)
    {
        SCOPED_TRACE(way.name);
        OpenEditor open(*processor);
        ASSERT_TRUE(open.waitForPage());
        ASSERT_TRUE(open.evaluate(recordEvents({ "analyzerUpdate", "windowVisibility" })));
        processor->getAnalyzer().logFlag("MUD", "+4.0 dB", "CUT");
        processor->timerCallback();
        pump(300);
        ASSERT_GT(static_cast<int>(open.evaluate("window.__seen['analyzerUpdate'].length").value_or(0)), 0);

        way.setShown(open.hostWindow(), false);
        pump(300);
        open.evaluate("window.__seen['analyzerUpdate'].length = 0; true");
        // A flag logged while hidden: it must come with the first message after showing.
        processor->getAnalyzer().logFlag("SUB", "-5.0 dB", "BOOST");
        processor->timerCallback();
        pump(1000);
        EXPECT_EQ(open.evaluate("window.__seen['analyzerUpdate'].length").value_or(-1), juce::var(0));
        EXPECT_EQ(open.evaluate("JSON.stringify(window.__seen['windowVisibility'].at(-1))").value_or("").toString(),
                  "{\"visible\":false}");

        way.setShown(open.hostWindow(), true);
        EXPECT_TRUE(open.waitFor("window.__seen['analyzerUpdate'].length >= 1"));
        EXPECT_EQ(open.evaluate("JSON.stringify(window.__seen['windowVisibility'].at(-1))").value_or("").toString(),
                  "{\"visible\":true}");
        EXPECT_EQ(open.evaluate("window.__seen['analyzerUpdate'][0].alerts?.[0]?.target").value_or("").toString(),
                  "SUB");
    }
}

juce::Component* exportDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c->getName().contains("Export Tarn6"))
            return c;
    return nullptr;
}

TEST_F(EditorBridge, ASecondExportWhileTheDialogIsOpenLeavesItInPlace)
{
    std::vector<juce::String> results;
    {
        OpenEditor open(*processor);
        ASSERT_TRUE(open.waitForPage());
        open.editor().exportCorrectionLog([&results](juce::var r) { results.push_back(r.toString()); });
        pump(500);
        auto* first = exportDialog();
        ASSERT_NE(first, nullptr) << "no export dialog opened";

        open.editor().exportCorrectionLog([&results](juce::var r) { results.push_back(r.toString()); });
        pump(300);
        EXPECT_EQ(results, std::vector<juce::String> { "cancelled" });
        EXPECT_EQ(exportDialog(), first) << "the open dialog was replaced";
    }
    // Closing the window closes the dialog and completes the first export:
    // the page may live on in the next window and must not wait for it.
    pump(300);
    EXPECT_EQ(exportDialog(), nullptr);
    EXPECT_EQ(results, (std::vector<juce::String> { "cancelled", "cancelled" }));
}

// The first component of type T below parent, depth first, that passes the test.
template <typename T>
T* findBelow(
    juce::Component& parent, const std::function<bool(T&)>& test = [](T&) { return true; })
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*>(child); found != nullptr && test(*found))
            return found;
        if (auto* found = findBelow<T>(*child, test))
            return found;
    }
    return nullptr;
}

TEST_F(EditorBridge, ExportFromThePageWritesTheFileAndShowsSaved)
{
    const auto folder = juce::File::createTempFile("export");
    ASSERT_TRUE(folder.createDirectory());
    const auto target = folder.getChildFile("triage.txt");
    {
        OpenEditor open(*processor);
        ASSERT_TRUE(open.waitForPage());
        ASSERT_TRUE(open.evaluate("document.getElementById('exportLogBtn').click(); true"));
        auto* dialog = exportDialog();
        for (int i = 0; i < 40 && dialog == nullptr; ++i)
        {
            pump(50);
            dialog = exportDialog();
        }
        ASSERT_NE(dialog, nullptr) << "no export dialog opened";
        // Choose a file in a folder of the test's own and press Save.
        auto* fileBrowser = findBelow<juce::FileBrowserComponent>(*dialog);
        ASSERT_NE(fileBrowser, nullptr);
        fileBrowser->setRoot(folder);
        fileBrowser->setFileName(target.getFileName());
        auto* save = findBelow<juce::Button>(*dialog, [](juce::Button& b) { return b.getButtonText() == "Save"; });
        ASSERT_NE(save, nullptr);
        save->triggerClick();

        EXPECT_TRUE(open.waitFor("document.getElementById('exportLogBtn').textContent === 'SAVED \\u2713'", 5000));
        EXPECT_TRUE(target.existsAsFile());
        const auto bytes = target.loadFileAsString();
        EXPECT_TRUE(bytes.contains("\r\n"));
        EXPECT_NE(bytes[0], static_cast<juce::juce_wchar>(0xfeff)); // no byte-order mark
    }
    folder.deleteRecursively();
}

TEST_F(EditorBridge, BadInputFromThePageIsIgnored)
{
    OpenEditor open(*processor);
    ASSERT_TRUE(open.waitForPage());

    // An unknown native function, malformed relay and invoke events, and a flood.
    open.evaluate(invokeNative("formatHardDisk", 7));
    open.evaluate("const b = window.__JUCE__.backend;"
                  "b.emitEvent('__juce__sliderthresholdDb', {eventType: 'valueChanged', value: 'loud'});"
                  "b.emitEvent('__juce__sliderthresholdDb', {eventType: 'valueChanged'});"
                  "b.emitEvent('__juce__sliderthresholdDb', {value: 3});"
                  "b.emitEvent('__juce__sliderthresholdDb', null);"
                  "b.emitEvent('__juce__sliderthresholdDb', 42);"
                  "b.emitEvent('__juce__comboBoxrefMode', {eventType: 'valueChanged', value: 1e30});"
                  "b.emitEvent('__juce__invoke', {name: 'setBaseline'});"
                  "b.emitEvent('__juce__invoke', {name: 'resetAlerts', resultId: 4});"
                  "b.emitEvent('__juce__invoke', {name: 'exportLog', params: {}, resultId: 5});"
                  "b.emitEvent('__juce__invoke', 'x');"
                  "b.emitEvent('__juce__nosuchrelay', {eventType: 'valueChanged', value: 1});"
                  "true");
    open.evaluate("for (let i = 0; i < 5000; ++i) window.__JUCE__.backend.emitEvent("
                  "'__juce__sliderthresholdDb', {eventType: 'valueChanged', value: 1 + (i % 9)}); true");
    pump(1500);

    const float after = parameterValue(*processor, "thresholdDb");
    EXPECT_GE(after, 1.0f);
    EXPECT_LE(after, 9.0f);
    EXPECT_GE(parameterValue(*processor, "refMode"), 0.0f);
    EXPECT_LE(parameterValue(*processor, "refMode"), 1.0f);

    // The plug-in and the page are still responsive.
    ASSERT_TRUE(open.evaluate(recordEvents({ "analyzerUpdate" })));
    processor->getAnalyzer().logFlag("AIR", "-3.5 dB", "BOOST");
    processor->timerCallback();
    EXPECT_TRUE(open.waitFor("window.__seen['analyzerUpdate'].some(m => m.alerts?.[0]?.target === 'AIR')"));
}
} // namespace
