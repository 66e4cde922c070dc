/*
 * Fills two buffers with a repeatable test signal: five sines, the right channel 0.8 radians ahead
 * of the left, and noise from a generator seeded afresh on each call, so equal arguments give
 * equal samples.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace tarn6::bench
{
// A steady stereo mix with content in every band plus a little noise.
inline void fillMix(std::vector<float>& left, std::vector<float>& right, std::size_t length, double rate = 48000.0)
{
    static constexpr double freqs[] = { 55.0, 240.0, 1100.0, 3500.0, 9000.0 };
    left.resize(length);
    right.resize(length);
    std::uint32_t state = 99u;
    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double l = 0.0, r = 0.0;
        for (const double hz : freqs)
        {
            l += 0.08 * std::sin(2.0 * M_PI * hz * t);
            r += 0.08 * std::sin(2.0 * M_PI * hz * t + 0.8);
        }
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits give a value from -0.5 to just under 0.5, so the noise stays within
        // 0.01 of zero.
        const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.02;
        left[i] = static_cast<float>(l + noise);
        right[i] = static_cast<float>(r - noise);
    }
}
} // namespace tarn6::bench
