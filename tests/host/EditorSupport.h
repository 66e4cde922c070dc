#pragma once

#include "HostFixture.h"
#include "ScreenCapture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

// Xlib's display connection, without Xlib's macros in every test.
struct _XDisplay;

// What a DAW does around a plug-in window: show the editor in a desktop
// window, play audio into the instance from its own thread, take pictures.
namespace host
{
void runMessageLoopFor(int milliseconds);

class ShownEditor
{
public:
    explicit ShownEditor(juce::AudioPluginInstance& plugin, int x = 40, int y = 40);
    ~ShownEditor();

    juce::AudioProcessorEditor* get() const { return editor.get(); }

    // Hides or shows the host's window and keeps the editor, as a DAW does
    // when the user closes a plug-in window it keeps alive.
    void setWindowVisible(bool visible);

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};

// Processes blocks of random audio on a thread of its own until stopped,
// counting every block that does not come back bit for bit. Blocks are either
// all `blockSize` long, a couple of milliseconds apart, as a steady host plays
// them, or of random sizes from 0 to `blockSize`, back to back.
class AudioThread
{
public:
    enum class Sizes
    {
        fixed,
        randomFromZero
    };

    explicit AudioThread(juce::AudioPluginInstance& plugin, int channels = 2, int blockSize = 512,
                         Sizes sizes = Sizes::fixed);
    ~AudioThread();
    void stop();

    int blocks() const { return blockCount.load(); }
    int changedBlocks() const { return changedCount.load(); }
    bool allPassedThrough() const { return changedBlocks() == 0; }

private:
    std::atomic<bool> running { true };
    std::atomic<int> blockCount { 0 };
    std::atomic<int> changedCount { 0 };
    std::thread thread;
};

// A transport rolling from bar 1 at a fixed tempo, as a DAW's play head
// reports it; `playing` false reports a stopped transport at the same place.
class RollingPlayHead : public juce::AudioPlayHead
{
public:
    RollingPlayHead(double sampleRate, double bpm) : rate(sampleRate), tempo(bpm) {}

    std::atomic<juce::int64> samplePosition { 0 };
    std::atomic<bool> playing { true };

    juce::Optional<PositionInfo> getPosition() const override;

private:
    double rate;
    double tempo;
};

// Plays a song through the plug-in in real time on a thread of its own, in
// 512-sample blocks, looping, with a rolling transport, as a DAW does while
// the user listens. After stop() the transport reports stopped.
class SongPlayer
{
public:
    SongPlayer(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& song, double sampleRate, double bpm);
    ~SongPlayer();
    void stop();

private:
    juce::AudioPluginInstance& plugin;
    RollingPlayHead playHead;
    std::atomic<bool> running { true };
    std::thread thread;
};

using testsupport::captureScreen;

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

    bool start(double originMs);
    std::vector<Shot> finish();

private:
    void record();

    juce::Rectangle<int> area;
    int period;
    ::_XDisplay* display = nullptr;
    double origin = 0;
    std::atomic<bool> running { true };
    std::thread thread;
    std::vector<Shot> shots;
};

// The share of pixels that differ between two pictures of the same area.
double shareDiffering(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b);

// The time of the first picture from which on every picture is the final one
// (all but a sliver of pixels the same); negative if the last pictures never
// settled.
double paintedAtMs(const std::vector<ScreenRecorder::Shot>& shots);

// Measures how long the message thread goes without running its timers: the
// longest time the host's GUI was kept waiting while this lived.
class Heartbeat : private juce::Timer
{
public:
    Heartbeat() { startTimer(5); }
    ~Heartbeat() override { stopTimer(); }
    double longestGapMs() const { return longest; }
    void restart()
    {
        longest = 0;
        last = juce::Time::getMillisecondCounterHiRes();
    }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longest = juce::jmax(longest, now - last);
        if (std::getenv("TARN6_HEARTBEAT_TRACE") != nullptr && now - last > 100)
            std::printf("heartbeat: %.0f ms without a tick until %.0f\n", now - last, now);
        last = now;
    }

    double last = juce::Time::getMillisecondCounterHiRes();
    double longest = 0;
};

// Distinct colours in the given area of a picture: a blank window has a
// handful, a painted page hundreds.
int distinctColours(const juce::Image& image, juce::Rectangle<int> area);

// Read through a display connection of their own, so they work while the
// message thread is held: whether the web view's helper's window (a GTK plug
// embedded by XEmbed) is on screen, and the distinct colours of every fourth
// pixel of every fourth row of a screen area.
bool anEmbeddedWindowIsOnScreen();
int distinctColoursOnScreen(juce::Rectangle<int> area);
} // namespace host
