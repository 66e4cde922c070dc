/*
 * Feeds synthetic stereo signals to an analyzer and checks the width, correlation and status it
 * derives from them. The parameterised image cases look at a single frame, where the window
 * figures equal that frame's own and the live figures are still settling. The status cases skip
 * the audio and write the window and baseline fields before calling evaluate, which fills the
 * snapshot they read.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace tarn6;
using namespace tarn6::test;

namespace
{
struct ImageCase
{
    const char* name;
    StereoSignal signal;
    float widthPct;
    float correlation;
    // In correlation units. Independent noise needs 0.05 because a finite frame of it is only
    // roughly uncorrelated; the exact signals manage with 1e-5.
    float tolerance;
};

class StereoImage : public testing::TestWithParam<ImageCase>
{
};

TEST_P(StereoImage, WidthAndCorrelationOfOneFrame)
{
    const auto& c = GetParam();
    auto a = makeAnalyzer();
    FrameFeeder(*a).feedFrames(1, c.signal);
    ASSERT_EQ(a->ringCount, 1);
    // Width is in percent, so the tolerance is scaled by 100: 0.05 allows 5 points.
    EXPECT_NEAR(a->windowWidthPct, c.widthPct, c.tolerance * 100.0f);
    EXPECT_NEAR(a->frameRing[0].correlation, c.correlation, c.tolerance);
    // After one frame the live figures have covered only 28% of the way to the width and 25% of
    // the way to the correlation. The opposite case therefore expects 56 and -0.25.
    EXPECT_NEAR(a->liveWidthPct, c.widthPct * 0.28f, c.tolerance * 100.0f);
    EXPECT_NEAR(a->liveCorrelation, c.correlation * 0.25f, c.tolerance);
}

const auto mono = sine(440.0, 0.5);
INSTANTIATE_TEST_SUITE_P(
    Images, StereoImage,
    testing::Values(ImageCase { "identical", mono, 0.0f, 1.0f, 1e-5f },
                    ImageCase { "opposite",
                                [](long long i) {
                                    const float v = sine(440.0, 0.5)(i).first;
                                    return std::make_pair(v, -v);
                                },
                                200.0f, -1.0f, 1e-5f },
                    ImageCase { "leftOnly", [](long long i) { return std::make_pair(sine(440.0, 0.5)(i).first, 0.0f); },
                                100.0f, 0.0f, 1e-5f },
                    ImageCase { "independentNoise", independentNoise(0.5f), 100.0f, 0.0f, 0.05f }),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace

TEST(StereoImage, LowestCorrelationKeepsTheFirstFrameThatReachedIt)
{
    auto a = makeAnalyzer();
    const auto opposite = [](long long i) {
        const float v = sine(440.0, 0.5)(i).first;
        return std::make_pair(v, -v);
    };
    FrameFeeder feeder(*a);
    feeder.feedFrames(2, bandMix());
    // The last two of these three frames both reach -1, so the recorded time must stay with the
    // earlier one when a later frame merely equals the minimum.
    feeder.feedFrames(3, opposite);
    EXPECT_TRUE(a->minCorrelationValid);
    EXPECT_EQ(a->minCorrelation, -1.0f);
    // Frame 3 still holds half of the mix; frame 4 is the first fully opposite one.
    EXPECT_DOUBLE_EQ(a->minCorrelationTime, 4 * hopSeconds());
}

namespace
{
struct WidthStatusCase
{
    float windowWidth;
    const char* status;
};

class WidthStatus : public testing::TestWithParam<WidthStatusCase>
{
};

// The window statistics are set directly (an empty ring leaves them alone) so
// the status decision is checked at exact values.
TEST_P(WidthStatus, AgainstASixtyPercentBaseline)
{
    auto a = makeAnalyzer();
    a->hasBaseline = true;
    a->baselineWidthPct = 60.0f;
    a->windowWidthPct = GetParam().windowWidth;
    a->evaluate({}, false);
    EXPECT_STREQ(a->snapshot.stereo.status, GetParam().status);
    EXPECT_EQ(a->snapshot.stereo.widthDeltaPct, GetParam().windowWidth - 60.0f);
}

// Both limits belong to the warning side: 45 is exactly 15 below the baseline and already gives
// WIDEN, 75 is exactly 15 above and gives NARROW, while 45.1 and 74.9 remain OK.
INSTANTIATE_TEST_SUITE_P(Tolerance15, WidthStatus,
                         testing::Values(WidthStatusCase { 45.0f, "WIDEN" }, WidthStatusCase { 45.1f, "OK" },
                                         WidthStatusCase { 74.9f, "OK" }, WidthStatusCase { 75.0f, "NARROW" }));
} // namespace

TEST(StereoImage, WithoutBaselineTheWindowWidthIsShownAsBaseline)
{
    auto a = makeAnalyzer();
    FrameFeeder(*a).feedFrames(10, bandMix());
    ASSERT_FALSE(a->hasBaseline);
    // Rules out a width of zero, with which the equality below could pass on untouched fields.
    EXPECT_GT(a->windowWidthPct, 10.0f);
    EXPECT_EQ(a->snapshot.stereo.baselineWidthPct, a->windowWidthPct);
    EXPECT_EQ(a->snapshot.stereo.widthDeltaPct, 0.0f);
    EXPECT_STREQ(a->snapshot.stereo.status, "OK");
}
