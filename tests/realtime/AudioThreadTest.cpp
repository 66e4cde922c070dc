// The plug-in's audio callback, and the engine's capture on its own, must not
// allocate, release memory, take a lock or make a blocking call, whatever the
// host does on its other threads meanwhile.
#include "HostSession.h"
#include "RealtimeCheck.h"
#include "processor/HalvexAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
using session::describe;
using session::pumpMessages;

// ---- The engine's capture alone ---------------------------------------------------

TEST(AudioThread, EnginePushSamplesNeverAllocatesLocksOrBlocks)
{
    // The capture is driven directly here, with no processor around it, so a count can only come
    // from pushSamples.
    auto engine = std::make_unique<tarn6::DriftAnalyzer>();
    tarn6::AnalysisSettings settings;
    settings.windowBars = 1;
    engine->transport.store(240.0, 1, 0.0, false);

    std::atomic<bool> done { false };
    // Cleared before the audio thread exists and read after it has been joined, so the tally
    // covers the whole run of blocks.
    realtime::reset();
    std::thread audio([&] {
        juce::Random random(5);
        // Allocated before the first AudioRegion opens, so this setup is not counted. The 8192
        // samples are also the upper limit for the block lengths below.
        std::vector<float> left(8192), right(8192);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = std::sin(0.03f * (float) i) * 0.5f + (random.nextFloat() - 0.5f) * 0.2f;
            right[i] = std::sin(0.05f * (float) i) * 0.4f;
        }
        // The 33 is a marker rather than a length: it is replaced by a random length from 1 to
        // 8192. The 0 sends an empty block.
        const int sizes[] = { 1, 64, 512, 4096, 8192, 0, 33 };
        for (int block = 0; block < 20000; ++block)
        {
            const int n = sizes[block % 7] == 33 ? 1 + random.nextInt(8192) : sizes[block % 7];
            // Now and then a one-channel host, a null channel or a full FIFO.
            const float* r = block % 11 == 0 ? nullptr : right.data();
            // Since 11 and 97 share no factor, both channels are null together only at multiples
            // of 1067, that is at blocks 0, 1067, 2134 and so on.
            const float* l = block % 97 == 0 ? nullptr : left.data();
            {
                // The region ends with this inner scope. The sleep further down has to stay
                // outside it, or the test would count its own blocking call.
                realtime::AudioRegion region;
                engine->pushSamples(l, r, n);
            }
            if (block % 16 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        done = true;
    });

    // This thread stands in for the message thread until the last block has been pushed. In each
    // stretch of 200 ticks it re-prepares at 50, requests a baseline at 120 and resets the alerts
    // at 170, while the audio thread keeps pushing.
    for (int tick = 0; !done; ++tick)
    {
        // Tick 50 prepares for 44100 Hz, tick 250 for 96000 Hz, tick 450 for 44100 Hz again, so
        // the rate changes each time.
        if (tick % 200 == 50)
            engine->prepare(tick % 400 == 50 ? 44100.0 : 96000.0);
        if (tick % 200 == 120)
            engine->requestBaseline();
        if (tick % 200 == 170)
            engine->resetAlerts();
        engine->processPendingFrames(settings);
        engine->evaluate(settings, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    audio.join();

    const auto t = realtime::tally();
    EXPECT_EQ(t.total(), 0u) << describe(t);
    // A tally of zero would also come from an engine that did nothing, so at least one frame must
    // have got through.
    EXPECT_GT(engine->ringCount, 0) << "no frame was analysed";
}

// ---- The processor as a host drives it -------------------------------------------------

struct Observed
{
    // The highest values met during one run, not the final ones, because the alerts are reset
    // while the run is still going.
    int frames = 0;
    size_t flags = 0;
    size_t historyPoints = 0;
    bool baseline = false;
};

// Called straight after the tick, on the same thread. The counts can only rise and the baseline
// flag stays set once seen, so a later reset or state restore cannot take away what the checks at
// the end of the run look for.
void observe(HalvexAudioProcessor& p, Observed& seen)
{
    const auto& engine = p.getAnalyzer();
    seen.frames = std::max(seen.frames, engine.ringCount);
    seen.flags = std::max(seen.flags, engine.alerts.size());
    seen.historyPoints = std::max(seen.historyPoints, engine.history.size());
    seen.baseline = seen.baseline || engine.snapshot.hasBaseline;
}

// The host's message thread: the processor's tick every few milliseconds, and
// in between the page's commands and the host saving and restoring state.
std::function<bool()> hostMessageThread(HalvexAudioProcessor& p, Observed& seen)
{
    // The step counter lives in the closure, so a new callback starts again at step 0. The
    // processor and the Observed are held by reference and must outlive the session.
    return [&p, &seen, step = 0]() mutable {
        p.timerCallback();
        observe(p, seen);
        // One cycle takes 240 steps of at least 3 ms, about 0.72 s. The commands are 40 steps
        // apart, which leaves plain ticks between them for the engine to react.
        switch (step++ % 240)
        {
        case 40:
        case 200:
        {
            // The state goes back in as it came out, so the processor restores its own current
            // data while the audio thread is inside its callbacks.
            juce::MemoryBlock state;
            p.getStateInformation(state);
            p.setStateInformation(state.getData(), (int) state.getSize());
            break;
        }
        case 80:
            p.requestBaseline();
            break;
        case 120:
            EXPECT_TRUE(p.buildTriageReport().isNotEmpty());
            break;
        case 160:
            p.resetAlerts();
            break;
        default:
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        // Returning true leaves the end of the run to the session's audio length.
        return true;
    };
}

TEST(AudioThread, ProcessBlockStaysCleanWhileTheHostDoesEverythingElse)
{
    struct Run
    {
        double sampleRate;
        session::Signal signal;
    };
    // Neighbouring runs differ in sample rate, so each prepareToPlay after the first really
    // changes the rate.
    const Run runs[] = {
        { 44100.0, session::Signal::music },
        { 48000.0, session::Signal::noise },
        { 96000.0, session::Signal::music },
        { 48000.0, session::Signal::music },
    };

    // One instance through every run, as a host re-prepares on a device change.
    auto p = std::make_unique<HalvexAudioProcessor>();
    // Each run gets its own seed, 1 to 4, and with it other block sizes, noise and parameter moves
    // that can be repeated exactly.
    std::uint32_t seed = 1;
    for (const auto& run : runs)
    {
        SCOPED_TRACE(juce::String(run.sampleRate)
                     + (run.signal == session::Signal::noise ? " Hz, noise" : " Hz, music"));
        p->prepareToPlay(run.sampleRate, 8192);
        p->timerCallback();

        // Fresh for each run, so no run can pass on a baseline or on flags that an earlier one
        // produced.
        Observed seen;
        session::Options options;
        options.sampleRate = run.sampleRate;
        options.signal = run.signal;
        options.seed = seed++;
        const auto result = session::run(*p, options, hostMessageThread(*p, seen));
        p->releaseResources();

        EXPECT_EQ(result.tally.total(), 0u) << describe(result.tally);
        // The processor has to hand the audio through bit for bit.
        EXPECT_EQ(result.changedBlocks, 0);
        EXPECT_GT(result.blocks, 1000);
        // The engine really worked behind the audio thread.
        EXPECT_GT(seen.frames, 20);
        EXPECT_TRUE(seen.baseline);
        // Flags are expected because the signal keeps flipping between two mixes, away from
        // whatever baseline was captured.
        EXPECT_GT(seen.flags, 0u);
        EXPECT_GT(seen.historyPoints, 0u);
    }
}

TEST(AudioThread, ProcessBlockStaysCleanWhileTheEditorOpensAndCloses)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (CTest runs this program inside xvfb-run)";

    auto p = std::make_unique<HalvexAudioProcessor>();
    p->prepareToPlay(48000.0, 8192);

    // The message loop runs for real now: the processor's own 16 ms timer and
    // the editor's 33 ms message to the page tick inside it.
    constexpr int openings = 3;
    int opened = 0;
    session::Options options;
    // A ceiling, not the length of the test: the session stops as soon as the callback returns
    // false after the third closing. Should the audio run out earlier, the check on the number of
    // openings fails.
    options.audioSeconds = 600.0;
    const auto result = session::run(*p, options, [&]() {
        if (opened == openings)
            return false;
        // The editor is owned here, and the window only borrows it through setContentNonOwned.
        std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditor());
        juce::DocumentWindow window("Tarn6", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar(true);
        window.setContentNonOwned(editor.get(), true);
        window.setVisible(true);
        pumpMessages(1500);
        // The window has to let go of the editor before the editor is destroyed, or it would be
        // left with a dangling content component.
        window.clearContentComponent();
        editor.reset();
        // Gives messages still queued from the closing time to be delivered before the next editor
        // is created.
        pumpMessages(200);
        ++opened;
        return true;
    });

    EXPECT_EQ(opened, openings);
    EXPECT_EQ(result.tally.total(), 0u) << describe(result.tally);
    EXPECT_EQ(result.changedBlocks, 0);
    // Nothing in this test calls timerCallback, so frames here show that the processor's own timer
    // ran in the message loop.
    EXPECT_GT(p->getAnalyzer().ringCount, 0);
}

// ---- The harness catches a processor that does what it must not -------------------------

class MisbehavingProcessor : public juce::AudioProcessor
{
public:
    // Selects the one thing processBlock does wrong. Each value has a row in the test below with
    // the kind it must be counted as.
    enum class Fault
    {
        allocates,
        releases,
        locks,
        sleeps,
        writesAFile
    };

    explicit MisbehavingProcessor(Fault f)
        : AudioProcessor(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo())
                             .withOutput("Out", juce::AudioChannelSet::stereo())),
          fault(f)
    {
    }

    const juce::String getName() const override { return "Misbehaving"; }
    void prepareToPlay(double, int) override
    {
        // Buffer and stream are acquired here, outside the audio region, so that processBlock can
        // release the one and write to the other without an allocation of its own.
        scratch = std::make_unique<float[]>(64);
        log = std::make_unique<juce::FileOutputStream>(juce::File("/dev/null"));
    }
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        switch (fault)
        {
        case Fault::allocates:
        {
            // Needs at least one sample to allocate, which the session's block sizes guarantee.
            // The vector is also freed here, so this fault counts as a deallocation too.
            std::vector<float> copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
            last = copy.empty() ? 0.0f : copy.back();
            break;
        }
        case Fault::releases:
            // Only the first block after prepareToPlay frees something; later ones reset an empty
            // pointer. That is why the test asks for at least one count and not one per block.
            scratch.reset();
            break;
        case Fault::locks:
        {
            const juce::ScopedLock sl(lock);
            last = buffer.getSample(0, 0);
            break;
        }
        case Fault::sleeps:
            // Zero milliseconds still makes the sleeping call, and the call is what counts, not
            // the time spent in it.
            juce::Thread::sleep(0);
            break;
        case Fault::writesAFile:
            log->writeFloat(buffer.getSample(0, 0));
            // Without the flush the four bytes would stay in the stream's own buffer and no write
            // would reach the system.
            log->flush();
            break;
        }
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    Fault fault;
    std::unique_ptr<float[]> scratch;
    std::unique_ptr<juce::FileOutputStream> log;
    juce::CriticalSection lock;
    // Takes the results of the faults so that their work has a visible use.
    float last = 0.0f;
};

TEST(AudioThread, TheHarnessCatchesAProcessBlockThatMisbehaves)
{
    using Fault = MisbehavingProcessor::Fault;
    struct Case
    {
        const char* name;
        Fault fault;
        realtime::Kind kind;
    };
    const Case cases[] = {
        { "allocates a vector", Fault::allocates, realtime::Kind::allocation },
        { "releases a buffer", Fault::releases, realtime::Kind::deallocation },
        { "takes a CriticalSection", Fault::locks, realtime::Kind::lock },
        { "sleeps", Fault::sleeps, realtime::Kind::blockingCall },
        { "writes a file", Fault::writesAFile, realtime::Kind::blockingCall },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MisbehavingProcessor p(c.fault);
        p.prepareToPlay(48000.0, 8192);
        session::Options options;
        // One second of audio at 50 times the speed is paced to about 20 ms per case.
        options.audioSeconds = 1.0;
        options.speedUp = 50.0;
        const auto result = session::run(p, options, [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return true;
        });
        // Only the expected kind is checked, since a fault may bring others with it, as the vector
        // does.
        EXPECT_GE(result.tally[c.kind], 1u) << describe(result.tally);
    }
}
} // namespace
