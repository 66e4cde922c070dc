#pragma once

#include <array>

#if defined(__SSE2__) || defined(_M_X64)
#define TARN6_FRAME_SUMS_X86 1
#else
#define TARN6_FRAME_SUMS_X86 0
#endif

namespace tarn6
{
// The two inner loops of a frame's measurement, in double precision.
//
// Both keep four partial sums, one for every fourth sample or bin, and add
// them up in a fixed order at the end. The vector forms on x86-64 (SSE2, or
// AVX where the processor has it) and the plain form elsewhere use the same
// lanes and the same order, so every platform gets the same bits.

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

#if TARN6_FRAME_SUMS_X86
std::array<double, 5> sse2TimeDomainSums(const float* left, const float* right, int count);
double sse2BandPowerSum(const float* leftSpectrum, const float* rightSpectrum, int startBin, int endBin);
// Call these only when processorHasAvx() is true.
std::array<double, 5> avxTimeDomainSums(const float* left, const float* right, int count);
double avxBandPowerSum(const float* leftSpectrum, const float* rightSpectrum, int startBin, int endBin);
bool processorHasAvx();
#endif
} // namespace detail
} // namespace tarn6
