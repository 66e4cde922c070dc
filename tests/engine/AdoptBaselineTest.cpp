#include "EngineTestSupport.h"

#include <gtest/gtest.h>

namespace tarn6::test
{
namespace
{
AnalysisSettings fourBars()
{
    AnalysisSettings settings;
    settings.windowBars = 4;
    return settings;
}

// The records of the current window, summed newest first as the engine walks it.
BaselineRecord windowAsBaseline(const DriftAnalyzer& a, int frames)
{
    WindowSums sums;
    for (int age = 0; age < frames; ++age)
        sums.add(a.newestRecord(age));
    BaselineRecord record;
    record.statistics = sums.statistics();
    record.origin = "reference.wav";
    return record;
}
} // namespace

// One engine captures its baseline in place; a second engine adopts the same
// window's statistics before hearing anything. From then on both must judge
// the same audio identically: same deltas, statuses, flags and history.
TEST(AdoptBaseline, JudgesExactlyAsABaselineCapturedInPlace)
{
    const auto settings = fourBars();
    auto captured = makeAnalyzer();
    FrameFeeder capturedFeed(*captured);
    capturedFeed.feedFrames(188, bandMix(1.0), settings);
    ASSERT_TRUE(captured->hasBaseline);

    auto adopted = makeAnalyzer();
    adopted->adoptBaseline(windowAsBaseline(*captured, 188));
    EXPECT_EQ(adopted->baselineTiltDb, captured->baselineTiltDb);
    EXPECT_EQ(adopted->baselineAbsDb, captured->baselineAbsDb);
    EXPECT_EQ(adopted->baselineBroadbandDb, captured->baselineBroadbandDb);
    EXPECT_EQ(adopted->baselineWidthPct, captured->baselineWidthPct);
    EXPECT_EQ(adopted->baselineCorrelation, captured->baselineCorrelation);
    EXPECT_TRUE(adopted->hasBaseline);
    EXPECT_TRUE(adopted->baselineLocked);

    // The same drifted audio to both: a fresh window for the adopted engine,
    // a window that moves on for the captured one; once both windows hold
    // only the drifted section they must agree.
    FrameFeeder adoptedFeed(*adopted);
    const auto steady = bandMix(1.0);
    const StereoSignal drifted = [steady](long long i) {
        // PRES grows by about 9 dB against the steady mix.
        const auto [l, r] = steady(i);
        const auto extra = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 4000.0 * static_cast<double>(i) / 48000.0));
        return std::make_pair(l + extra, r + extra);
    };
    adoptedFeed.feedFrames(188, steady, settings);
    capturedFeed.feedFrames(400, drifted, settings);
    adoptedFeed.feedFrames(400, drifted, settings);

    for (size_t b = 0; b < numBands; ++b)
    {
        EXPECT_EQ(adopted->snapshot.bands[b].deltaDb, captured->snapshot.bands[b].deltaDb) << b;
        EXPECT_STREQ(adopted->snapshot.bands[b].status, captured->snapshot.bands[b].status) << b;
    }
    EXPECT_EQ(adopted->snapshot.stereo.widthDeltaPct, captured->snapshot.stereo.widthDeltaPct);
    EXPECT_STREQ(adopted->snapshot.overallStatus, captured->snapshot.overallStatus);
    EXPECT_STREQ(adopted->snapshot.bands[3].status, StatusText::cut);
}

TEST(AdoptBaseline, LocksWithACleanSlateAndIsNamedInTheReport)
{
    auto a = makeAnalyzer();
    FrameFeeder feed(*a);
    feed.feedFrames(200, bandMix(1.0), fourBars());
    a->logFlag("MID", "+4.0 dB", StatusText::cut);
    const auto revision = a->alertsRevision;

    auto record = windowAsBaseline(*a, 47);
    record.startBar = 3;
    record.endBar = 4;
    record.startTimeSec = 4.0;
    record.endTimeSec = 7.5;
    a->adoptBaseline(record);
    EXPECT_TRUE(a->alerts.empty());
    EXPECT_GT(a->alertsRevision, revision);
    EXPECT_FALSE(a->baselineRequested);

    const auto report = a->buildReport(fourBars());
    EXPECT_NE(report.find("Baseline: REFERENCE reference.wav (B003-B004 | 00:04:000 - 00:07:500)\n"), std::string::npos)
        << report;

    // A capture requested later replaces it and the report says so again.
    a->requestBaseline();
    feed.feedFrames(188, bandMix(1.0), fourBars());
    EXPECT_NE(a->buildReport(fourBars()).find("Baseline: LOCKED (B"), std::string::npos);
}
} // namespace tarn6::test
