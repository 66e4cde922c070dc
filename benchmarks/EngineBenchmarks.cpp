#include "BenchSignals.h"
#include "engine/DriftAnalyzer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

using namespace tarn6;

namespace
{
constexpr int pushBlock = 512;

// The audio thread's whole cost per block, to set beside a plain copy of the
// same bytes (BM_MemcpyStereo512).
void BM_PushSamplesStereo512(benchmark::State& state)
{
    auto analyzer = std::make_unique<DriftAnalyzer>();
    std::vector<float> left, right;
    bench::fillMix(left, right, pushBlock);
    for (auto _ : state)
    {
        if (analyzer->capture.freeSpace() < pushBlock)
        {
            state.PauseTiming();
            analyzer->capture.reset(48000.0);
            state.ResumeTiming();
        }
        analyzer->pushSamples(left.data(), right.data(), pushBlock);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * pushBlock * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(BM_PushSamplesStereo512);

void BM_MemcpyStereo512(benchmark::State& state)
{
    std::vector<float> left, right;
    bench::fillMix(left, right, pushBlock);
    // A destination as large as the capture at 48 kHz, so both walk the same memory.
    const size_t slots = static_cast<size_t>(CaptureBuffer(48000.0).capacity());
    std::vector<float> destLeft(slots), destRight(slots);
    size_t position = 0;
    for (auto _ : state)
    {
        std::memcpy(destLeft.data() + position, left.data(), pushBlock * sizeof(float));
        std::memcpy(destRight.data() + position, right.data(), pushBlock * sizeof(float));
        position = (position + pushBlock) % (slots - pushBlock);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * pushBlock * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(BM_MemcpyStereo512);

AnalysisSettings settingsForBars(int bars)
{
    AnalysisSettings settings;
    settings.windowBars = bars;
    return settings;
}

// Plays audio through the engine as the plug-in's timer would (16 ms ticks),
// 40 BPM so that the window is as long as it gets; the engine is first run
// until the window and the baseline are full.
void BM_EngineThroughput(benchmark::State& state)
{
    const double rate = 48000.0;
    const int block = 768;
    const auto settings = settingsForBars(static_cast<int>(state.range(0)));
    auto analyzer = std::make_unique<DriftAnalyzer>();
    analyzer->transport.store(40.0, 1, 0.0, false);

    const size_t chunk = static_cast<size_t>(rate * 10.0); // 10 s per iteration
    std::vector<float> left, right;
    bench::fillMix(left, right, chunk);

    auto play = [&] {
        for (size_t pos = 0; pos + block <= chunk; pos += block)
        {
            analyzer->pushSamples(left.data() + pos, right.data() + pos, block);
            analyzer->processPendingFrames(settings);
            analyzer->evaluate(settings, false);
        }
    };
    const double windowSeconds = state.range(0) * 6.0; // 6 s a bar at 40 BPM
    for (double played = 0.0; played < windowSeconds + 20.0; played += 10.0)
        play();

    for (auto _ : state)
        play();
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 10.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineThroughput)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The message thread's catch-up after the host held it for five seconds: the
// whole backlog (512-sample blocks, each with its own transport) drained and
// analysed in one tick. The pushes are not timed.
void BM_CatchUpAfterFiveSecondHold(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const auto settings = settingsForBars(4);
    const size_t held = static_cast<size_t>(rate * 5.0);
    std::vector<float> left, right;
    bench::fillMix(left, right, held);
    auto analyzer = std::make_unique<DriftAnalyzer>();
    analyzer->prepare(rate);
    double seconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (size_t pos = 0; pos + pushBlock <= held; pos += pushBlock)
        {
            analyzer->transport.store(120.0, 1 + static_cast<int>(seconds / 2.0), seconds, true);
            analyzer->pushSamples(left.data() + pos, right.data() + pos, pushBlock);
            seconds += pushBlock / rate;
        }
        state.ResumeTiming();
        analyzer->processPendingFrames(settings, seconds);
        analyzer->evaluate(settings, false);
    }
    state.counters["gaps"] = analyzer->gapCount;
}
BENCHMARK(BM_CatchUpAfterFiveSecondHold)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond);

// An engine 110 s into a mix at 40 BPM, 48 kHz, its ring full of frames.
std::unique_ptr<DriftAnalyzer> analyzerWithFullWindow(const AnalysisSettings& settings)
{
    auto analyzer = std::make_unique<DriftAnalyzer>();
    analyzer->transport.store(40.0, 1, 0.0, false);
    std::vector<float> left, right;
    bench::fillMix(left, right, static_cast<size_t>(48000.0 * 110.0));
    for (size_t pos = 0; pos + 768 <= left.size(); pos += 768)
    {
        analyzer->pushSamples(left.data() + pos, right.data() + pos, 768);
        analyzer->processPendingFrames(settings);
    }
    return analyzer;
}

// The window statistics after a new frame, as evaluate computes them: the
// sums over a full window (4 bars: 563 frames, 16 bars: 2250 frames).
void BM_WindowStatisticsFullWindow(benchmark::State& state)
{
    const auto settings = settingsForBars(static_cast<int>(state.range(0)));
    const auto analyzer = analyzerWithFullWindow(settings);
    const int frames = analyzer->windowFrames;
    for (auto _ : state)
    {
        WindowSums sums;
        for (int age = 0; age < frames; ++age)
            sums.add(analyzer->newestRecord(age));
        benchmark::DoNotOptimize(sums.statistics());
    }
    state.counters["frames"] = frames;
}
BENCHMARK(BM_WindowStatisticsFullWindow)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// One evaluation on a timer tick that brought no new frame: the judgement
// over the window statistics already computed.
void BM_EvaluateTickWithoutNewFrame(benchmark::State& state)
{
    const auto settings = settingsForBars(static_cast<int>(state.range(0)));
    const auto analyzer = analyzerWithFullWindow(settings);
    for (auto _ : state)
    {
        analyzer->evaluate(settings, false);
        benchmark::DoNotOptimize(analyzer->snapshot);
    }
    state.counters["frames"] = analyzer->windowFrames;
}
BENCHMARK(BM_EvaluateTickWithoutNewFrame)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);
} // namespace
