/*
 * Checks how the analyzer judges a window of recent frames against a captured baseline. Fed frames
 * fill a ring, an evaluation reduces the newest of them to window statistics, and the first full
 * window becomes the baseline for later deltas. Passing false to evaluate() stands for the timer,
 * which refreshes the snapshot without a new frame. The recurring count of 188 frames is four bars
 * at 120 BPM and 48 kHz.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace tarn6;
using namespace tarn6::test;

namespace
{
// Expected lengths are the bars' duration in hops, rounded to nearest: four bars at 120 BPM last 8
// s, and 8 x 48000 / 2048 = 187.5 gives 188.
struct WindowCase
{
    double bpm;
    double rate;
    std::array<int, 5> frames; // for 1, 2, 4, 8, 16 bars
};

class WindowLength : public testing::TestWithParam<WindowCase>
{
};

TEST_P(WindowLength, PerTempoAndRate)
{
    const auto& c = GetParam();
    // The index ties the two arrays together, so the frames in each row must stay in the order of
    // windowBarsChoices.
    for (size_t i = 0; i < windowBarsChoices.size(); ++i)
        EXPECT_EQ(DriftAnalyzer::windowLengthInFrames(windowBarsChoices[i], c.bpm, c.rate), c.frames[i])
            << windowBarsChoices[i] << " bars";
}

// The last entry shows the upper limit: 16 bars at 40 BPM last 96 s, or 4500 hops at 96 kHz, and
// are held to 4096.
INSTANTIATE_TEST_SUITE_P(Table, WindowLength,
                         testing::Values(WindowCase { 120.0, 48000.0, { 47, 94, 188, 375, 750 } },
                                         WindowCase { 120.0, 44100.0, { 43, 86, 172, 345, 689 } },
                                         WindowCase { 240.0, 48000.0, { 23, 47, 94, 188, 375 } },
                                         WindowCase { 40.0, 96000.0, { 281, 563, 1125, 2250, 4096 } }));
} // namespace

TEST(WindowLength, ClampedToAtLeastSixFramesAndOneBar)
{
    // One bar lasts 1 s here, which is only 3.9 hops, so the minimum of six applies.
    EXPECT_EQ(DriftAnalyzer::windowLengthInFrames(1, 240.0, 8001.0), 6);
    EXPECT_EQ(DriftAnalyzer::windowLengthInFrames(0, 120.0, 48000.0), 47);
}

TEST(BaselineCapture, AutomaticOnThe188thFrameAt120BpmFourBars)
{
    auto a = makeAnalyzer();
    FrameFeeder feeder(*a);
    feeder.feedFrames(94, bandMix());
    EXPECT_EQ(a->snapshot.windowFill, 0.5f);
    EXPECT_EQ(a->snapshot.baselineProgress, 0.5f);
    EXPECT_STREQ(a->snapshot.overallStatus, "INIT");
    // This flag marks a requested capture. The automatic one shows its progress but leaves the
    // flag false.
    EXPECT_FALSE(a->snapshot.baselineCapturing);
    for (const auto& band : a->snapshot.bands)
    {
        EXPECT_GT(band.levelDb, -60.0f) << "levels are live while waiting";
        EXPECT_EQ(band.deltaDb, 0.0f);
        EXPECT_STREQ(band.status, "OK");
    }

    feeder.feedFrames(93, bandMix());
    EXPECT_FALSE(a->hasBaseline);
    feeder.feedFrames(1, bandMix());
    EXPECT_TRUE(a->hasBaseline);
    EXPECT_FALSE(a->baselineLocked);
    EXPECT_STREQ(a->snapshot.overallStatus, "PASS");
    EXPECT_EQ(a->baselineStartBar, 1);
    // A frame is stamped after the clock has advanced, so the first one carries one hop rather
    // than zero. The last is at 188 hops = 8.02 s, just inside bar 5 when bars last 2 s.
    EXPECT_DOUBLE_EQ(a->baselineStartTime, hopSeconds());
    EXPECT_NEAR(a->baselineEndTime, 188 * hopSeconds(), 1e-9);
    EXPECT_EQ(a->baselineEndBar, 5);
    EXPECT_EQ(a->history.size(), 1u) << "the capturing frame already adds a history point";
}

TEST(BaselineCapture, GainChangeMovesAbsoluteButNotTilt)
{
    auto a = makeAnalyzer();
    FrameFeeder feeder(*a);
    feeder.feedFrames(188, bandMix(1.0));
    ASSERT_TRUE(a->hasBaseline);
    feeder.feedFrames(188, bandMix(2.0)); // +6.02 dB, window refilled

    AnalysisSettings absolute;
    absolute.refMode = 1;
    // Both evaluations judge the same window, since no frame arrives between them. Only the
    // reference mode differs: absolute levels keep the gain change, while the default tilt
    // comparison cancels a gain common to all bands.
    a->evaluate(absolute, false);
    for (const auto& band : a->snapshot.bands)
    {
        EXPECT_NEAR(band.deltaDb, 6.02f, 0.05f);
        EXPECT_STREQ(band.status, "CUT");
    }
    EXPECT_STREQ(a->snapshot.overallStatus, "WARN");

    a->evaluate({}, false);
    for (const auto& band : a->snapshot.bands)
    {
        EXPECT_NEAR(band.deltaDb, 0.0f, 0.05f);
        EXPECT_STREQ(band.status, "OK");
    }
    EXPECT_STREQ(a->snapshot.overallStatus, "PASS");
}

namespace
{
// Reaching the threshold exactly already counts as drift. The threshold itself is capped at 9 dB,
// so a setting of 12 still flags 9.0 but not 8.9, and the published delta is limited to 24 dB
// either way.
struct BandStatusCase
{
    float delta;
    float threshold;
    const char* status;
    float published;
};

class BandStatus : public testing::TestWithParam<BandStatusCase>
{
};

// Window and baseline are set directly (an empty ring leaves the window alone)
// so the decision is checked at exact values.
TEST_P(BandStatus, AtTheThreshold)
{
    const auto& c = GetParam();
    auto a = makeAnalyzer();
    a->hasBaseline = true;
    a->windowTiltDb[3] = c.delta;
    AnalysisSettings settings;
    settings.bandThresholdDb[3] = c.threshold;
    a->evaluate(settings, false);
    EXPECT_STREQ(a->snapshot.bands[3].status, c.status);
    EXPECT_EQ(a->snapshot.bands[3].deltaDb, c.published);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, BandStatus,
    testing::Values(BandStatusCase { 3.0f, 3.0f, "CUT", 3.0f }, BandStatusCase { -3.0f, 3.0f, "BOOST", -3.0f },
                    BandStatusCase { 2.9f, 3.0f, "OK", 2.9f }, BandStatusCase { 1.0f, 0.5f, "CUT", 1.0f },
                    BandStatusCase { 9.0f, 12.0f, "CUT", 9.0f }, BandStatusCase { 8.9f, 12.0f, "OK", 8.9f },
                    BandStatusCase { 30.0f, 3.0f, "CUT", 24.0f }, BandStatusCase { -30.0f, 3.0f, "BOOST", -24.0f }));
} // namespace

TEST(BaselineCapture, BroadbandPeaksAreClampedToThirtySixDb)
{
    auto a = makeAnalyzer();
    FrameFeeder feeder(*a);
    feeder.feedFrames(188, bandMix());
    // Raising the baseline by 40 dB makes the unchanged signal read as a 40 dB drop, beyond the
    // limit. Taking off 80 afterwards leaves the baseline 40 dB below its captured value, so the
    // next frame reads as an equal rise. Frames are fed because timer evaluations don't move
    // peaks.
    a->baselineBroadbandDb += 40.0f;
    feeder.feedFrames(1, bandMix());
    EXPECT_EQ(a->broadbandPeakDropDb, -36.0f);
    a->baselineBroadbandDb -= 80.0f;
    feeder.feedFrames(1, bandMix());
    EXPECT_EQ(a->broadbandPeakRiseDb, 36.0f);
}

TEST(BaselineRequest, RestartsCaptureAndLocksWithAFreshLog)
{
    auto a = makeAnalyzer();
    FrameFeeder feeder(*a);
    feeder.feedFrames(200, bandMix());
    a->logFlag("MUD", "+3.5 dB", StatusText::cut);
    ASSERT_TRUE(a->hasBaseline);
    const auto alertsRevision = a->alertsRevision;

    a->requestBaseline();
    a->evaluate({}, false);
    EXPECT_STREQ(a->snapshot.overallStatus, "INIT");
    EXPECT_TRUE(a->snapshot.baselineCapturing);
    EXPECT_EQ(a->snapshot.baselineProgress, 0.0f);
    EXPECT_TRUE(a->alerts.empty());
    EXPECT_EQ(a->alertsRevision, alertsRevision + 1);
    // With the window emptied, the start bar is provisional and is taken from the current position
    // until a new frame arrives.
    EXPECT_EQ(a->baselineStartBar, a->snapshot.bar);

    feeder.feedFrames(187, bandMix());
    EXPECT_FALSE(a->hasBaseline);
    EXPECT_NEAR(a->snapshot.baselineProgress, 187.0f / 188.0f, 1e-6f);
    EXPECT_NEAR(a->baselineStartTime, 201 * hopSeconds(), 1e-9) << "the start follows the first new frame";
    a->logFlag("AIR", "-4.0 dB", StatusText::boost);

    feeder.feedFrames(1, bandMix());
    EXPECT_TRUE(a->hasBaseline);
    EXPECT_TRUE(a->baselineLocked);
    EXPECT_FALSE(a->baselineRequested);
    EXPECT_FALSE(a->snapshot.baselineCapturing);
    EXPECT_TRUE(a->alerts.empty()) << "locking clears the log again";
    // Three changes since the revision was saved: the request clears the log, the AIR flag is
    // added, and locking clears it again.
    EXPECT_EQ(a->alertsRevision, alertsRevision + 3);
}

TEST(BaselineRequest, ShorterWindowCompletesALockingCaptureFromTheTimer)
{
    auto a = makeAnalyzer();
    FrameFeeder feeder(*a);
    AnalysisSettings sixteenBars;
    sixteenBars.windowBars = 16;
    a->requestBaseline();
    // Sixteen bars need 750 frames, so 50 leave the capture far from complete. One bar needs 47,
    // which the ring already holds.
    feeder.feedFrames(50, bandMix(), sixteenBars);
    ASSERT_FALSE(a->hasBaseline);

    AnalysisSettings oneBar;
    oneBar.windowBars = 1;
    a->evaluate(oneBar, false);
    EXPECT_TRUE(a->hasBaseline);
    EXPECT_TRUE(a->baselineLocked);
    // Frames 4 to 50 make up the shorter window, and frame 4 is stamped four hops.
    EXPECT_DOUBLE_EQ(a->baselineStartTime, 4 * hopSeconds()) << "the newest 47 of 50 frames";
}

TEST(BaselineCapture, TransportJumpKeepsTheBaselineAndRestartsTheWindow)
{
    auto a = makeAnalyzer();
    FrameFeeder feeder(*a);
    // The host time stays at 0.0 for all 188 frames. A standing clock is within the jump
    // tolerance, so the window can still fill.
    a->transport.store(120.0, 1, 0.0, true);
    feeder.feedFrames(188, bandMix());
    ASSERT_TRUE(a->hasBaseline);
    a->transport.store(120.0, 40, 80.0, true);
    feeder.feedFrames(1, bandMix());
    EXPECT_TRUE(a->hasBaseline);
    // The frame that reveals the jump is kept as the first of the new window.
    EXPECT_EQ(a->ringCount, 1);
    EXPECT_EQ(a->windowFrames, 1);
}
