#include "engine/FrameSums.h"

#include "engine/AnalysisRecords.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TARN6_FRAME_SUMS_SSE2 1
#else
#define TARN6_FRAME_SUMS_SSE2 0
#endif

namespace tarn6
{
namespace
{
// Mid and side are summed as (L + R) squared and (L - R) squared and scaled
// once at the end: scaling by a power of two is exact, so this equals summing
// ((L + R) / 2) squared term by term.
constexpr double quarter = 0.25;

// |L|^2 + |R|^2 of one bin in plain form; the vector loop evaluates the same
// expression in the same order for two bins at once. The factor 0.5 is
// applied to the finished sum, which is exact for the same reason.
double binEnergy(const float* left, const float* right, int bin)
{
    const int re = 2 * bin;
    const double lRe = left[re], lIm = left[re + 1];
    const double rRe = right[re], rIm = right[re + 1];
    return lRe * lRe + lIm * lIm + rRe * rRe + rIm * rIm;
}
} // namespace

namespace detail
{
std::array<double, 5> plainTimeDomainSums(const float* left, const float* right, int count)
{
    constexpr int lanes = 4;
    double ll[lanes] {}, rr[lanes] {}, lr[lanes] {}, mm[lanes] {}, ss[lanes] {};
    for (int i = 0; i + lanes <= count; i += lanes)
    {
        for (int k = 0; k < lanes; ++k)
        {
            const double l = left[i + k];
            const double r = right[i + k];
            ll[k] += l * l;
            rr[k] += r * r;
            lr[k] += l * r;
            mm[k] += (l + r) * (l + r);
            ss[k] += (l - r) * (l - r);
        }
    }
    auto total = [](const double* partial) { return (partial[0] + partial[1]) + (partial[2] + partial[3]); };
    return { total(ll), total(rr), total(lr), quarter * total(mm), quarter * total(ss) };
}

double plainBandPowerSum(const float* leftSpectrum, const float* rightSpectrum, int startBin, int endBin)
{
    double even = 0.0, odd = 0.0;
    int k = startBin;
    for (; k + 1 < endBin; k += 2)
    {
        even += binEnergy(leftSpectrum, rightSpectrum, k);
        odd += binEnergy(leftSpectrum, rightSpectrum, k + 1);
    }
    if (k < endBin)
        even += binEnergy(leftSpectrum, rightSpectrum, k);
    return 0.5 * (even + odd);
}

} // namespace detail

#if TARN6_FRAME_SUMS_SSE2

std::array<double, 5> timeDomainSums(const float* left, const float* right, int count)
{
    // Samples 4j and 4j + 1 go to the low register of each pair, 4j + 2 and
    // 4j + 3 to the high one: lanes 0 to 3 of the plain form.
    __m128d ll[2] {}, rr[2] {}, lr[2] {}, mm[2] {}, ss[2] {};
    for (int i = 0; i + 4 <= count; i += 4)
    {
        const __m128 l4 = _mm_loadu_ps(left + i);
        const __m128 r4 = _mm_loadu_ps(right + i);
        const __m128d l[2] = { _mm_cvtps_pd(l4), _mm_cvtps_pd(_mm_movehl_ps(l4, l4)) };
        const __m128d r[2] = { _mm_cvtps_pd(r4), _mm_cvtps_pd(_mm_movehl_ps(r4, r4)) };
        for (int h = 0; h < 2; ++h)
        {
            const __m128d mid = _mm_add_pd(l[h], r[h]);
            const __m128d side = _mm_sub_pd(l[h], r[h]);
            ll[h] = _mm_add_pd(ll[h], _mm_mul_pd(l[h], l[h]));
            rr[h] = _mm_add_pd(rr[h], _mm_mul_pd(r[h], r[h]));
            lr[h] = _mm_add_pd(lr[h], _mm_mul_pd(l[h], r[h]));
            mm[h] = _mm_add_pd(mm[h], _mm_mul_pd(mid, mid));
            ss[h] = _mm_add_pd(ss[h], _mm_mul_pd(side, side));
        }
    }
    auto total = [](const __m128d* pair) {
        double lanes[4];
        _mm_storeu_pd(lanes, pair[0]);
        _mm_storeu_pd(lanes + 2, pair[1]);
        return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    };
    return { total(ll), total(rr), total(lr), quarter * total(mm), quarter * total(ss) };
}

double bandPowerSum(const float* leftSpectrum, const float* rightSpectrum, int startBin, int endBin)
{
    // Lane 0 holds the even steps from startBin, lane 1 the odd ones.
    __m128d sum = _mm_setzero_pd();
    int k = startBin;
    for (; k + 1 < endBin; k += 2)
    {
        // (re k, im k, re k+1, im k+1) -> (re k, re k+1, im k, im k+1)
        const __m128 l4 = _mm_shuffle_ps(_mm_loadu_ps(leftSpectrum + 2 * k), _mm_loadu_ps(leftSpectrum + 2 * k),
                                         _MM_SHUFFLE(3, 1, 2, 0));
        const __m128 r4 = _mm_shuffle_ps(_mm_loadu_ps(rightSpectrum + 2 * k), _mm_loadu_ps(rightSpectrum + 2 * k),
                                         _MM_SHUFFLE(3, 1, 2, 0));
        const __m128d lRe = _mm_cvtps_pd(l4), lIm = _mm_cvtps_pd(_mm_movehl_ps(l4, l4));
        const __m128d rRe = _mm_cvtps_pd(r4), rIm = _mm_cvtps_pd(_mm_movehl_ps(r4, r4));
        __m128d power = _mm_add_pd(_mm_mul_pd(lRe, lRe), _mm_mul_pd(lIm, lIm));
        power = _mm_add_pd(power, _mm_mul_pd(rRe, rRe));
        power = _mm_add_pd(power, _mm_mul_pd(rIm, rIm));
        sum = _mm_add_pd(sum, power);
    }
    double lanes[2];
    _mm_storeu_pd(lanes, sum);
    if (k < endBin)
        lanes[0] += binEnergy(leftSpectrum, rightSpectrum, k);
    return 0.5 * (lanes[0] + lanes[1]);
}

#else

std::array<double, 5> timeDomainSums(const float* left, const float* right, int count)
{
    return detail::plainTimeDomainSums(left, right, count);
}

double bandPowerSum(const float* leftSpectrum, const float* rightSpectrum, int startBin, int endBin)
{
    return detail::plainBandPowerSum(leftSpectrum, rightSpectrum, startBin, endBin);
}

#endif
} // namespace tarn6
