/*
 * Checks the two records the analyzer keeps of drift: a log of correction flags and a series of
 * history points. Both grow only when evaluate() is told that a new frame arrived and a baseline
 * exists, while timer evaluations refresh the snapshot alone. Some tests feed audio to check
 * timing in frames. Others write the window statistics directly, which works because an empty ring
 * leaves them untouched. Each list is bounded and drops its oldest entry, and revision counters
 * signal changes.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace tarn6;
using namespace tarn6::test;

namespace
{
// The log keeps its newest flag at the front, so walking it backwards yields the order in which
// flags were raised.
std::vector<CorrectionFlag> flagsFor(const DriftAnalyzer& a, const std::string& target)
{
    std::vector<CorrectionFlag> found;
    for (auto it = a.alerts.rbegin(); it != a.alerts.rend(); ++it)
        if (it->target == target)
            found.push_back(*it);
    return found; // oldest first
}

// A baseline exists and the ring is empty, so evaluate() judges the window
// statistics exactly as set here.
std::unique_ptr<DriftAnalyzer> judgedDirectly()
{
    auto a = makeAnalyzer();
    a->hasBaseline = true;
    return a;
}
} // namespace

TEST(CorrectionFlags, PersistentDriftIsLoggedAgainEvery94Frames)
{
    auto a = makeAnalyzer();
    FrameFeeder feeder(*a);
    AnalysisSettings settings;
    settings.refMode = 1;
    settings.windowBars = 1;
    feeder.feedFrames(47, bandMix(1.0), settings);
    ASSERT_TRUE(a->hasBaseline);
    // The one-bar window is refilled within about 47 frames, so the first flag falls at some frame
    // f in that span. Repeats follow at f + 94, f + 188 and f + 282, which fit in 330 frames,
    // while f + 376 doesn't. That gives four flags wherever the first one lands.
    feeder.feedFrames(330, bandMix(1.585), settings); // +4 dB

    const auto cuts = flagsFor(*a, "MID");
    ASSERT_EQ(cuts.size(), 4u);
    for (size_t i = 0; i < cuts.size(); ++i)
    {
        EXPECT_EQ(cuts[i].action, "CUT");
        if (i > 0)
        {
            EXPECT_GT(cuts[i].id, cuts[i - 1].id);
            EXPECT_NEAR(cuts[i].timeSec - cuts[i - 1].timeSec, 94 * hopSeconds(), 1e-9);
        }
    }
    EXPECT_EQ(cuts.back().deltaStr, "+4.0 dB");
}

TEST(CorrectionFlags, RecoveryNeedsTheDeltaWithinEightyFivePercent)
{
    auto a = judgedDirectly();
    struct Step
    {
        float delta;
        const char* loggedAction; // nullptr: nothing logged
        const char* deltaText;
    };
    // The steps share one analyzer, so their order matters. With the default 3 dB threshold,
    // recovery needs 0.85 x 3 = 2.55 dB: 2.6 keeps the flag open and 2.0 closes it. A closed flag
    // may be raised again at once, without the 94-frame wait, but a swing to the other side while
    // one is open logs nothing yet.
    const Step steps[] = {
        { 4.0f, "CUT", "+4.0 dB" }, { 2.6f, nullptr, nullptr }, { 2.0f, "RCVRD", "+2.0 dB" },
        { 1.0f, nullptr, nullptr }, { 3.0f, "CUT", "+3.0 dB" }, { -3.5f, nullptr, nullptr },
    };
    for (const auto& step : steps)
    {
        const auto before = a->alerts.size();
        a->windowTiltDb[1] = step.delta;
        a->evaluate({}, true);
        if (step.loggedAction == nullptr)
        {
            EXPECT_EQ(a->alerts.size(), before) << step.delta;
            continue;
        }
        ASSERT_EQ(a->alerts.size(), before + 1) << step.delta;
        EXPECT_EQ(a->alerts.front().target, "MUD");
        EXPECT_EQ(a->alerts.front().action, step.loggedAction);
        EXPECT_EQ(a->alerts.front().deltaStr, step.deltaText);
    }
}

TEST(CorrectionFlags, WidthDriftAndItsRecovery)
{
    auto a = judgedDirectly();
    // The action names the remedy, not the fault: a window 20 points narrower than the baseline
    // asks for WIDEN.
    a->baselineWidthPct = 60.0f;
    a->windowWidthPct = 40.0f;
    a->evaluate({}, true);
    ASSERT_EQ(a->alerts.size(), 1u);
    EXPECT_EQ(a->alerts.front().target, "WIDTH");
    EXPECT_EQ(a->alerts.front().deltaStr, "-20%");
    EXPECT_EQ(a->alerts.front().action, "WIDEN");

    a->windowWidthPct = 47.0f; // -13: inside the tolerance, outside the recovery margin
    a->evaluate({}, true);
    EXPECT_EQ(a->alerts.size(), 1u);

    // Landing exactly on the margin counts as recovered. The log text is rounded, so -12.75
    // appears as -13%.
    a->windowWidthPct = 47.25f; // -12.75 = 0.85 x 15
    a->evaluate({}, true);
    ASSERT_EQ(a->alerts.size(), 2u);
    EXPECT_EQ(a->alerts.front().deltaStr, "-13%");
    EXPECT_EQ(a->alerts.front().action, "RCVRD");
}

TEST(CorrectionFlags, TimerEvaluationsNeverLogMovePeaksOrAddHistory)
{
    auto a = judgedDirectly();
    // The timer value is long past due and the deltas are large, so a frame evaluation would add
    // both a point and flags here.
    a->historyTimer = 10.0;
    a->windowTiltDb[0] = 5.0f;
    a->windowWidthPct = 50.0f;
    a->evaluate({}, false);
    EXPECT_STREQ(a->snapshot.bands[0].status, "CUT");
    EXPECT_STREQ(a->snapshot.stereo.status, "NARROW");
    EXPECT_TRUE(a->alerts.empty());
    EXPECT_TRUE(a->history.empty());
    EXPECT_EQ(a->peakPosDb[0], 0.0f);
    EXPECT_EQ(a->widthPeakPosPct, 0.0f);
    EXPECT_EQ(a->snapshot.bands[0].peakPosDb, 0.0f);
}

TEST(CorrectionFlags, The501stFlagDropsTheOldest)
{
    auto a = makeAnalyzer();
    for (int i = 0; i < 501; ++i)
        a->logFlag("AIR", "+3.1 dB", StatusText::cut);
    ASSERT_EQ(a->alerts.size(), 500u);
    // Ids start at 1 and continue past the capacity of 500, so dropping the oldest leaves 2 to
    // 501.
    EXPECT_EQ(a->alerts.front().id, 501);
    EXPECT_EQ(a->alerts.back().id, 2);
}

TEST(CorrectionFlags, FlagsCarryTheSnapshotBarAndTime)
{
    auto a = judgedDirectly();
    a->transport.store(120.0, 33, 64.5, true);
    a->windowTiltDb[4] = -7.0f;
    a->evaluate({}, true);
    ASSERT_EQ(a->alerts.size(), 1u);
    EXPECT_EQ(a->alerts.front().bar, 33);
    EXPECT_EQ(a->alerts.front().timeSec, 64.5);
    EXPECT_EQ(a->alerts.front().action, "BOOST");
}

TEST(ResetAlerts, EmptiesBothListsAndBumpsRevisionsButKeepsTheSerial)
{
    auto a = makeAnalyzer();
    a->logFlag("SUB", "+3.0 dB", StatusText::cut);
    a->logFlag("SUB", "+1.0 dB", StatusText::recovered);
    a->peakPosDb[2] = 4.0f;
    a->minCorrelationValid = true;
    a->minCorrelation = -0.4f;
    const auto alertsRevision = a->alertsRevision;
    const auto historyRevision = a->historyRevision;

    a->resetAlerts();
    // The second call finds nothing to clear but still raises both revisions, hence the + 2 below.
    a->resetAlerts();
    EXPECT_TRUE(a->alerts.empty());
    EXPECT_EQ(a->alertsRevision, alertsRevision + 2);
    EXPECT_EQ(a->historyRevision, historyRevision + 2);
    EXPECT_EQ(a->peakPosDb[2], 0.0f);
    EXPECT_FALSE(a->minCorrelationValid);
    EXPECT_EQ(a->minCorrelation, 1.0f);

    a->logFlag("SUB", "+3.0 dB", StatusText::cut);
    EXPECT_EQ(a->alerts.front().id, 3);
}

TEST(DriftHistory, PointsEveryElevenFramesAt48k)
{
    auto a = makeAnalyzer();
    FrameFeeder feeder(*a);
    // Points start with the capturing frame 188 and follow at 199, 210, 221, 232 and 243. Eleven
    // hops are 0.469 s; ten would be 0.427 s, too short for the interval.
    feeder.feedFrames(188 + 60, bandMix());
    ASSERT_GE(a->history.size(), 5u);
    for (size_t i = 1; i < a->history.size(); ++i)
        EXPECT_NEAR(a->history[i].timeSec - a->history[i - 1].timeSec, 11 * hopSeconds(), 1e-4);
    const auto revision = a->historyRevision;
    a->evaluate({}, false);
    EXPECT_EQ(a->historyRevision, revision);
}

TEST(DriftHistory, KeepsTheNewest512Points)
{
    auto a = judgedDirectly();
    for (int i = 0; i < 513; ++i)
    {
        a->transport.store(120.0, 1, i, true);
        // Adding a point restarts the timer, so it has to be made due again on each pass.
        a->historyTimer = 0.45;
        a->windowTiltDb[2] = 0.5f;
        a->evaluate({}, true);
    }
    ASSERT_EQ(a->history.size(), 512u);
    // The 513 points are stamped 0 to 512 s, and the one at 0 has been dropped.
    EXPECT_EQ(a->history.front().timeSec, 1.0f);
    EXPECT_EQ(a->history.back().timeSec, 512.0f);
    EXPECT_EQ(a->history.back().deltaDb[2], 0.5f);
    EXPECT_EQ(a->snapshot.historyRevision, a->historyRevision);
}

TEST(DriftHistory, NothingIsRecordedWithoutABaseline)
{
    auto a = makeAnalyzer();
    // Both a due timer and a large delta are in place, so only the absent baseline can hold the
    // records back.
    a->historyTimer = 5.0;
    a->windowTiltDb[0] = 9.0f;
    a->evaluate({}, true);
    EXPECT_TRUE(a->history.empty());
    EXPECT_TRUE(a->alerts.empty());
}
