#include "BenchSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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

// CPU seconds used so far by finished child processes (all their threads).
double childCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The whole tool as a user runs it. Besides the wall time it reports the
// tool's CPU time (childCpuMs), which a busy machine disturbs far less and
// which compares directly with the CPU time of BM_FftFloorTenMinutes.
void BM_TriageTenMinuteFile(benchmark::State& state)
{
    const auto file = tenMinuteFile();
    const double cpuBefore = childCpuSeconds();
    for (auto _ : state)
    {
        juce::ChildProcess child;
        if (!child.start(juce::StringArray { TARN6_TRIAGE_EXE, file.getFullPathName(), "--quiet" },
                         juce::ChildProcess::wantStdOut))
        {
            state.SkipWithError("tarn6-triage did not start");
            return;
        }
        child.readAllProcessOutput();
        child.waitForProcessToFinish(600000);
    }
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * tenMinutes, benchmark::Counter::kIsRate);
    state.counters["childCpuMs"] = (childCpuSeconds() - cpuBefore) * 1000.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TriageTenMinuteFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

#if TARN6_FFT_BACKEND_FFTW
// The floor under BM_TriageTenMinuteFile: the same number of 4096-point real
// transforms (two per frame, a frame every 2048 samples) through a direct
// out-of-place FFTW plan, nothing else. Run beside it: the ratio of the two
// is the figure to watch.
void BM_FftFloorTenMinutes(benchmark::State& state)
{
    constexpr int size = 4096, hop = 2048;
    const auto samples = static_cast<long long>(tenMinutes * benchRate);
    const long long frames = (samples - size) / hop + 1;

    auto* in = fftwf_alloc_real(size);
    auto* out = fftwf_alloc_complex(size / 2 + 1);
    std::vector<float> left, right;
    tarn6::bench::fillMix(left, right, size);
    std::copy(left.begin(), left.end(), in);
    const auto plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);

    for (auto _ : state)
    {
        for (long long f = 0; f < 2 * frames; ++f)
        {
            fftwf_execute(plan);
            benchmark::DoNotOptimize(out);
        }
        benchmark::ClobberMemory();
    }
    state.counters["transforms"] = static_cast<double>(2 * frames);
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}
BENCHMARK(BM_FftFloorTenMinutes)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
} // namespace
