// Prints the spectrum of a fixed frame and the engine's band powers for it, so
// that a build on FFTW and one on JUCE's built-in FFT can be compared.
#include "engine/DriftAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#if TARN6_FFT_BACKEND_FFTW
#include <fftw3.h>
#endif

namespace
{
std::vector<float> fixedFrame()
{
    std::vector<float> frame(tarn6::frameSize);
    std::uint32_t state = 12345u;
    for (size_t i = 0; i < frame.size(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.05;
        const double t = static_cast<double>(i) / 48000.0;
        frame[i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 97.0 * t) + 0.2 * std::sin(2.0 * M_PI * 1234.5 * t)
                                      + 0.1 * std::sin(2.0 * M_PI * 9876.0 * t) + noise);
    }
    return frame;
}

#if TARN6_FFT_BACKEND_FFTW
// JUCE's FFTW engine plans with FFTW_UNALIGNED | FFTW_ESTIMATE; a plan made the
// same way gives bit-identical output only if dsp::FFT really runs on FFTW.
bool juceRunsOnFftw(const std::vector<float>& input, const std::vector<float>& juceOutput)
{
    // In place, like JUCE's plan.
    std::vector<float> data(tarn6::frameSize + 2, 0.0f);
    auto* complexData = reinterpret_cast<fftwf_complex*>(data.data());
    auto plan = fftwf_plan_dft_r2c_1d(tarn6::frameSize, data.data(), complexData, FFTW_UNALIGNED | FFTW_ESTIMATE);
    std::copy(input.begin(), input.end(), data.begin());
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    return std::memcmp(data.data(), juceOutput.data(), data.size() * sizeof(float)) == 0;
}
#endif
} // namespace

int main()
{
    const auto frame = fixedFrame();

    juce::dsp::FFT fft(tarn6::fftOrder);
    std::vector<float> spectrum(tarn6::frameSize * 2, 0.0f);
    std::copy(frame.begin(), frame.end(), spectrum.begin());
    fft.performRealOnlyForwardTransform(spectrum.data(), true);

#if TARN6_FFT_BACKEND_FFTW
    std::printf("backend fftw %d\n", juceRunsOnFftw(frame, spectrum) ? 1 : 0);
#else
    std::printf("backend builtin 1\n");
#endif

    for (int i = 0; i < tarn6::frameSize + 2; ++i)
        std::printf("%.9g\n", static_cast<double>(spectrum[static_cast<size_t>(i)]));

    auto analyzer = std::make_unique<tarn6::DriftAnalyzer>();
    analyzer->pushSamples(frame.data(), nullptr, tarn6::frameSize);
    analyzer->processPendingFrames({});
    for (const float power : analyzer->frameRing[0].bandPower)
        std::printf("%.9g\n", static_cast<double>(power));
    return 0;
}
