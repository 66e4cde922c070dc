#include "BenchModes.h"

#include "DemoMix.h"
#include "EditorSupport.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace host
{
namespace
{
// Gives -1 when the option is absent or has no value after it, and callers take a negative time as
// never. A value of 0 acts on the first pass of the loop.
double secondsOption(const juce::StringArray& args, const char* name)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].getDoubleValue() : -1.0;
}
} // namespace

// Returns only if the instance can't be created. The loop has no exit, so otherwise the process
// has to be ended from outside.
int holdEditor(const juce::StringArray& args)
{
    const double rate = tarn6::triage::demoSampleRate;
    auto plugin = createInstance(rate, 512);
    if (plugin == nullptr)
        return 1;
    plugin->prepareToPlay(rate, 512);

    const auto song = tarn6::triage::synthesiseDemoMix();
    // Just one of the two is filled, depending on --song, and the stop step below acts on
    // whichever exists.
    std::optional<SongPlayer> player;
    std::optional<AudioThread> noise;
    if (args.contains("--song"))
        player.emplace(*plugin, song, rate, tarn6::triage::demoBpm);
    else
        noise.emplace(*plugin);

    std::optional<ShownEditor> shown;
    shown.emplace(*plugin);
    const double stopAfter = secondsOption(args, "--stop-after");
    const double hideAfter = secondsOption(args, "--hide-after");
    const double closeAfter = secondsOption(args, "--close-after");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    bool stopped = false, hidden = false;
    for (;;)
    {
        // Options are checked after each 100 ms slice, so an action can come about that much later
        // than asked.
        runMessageLoopFor(100);
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        if (!stopped && stopAfter >= 0 && elapsed >= stopAfter)
        {
            stopped = true;
            if (player)
                player->stop();
            if (noise)
                noise->stop();
        }
        if (!hidden && hideAfter >= 0 && elapsed >= hideAfter)
        {
            hidden = true;
            shown->setWindowVisible(false);
        }
        // A host that deletes the editor when its window closes.
        if (shown && closeAfter >= 0 && elapsed >= closeAfter)
            shown.reset();
    }
}

namespace
{
// Counts different colours: a window showing a flat background has few, a painted page many.
int distinctPixels(const std::vector<unsigned long>& pixels)
{
    return static_cast<int>(std::set<unsigned long>(pixels.begin(), pixels.end()).size());
}
} // namespace

int timeOpenings(int count, bool freshInstances)
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<double> times;
    double longestWait = 0;
    for (int i = 0; i < count; ++i)
    {
        if (plugin == nullptr || freshInstances)
        {
            // A new instance beside the last one, which then goes, as in a
            // DAW with several tracks: its window is the first of an
            // instance, but not the first of the process.
            auto previous = std::move(plugin);
            plugin = createInstance(48000.0, 512);
            if (plugin == nullptr)
                return 1;
            plugin->prepareToPlay(48000.0, 512);
            if (previous != nullptr)
                previous->releaseResources();
            previous.reset();
            runMessageLoopFor(500);
        }
        const juce::Rectangle<int> area { 40, 40, 1280, 700 };
        ScreenRecorder recorder(area, 10);
        const auto origin = juce::Time::getMillisecondCounterHiRes();
        if (!recorder.start(origin))
            return 1;
        Heartbeat heartbeat;
        heartbeat.restart();
        double painted = -1, created = 0, waited = 0;
        {
            ShownEditor shown(*plugin, area.getX(), area.getY());
            created = juce::Time::getMillisecondCounterHiRes() - origin;
            runMessageLoopFor(6000);
            waited = heartbeat.longestGapMs();
            const auto shots = recorder.finish();
            // A window still showing only its background is not painted.
            painted = shots.empty() || distinctPixels(shots.back().pixels) < 200 ? -1 : paintedAtMs(shots);
            // Looking through the pictures takes the message thread tens of
            // milliseconds of the benchmark's own; that is not the plug-in's.
            heartbeat.restart();
        }
        // The window closes; its web view is kept or ends.
        runMessageLoopFor(1000);
        waited = juce::jmax(waited, heartbeat.longestGapMs());
        std::printf("opening %d: %.0f ms (editor and window made in %.0f ms; the host waited at most %.0f ms)\n", i + 1,
                    painted, created, waited);
        std::fflush(stdout);
        times.push_back(painted < 0 ? 1e9 : painted);
        longestWait = juce::jmax(longestWait, waited);
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.0f ms, worst %.0f ms over %d openings\n", times[times.size() / 2], times.back(), count);
    std::printf("longest wait of the message thread: %.0f ms\n", longestWait);
    plugin->releaseResources();
    return 0;
}
} // namespace host
