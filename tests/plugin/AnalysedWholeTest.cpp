// The processor analyses every sample a host gives it, however the host
// serves its timer: the demo mix played in real time with the timer held for
// seconds, and rendered offline with or without a timer, must give the report
// tarn6-triage gives for the same audio. And while blocks keep coming, however
// long they are, the gate never reads idle.
#include "DemoMix.h"
#include "ScriptedPlayHead.h"
#include "TriageSession.h"
#include "editor/AnalyzerMessage.h"
#include "processor/HalvexAudioProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using tarn6::triage::demoBpm;
using tarn6::triage::demoSampleRate;

const juce::AudioBuffer<float>& demoMix()
{
    static const auto mix = tarn6::triage::synthesiseDemoMix();
    return mix;
}

std::string triageReport()
{
    const auto& mix = demoMix();
    tarn6::triage::TriageInput input;
    input.sampleRate = demoSampleRate;
    input.numChannels = 2;
    input.lengthInSamples = mix.getNumSamples();
    input.read = [&mix](juce::AudioBuffer<float>& dest, juce::int64 start, int count) {
        for (int ch = 0; ch < 2; ++ch)
            dest.copyFrom(ch, 0, mix, ch, static_cast<int>(start), count);
        return true;
    };
    tarn6::triage::TriageRun run;
    run.bpm = demoBpm;
    auto analyzer = std::make_unique<tarn6::DriftAnalyzer>();
    tarn6::triage::runTriage(*analyzer, input, run);
    return analyzer->buildReport(run.settings);
}

struct Flag
{
    int bar;
    double seconds;
    std::string target, delta, action;
};

std::vector<Flag> flagsOf(const std::string& report)
{
    static const std::regex row(R"(^  B(\d+)  \| (\d+):(\d+):(\d+) \| (\S+) +\| (.+?) +\| (.+)$)");
    std::vector<Flag> flags;
    std::istringstream lines(report);
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_match(line, m, row))
            flags.push_back({ std::stoi(m[1]), std::stoi(m[2]) * 60.0 + std::stoi(m[3]) + std::stoi(m[4]) / 1000.0,
                              m[5], m[6], m[7] });
    return flags;
}

struct Render
{
    const char* name;
    int block;
    bool offline;
    int blocksPerTick; // 0: the timer is never served while the song plays
    // As a DAW plays around a song: the transport stopped on silence before
    // it, then back at the start and stopped on silence after it, then the
    // plug-in prepared again at the same rate (Ardour after an export).
    bool hostAroundTheSong = false;
};

std::string renderThroughProcessor(const Render& r)
{
    auto p = std::make_unique<HalvexAudioProcessor>();
    ScriptedPlayHead head;
    head.info.setBpm(demoBpm);
    head.info.setIsPlaying(true);
    p->setPlayHead(&head);
    p->setNonRealtime(r.offline);
    p->prepareToPlay(demoSampleRate, r.block);

    const auto& mix = demoMix();
    juce::AudioBuffer<float> buffer(2, r.block);
    juce::MidiBuffer midi;
    // Silence with the transport stopped, a length that is no multiple of a
    // frame: the song's frames must still start with its first sample.
    const auto playStopped = [&](double atSeconds, int samples) {
        head.info.setIsPlaying(false);
        head.info.setTimeInSeconds(atSeconds);
        head.info.setPpqPosition(atSeconds * demoBpm / 60.0);
        for (int done = 0; done < samples; done += r.block)
        {
            buffer.setSize(2, std::min(r.block, samples - done), false, false, true);
            buffer.clear();
            p->processBlock(buffer, midi);
        }
        head.info.setIsPlaying(true);
    };
    if (r.hostAroundTheSong)
        playStopped(0.0, 3870);
    for (int pos = 0, n = 1; pos < mix.getNumSamples(); pos += r.block, ++n)
    {
        const int count = std::min(r.block, mix.getNumSamples() - pos);
        buffer.setSize(2, count, false, false, true);
        const double seconds = pos / demoSampleRate;
        head.info.setTimeInSeconds(seconds);
        head.info.setPpqPosition(seconds * demoBpm / 60.0);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, mix, ch, pos, count);
        p->processBlock(buffer, midi);
        if (r.blocksPerTick > 0 && n % r.blocksPerTick == 0)
            p->timerCallback();
    }
    if (r.hostAroundTheSong)
    {
        playStopped(0.0, static_cast<int>(demoSampleRate));
        p->prepareToPlay(demoSampleRate, r.block);
    }
    p->timerCallback();
    p->setPlayHead(nullptr);
    return p->buildTriageReport().replace("\r\n", "\n").toStdString();
}

class AnalysedWhole : public testing::TestWithParam<Render>
{
};

// With triage's own block length the report must be the same to the byte;
// with other blocks a flag's time may move by a block, as the host stamps a
// block with its start and a frame takes the stamp of the block completing it.
TEST_P(AnalysedWhole, ReportAgreesWithTriage)
{
    const auto& r = GetParam();
    static const auto reference = triageReport();
    const auto report = renderThroughProcessor(r);
    EXPECT_EQ(report.find("ANALYSIS GAP"), std::string::npos) << report;

    if (r.block == tarn6::triage::hostBlockSize(demoSampleRate))
    {
        EXPECT_EQ(report, reference);
        return;
    }
    const auto want = flagsOf(reference);
    const auto got = flagsOf(report);
    ASSERT_GT(want.size(), 10u);
    ASSERT_EQ(got.size(), want.size()) << report;
    const double tolerance = std::max(2048, r.block) / demoSampleRate + 0.001;
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_EQ(got[i].target, want[i].target) << "flag " << i;
        EXPECT_EQ(got[i].delta, want[i].delta) << "flag " << i;
        EXPECT_EQ(got[i].action, want[i].action) << "flag " << i;
        EXPECT_NEAR(got[i].seconds, want[i].seconds, tolerance) << "flag " << i;
        EXPECT_LE(std::abs(got[i].bar - want[i].bar), 1) << "flag " << i;
    }
    const auto baselineLine = [](const std::string& text) {
        const auto at = text.find("Baseline: ");
        return text.substr(at, text.find('|', at) - at);
    };
    EXPECT_EQ(baselineLine(report), baselineLine(reference));
}

INSTANTIATE_TEST_SUITE_P(Renders, AnalysedWhole,
                         testing::Values(
                             // Offline, as fast as it goes, with no timer served at all.
                             Render { "offlineNoTimer768", 768, true, 0 }, Render { "offlineNoTimer64", 64, true, 0 },
                             Render { "offlineNoTimer8192", 8192, true, 0 },
                             // Offline with the timer served now and then besides.
                             Render { "offlineWithTimer4096", 4096, true, 3 },
                             // In real time, the timer held for five seconds at a time.
                             Render { "realtimeHeld768", 768, false, 313 },
                             Render { "realtimeHeld1024", 1024, false, 234 },
                             // In real time, a tick for every block.
                             Render { "realtimeEveryBlock768", 768, false, 1 },
                             // Played by a DAW around the song, offline and in real time.
                             Render { "offlineInADaw768", 768, true, 0, true },
                             Render { "realtimeInADaw768", 768, false, 5, true }),
                         [](const auto& info) { return std::string(info.param.name); });

// The gate in real time: blocks of 1,024 and 4,096 samples at 48 kHz, paced
// as a host plays them, the timer every 16 ms and a message every 33 ms.
// While blocks come every message reads the signal active and the levels
// never fall between frames; once they stop, the gate closes within about
// 100 ms plus one block.
TEST(RealtimeGate, OpenWhileBlocksComeClosedSoonAfterTheyStop)
{
    for (const int block : { 1024, 4096 })
    {
        SCOPED_TRACE(block);
        auto p = std::make_unique<HalvexAudioProcessor>();
        p->prepareToPlay(demoSampleRate, block);
        const auto& mix = demoMix();
        // Four seconds from the loud chorus on.
        const int first = static_cast<int>(26.0 * demoSampleRate);
        const int last = first + static_cast<int>(4.0 * demoSampleRate);
        std::atomic<bool> playing { true };
        std::atomic<double> lastBlockAt { 0.0 };
        std::atomic<double> worstLateness { 0.0 }; // the longest wait between two blocks beyond a block's length
        const auto now = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };

        std::thread audio([&] {
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            const double start = now();
            for (int pos = first; pos + block <= last; pos += block)
            {
                const double due = start + (pos - first) / demoSampleRate;
                while (now() < due)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (pos > first)
                    worstLateness = std::max(worstLateness.load(), now() - lastBlockAt - block / demoSampleRate);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom(ch, 0, mix, ch, pos, block);
                p->processBlock(buffer, midi);
                lastBlockAt = now();
            }
            playing = false;
        });

        struct Seen
        {
            bool active;
            std::uint64_t frames;
            std::array<float, tarn6::numBands> levels;
        };
        std::vector<Seen> messages;
        double closedAt = -1.0;
        double nextMessage = now();
        while (closedAt < 0.0 && (playing || now() - lastBlockAt < 1.0))
        {
            p->timerCallback();
            if (now() >= nextMessage)
            {
                nextMessage += 0.033;
                p->withAnalyzer([&](const tarn6::DriftAnalyzer& engine) {
                    juce::int64 history = -1, alerts = -1;
                    const auto message = tarn6::buildAnalyzerMessage(engine, history, alerts);
                    Seen seen { static_cast<bool>(message["signalActive"]), engine.framesRecorded(), {} };
                    for (size_t b = 0; b < seen.levels.size(); ++b)
                        seen.levels[b] = engine.snapshot.bands[b].levelDb;
                    if (!playing && !seen.active)
                        closedAt = now();
                    else
                        messages.push_back(seen);
                });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        audio.join();

        // A machine too busy to deliver the blocks in time starves the
        // plug-in, and then the gate rightly reads idle: nothing to judge.
        if (worstLateness > 0.04)
            GTEST_SKIP() << "the machine could not play in real time: a block came " << worstLateness * 1000.0
                         << " ms after its time";

        // Messages from the first analysed frame on.
        size_t from = 0;
        while (from < messages.size() && messages[from].frames == 0)
            ++from;
        ASSERT_LT(from + 40, messages.size());
        for (size_t i = from; i < messages.size(); ++i)
        {
            EXPECT_TRUE(messages[i].active) << "message " << i;
            if (i > from && messages[i].frames == messages[i - 1].frames)
            {
                EXPECT_EQ(messages[i].levels, messages[i - 1].levels) << "levels fell between frames, message " << i;
            }
        }
        ASSERT_GT(closedAt, 0.0) << "the gate never closed after the blocks stopped";
        // About 100 ms plus a block, and the 16 ms tick and 33 ms message on
        // a shared machine.
        EXPECT_LT(closedAt - lastBlockAt, 0.1 + block / demoSampleRate + 0.15);
    }
}
} // namespace
