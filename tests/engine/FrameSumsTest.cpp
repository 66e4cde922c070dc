#include "engine/FrameSums.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

using namespace tarn6;
using namespace tarn6::test;

namespace
{
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct SampleCase
{
    const char* name;
    std::function<float(int index, int channel)> value;
};

std::vector<float> channelOf(const SampleCase& c, int channel, int count)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] = c.value(i, channel);
    return samples;
}

const std::vector<SampleCase>& sampleCases()
{
    static const std::vector<SampleCase> cases {
        { "noise",
          [](int i, int ch) {
              std::uint32_t s = static_cast<std::uint32_t>(i * 2 + ch) * 2654435761u;
              s ^= s >> 13;
              s *= 1274126177u;
              return static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
          } },
        { "far apart in size", [](int i, int ch) { return ch == 0 ? 1.0e30f * (i % 3 - 1) : 1.0e-30f * (i % 5); } },
        { "opposite channels", [](int i, int ch) { return (ch == 0 ? 0.7f : -0.7f) * static_cast<float>(i % 7); } },
        { "subnormal", [](int i, int) { return std::numeric_limits<float>::denorm_min() * static_cast<float>(i); } },
        { "one NaN", [](int i, int ch) { return i == 1234 && ch == 1 ? std::nanf("") : 0.25f; } },
        { "one infinity", [](int i, int) { return i == 7 ? std::numeric_limits<float>::infinity() : -0.5f; } },
    };
    return cases;
}

using TimeSums = std::array<double, 5> (*)(const float*, const float*, int);
using BandSum = double (*)(const float*, const float*, int, int);

struct VectorForm
{
    const char* name;
    TimeSums timeSums;
    BandSum bandSum;
};

// The forms this processor can run; the dispatching entry points are one of them.
std::vector<VectorForm> vectorForms()
{
    std::vector<VectorForm> forms { { "dispatched", timeDomainSums, bandPowerSum } };
#if TARN6_FRAME_SUMS_X86
    forms.push_back({ "SSE2", detail::sse2TimeDomainSums, detail::sse2BandPowerSum });
    if (detail::processorHasAvx())
        forms.push_back({ "AVX", detail::avxTimeDomainSums, detail::avxBandPowerSum });
#endif
    return forms;
}

bool sameResult(double a, double b)
{
    return sameBits(a, b) || (std::isnan(a) && std::isnan(b));
}
} // namespace

// The vector loops must give the plain loops' bits: the same lanes in the
// same order, on every input, so every platform reports the same numbers.
TEST(FrameSums, VectorFormsGiveThePlainFormsBits)
{
    for (const auto& form : vectorForms())
    {
        for (const auto& c : sampleCases())
        {
            const auto left = channelOf(c, 0, frameSize * 2);
            const auto right = channelOf(c, 1, frameSize * 2);
            for (const int count : { frameSize, hopSize, 4, 0 })
            {
                const auto vector = form.timeSums(left.data(), right.data(), count);
                const auto plain = detail::plainTimeDomainSums(left.data(), right.data(), count);
                for (size_t k = 0; k < plain.size(); ++k)
                    EXPECT_TRUE(sameResult(vector[k], plain[k]))
                        << form.name << ", " << c.name << ", " << count << " samples, sum " << k << ": " << vector[k]
                        << " vs " << plain[k];
            }

            // Bin ranges of every length modulo 4, single bins, the full band range.
            const std::pair<int, int> ranges[] = { { 1, 11 }, { 10, 39 },  { 512, 1536 }, { 1966, 1967 },
                                                   { 3, 5 },  { 1, 2048 }, { 5, 5 },      { 170, 512 } };
            for (const auto& [start, end] : ranges)
            {
                const double vector = form.bandSum(left.data(), right.data(), start, end);
                const double plain = detail::plainBandPowerSum(left.data(), right.data(), start, end);
                EXPECT_TRUE(sameResult(vector, plain)) << form.name << ", " << c.name << ", bins " << start << "-"
                                                       << end << ": " << vector << " vs " << plain;
            }
        }
    }
}

TEST(FrameSums, MatchTheDefinitions)
{
    // L = 0.5, R = -0.25 everywhere: mid 0.125, side 0.375.
    const std::vector<float> left(frameSize, 0.5f), right(frameSize, -0.25f);
    const auto sums = timeDomainSums(left.data(), right.data(), frameSize);
    EXPECT_EQ(sums[0], frameSize * 0.25);
    EXPECT_EQ(sums[1], frameSize * 0.0625);
    EXPECT_EQ(sums[2], frameSize * -0.125);
    EXPECT_EQ(sums[3], frameSize * 0.015625);
    EXPECT_EQ(sums[4], frameSize * 0.140625);

    // Bin k holds (k, -k) on the left and (1, 2) on the right.
    std::vector<float> leftSpectrum(2 * frameSize), rightSpectrum(2 * frameSize);
    for (int k = 0; k < frameSize; ++k)
    {
        leftSpectrum[static_cast<size_t>(2 * k)] = static_cast<float>(k);
        leftSpectrum[static_cast<size_t>(2 * k + 1)] = static_cast<float>(-k);
        rightSpectrum[static_cast<size_t>(2 * k)] = 1.0f;
        rightSpectrum[static_cast<size_t>(2 * k + 1)] = 2.0f;
    }
    // 0.5 x sum over k = 3..6 of (2 k^2 + 5) = 0.5 x (2 x 86 + 20)
    EXPECT_EQ(bandPowerSum(leftSpectrum.data(), rightSpectrum.data(), 3, 7), 96.0);
}

// Consecutive frames share a half, and the engine sums each half once. Every
// frame record must still be what the frame alone gives: a fresh engine that
// sees only that frame's 4096 samples.
TEST(FrameSums, CarriedHalfGivesTheRecordsOfFramesMeasuredAlone)
{
    const auto signal = independentNoise(0.4f, 11);
    std::vector<float> left(frameSize * 5), right(frameSize * 5);
    for (size_t i = 0; i < left.size(); ++i)
        std::tie(left[i], right[i]) = signal(static_cast<long long>(i));

    auto streamed = makeAnalyzer();
    // Odd block sizes, so frames complete in the middle of blocks.
    for (size_t pos = 0; pos < left.size(); pos += 777)
    {
        const int count = static_cast<int>(std::min<size_t>(777, left.size() - pos));
        streamed->pushSamples(left.data() + pos, right.data() + pos, count);
        streamed->processPendingFrames({});
    }
    ASSERT_EQ(streamed->ringCount, 9);

    for (int f = 0; f < streamed->ringCount; ++f)
    {
        auto alone = makeAnalyzer();
        const size_t start = static_cast<size_t>(f) * hopSize;
        alone->pushSamples(left.data() + start, right.data() + start, frameSize);
        alone->processPendingFrames({});
        ASSERT_EQ(alone->ringCount, 1);
        expectSameMeasures(streamed->frameRing[static_cast<size_t>(f)], alone->frameRing[0], f);
    }
}

TEST(FrameSums, NothingIsCarriedAcrossPrepare)
{
    // A loud frame, prepare, then a frame whose first half is silence: the
    // loud half must not leak into it.
    auto a = makeAnalyzer();
    FrameFeeder loud(*a);
    loud.feedFrames(1, constant(0.9f, -0.9f));
    a->prepare(48000.0);

    std::vector<float> left(frameSize, 0.0f), right(frameSize, 0.0f);
    std::fill(left.begin() + hopSize, left.end(), 0.5f);
    std::fill(right.begin() + hopSize, right.end(), 0.5f);
    a->pushSamples(left.data(), right.data(), frameSize);
    a->processPendingFrames({});
    ASSERT_EQ(a->ringCount, 1);
    EXPECT_EQ(a->frameRing[0].sidePower, 0.0f);
    EXPECT_FLOAT_EQ(a->frameRing[0].midPower, 0.125f);
}

// Window statistics are kept between evaluations that see no new frame; a
// changed window length must still be computed afresh.
TEST(FrameSums, WindowStatisticsFollowAWindowLengthChangeWithoutNewFrames)
{
    auto a = makeAnalyzer();
    a->transport.store(120.0, 1, 0.0, false);
    FrameFeeder feeder(*a);
    AnalysisSettings eightBars;
    eightBars.windowBars = 8;
    feeder.feedFrames(100, independentNoise(0.3f), eightBars);
    // The last 40 frames are quieter, so windows of different lengths differ.
    feeder.feedFrames(40, independentNoise(0.05f, 3), eightBars);
    const float eightBarLevel = a->windowBroadbandDb;

    AnalysisSettings oneBar;
    oneBar.windowBars = 1;
    a->evaluate(oneBar, false);
    EXPECT_EQ(a->windowFrames, DriftAnalyzer::windowLengthInFrames(1, 120.0, 48000.0));
    EXPECT_LT(a->windowBroadbandDb, eightBarLevel - 3.0f);

    a->evaluate(eightBars, false);
    EXPECT_EQ(a->windowBroadbandDb, eightBarLevel);
}
