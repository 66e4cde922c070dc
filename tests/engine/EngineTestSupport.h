#pragma once

#include "engine/DriftAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace tarn6::test
{
// One stereo sample per call, called with consecutive sample indices.
using StereoSignal = std::function<std::pair<float, float>(long long index)>;

// The engine is far too large for the stack.
inline std::unique_ptr<DriftAnalyzer> makeAnalyzer(double rate = 48000.0)
{
    auto analyzer = std::make_unique<DriftAnalyzer>();
    if (rate != 48000.0)
        analyzer->prepare(rate);
    return analyzer;
}

inline StereoSignal sine(double hz, double amplitude, double rate = 48000.0)
{
    return [=](long long i) {
        const auto v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        return std::make_pair(v, v);
    };
}

inline StereoSignal constant(float left, float right)
{
    return [=](long long) { return std::make_pair(left, right); };
}

// One sine in each band, the right channel phase-shifted so the mix has some width.
inline StereoSignal bandMix(double gain = 1.0, double rate = 48000.0)
{
    return [=](long long i) {
        static constexpr double freqs[] = { 60.0, 250.0, 1000.0, 4000.0, 10000.0 };
        double l = 0.0, r = 0.0;
        for (double hz : freqs)
        {
            const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
            l += 0.1 * gain * std::sin(phase);
            r += 0.1 * gain * std::sin(phase + 0.6);
        }
        return std::make_pair(static_cast<float>(l), static_cast<float>(r));
    };
}

inline StereoSignal independentNoise(float amplitude, unsigned seed = 7)
{
    auto rng = std::make_shared<std::mt19937>(seed);
    return [=](long long) {
        std::uniform_real_distribution<float> dist(-amplitude, amplitude);
        const float l = dist(*rng);
        return std::make_pair(l, dist(*rng));
    };
}

// Feeds exactly the samples that complete the next frame, then drains, so each
// call of feedFrames(n) runs analyzeFrame n times.
class FrameFeeder
{
public:
    explicit FrameFeeder(DriftAnalyzer& target) : analyzer(target) {}

    void feedFrames(int count, const StereoSignal& signal, const AnalysisSettings& settings = {})
    {
        for (int f = 0; f < count; ++f)
        {
            const int needed = frameSize - analyzer.frameFill;
            left.resize(static_cast<size_t>(needed));
            right.resize(static_cast<size_t>(needed));
            for (int i = 0; i < needed; ++i)
            {
                const auto [l, r] = signal(samplesFed++);
                left[static_cast<size_t>(i)] = l;
                right[static_cast<size_t>(i)] = r;
            }
            analyzer.pushSamples(left.data(), right.data(), needed);
            analyzer.processPendingFrames(settings);
        }
    }

    long long samplesFed = 0;

private:
    DriftAnalyzer& analyzer;
    std::vector<float> left, right;
};

// The measured parts of two frame records, compared bit for bit.
inline void expectSameMeasures(const FrameRecord& got, const FrameRecord& want, int frame)
{
    EXPECT_EQ(got.bandPower, want.bandPower) << "frame " << frame;
    EXPECT_EQ(got.midPower, want.midPower) << "frame " << frame;
    EXPECT_EQ(got.sidePower, want.sidePower) << "frame " << frame;
    EXPECT_EQ(got.correlation, want.correlation) << "frame " << frame;
}

inline float toDb(double power)
{
    return static_cast<float>(10.0 * std::log10(power + 1e-12));
}

inline double hopSeconds(double rate = 48000.0)
{
    return hopSize / rate;
}
} // namespace tarn6::test
