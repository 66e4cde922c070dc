/*
 * Synthesises the demo mix sample by sample from sines and seeded noise. Each sample sums its
 * parts for both channels, then a mid/side step sets the stereo width. The chorus differs from the
 * verse only in brightGain and widthScale.
 */
#include "DemoMix.h"

#include <cmath>
#include <cstdint>

namespace tarn6::triage
{
namespace
{
constexpr int verseBars = 12;
constexpr int chorusBars = 8;
constexpr int outroBars = 8;
constexpr double barSeconds = 4.0 * 60.0 / demoBpm;

// Small deterministic noise source, so the demo is the same on every run.
struct Noise
{
    std::uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits give 0 to 16777215; dividing by 2^23 and taking off 1 maps them to -1 up
        // to just below 1.
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

double sineAt(double hz, double t, double phase = 0.0)
{
    return std::sin(2.0 * juce::MathConstants<double>::pi * hz * t + phase);
}
} // namespace

juce::AudioBuffer<float> synthesiseDemoMix()
{
    const int totalBars = verseBars + chorusBars + outroBars;
    // 28 bars of 2 s at 48 kHz make 2688000 samples for each channel.
    const auto length = static_cast<int>(totalBars * barSeconds * demoSampleRate);
    juce::AudioBuffer<float> mix(2, length);
    auto* left = mix.getWritePointer(0);
    auto* right = mix.getWritePointer(1);

    Noise noiseL { 1u }, noiseR { 2u };
    float hatStateL = 0.0f, hatStateR = 0.0f;
    const double beatSeconds = 60.0 / demoBpm;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / demoSampleRate;
        const int bar = static_cast<int>(t / barSeconds);
        // Bars count from 0 here, so the chorus covers bars 12 to 19, from 24 s to 40 s.
        const bool chorus = bar >= verseBars && bar < verseBars + chorusBars;

        // Kick-like sub on every beat, bass line, a wide chord pad.
        const double beatPhase = std::fmod(t, beatSeconds);
        const double kick = 0.35 * std::exp(-beatPhase * 9.0) * sineAt(52.0, t);
        const double bass = 0.12 * (sineAt(110.0, t) + 0.5 * sineAt(220.0, t) + 0.25 * sineAt(330.0, t));
        const double padL = 0.06 * (sineAt(523.25, t) + sineAt(659.25, t) + sineAt(783.99, t));
        // The phase offsets make the pad differ between the channels, and that difference feeds
        // the side signal.
        const double padR = 0.06 * (sineAt(523.25, t, 1.9) + sineAt(659.25, t, 2.3) + sineAt(783.99, t, 2.9));

        // Presence and air: bright partials and high-passed noise hats.
        const double presence = 0.02 * (sineAt(2600.0, t) + sineAt(3900.0, t, 0.7));
        const float whiteL = noiseL.next(), whiteR = noiseR.next();
        // Subtracting the previous sample is a simple high-pass, so the state must hold the raw
        // noise, not the hat.
        const float hatL = whiteL - hatStateL, hatR = whiteR - hatStateR;
        hatStateL = whiteL;
        hatStateR = whiteR;
        const double hatEnvelope = 0.05 * std::exp(-std::fmod(t, beatSeconds / 2.0) * 30.0);

        // The chorus: presence and air pushed up, the image folded towards mono.
        const double brightGain = chorus ? 3.0 : 1.0;
        const double widthScale = chorus ? 0.25 : 1.0;

        const double monoPart = kick + bass;
        double l = monoPart + padL + brightGain * (presence + hatEnvelope * hatL);
        double r = monoPart + padR + brightGain * (presence * 0.9 + hatEnvelope * hatR);
        const double mid = 0.5 * (l + r);
        // At scale 1, mid + side gives l back; at 0.25 a quarter of the difference is left and the
        // mono sum is unchanged.
        const double side = 0.5 * (l - r) * widthScale;
        left[i] = static_cast<float>(mid + side);
        right[i] = static_cast<float>(mid - side);
    }
    return mix;
}
} // namespace tarn6::triage
