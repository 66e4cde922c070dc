// Where the time of a first opening goes: from the editor's creation to the
// helper process, WebKit's web process, the page's navigation, its own steps
// and its first paint. A measurement, not a test: it is disabled, and
// benchmarks/editor/opening-timeline.sh runs it.
#include "PageDriver.h"
#include "ProcessTree.h"

#include <gtest/gtest.h>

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
    const auto fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false), " ", "");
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

void print(const char* what, double ms)
{
    std::printf("%8.0f ms  %s\n", ms, what);
}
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

    std::printf("the first window in a new process, from the editor's creation:\n");
    print("editor created", 0);
    for (const auto pid : testsupport::descendantsOf(static_cast<int>(getpid())))
        print(processName(pid).toRawUTF8(), processStartEpochMs(pid) - created);

    const auto origin = open.evaluate("performance.timeOrigin").value_or(0.0);
    const auto navigation = static_cast<double>(origin) - created;
    print("navigation starts", navigation);
    const auto entries = open.evaluate("JSON.stringify([...performance.getEntriesByType('navigation').flatMap(n => ["
                                       "['page received', n.responseEnd], ['page parsed', n.domInteractive],"
                                       "['page loaded', n.loadEventEnd]]),"
                                       "...performance.getEntriesByType('paint').map(p => [p.name, p.startTime]),"
                                       "...performance.getEntriesByType('mark').map(m => [m.name, m.startTime])]"
                                       ".sort((a, b) => a[1] - b[1]))");
    ASSERT_TRUE(entries.has_value());
    const auto list = juce::JSON::parse(entries->toString());
    for (const auto& entry : *list.getArray())
        print(entry[0].toString().toRawUTF8(), navigation + static_cast<double>(entry[1]));
}
