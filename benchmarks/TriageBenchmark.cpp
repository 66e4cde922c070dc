#include "BenchSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

#if TARN6_FFT_BACKEND_FFTW
#include <fftw3.h>
#endif

namespace
{
constexpr double tenMinutes = 600.0;
constexpr double benchRate = 48000.0;

// A 10-minute 16-bit stereo WAV at 48 kHz, written once into a temp folder.
juce::File tenMinuteFile()
{
    static const juce::File file = [] {
        auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("tarn6-bench");
        dir.createDirectory();
        auto wavFile = dir.getChildFile("ten_minutes.wav");
        if (wavFile.getSize() > 100'000'000)
            return wavFile;

        std::vector<float> left, right;
        tarn6::bench::fillMix(left, right, 48000 * 60);
        juce::WavAudioFormat wav;
        wavFile.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(wavFile), 48000.0, 2, 16, {}, 0));
        const float* channels[] = { left.data(), right.data() };
        for (int minute = 0; minute < 10; ++minute)
            writer->writeFromFloatArrays(channels, 2, static_cast<int>(left.size()));
        return wavFile;
    }();
    return file;
}

// CPU seconds used so far by this process's threads (RUSAGE_SELF) or by its
// finished child processes (RUSAGE_CHILDREN).
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The whole tool as a user runs it, on the ten-minute file; false if it did not run.
bool runTriageOnce()
{
    juce::ChildProcess child;
    if (!child.start(juce::StringArray { TARN6_TRIAGE_EXE, tenMinuteFile().getFullPathName(), "--quiet" },
                     juce::ChildProcess::wantStdOut))
        return false;
    child.readAllProcessOutput();
    return child.waitForProcessToFinish(600000);
}

void BM_TriageTenMinuteFile(benchmark::State& state)
{
    tenMinuteFile();
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state)
        if (!runTriageOnce())
        {
            state.SkipWithError("tarn6-triage did not run");
            return;
        }
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * tenMinutes, benchmark::Counter::kIsRate);
    state.counters["childCpuMs"] =
        (cpuSeconds(RUSAGE_CHILDREN) - cpuBefore) * 1000.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TriageTenMinuteFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

#if TARN6_FFT_BACKEND_FFTW
// The floor under the tool: the same number of 4096-point real transforms
// (two per frame, a frame every 2048 samples) through a direct out-of-place
// FFTW plan, nothing else.
class FftFloor
{
public:
    FftFloor()
    {
        std::vector<float> left, right;
        tarn6::bench::fillMix(left, right, size);
        std::copy(left.begin(), left.end(), in);
        plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
    }
    ~FftFloor()
    {
        fftwf_destroy_plan(plan);
        fftwf_free(out);
        fftwf_free(in);
    }

    static constexpr long long transforms()
    {
        const auto samples = static_cast<long long>(tenMinutes * benchRate);
        return 2 * ((samples - size) / hop + 1);
    }

    void run()
    {
        for (long long t = 0; t < transforms(); ++t)
        {
            fftwf_execute(plan);
            benchmark::DoNotOptimize(out);
        }
        benchmark::ClobberMemory();
    }

private:
    static constexpr int size = 4096, hop = 2048;
    float* in = fftwf_alloc_real(size);
    fftwf_complex* out = fftwf_alloc_complex(size / 2 + 1);
    fftwf_plan plan {};
};

void BM_FftFloorTenMinutes(benchmark::State& state)
{
    FftFloor floor;
    for (auto _ : state)
        floor.run();
    state.counters["transforms"] = static_cast<double>(FftFloor::transforms());
}
BENCHMARK(BM_FftFloorTenMinutes)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same transforms as the engine makes them: JUCE's dsp::FFT, real-only,
// in place in a frame-sized work buffer (JUCE plans them in place and
// unaligned, and FFTW then copies through a buffer of its own).
void BM_JuceFftTenMinutes(benchmark::State& state)
{
    juce::dsp::FFT fft(12);
    std::vector<float> left, right, work(8192);
    tarn6::bench::fillMix(left, right, 4096);
    for (auto _ : state)
    {
        for (long long t = 0; t < FftFloor::transforms(); ++t)
        {
            std::copy(left.begin(), left.end(), work.begin());
            fft.performRealOnlyForwardTransform(work.data(), true);
            benchmark::DoNotOptimize(work.data());
        }
        benchmark::ClobberMemory();
    }
    state.counters["transforms"] = static_cast<double>(FftFloor::transforms());
}
BENCHMARK(BM_JuceFftTenMinutes)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The figure to watch: the tool and its floor run by turns, so that a busy
// shared machine slows both alike, and their ratios in wall and CPU time.
void BM_TriageOverFftFloor(benchmark::State& state)
{
    tenMinuteFile();
    FftFloor floor;
    double toolWall = 0.0, toolCpu = 0.0, floorWall = 0.0, floorCpu = 0.0;
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
        if (!runTriageOnce())
        {
            state.SkipWithError("tarn6-triage did not run");
            return;
        }
        const auto t1 = Clock::now();
        const double ownBefore = cpuSeconds(RUSAGE_SELF);
        floor.run();
        const auto t2 = Clock::now();
        toolWall += seconds(t1 - t0);
        toolCpu += cpuSeconds(RUSAGE_CHILDREN) - childBefore;
        floorWall += seconds(t2 - t1);
        floorCpu += cpuSeconds(RUSAGE_SELF) - ownBefore;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["toolMs"] = toolWall * 1000.0 / n;
    state.counters["floorMs"] = floorWall * 1000.0 / n;
    state.counters["wallRatio"] = toolWall / floorWall;
    state.counters["cpuRatio"] = toolCpu / floorCpu;
}
BENCHMARK(BM_TriageOverFftFloor)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
} // namespace
