#include "BenchModes.h"

#include "DemoMix.h"
#include "EditorSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace host
{
namespace
{
double secondsOption(const juce::StringArray& args, const char* name)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].getDoubleValue() : -1.0;
}
} // namespace

int holdEditor(const juce::StringArray& args)
{
    const double rate = tarn6::triage::demoSampleRate;
    auto plugin = createInstance(rate, 512);
    if (plugin == nullptr)
        return 1;
    plugin->prepareToPlay(rate, 512);

    const auto song = tarn6::triage::synthesiseDemoMix();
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
// Pictures of one screen area taken on a thread of its own, every few
// milliseconds, through a display connection of its own. Every fourth pixel
// of every fourth row is kept: enough to see a panel, a portrait or a canvas
// appear.
class ScreenRecorder
{
public:
    struct Shot
    {
        double ms;
        std::vector<unsigned long> pixels;
    };

    ScreenRecorder(juce::Rectangle<int> areaToWatch, int periodMs) : area(areaToWatch), period(periodMs) {}
    ~ScreenRecorder() { finish(); }

    bool start(double originMs)
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return false;
        origin = originMs;
        thread = std::thread([this] { record(); });
        return true;
    }

    std::vector<Shot> finish()
    {
        running = false;
        if (thread.joinable())
            thread.join();
        if (display != nullptr)
            XCloseDisplay(std::exchange(display, nullptr));
        return std::move(shots);
    }

private:
    void record()
    {
        const auto root = DefaultRootWindow(display);
        while (running.load())
        {
            const double ms = juce::Time::getMillisecondCounterHiRes() - origin;
            if (auto* image = XGetImage(display, root, area.getX(), area.getY(), static_cast<unsigned>(area.getWidth()),
                                        static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap))
            {
                Shot shot { ms, {} };
                for (int y = 0; y < area.getHeight(); y += 4)
                    for (int x = 0; x < area.getWidth(); x += 4)
                        shot.pixels.push_back(XGetPixel(image, x, y));
                XDestroyImage(image);
                shots.push_back(std::move(shot));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(period));
        }
    }

    juce::Rectangle<int> area;
    int period;
    Display* display = nullptr;
    double origin = 0;
    std::atomic<bool> running { true };
    std::thread thread;
    std::vector<Shot> shots;
};

double shareDiffering(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differing += a[i] != b[i] ? 1 : 0;
    return static_cast<double>(differing) / static_cast<double>(a.size());
}

// The time of the first picture from which on every picture is the final one
// (all but a sliver of pixels the same); negative if the last pictures never
// settled.
double paintedAtMs(const std::vector<ScreenRecorder::Shot>& shots)
{
    constexpr double settled = 0.002;
    if (shots.size() < 2)
        return -1;
    const auto& final = shots.back().pixels;
    size_t first = shots.size() - 1;
    while (first > 0 && shareDiffering(shots[first - 1].pixels, final) <= settled)
        --first;
    return shots[first].ms;
}
} // namespace

int timeOpenings(int count, bool freshInstances)
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
    {
        if (plugin == nullptr || freshInstances)
        {
            if (plugin != nullptr)
                plugin->releaseResources();
            plugin.reset();
            plugin = createInstance(48000.0, 512);
            if (plugin == nullptr)
                return 1;
            plugin->prepareToPlay(48000.0, 512);
            runMessageLoopFor(500);
        }
        const juce::Rectangle<int> area { 40, 40, 1280, 700 };
        ScreenRecorder recorder(area, 10);
        const auto origin = juce::Time::getMillisecondCounterHiRes();
        if (!recorder.start(origin))
            return 1;
        {
            ShownEditor shown(*plugin, area.getX(), area.getY());
            const auto created = juce::Time::getMillisecondCounterHiRes() - origin;
            runMessageLoopFor(4000);
            const auto painted = paintedAtMs(recorder.finish());
            std::printf("opening %d: %.0f ms (editor and window made in %.0f ms)\n", i + 1, painted, created);
            std::fflush(stdout);
            times.push_back(painted < 0 ? 1e9 : painted);
        }
        runMessageLoopFor(1000);
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.0f ms, worst %.0f ms over %d openings\n", times[times.size() / 2], times.back(), count);
    plugin->releaseResources();
    return 0;
}
} // namespace host
