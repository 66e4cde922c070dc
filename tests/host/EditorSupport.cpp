/*
 * Shows a plug-in's editor in a real window, drives the plug-in with audio from a background
 * thread, and reads the X11 screen back to judge what was drawn. The caller keeps messages flowing
 * through runMessageLoopFor while the audio and recording threads work beside it. The audio
 * threads hold references to the plug-in and the song, so both must outlive them; stopping means
 * clearing a running flag and then joining. Recorded pictures go to paintedAtMs, which dates the
 * moment the screen settled.
 */
#include "EditorSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <set>
#include <vector>

namespace host
{
void runMessageLoopFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

ShownEditor::ShownEditor(juce::AudioPluginInstance& plugin, int x, int y)
    : editor(plugin.createEditorIfNeeded()),
      window(std::make_unique<juce::DocumentWindow>("Tarn6", juce::Colours::black, 0, true))
{
    if (editor == nullptr)
        return;
    window->setUsingNativeTitleBar(true);
    window->setContentNonOwned(editor.get(), true);
    window->setTopLeftPosition(x, y);
    window->setVisible(true);
}

void ShownEditor::setWindowVisible(bool visible)
{
    window->setVisible(visible);
}

ShownEditor::~ShownEditor()
{
    // Detach first: the window shows the editor without owning it and must not be left holding one
    // that the next line deletes.
    window->clearContentComponent();
    editor.reset();
    window.reset();
}

AudioThread::AudioThread(juce::AudioPluginInstance& plugin, int channels, int blockSize, Sizes sizes)
{
    thread = std::thread([this, &plugin, channels, blockSize, sizes] {
        const bool fixed = sizes == Sizes::fixed;
        juce::Random random(fixed ? 9 : 99);
        juce::MidiBuffer midi;
        while (running.load())
        {
            // The + 1 makes the full size possible, since nextInt excludes its limit: a blockSize
            // of 512 gives sizes from 0 to 512.
            const int size = fixed ? blockSize : random.nextInt(blockSize + 1);
            if (size == 0)
            {
                juce::AudioBuffer<float> empty(channels, 0);
                plugin.processBlock(empty, midi);
            }
            else if (!passesRandomBlockThrough(plugin, channels, size, random))
            {
                ++changedCount;
            }
            ++blockCount;
            if (fixed)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

AudioThread::~AudioThread()
{
    stop();
}

void AudioThread::stop()
{
    running = false;
    // The joinable test lets stop run twice, once by hand and again from the destructor.
    if (thread.joinable())
        thread.join();
}

juce::Optional<juce::AudioPlayHead::PositionInfo> RollingPlayHead::getPosition() const
{
    PositionInfo info;
    const auto position = samplePosition.load();
    const double seconds = static_cast<double>(position) / rate;
    info.setBpm(tempo);
    info.setTimeInSamples(position);
    info.setTimeInSeconds(seconds);
    // Quarter notes from time: sample 96000 at 48000 Hz is 2 s, which at 120 bpm gives position 4.
    info.setPpqPosition(seconds * tempo / 60.0);
    info.setIsPlaying(playing.load());
    return info;
}

SongPlayer::SongPlayer(juce::AudioPluginInstance& pluginToPlay, const juce::AudioBuffer<float>& song, double sampleRate,
                       double bpm)
    : plugin(pluginToPlay), playHead(sampleRate, bpm)
{
    plugin.setPlayHead(&playHead);
    thread = std::thread([this, &song, sampleRate] {
        constexpr int block = 512;
        const auto blockMs = 1000.0 * block / sampleRate;
        // Only whole blocks are played, so a copy never runs past the song's end: 1300 samples
        // become 1024, and the positions go 0, 512, 0. A song shorter than one block plays
        // nothing.
        const int length = song.getNumSamples() - song.getNumSamples() % block;
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (juce::int64 n = 0; running.load() && length > 0; ++n)
        {
            const auto pos = static_cast<int>((n * block) % length);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, song, ch % song.getNumChannels(), pos, block);
            // Stored before processBlock so that the plug-in can read the position of the block it
            // is given.
            playHead.samplePosition = pos;
            plugin.processBlock(buffer, midi);

            // Each deadline counts from the start, not from the last wake-up, so late wake-ups do
            // not add up. A block that is behind skips the sleep.
            const auto wait = start + static_cast<double>(n + 1) * blockMs - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(static_cast<juce::int64>(wait * 1000.0)));
        }
    });
}

SongPlayer::~SongPlayer()
{
    // The thread must have ended before the play head, a member about to be destroyed, is taken
    // from the plug-in.
    stop();
    plugin.setPlayHead(nullptr);
}

void SongPlayer::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
    // Cleared only after the join, so no block this thread plays sees the transport stop.
    playHead.playing = false;
}

int distinctColours(const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> colours;
    const auto clipped = area.getIntersection(image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); y += 2)
        for (int x = clipped.getX(); x < clipped.getRight(); x += 2)
            colours.insert(image.getPixelAt(x, y).getARGB());
    return static_cast<int>(colours.size());
}
bool anEmbeddedWindowIsOnScreen()
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // With True the atom is only looked up, not created; None means nobody has registered it, and
    // the search is skipped.
    const auto embedInfo = XInternAtom(display, "_XEMBED_INFO", True);
    bool found = false;
    std::vector<Window> pending { DefaultRootWindow(display) };
    while (embedInfo != None && !found && !pending.empty())
    {
        const auto window = pending.back();
        pending.pop_back();
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            pending.insert(pending.end(), children, children + count);
            XFree(children);
        }
        int propertyCount = 0;
        if (auto* properties = XListProperties(display, window, &propertyCount))
        {
            const bool embedded =
                std::find(properties, properties + propertyCount, embedInfo) != properties + propertyCount;
            XFree(properties);
            // JUCE's own windows carry the XEmbed property too, but no class.
            XClassHint classHint {};
            // Both names stay null unless the class was fetched; Xlib leaves them for the caller
            // to free.
            const bool named = embedded && XGetClassHint(display, window, &classHint) != 0;
            if (classHint.res_name != nullptr)
                XFree(classHint.res_name);
            if (classHint.res_class != nullptr)
                XFree(classHint.res_class);
            XWindowAttributes attributes;
            // IsViewable also demands that all ancestors are mapped, so a window inside a hidden
            // parent does not count.
            found =
                named && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
        }
    }
    XCloseDisplay(display);
    return found;
}

// Reads the root window, so whatever covers the area is counted too. The area is not clipped and
// must lie on the screen. No display or no picture gives 0.
int distinctColoursOnScreen(juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    std::set<unsigned long> colours;
    if (auto* image = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                                static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()),
                                AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); y += 4)
            for (int x = 0; x < area.getWidth(); x += 4)
                colours.insert(XGetPixel(image, x, y));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return static_cast<int>(colours.size());
}

bool ScreenRecorder::start(double originMs)
{
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    origin = originMs;
    thread = std::thread([this] { record(); });
    return true;
}

std::vector<ScreenRecorder::Shot> ScreenRecorder::finish()
{
    // The join comes first because record uses the display and fills shots without a lock. The
    // exchange leaves a null display, so another call does not close it twice.
    running = false;
    if (thread.joinable())
        thread.join();
    if (display != nullptr)
        XCloseDisplay(std::exchange(display, nullptr));
    return std::move(shots);
}

void ScreenRecorder::record()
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
    // A 1280 by 700 area keeps 320 by 175 samples, 56000 in all, so up to 112 of them may differ.
    constexpr double settled = 0.002;
    if (shots.size() < 2)
        return -1;
    const auto& final = shots.back().pixels;
    size_t first = shots.size() - 1;
    // Walks back from the last picture while the one before still matches it. With differing
    // shares of 0.4, 0.001 and 0 it stops at the second picture; a match followed by a later
    // change does not count.
    while (first > 0 && shareDiffering(shots[first - 1].pixels, final) <= settled)
        --first;
    return shots[first].ms;
}
} // namespace host
