#include "BenchSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

namespace
{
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

void BM_TriageTenMinuteFile(benchmark::State& state)
{
    const auto file = tenMinuteFile();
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
        benchmark::Counter(static_cast<double>(state.iterations()) * 600.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TriageTenMinuteFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
