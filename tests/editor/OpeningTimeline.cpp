// Where the time of a first opening goes: from the editor's creation to the
// helper process, WebKit's processes, the page's navigation, its own steps,
// its first paint and the drawing of its decoration once. A measurement, not
// a test: it is disabled, and benchmarks/editor/opening-timeline.sh runs it.
#include "PageDriver.h"
#include "ProcessTree.h"
#include "editor/PageFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace
{
using pagetest::OpenEditor;
using pagetest::pump;

double epochMs()
{
    return static_cast<double>(juce::Time::currentTimeMillis());
}

// When a process started, in milliseconds since the epoch (to the kernel's
// clock tick, 10 ms here).
double processStartEpochMs(int pid)
{
    const auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
    const auto fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), " ", "");
    // After the name: state is field 3, starttime field 22.
    const auto startTicks = fields[22 - 3].getLargeIntValue();
    const auto uptimeSeconds = juce::File("/proc/uptime").loadFileAsString().getDoubleValue();
    const auto bootEpochMs = epochMs() - uptimeSeconds * 1000.0;
    return bootEpochMs + 1000.0 * static_cast<double>(startTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

juce::String processName(int pid)
{
    return juce::File("/proc/" + juce::String(pid) + "/comm").loadFileAsString().trim();
}

struct Step
{
    double ms;
    juce::String what;
};
} // namespace

TEST(OpeningTimeline, DISABLED_FirstWindowInThisProcess)
{
    HalvexAudioProcessor processor;
    const auto created = epochMs();
    OpenEditor open(processor);
    ASSERT_TRUE(open.waitForPage());
    ASSERT_TRUE(open.waitFor("performance.getEntriesByName('tarn6-revealed').length > 0", 10000));
    // Two frames after the reveal: the chassis has been painted.
    ASSERT_TRUE(open.evaluate("requestAnimationFrame(() => requestAnimationFrame(() => "
                              "performance.mark('tarn6-painted'))); true"));
    ASSERT_TRUE(open.waitFor("performance.getEntriesByName('tarn6-painted').length > 0", 10000));
    ASSERT_TRUE(open.waitFor("performance.getEntriesByName('tarn6-decoration-baked').length > 0", 10000));

    std::vector<Step> steps { { 0.0, "editor created" } };
    for (const auto pid : testsupport::descendantsOf(static_cast<int>(getpid())))
        steps.push_back(
            { processStartEpochMs(pid) - created, processName(pid) + " starts (pid " + juce::String(pid) + ")" });

    const auto origin = open.evaluate("performance.timeOrigin").value_or(0.0);
    const auto navigation = static_cast<double>(origin) - created;
    steps.push_back({ navigation, "navigation starts" });
    const auto entries = open.evaluate("JSON.stringify([...performance.getEntriesByType('navigation').flatMap(n => ["
                                       "['page received', n.responseEnd], ['page parsed', n.domInteractive],"
                                       "['page loaded', n.loadEventEnd]]),"
                                       "...performance.getEntriesByType('paint').map(p => [p.name, p.startTime]),"
                                       "...performance.getEntriesByType('mark').map(m => [m.name, m.startTime])])");
    ASSERT_TRUE(entries.has_value());
    const auto list = juce::JSON::parse(entries->toString());
    for (const auto& entry : *list.getArray())
        steps.push_back({ navigation + static_cast<double>(entry[1]), entry[0].toString() });

    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.ms < b.ms; });
    std::printf("the first window in a new process, from the editor's creation:\n");
    for (const auto& step : steps)
        std::printf("%8.0f ms  %s\n", step.ms, step.what.toRawUTF8());

    // A wear picture drawn here is stored a little after the page has shown:
    // wait for it, so that the next run finds it as a later opening would.
    const auto marked = [&open](const char* name) {
        return open.evaluate(juce::String("performance.getEntriesByName('") + name + "').length > 0")
            .value_or(false)
            .
            operator bool();
    };
    if (!marked("tarn6-wear-noise-from-store")
        && open.waitFor("(window.__JUCE__.initialisationData.__juce__functions || []).includes('storeWearNoise')", 100))
    {
        // How long the message thread goes without its 2 ms heartbeat while
        // the page hands the picture over.
        struct Heartbeat : juce::Timer
        {
            void timerCallback() override
            {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                longest = std::max(longest, now - last);
                last = now;
            }
            double last = juce::Time::getMillisecondCounterHiRes(), longest = 0;
        } heartbeat;
        heartbeat.startTimer(2);
        const auto stored = open.waitFor("performance.getEntriesByName('tarn6-wear-noise-stored').length > 0", 10000);
        heartbeat.stopTimer();
        std::printf("the wear picture was drawn from its filters and %s; the message thread's longest wait "
                    "meanwhile %.0f ms\n",
                    stored ? "stored" : "NOT stored", heartbeat.longest);
    }
    else
        std::printf("the wear picture %s\n",
                    marked("tarn6-wear-noise-from-store") ? "came from the store" : "cannot be stored here");
}

// Another instance's first window, after one instance's window was shown
// and closed: the kept web view loads its page anew for the new instance.
// The page's own steps, in milliseconds from its navigation, for each of
// TARN6_FRESH_OPENINGS (4) such openings.
TEST(OpeningTimeline, DISABLED_AnotherInstancesFirstWindow)
{
    auto processor = std::make_unique<HalvexAudioProcessor>();
    double lastOrigin = 0; // of the page before, which may answer until the new one loads
    {
        OpenEditor open(*processor);
        ASSERT_TRUE(open.waitForPage());
        ASSERT_TRUE(open.waitFor("performance.getEntriesByName('tarn6-revealed').length > 0", 10000));
        open.waitFor("performance.getEntriesByName('tarn6-wear-noise-stored').length > 0 || "
                     "performance.getEntriesByName('tarn6-wear-noise-from-store').length > 0",
                     10000);
        pump(500);
        lastOrigin = static_cast<double>(open.evaluate("performance.timeOrigin").value_or(0.0));
    }
    const auto openings =
        juce::jmax(1, juce::SystemStats::getEnvironmentVariable("TARN6_FRESH_OPENINGS", "4").getIntValue());
    for (int i = 0; i < openings; ++i)
    {
        // With TARN6_FRESH_NO_PICTURE=1 the stored pictures are removed
        // first, so that the page draws its wear from the filters.
        if (juce::SystemStats::getEnvironmentVariable("TARN6_FRESH_NO_PICTURE", {}) == "1")
            for (const auto& picture :
                 tarn6::pageCacheRoot().findChildFiles(juce::File::findFiles, true, "wear-noise-*.png"))
                picture.deleteFile();
        auto next = std::make_unique<HalvexAudioProcessor>();
        processor = std::move(next);
        pump(500);
        OpenEditor open(*processor);
        ASSERT_TRUE(open.waitFor("performance.timeOrigin !== " + juce::String(lastOrigin, 3)
                                     + " && performance.getEntriesByName('tarn6-revealed').length > 0",
                                 10000));
        lastOrigin = static_cast<double>(open.evaluate("performance.timeOrigin").value_or(0.0));
        ASSERT_TRUE(open.evaluate("requestAnimationFrame(() => requestAnimationFrame(() => "
                                  "performance.mark('tarn6-painted'))); true"));
        ASSERT_TRUE(open.waitFor("performance.getEntriesByName('tarn6-painted').length > 0", 10000));
        open.waitFor("performance.getEntriesByName('tarn6-decoration-baked').length > 0", 10000);
        // TARN6_FRESH_SHOWN_MS: how long each window stays open (as long as
        // its page's steps take by default).
        pump(juce::SystemStats::getEnvironmentVariable("TARN6_FRESH_SHOWN_MS", "0").getIntValue());
        const auto entries =
            open.evaluate("JSON.stringify([...performance.getEntriesByType('navigation').flatMap(n => ["
                          "['page received', n.responseEnd], ['page parsed', n.domInteractive],"
                          "['page loaded', n.loadEventEnd]]),"
                          "...performance.getEntriesByType('paint').map(p => [p.name, p.startTime]),"
                          "...performance.getEntriesByType('mark').map(m => [m.name, m.startTime])])");
        ASSERT_TRUE(entries.has_value());
        std::vector<Step> steps;
        const auto list = juce::JSON::parse(entries->toString());
        for (const auto& entry : *list.getArray())
            steps.push_back({ static_cast<double>(entry[1]), entry[0].toString() });
        std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.ms < b.ms; });
        std::printf("another instance's first window %d, from the page's navigation:\n", i + 1);
        for (const auto& step : steps)
            std::printf("%8.0f ms  %s\n", step.ms, step.what.toRawUTF8());
        std::fflush(stdout);
    }
}
