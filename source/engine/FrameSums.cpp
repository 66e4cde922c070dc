/*
 * Computes the energy sums of a stereo signal: left, right, cross, mid and side over a run of
 * samples, and the two-channel energy over a run of spectrum bins. Each sum has a plain, an SSE2
 * and an AVX form; x86 builds choose between the vector forms by a processor check made once, and
 * other builds use the plain one. The forms share one lane layout and one order of additions, so a
 * change to the arithmetic of one has to be made in all three, or their rounding will differ.
 */
#include "engine/FrameSums.h"

#if TARN6_FRAME_SUMS_X86
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define TARN6_TARGET_AVX
#else
// Enables AVX for the marked functions alone, so the rest of the file still runs on processors
// without it.
#define TARN6_TARGET_AVX __attribute__((target("avx")))
#endif
#endif

namespace tarn6
{
namespace
{
// Mid and side are summed as (L + R) squared and (L - R) squared and scaled
// once at the end; the band sums take their factor 0.5 at the end too.
// Scaling by a power of two is exact, so this equals scaling term by term.
constexpr double quarter = 0.25;

// Every form keeps four partial sums ("lanes"): sample or bin j of a run goes
// to lane j mod 4, and the lanes are added up as (0 + 1) + (2 + 3).
constexpr int lanes = 4;

// Floating-point addition isn't associative, so another grouping could change the last bits of a
// result.
double addLanes(const double* lane)
{
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

// |L|^2 + |R|^2 of one bin, in the order the vector forms use.
double binEnergy(const float* left, const float* right, int bin)
{
    // Spectra are interleaved as real, imaginary: bin 3 sits at floats 6 and 7.
    const int re = 2 * bin;
    const double lRe = left[re], lIm = left[re + 1];
    const double rRe = right[re], rIm = right[re + 1];
    return lRe * lRe + lIm * lIm + rRe * rRe + rIm * rIm;
}

// Bins past the last whole group of four go to their lanes one by one.
double finishBandSum(double* lane, const float* left, const float* right, int startBin, int fromBin, int endBin)
{
    // Lanes count from startBin, not from bin 0. For bins 10 to 16 the vector loops take 10 to 13,
    // and bins 14, 15 and 16 land here in lanes 0, 1 and 2.
    for (int k = fromBin; k < endBin; ++k)
        lane[(k - startBin) % lanes] += binEnergy(left, right, k);
    return 0.5 * addLanes(lane);
}
} // namespace

namespace detail
{
// Returns left, right, cross, mid and side sums, in that order. Here and in the vector forms only
// whole groups of four are summed: of 10 samples the last two are left out, so a full sum needs a
// count divisible by four.
std::array<double, 5> plainTimeDomainSums(const float* left, const float* right, int count)
{
    double ll[lanes] {}, rr[lanes] {}, lr[lanes] {}, mm[lanes] {}, ss[lanes] {};
    for (int i = 0; i + lanes <= count; i += lanes)
    {
        for (int k = 0; k < lanes; ++k)
        {
            // Widened before multiplying, because the product of two floats is exact in a double.
            const double l = left[i + k];
            const double r = right[i + k];
            ll[k] += l * l;
            rr[k] += r * r;
            lr[k] += l * r;
            mm[k] += (l + r) * (l + r);
            ss[k] += (l - r) * (l - r);
        }
    }
    // The quarter comes from mid = (L + R) / 2 and side = (L - R) / 2: one sample pair of 1 and
    // 0.5 gives 2.25 / 4 = 0.5625 for mid and 0.25 / 4 = 0.0625 for side.
    return { addLanes(ll), addLanes(rr), addLanes(lr), quarter * addLanes(mm), quarter * addLanes(ss) };
}

double plainBandPowerSum(const float* leftSpectrum, const float* rightSpectrum, int startBin, int endBin)
{
    double lane[lanes] {};
    // Starting the tail loop at startBin sends the whole run through it, with the same lanes as
    // the vector forms. An empty range gives 0.
    return finishBandSum(lane, leftSpectrum, rightSpectrum, startBin, startBin, endBin);
}

#if TARN6_FRAME_SUMS_X86

// SSE2 (every x86-64 processor): lanes 0 and 1 in one register, 2 and 3 in
// another.
std::array<double, 5> sse2TimeDomainSums(const float* left, const float* right, int count)
{
    __m128d ll[2] {}, rr[2] {}, lr[2] {}, mm[2] {}, ss[2] {};
    for (int i = 0; i + lanes <= count; i += lanes)
    {
        const __m128 l4 = _mm_loadu_ps(left + i);
        const __m128 r4 = _mm_loadu_ps(right + i);
        // The conversion widens only the two lower floats, so movehl first brings the upper two
        // down. Index 0 then holds lanes 0 and 1, index 1 lanes 2 and 3.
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
        double lane[lanes];
        _mm_storeu_pd(lane, pair[0]);
        _mm_storeu_pd(lane + 2, pair[1]);
        return addLanes(lane);
    };
    return { total(ll), total(rr), total(lr), quarter * total(mm), quarter * total(ss) };
}

double sse2BandPowerSum(const float* leftSpectrum, const float* rightSpectrum, int startBin, int endBin)
{
    __m128d sum[2] {};
    int k = startBin;
    for (; k + lanes <= endBin; k += lanes)
    {
        // Four bins, (re, im) pairs: split into four real and four imaginary parts.
        const __m128 la = _mm_loadu_ps(leftSpectrum + 2 * k), lb = _mm_loadu_ps(leftSpectrum + 2 * k + 4);
        const __m128 ra = _mm_loadu_ps(rightSpectrum + 2 * k), rb = _mm_loadu_ps(rightSpectrum + 2 * k + 4);
        // Picks floats 0 and 2 of each register, the real parts of bins k to k + 3 in order; the
        // (3, 1, 3, 1) form picks the imaginary parts.
        const __m128 lRe = _mm_shuffle_ps(la, lb, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 lIm = _mm_shuffle_ps(la, lb, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 rRe = _mm_shuffle_ps(ra, rb, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 rIm = _mm_shuffle_ps(ra, rb, _MM_SHUFFLE(3, 1, 3, 1));
        auto halfOf = [](__m128 v, int h) { return _mm_cvtps_pd(h == 0 ? v : _mm_movehl_ps(v, v)); };
        for (int h = 0; h < 2; ++h)
        {
            const __m128d a = halfOf(lRe, h), b = halfOf(lIm, h), c = halfOf(rRe, h), d = halfOf(rIm, h);
            // Adds the four squares in the order binEnergy does, which keeps the rounding of
            // grouped and leftover bins alike.
            __m128d energy = _mm_add_pd(_mm_mul_pd(a, a), _mm_mul_pd(b, b));
            energy = _mm_add_pd(energy, _mm_mul_pd(c, c));
            energy = _mm_add_pd(energy, _mm_mul_pd(d, d));
            sum[h] = _mm_add_pd(sum[h], energy);
        }
    }
    double lane[lanes];
    _mm_storeu_pd(lane, sum[0]);
    _mm_storeu_pd(lane + 2, sum[1]);
    // k is now the first bin outside a whole group, and the leftover bins are added on top of the
    // stored lanes.
    return finishBandSum(lane, leftSpectrum, rightSpectrum, startBin, k, endBin);
}

// AVX: all four lanes in one register.
TARN6_TARGET_AVX double avxAddLanes(const __m256d& sums)
{
    double lane[lanes];
    _mm256_storeu_pd(lane, sums);
    return addLanes(lane);
}

// Call only where processorHasAvx is true; elsewhere the instructions fault. One conversion widens
// four floats at once, so the halves of the SSE2 form aren't needed.
TARN6_TARGET_AVX std::array<double, 5> avxTimeDomainSums(const float* left, const float* right, int count)
{
    __m256d ll = _mm256_setzero_pd(), rr = ll, lr = ll, mm = ll, ss = ll;
    for (int i = 0; i + lanes <= count; i += lanes)
    {
        const __m256d l = _mm256_cvtps_pd(_mm_loadu_ps(left + i));
        const __m256d r = _mm256_cvtps_pd(_mm_loadu_ps(right + i));
        const __m256d mid = _mm256_add_pd(l, r);
        const __m256d side = _mm256_sub_pd(l, r);
        ll = _mm256_add_pd(ll, _mm256_mul_pd(l, l));
        rr = _mm256_add_pd(rr, _mm256_mul_pd(r, r));
        lr = _mm256_add_pd(lr, _mm256_mul_pd(l, r));
        mm = _mm256_add_pd(mm, _mm256_mul_pd(mid, mid));
        ss = _mm256_add_pd(ss, _mm256_mul_pd(side, side));
    }
    return { avxAddLanes(ll), avxAddLanes(rr), avxAddLanes(lr), quarter * avxAddLanes(mm), quarter * avxAddLanes(ss) };
}

// The shuffles stay 128 bits wide and only their results are widened, which keeps bin j in lane j
// mod 4. A 256-bit shuffle works within each half and would order the bins differently.
TARN6_TARGET_AVX double avxBandPowerSum(const float* leftSpectrum, const float* rightSpectrum, int startBin, int endBin)
{
    __m256d sum = _mm256_setzero_pd();
    int k = startBin;
    for (; k + lanes <= endBin; k += lanes)
    {
        const __m128 la = _mm_loadu_ps(leftSpectrum + 2 * k), lb = _mm_loadu_ps(leftSpectrum + 2 * k + 4);
        const __m128 ra = _mm_loadu_ps(rightSpectrum + 2 * k), rb = _mm_loadu_ps(rightSpectrum + 2 * k + 4);
        const __m256d a = _mm256_cvtps_pd(_mm_shuffle_ps(la, lb, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256d b = _mm256_cvtps_pd(_mm_shuffle_ps(la, lb, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256d c = _mm256_cvtps_pd(_mm_shuffle_ps(ra, rb, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256d d = _mm256_cvtps_pd(_mm_shuffle_ps(ra, rb, _MM_SHUFFLE(3, 1, 3, 1)));
        __m256d energy = _mm256_add_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
        energy = _mm256_add_pd(energy, _mm256_mul_pd(c, c));
        energy = _mm256_add_pd(energy, _mm256_mul_pd(d, d));
        sum = _mm256_add_pd(sum, energy);
    }
    double lane[lanes];
    _mm256_storeu_pd(lane, sum);
    return finishBandSum(lane, leftSpectrum, rightSpectrum, startBin, k, endBin);
}

bool processorHasAvx()
{
#if defined(_MSC_VER) && !defined(__clang__)
    int info[4] {};
    __cpuid(info, 1);
    const bool avx = (info[2] & (1 << 28)) != 0;
    // This bit says the system has enabled xgetbv, which faults otherwise, so it has to be tested
    // before the call in the return below.
    const bool osSavesState = (info[2] & (1 << 27)) != 0;
    // The system must also save the 256-bit registers on a thread switch.
    return avx && osSavesState && (_xgetbv(0) & 0x6) == 0x6;
#else
    // Has to run before the query below, which can happen as early as static initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#endif
}

#endif
} // namespace detail

#if TARN6_FRAME_SUMS_X86

namespace
{
// Set during static initialisation. A call from another file's initialiser that comes earlier
// reads false and takes the SSE2 form, which every x86-64 processor can run.
const bool useAvx = detail::processorHasAvx();
}

std::array<double, 5> timeDomainSums(const float* left, const float* right, int count)
{
    return useAvx ? detail::avxTimeDomainSums(left, right, count) : detail::sse2TimeDomainSums(left, right, count);
}

// endBin is exclusive, so adjoining bands can share a boundary value without counting a bin twice.
double bandPowerSum(const float* leftSpectrum, const float* rightSpectrum, int startBin, int endBin)
{
    return useAvx ? detail::avxBandPowerSum(leftSpectrum, rightSpectrum, startBin, endBin)
                  : detail::sse2BandPowerSum(leftSpectrum, rightSpectrum, startBin, endBin);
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
