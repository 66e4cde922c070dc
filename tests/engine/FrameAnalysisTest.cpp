/*
 * Checks the path from raw samples to stored frame records, and the cases in which a frame is
 * refused or the window starts over. Samples are pushed into a capture queue, and
 * processPendingFrames() cuts them into overlapping frames of 4096 samples, one per hop of 2048.
 * Each accepted frame adds a record of band powers, bar and time to the ring and advances the
 * analysed clock. Silent or non-finite frames do neither, a jump in host time empties the ring,
 * and prepare() must come first whenever the sample rate changes, as it recomputes the band bins
 * and discards what was gathered.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarn6;
using namespace tarn6::test;

namespace
{
// Ranges are half-open: start is included, end is not. Starts round down and ends round up, so
// neighbours share a bin when their common edge falls between bins: at 48 kHz the first band ends
// at 11 and the second starts at 10. The edge at bin 512 is exactly 6000 Hz, so nothing is shared
// there.
struct BinCase
{
    double rate;
    std::array<int, numBands> start;
    std::array<int, numBands> end;
};

class BandBinsPerRate : public testing::TestWithParam<BinCase>
{
};

TEST_P(BandBinsPerRate, MatchTheBandEdges)
{
    const auto& c = GetParam();
    auto a = makeAnalyzer();
    a->prepare(c.rate);
    EXPECT_EQ(a->bandStartBin, c.start);
    EXPECT_EQ(a->bandEndBin, c.end);
}

// No band starts below bin 1, which leaves out DC. At 22050 Hz the top band is cut off at 0.48 of
// the rate: 0.48 x 4096 = 1966.08, giving an end of 1967.
INSTANTIATE_TEST_SUITE_P(Rates, BandBinsPerRate,
                         testing::Values(BinCase { 44100, { 1, 11, 41, 185, 557 }, { 12, 42, 186, 558, 1672 } },
                                         BinCase { 48000, { 1, 10, 38, 170, 512 }, { 11, 39, 171, 512, 1536 } },
                                         BinCase { 96000, { 1, 5, 19, 85, 256 }, { 6, 20, 86, 256, 768 } },
                                         BinCase { 22050, { 3, 22, 83, 371, 1114 }, { 23, 84, 372, 1115, 1967 } }));
} // namespace

TEST(FrameGeometry, SymmetricHannWindowAndGain)
{
    auto a = makeAnalyzer();
    EXPECT_EQ(a->hannWindow.front(), 0.0f);
    EXPECT_NEAR(a->hannWindow.back(), 0.0f, 1e-7f);
    // The squares of a symmetric Hann window of N points sum to 0.375 x (N - 1), here 0.375 x 4095
    // = 1535.625. The factor 2 makes up for the mirrored half of the spectrum, which is not
    // summed.
    EXPECT_NEAR(a->hannGain, 2.0 / (4096.0 * 1535.625), 1e-12);
}

TEST(FrameGeometry, PrepareFallsBackToFortyEightKilohertz)
{
    // A rate must be above 8000 to be accepted, so 8000 itself falls back while 8001 below is
    // kept. NaN has to be caught as well, since it would spoil every bin number.
    for (const double rate : { 0.0, 8000.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        auto a = makeAnalyzer(96000.0);
        a->prepare(rate);
        EXPECT_EQ(a->sampleRate, 48000.0) << rate;
        EXPECT_EQ(a->bandEndBin[4], 1536) << rate;
    }
    auto a = makeAnalyzer();
    a->prepare(8001.0);
    EXPECT_EQ(a->sampleRate, 8001.0);
    EXPECT_EQ(a->bandStartBin[4], 1966) << "AIR shrinks to the single bin at 0.48 of the rate";
    EXPECT_EQ(a->bandEndBin[4], 1967);
}

namespace
{
// A sine's mean square is half its squared amplitude: 0.5 gives 0.125, or -9.03 dB. The levels
// hold only while the window gain makes up for the Hann window's loss.
struct SineCase
{
    double hz;
    double amplitude;
    int band;
    float expectedDb;
};

class SineLevels : public testing::TestWithParam<SineCase>
{
};

TEST_P(SineLevels, LandInTheirBandAtHalfTheSquaredAmplitude)
{
    const auto& c = GetParam();
    auto a = makeAnalyzer();
    // One frame is enough, as the record is checked directly and no window or baseline is needed.
    FrameFeeder(*a).feedFrames(1, sine(c.hz, c.amplitude));
    ASSERT_EQ(a->ringCount, 1);
    const auto& record = a->frameRing[0];
    EXPECT_NEAR(toDb(record.bandPower[static_cast<size_t>(c.band)]), c.expectedDb, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(Sines, SineLevels,
                         testing::Values(SineCase { 1000.0, 0.5, 2, -9.03f }, SineCase { 60.0, 1.0, 0, -3.01f },
                                         SineCase { 10000.0, 0.25, 4, -15.05f }));
} // namespace

TEST(FrameAnalysis, MidSineLeavesOtherBandsNearlyEmpty)
{
    auto a = makeAnalyzer();
    FrameFeeder(*a).feedFrames(1, sine(1000.0, 0.5));
    const auto& record = a->frameRing[0];
    // The bound covers the Hann window's side lobes, which fall off quickly with distance from the
    // tone.
    for (const int b : { 0, 1, 3, 4 })
        EXPECT_LT(toDb(record.bandPower[static_cast<size_t>(b)]), -110.0f) << "band " << b;
    EXPECT_NEAR(toDb(record.totalPower), -9.03f, 0.02f);
}

TEST(FrameAnalysis, FirstFrameAfterFourThousandSamplesThenEveryHop)
{
    auto a = makeAnalyzer();
    const auto signal = sine(440.0, 0.3);
    std::vector<float> block(4095);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = signal(static_cast<long long>(i)).first;

    // The counts straddle both limits: 4095 samples are one short of a frame, and 2047 more are
    // one short of the next hop. The null right channel exercises mono input.
    a->pushSamples(block.data(), nullptr, 4095);
    a->processPendingFrames({});
    EXPECT_EQ(a->ringCount, 0);
    a->pushSamples(block.data(), nullptr, 1);
    a->processPendingFrames({});
    EXPECT_EQ(a->ringCount, 1);
    a->pushSamples(block.data(), nullptr, 2047);
    a->processPendingFrames({});
    EXPECT_EQ(a->ringCount, 1);
    a->pushSamples(block.data(), nullptr, 1);
    a->processPendingFrames({});
    EXPECT_EQ(a->ringCount, 2);
    // The newer half of the last frame stays behind as the first half of the next one.
    EXPECT_EQ(a->frameFill, hopSize);
}

namespace
{
// A constant of value v has a mean square of v squared, so its level is 20 log10(v): -54 dB is
// about 0.002. The two close cases place the gate between -56 and -54 dB.
struct GateCase
{
    const char* name;
    float dcLevelDb;
    bool active;
};

class SilenceGate : public testing::TestWithParam<GateCase>
{
};

TEST_P(SilenceGate, DecidesOnTheFrameLevel)
{
    const auto& c = GetParam();
    auto a = makeAnalyzer();
    const float value = std::pow(10.0f, c.dcLevelDb / 20.0f);
    a->bandLevelDb.fill(-20.0f);
    FrameFeeder(*a).feedFrames(1, constant(value, value));

    EXPECT_EQ(a->signalActive, c.active);
    EXPECT_EQ(a->ringCount, c.active ? 1 : 0);
    // The analysed clock stands still during silence, so pauses don't count towards the window or
    // the bars.
    EXPECT_EQ(a->analysedTime, c.active ? hopSeconds() : 0.0);
    if (!c.active)
    {
        EXPECT_EQ(a->bandLevelDb[2], -21.5f) << "live levels fall by 1.5 dB per silent frame";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SilenceGate,
                         testing::Values(GateCase { "below", -56.0f, false }, GateCase { "above", -54.0f, true },
                                         GateCase { "digitalSilence", -200.0f, false }),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace

// A broken plug-in earlier in the chain can emit NaN or infinity. Such a frame
// must count as silent, or it would poison the window and the baseline.
namespace
{
// The huge finite value belongs here because its square, 1e60, is beyond the float range even
// though the sample itself is valid.
struct BadSampleCase
{
    const char* name;
    float value;
};

class NonFiniteFrames : public testing::TestWithParam<BadSampleCase>
{
};

TEST_P(NonFiniteFrames, AreTreatedAsSilence)
{
    auto a = makeAnalyzer();
    FrameFeeder feeder(*a);
    feeder.feedFrames(3, bandMix());
    const int ringBefore = a->ringCount;
    const double timeBefore = a->analysedTime;
    const auto revisionBefore = a->alertsRevision;
    const auto levelsBefore = a->bandLevelDb;
    const auto snapshotTimeBefore = a->snapshot.timeSec;

    const float bad = GetParam().value;
    const auto mix = bandMix();
    feeder.feedFrames(1, [&](long long i) {
        auto s = mix(i);
        // Any run of 2048 samples contains exactly one index with this remainder, so a single
        // sample on the right channel is bad. That alone must be enough to reject the frame.
        if (i % 2048 == 700)
            s.second = bad;
        return s;
    });

    EXPECT_EQ(a->ringCount, ringBefore);
    EXPECT_EQ(a->analysedTime, timeBefore);
    EXPECT_FALSE(a->signalActive);
    EXPECT_EQ(a->alertsRevision, revisionBefore);
    EXPECT_EQ(a->snapshot.timeSec, snapshotTimeBefore) << "no evaluation for the bad frame";
    // A rejected frame makes the live levels fall like a silent one, down to the floor of -60 dB.
    for (size_t b = 0; b < levelsBefore.size(); ++b)
        EXPECT_FLOAT_EQ(a->bandLevelDb[b], std::max(-60.0f, levelsBefore[b] - 1.5f));

    // The bad sample stays in the next overlapping frame too; after that the
    // analysis carries on with finite numbers.
    feeder.feedFrames(250, bandMix());
    EXPECT_TRUE(a->hasBaseline);
    EXPECT_TRUE(std::isfinite(a->windowBroadbandDb));
    EXPECT_TRUE(std::isfinite(a->baselineBroadbandDb));
    EXPECT_TRUE(std::isfinite(a->windowWidthPct));
    for (size_t b = 0; b < numBands; ++b)
        EXPECT_TRUE(std::isfinite(a->snapshot.bands[b].deltaDb));
}

INSTANTIATE_TEST_SUITE_P(Values, NonFiniteFrames,
                         testing::Values(BadSampleCase { "nan", std::numeric_limits<float>::quiet_NaN() },
                                         BadSampleCase { "plusInf", std::numeric_limits<float>::infinity() },
                                         BadSampleCase { "minusInf", -std::numeric_limits<float>::infinity() },
                                         BadSampleCase { "hugeFinite", 1e30f }),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace

namespace
{
// The first frame is at 10.0 s. Going back by 0.4 s or ahead by 1.4 s is tolerated, while 0.6 back
// or 1.6 ahead restarts the window.
struct JumpCase
{
    double secondTime;
    bool restarts;
};

class HostTransportJump : public testing::TestWithParam<JumpCase>
{
};

TEST_P(HostTransportJump, RestartsTheWindowOutsideTheTolerance)
{
    auto a = makeAnalyzer();
    FrameFeeder feeder(*a);
    a->transport.store(120.0, 6, 10.0, true);
    feeder.feedFrames(1, bandMix());
    a->transport.store(120.0, 6, GetParam().secondTime, true);
    feeder.feedFrames(1, bandMix());
    // After a restart the ring holds the second frame alone. The new host time is remembered in
    // both cases, so the next comparison starts from it.
    EXPECT_EQ(a->ringCount, GetParam().restarts ? 1 : 2);
    EXPECT_EQ(a->lastHostTime, GetParam().secondTime);
}

INSTANTIATE_TEST_SUITE_P(Times, HostTransportJump,
                         testing::Values(JumpCase { 9.4, true }, JumpCase { 9.6, false }, JumpCase { 11.4, false },
                                         JumpCase { 11.6, true }));
} // namespace

TEST(FrameAnalysis, HostTimeAndBarAreTakenFromTheTransport)
{
    auto a = makeAnalyzer();
    a->transport.store(100.0, 17, 33.25, true);
    FrameFeeder(*a).feedFrames(1, bandMix());
    EXPECT_EQ(a->frameRing[0].bar, 17);
    EXPECT_EQ(a->frameRing[0].timeSec, 33.25);
}

TEST(FrameAnalysis, WithoutHostTimeBarsFollowTheAnalysedClock)
{
    EXPECT_EQ(DriftAnalyzer::barAtTime(1.99, 120.0), 1);
    EXPECT_EQ(DriftAnalyzer::barAtTime(2.01, 120.0), 2);
    // A bar at 40 BPM lasts 6 s, so exactly 6.0 s already belongs to bar 2.
    EXPECT_EQ(DriftAnalyzer::barAtTime(6.0, 40.0), 2);

    auto a = makeAnalyzer();
    FrameFeeder(*a).feedFrames(47, bandMix());
    EXPECT_EQ(a->frameRing[45].bar, 1) << "frame 46 at 1.96 s";
    EXPECT_EQ(a->frameRing[46].bar, 2) << "frame 47 at 2.005 s";
    EXPECT_DOUBLE_EQ(a->frameRing[46].timeSec, 47 * hopSeconds());
    // A negative value marks that no host time has been seen, so there is nothing to compare for a
    // jump.
    EXPECT_EQ(a->lastHostTime, -1.0);
}

TEST(FrameAnalysis, PrepareRestartsEverything)
{
    auto a = makeAnalyzer();
    FrameFeeder(*a).feedFrames(200, bandMix());
    a->logFlag("SUB", "+4.0 dB", StatusText::cut);
    ASSERT_TRUE(a->hasBaseline);
    const auto historyRevision = a->historyRevision;
    const auto alertsRevision = a->alertsRevision;
    // These samples are still queued when prepare() runs. They belong to the old rate and must be
    // dropped with the rest, which the check on numReady() confirms.
    const float pending[3] = { 0.1f, 0.2f, 0.3f };
    a->pushSamples(pending, nullptr, 3);

    a->prepare(44100.0);
    EXPECT_FALSE(a->hasBaseline);
    EXPECT_TRUE(a->alerts.empty());
    EXPECT_TRUE(a->history.empty());
    EXPECT_EQ(a->historyRevision, historyRevision + 1);
    EXPECT_EQ(a->alertsRevision, alertsRevision + 1);
    EXPECT_EQ(a->capture.numReady(), 0);
    EXPECT_EQ(a->ringCount, 0);
    EXPECT_EQ(a->frameFill, 0);
    EXPECT_EQ(a->analysedTime, 0.0);
    EXPECT_EQ(a->bandLevelDb[0], -60.0f);
    EXPECT_EQ(a->flagSerial, 1) << "ids keep counting over the engine's life";
}
