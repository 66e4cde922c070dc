#pragma once

#include <array>

namespace tarn6
{
// The two inner loops of a frame's measurement, in double precision.
//
// Both keep a fixed set of partial sums (four lanes over the samples, two
// over the bins) and add them up in a fixed order at the end. The vector
// form on x86-64 and the plain form elsewhere use the same lanes and the same
// order, so every platform gets the same bits.

// Sums over `count` samples (a multiple of 4): L squared, R squared, L times
// R, mid squared and side squared, with mid = (L + R) / 2 and
// side = (L - R) / 2.
std::array<double, 5> timeDomainSums(const float* left, const float* right, int count);

// Sum over bins [startBin, endBin) of 0.5 x (|L|^2 + |R|^2), where bin k of
// each spectrum is its real part at 2k and its imaginary part at 2k + 1.
double bandPowerSum(const float* leftSpectrum, const float* rightSpectrum, int startBin, int endBin);

namespace detail
{
// The plain forms, always built; the tests hold the vector forms to them.
std::array<double, 5> plainTimeDomainSums(const float* left, const float* right, int count);
double plainBandPowerSum(const float* leftSpectrum, const float* rightSpectrum, int startBin, int endBin);
} // namespace detail
} // namespace tarn6
