// The plug-in's exported report against tarn6-triage's on the same audio and
// tempo. The demo mix goes through the built VST3 with its window open,
// either in real time on an audio thread of its own while the host holds its
// message thread for seconds, or offline (the instance set non-realtime) as
// fast as the loop goes, with the message loop served between blocks or not
// run at all. Then EXPORT on the page saves the report. Needs a display.
//
// JUCE's VST3 hosting hands the plug-in the host's run loop, so the plug-in's
// timers, the analysis tick among them, run only when this thread runs its
// message loop: holding it holds the analysis.
#include "DemoMix.h"
#include "EditorSupport.h"
#include "PageExport.h"
#include "RenderAgreementReports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

namespace juce::detail
{
// JUCE's own: dispatches one pending message or file-descriptor callback.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
using host::RollingPlayHead;
using tarn6::triage::demoBpm;
using tarn6::triage::demoSampleRate;

enum class Pace
{
    realTimeHeld,        // paced at real time, the message thread held in the middle
    offlineServed,       // non-realtime, the message loop served after every block
    offlineNoMessageLoop // non-realtime, no message loop while it renders
};

struct RenderCase
{
    const char* name;
    Pace pace;
    double sampleRate;
    int blockSize;
};

// Failures name the case, not its bytes.
void PrintTo(const RenderCase& c, std::ostream* os)
{
    *os << c.name;
}

// A subset of the rates and block sizes: each appears in the table, the
// smallest and largest blocks at the highest and lowest rates. Real time is
// kept to three short excerpts.
const RenderCase renderCases[] = {
    { "realtime_48k_1024", Pace::realTimeHeld, 48000.0, 1024 },
    { "realtime_192k_64", Pace::realTimeHeld, 192000.0, 64 },
    { "realtime_44k_8192", Pace::realTimeHeld, 44100.0, 8192 },
    { "offline_served_44k_64", Pace::offlineServed, 44100.0, 64 },
    { "offline_served_96k_4096", Pace::offlineServed, 96000.0, 4096 },
    { "offline_served_192k_1024", Pace::offlineServed, 192000.0, 1024 },
    { "offline_no_loop_48k_8192", Pace::offlineNoMessageLoop, 48000.0, 8192 },
    { "offline_no_loop_96k_1024", Pace::offlineNoMessageLoop, 96000.0, 1024 },
    { "offline_no_loop_192k_64", Pace::offlineNoMessageLoop, 192000.0, 64 },
};

// Real time plays 22 s of the song: four bars of verse for the baseline,
// then the chorus's drift, with the host's message thread held across its
// start. The buffer holds 5.5 s, so a 3 s hold must lose nothing.
constexpr double excerptFromSec = 14.0, excerptToSec = 36.0;
constexpr double holdAtSec = 9.0, holdForSec = 3.0;

const juce::AudioBuffer<float>& demoMix()
{
    static const auto mix = tarn6::triage::synthesiseDemoMix();
    return mix;
}

// The demo mix, or its excerpt, at a sample rate: resampled from the rate it
// is made at.
juce::AudioBuffer<float> demoAudio(double sampleRate, bool excerpt)
{
    const auto& mix = demoMix();
    const int start = excerpt ? juce::roundToInt(excerptFromSec * demoSampleRate) : 0;
    const int length =
        excerpt ? juce::roundToInt((excerptToSec - excerptFromSec) * demoSampleRate) : mix.getNumSamples();
    const double speed = demoSampleRate / sampleRate;
    // The interpolator reads a few samples ahead of the last one it makes.
    const int outLength = juce::approximatelyEqual(speed, 1.0) ? length : static_cast<int>((length - 8) / speed);
    juce::AudioBuffer<float> out(2, outLength);
    for (int ch = 0; ch < 2; ++ch)
    {
        if (outLength == length)
        {
            out.copyFrom(ch, 0, mix, ch, start, length);
            continue;
        }
        juce::LagrangeInterpolator interpolator;
        interpolator.process(speed, mix.getReadPointer(ch, start), out.getWritePointer(ch), outLength);
    }
    return out;
}

// Plays the block of `song` that starts at `position`, with the transport
// there; returns its length (the last block may be short).
int playBlock(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& song, juce::AudioBuffer<float>& buffer,
              RollingPlayHead& playHead, juce::int64 position)
{
    const int count = static_cast<int>(std::min<juce::int64>(buffer.getNumSamples(), song.getNumSamples() - position));
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom(ch, 0, song, ch, static_cast<int>(position), count);
    juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, count);
    juce::MidiBuffer midi;
    playHead.samplePosition = position;
    plugin.processBlock(block, midi);
    return count;
}

// Real time: an audio thread plays the song block by block at its pace while
// this thread runs its message loop, except for `holdForSec` from
// `holdAtSec` into the song, when it sleeps. Returns the seconds of audio
// played while it slept.
double playHoldingMessageThread(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& song,
                                double sampleRate, int blockSize, RollingPlayHead& playHead)
{
    std::atomic<juce::int64> played { 0 };
    std::atomic<bool> finished { false };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, blockSize);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (juce::int64 position = 0; position < song.getNumSamples();)
        {
            position += playBlock(plugin, song, buffer, playHead, position);
            played = position;
            const auto due = start + 1000.0 * static_cast<double>(position) / sampleRate;
            const auto wait = due - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(static_cast<juce::int64>(wait * 1000.0)));
        }
        finished = true;
    });

    while (played.load() < static_cast<juce::int64>(holdAtSec * sampleRate) && !finished.load())
        host::runMessageLoopFor(10);
    const auto before = played.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(holdForSec * 1000)));
    const auto whileHeld = played.load() - before;
    while (!finished.load())
        host::runMessageLoopFor(20);
    audio.join();
    return static_cast<double>(whileHeld) / sampleRate;
}

// Offline: the song as fast as this thread can play it, serving every
// pending message (timers, the plug-in's run-loop callbacks) between blocks,
// or none at all.
void renderOffline(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& song, int blockSize,
                   RollingPlayHead& playHead, bool serveMessages)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (juce::int64 position = 0; position < song.getNumSamples();)
    {
        position += playBlock(plugin, song, buffer, playHead, position);
        if (serveMessages)
            while (juce::detail::dispatchNextMessageOnSystemQueue(true))
            {
            }
    }
}

juce::File artefacts()
{
    return juce::File(TARN6_ARTEFACT_DIR).getChildFile("render-agreement");
}

class RenderAgreement : public testing::TestWithParam<RenderCase>
{
protected:
    static void SetUpTestSuite()
    {
        exporter = std::make_unique<host::PageExport>();
        workFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getNonexistentChildFile("tarn6-render-agreement", "");
        workFolder.createDirectory();
    }

    static void TearDownTestSuite()
    {
        exporter.reset();
        workFolder.deleteRecursively();
        references.clear();
    }

    // tarn6-triage's report on the same audio, made once per rate and length.
    static const juce::String& referenceReport(const juce::AudioBuffer<float>& audio, double sampleRate,
                                               juce::String& error)
    {
        const auto key = std::make_pair(juce::roundToInt(sampleRate), audio.getNumSamples());
        if (auto found = references.find(key); found != references.end())
            return found->second;
        return references[key] = host::triageReport(audio, sampleRate, demoBpm, workFolder, error);
    }

    static inline std::unique_ptr<host::PageExport> exporter;
    static inline juce::File workFolder;
    static inline std::map<std::pair<int, int>, juce::String> references;
};

TEST_P(RenderAgreement, ExportedReportAgreesWithTriage)
{
    const auto& c = GetParam();
    const bool realTime = c.pace == Pace::realTimeHeld;
    const auto song = demoAudio(c.sampleRate, realTime);

    RollingPlayHead playHead(c.sampleRate, demoBpm);
    auto plugin = host::createInstance(c.sampleRate, c.blockSize);
    ASSERT_NE(plugin, nullptr);
    // JUCE's VST3 hosting passes this as processMode kOffline, to
    // setupProcessing and to every block. A plug-in that missed it would
    // analyse an unserved render from its timer and lose all but the last
    // seconds: the no-loop cases could not agree.
    plugin->setNonRealtime(!realTime);
    plugin->releaseResources();
    plugin->prepareToPlay(c.sampleRate, c.blockSize);
    plugin->setPlayHead(&playHead);

    {
        host::ShownEditor shown(*plugin);
        ASSERT_NE(shown.get(), nullptr);
        ASSERT_TRUE(exporter->waitForPage(*shown.get(), 30000)) << "the page never painted";

        host::Heartbeat heartbeat;
        heartbeat.restart();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        double heldSeconds = 0.0;
        if (realTime)
            heldSeconds = playHoldingMessageThread(*plugin, song, c.sampleRate, c.blockSize, playHead);
        else
            renderOffline(*plugin, song, c.blockSize, playHead, c.pace == Pace::offlineServed);
        const auto renderMs = juce::Time::getMillisecondCounterHiRes() - started;
        playHead.playing = false;
        host::runMessageLoopFor(300);
        const auto longestGapMs = heartbeat.longestGapMs();

        juce::String error;
        const auto exported =
            exporter->exportReport(*shown.get(), workFolder.getChildFile(c.name + juce::String(".txt")), error);
        if (exported.isEmpty())
            host::captureScreen(artefacts().getChildFile(c.name + juce::String("-export.png")));
        ASSERT_TRUE(exported.isNotEmpty()) << error << " (the screen then: in " << artefacts().getFullPathName() << ")";
        const auto& reference = referenceReport(song, c.sampleRate, error);
        ASSERT_TRUE(reference.isNotEmpty()) << error;

        const auto fromPlugin = host::summariseReport(exported);
        const auto fromTriage = host::summariseReport(reference);
        // Without flags and a baseline in the reference there is nothing to agree on.
        ASSERT_FALSE(fromTriage.flags.empty());
        ASSERT_FALSE(fromTriage.baselineSource.empty());

        // tarn6-triage plays a file in 16 ms blocks (3,072 samples at 192 kHz,
        // more than one analysis hop).
        const int triageBlock = static_cast<int>(std::lround(0.016 * c.sampleRate));
        const auto agreement =
            host::compareReports(fromPlugin, fromTriage, c.sampleRate, c.blockSize, triageBlock, demoBpm);
        std::printf("render-agreement %s: %zu flags (tarn6-triage %zu), largest time difference %.0f samples "
                    "(tolerance %d), baseline B%03d-B%03d; %.1f s of audio in %.0f ms, the host's timers "
                    "unserved for %.0f ms at most, %.1f s of audio played while the message thread was held\n",
                    c.name, fromPlugin.flags.size(), fromTriage.flags.size(), agreement.largestTimeDifferenceSamples,
                    std::max(c.blockSize, triageBlock), fromPlugin.baselineStartBar, fromPlugin.baselineEndBar,
                    song.getNumSamples() / c.sampleRate, renderMs, longestGapMs, heldSeconds);

        if (realTime)
        {
            EXPECT_GE(heldSeconds, 2.0) << "the audio thread did not play on while the message thread was held";
        }
        for (const auto& difference : agreement.differences)
            ADD_FAILURE() << c.name << ": " << difference;
        if (!agreement.differences.empty())
        {
            artefacts().createDirectory();
            artefacts().getChildFile(c.name + juce::String("-plugin.txt")).replaceWithText(exported);
            artefacts().getChildFile(c.name + juce::String("-triage.txt")).replaceWithText(reference);
        }
    }
    plugin->setPlayHead(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderAgreement, testing::ValuesIn(renderCases),
                         [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });
} // namespace
