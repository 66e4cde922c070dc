// The plug-in window end to end: the real web view loads the page from the
// plug-in's resources, and script run inside the page talks to the plug-in
// through the JUCE bridge the way the page's own controls do.
#include "PageDriver.h"

#include <gtest/gtest.h>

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

TEST_F(EditorBridge, SendsTheAnalysisAboutThirtyTimesASecond)
{
    OpenEditor open(*processor);
    ASSERT_TRUE(open.waitForPage());
    ASSERT_TRUE(open.evaluate(recordEvents({ "analyzerUpdate" })));
    pump(2000);

    const auto count = open.evaluate("window.__seen['analyzerUpdate'].length").value_or(0);
    EXPECT_GE(static_cast<int>(count), 40);
    EXPECT_LE(static_cast<int>(count), 75);

    const auto last = open.evaluate("JSON.stringify(window.__seen['analyzerUpdate'].at(-1))").value_or("");
    const auto message = juce::JSON::parse(last.toString());
    ASSERT_TRUE(message.isObject());
    EXPECT_EQ(message.getDynamicObject()->getProperties().size(), 14); // nothing changed: no lists
    EXPECT_EQ(message["bands"].size(), 5);
    EXPECT_EQ(message["overallStatus"].toString(), "INIT");
    EXPECT_FALSE(static_cast<bool>(message["signalActive"]));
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

TEST_F(EditorBridge, ANewWindowGetsTheWholeLogOnTheNextChange)
{
    {
        OpenEditor first(*processor);
        ASSERT_TRUE(first.waitForPage());
    }
    // Something logged while no window is open.
    processor->getAnalyzer().logFlag("MUD", "+4.0 dB", "CUT");
    processor->timerCallback();

    OpenEditor second(*processor);
    // The editor's own first message carries both lists at once.
    second.editor().timerCallback();
    ASSERT_TRUE(second.waitForPage());
    ASSERT_TRUE(second.evaluate(recordEvents({ "analyzerUpdate" })));
    pump(300);
    EXPECT_EQ(second.evaluate("window.__seen['analyzerUpdate'].filter(m => 'alerts' in m).length").value_or(-1),
              juce::var(0));

    // The next change sends the whole log, the earlier flag included.
    processor->getAnalyzer().logFlag("AIR", "-3.1 dB", "BOOST");
    processor->timerCallback();
    EXPECT_TRUE(second.waitFor("window.__seen['analyzerUpdate'].some(m => Array.isArray(m.alerts)"
                               " && m.alerts.length === 2 && m.alerts[0].target === 'AIR'"
                               " && m.alerts[1].target === 'MUD')"));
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
    pump(500);
    EXPECT_GE(static_cast<int>(open.evaluate("window.__seen['analyzerUpdate'].length").value_or(0)), 5);
}
} // namespace
