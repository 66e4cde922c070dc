// The page's "analyzerUpdate" message, built from a hand-set engine state.
#include "editor/AnalyzerMessage.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using tarn6::DriftAnalyzer;

// Builds an engine whose list contents follow from their index, so tests can work out expected
// values. History is appended oldest first, while alerts are pushed to the front and so read
// newest first. With two flags, the front one has id 2, bar 4 and time 61.5 s.
std::unique_ptr<DriftAnalyzer> engineWithLists(int historyPoints, int flags)
{
    auto engine = std::make_unique<DriftAnalyzer>();
    for (int i = 0; i < historyPoints; ++i)
    {
        tarn6::HistoryPoint point;
        // Neighbouring bands and neighbouring points both differ by 0.5, so a shifted band or a
        // reversed history changes the values: band 4 of point 0 is 2.0, and of point 2 is 3.0.
        for (int b = 0; b < tarn6::numBands; ++b)
            point.deltaDb[static_cast<size_t>(b)] = 0.5f * static_cast<float>(b + i);
        point.widthDeltaPct = -1.25f * static_cast<float>(i);
        point.timeSec = 0.45f * static_cast<float>(i);
        engine->history.push_back(point);
    }
    for (int i = 0; i < flags; ++i)
        engine->alerts.push_front({ i + 1, 3 + i, 61.5 * i, "MUD", "+3.2 dB", "CUT" });
    engine->snapshot.historyRevision = 4;
    engine->snapshot.alertsRevision = 9;
    return engine;
}

// Returns the keys in the order they were added, which lets tests compare order as well as
// presence. The var must hold a DynamicObject, as the pointer is used unchecked.
juce::StringArray keysOf(const juce::var& object)
{
    juce::StringArray keys;
    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add(property.name.toString());
    return keys;
}

TEST(AnalyzerMessage, KeysInOrderAndBothListsInTheFirstMessage)
{
    auto engine = engineWithLists(0, 0);
    // Both counters hold the revision last sent and are updated by the call. Starting at -1
    // matches neither 4 nor 9, so the first message carries both lists even when they are empty.
    juce::int64 history = -1, alerts = -1;
    const auto message = tarn6::buildAnalyzerMessage(*engine, history, alerts);

    EXPECT_EQ(keysOf(message).joinIntoString(","),
              "hasBaseline,baselineLocked,baselineCapturing,baselineStartBar,baselineEndBar,baselineProgress,"
              "windowFill,signalActive,bpm,bar,timeSec,overallStatus,bands,stereo,history,alerts");
    ASSERT_TRUE(message["history"].isArray());
    ASSERT_TRUE(message["alerts"].isArray());
    EXPECT_EQ(message["history"].size(), 0);
    EXPECT_EQ(message["alerts"].size(), 0);
    EXPECT_EQ(history, 4);
    EXPECT_EQ(alerts, 9);

    ASSERT_EQ(message["bands"].size(), 5);
    EXPECT_EQ(keysOf(message["bands"][0]).joinIntoString(","), "levelDb,deltaDb,peakPosDb,peakNegDb,status");
    EXPECT_EQ(keysOf(message["stereo"]).joinIntoString(","),
              "liveWidthPct,windowWidthPct,baselineWidthPct,widthDeltaPct,peakNegWidthPct,peakPosWidthPct,"
              "correlation,status");
}

TEST(AnalyzerMessage, UnchangedListsAreLeftOutAndChangesBringThemBack)
{
    auto engine = engineWithLists(3, 2);
    juce::int64 history = -1, alerts = -1;
    tarn6::buildAnalyzerMessage(*engine, history, alerts);

    const auto quiet = tarn6::buildAnalyzerMessage(*engine, history, alerts);
    // The full message has 16 keys; without the two lists 14 remain.
    EXPECT_EQ(quiet.getDynamicObject()->getProperties().size(), 14);
    EXPECT_FALSE(quiet.hasProperty("history"));
    EXPECT_FALSE(quiet.hasProperty("alerts"));

    // A reset empties both lists and raises both revisions.
    engine->history.clear();
    engine->alerts.clear();
    engine->snapshot.historyRevision = 5;
    engine->snapshot.alertsRevision = 10;
    const auto afterReset = tarn6::buildAnalyzerMessage(*engine, history, alerts);
    ASSERT_TRUE(afterReset["history"].isArray());
    ASSERT_TRUE(afterReset["alerts"].isArray());
    EXPECT_EQ(afterReset["history"].size(), 0);
    EXPECT_EQ(afterReset["alerts"].size(), 0);

    // Only the list whose revision moved comes along.
    engine->snapshot.alertsRevision = 11;
    // The previous call left the counters at 5 and 10, so only the alerts revision, now 11,
    // differs.
    const auto flagOnly = tarn6::buildAnalyzerMessage(*engine, history, alerts);
    EXPECT_FALSE(flagOnly.hasProperty("history"));
    EXPECT_TRUE(flagOnly.hasProperty("alerts"));
}

TEST(AnalyzerMessage, ListsKeepTheEngineOrderAndValues)
{
    auto engine = engineWithLists(3, 2);
    juce::int64 history = -1, alerts = -1;
    const auto message = tarn6::buildAnalyzerMessage(*engine, history, alerts);

    const auto& rows = message["history"];
    ASSERT_EQ(rows.size(), 3);
    // A row is flat: five band deltas at 0 to 4, the width delta at 5 and the time at 6. For the
    // newest point the width is -1.25 * 2 = -2.5.
    ASSERT_EQ(rows[0].size(), 7);
    EXPECT_DOUBLE_EQ(static_cast<double>(rows[0][4]), 2.0); // band 4 of the oldest point
    EXPECT_DOUBLE_EQ(static_cast<double>(rows[2][5]), -2.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(rows[2][6]), static_cast<double>(0.45f * 2.0f));

    const auto& flags = message["alerts"];
    ASSERT_EQ(flags.size(), 2);
    EXPECT_EQ(static_cast<int>(flags[0]["id"]), 2); // newest first
    EXPECT_EQ(keysOf(flags[0]).joinIntoString(","), "id,bar,timeStr,target,deltaStr,action");
    // The fraction is dropped: 61.5 s is one minute and one whole second.
    EXPECT_EQ(flags[0]["timeStr"].toString(), "01:01");
    EXPECT_EQ(flags[0]["deltaStr"].toString(), "+3.2 dB");
    EXPECT_EQ(flags[1]["bar"].toString(), "3");
}

TEST(AnalyzerMessage, FloatsAreWidenedExactlyAndTextsAreStrings)
{
    auto engine = engineWithLists(0, 0);
    engine->snapshot.bands[2].deltaDb = 0.1f;
    engine->snapshot.bands[0].levelDb = -60.0f;
    engine->snapshot.stereo.correlation = -0.3f;
    engine->snapshot.overallStatus = tarn6::StatusText::warn;
    engine->snapshot.bpm = 123.456;
    juce::int64 history = -1, alerts = -1;
    const auto message = tarn6::buildAnalyzerMessage(*engine, history, alerts);

    // The expected value is the float widened to double, not the literal 0.1, which is a different
    // double. Rounding the number on its way into the message would fail this exact comparison.
    EXPECT_EQ(static_cast<double>(message["bands"][2]["deltaDb"]), static_cast<double>(0.1f));
    EXPECT_EQ(static_cast<double>(message["bands"][0]["levelDb"]), -60.0);
    EXPECT_EQ(static_cast<double>(message["stereo"]["correlation"]), static_cast<double>(-0.3f));
    EXPECT_EQ(static_cast<double>(message["bpm"]), 123.456);
    EXPECT_TRUE(message["overallStatus"].isString());
    EXPECT_EQ(message["overallStatus"].toString(), "WARN");
    EXPECT_TRUE(message["bar"].isInt());

    // The JSON the page receives parses back to the same shape.
    const auto parsed = juce::JSON::parse(juce::JSON::toString(message, true));
    EXPECT_EQ(parsed["bands"].size(), 5);
    EXPECT_EQ(parsed["overallStatus"].toString(), "WARN");
}

struct ClockCase
{
    double seconds;
    const char* text;
};

class FlagClock : public ::testing::TestWithParam<ClockCase>
{
};

// Seconds are cut down, not rounded, so 59.9 stays at 00:59. Minutes do not roll over into hours
// and may exceed two digits, as 6000 s gives 100:00. Negative times and NaN read as 00:00, and a
// huge time stops at the largest 32-bit integer: 35791394 * 60 + 7 = 2147483647 s.
TEST_P(FlagClock, FormatsMinutesAndSeconds)
{
    EXPECT_EQ(tarn6::formatFlagClock(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Times, FlagClock,
                         ::testing::Values(ClockCase { 0.0, "00:00" }, ClockCase { 59.9, "00:59" },
                                           ClockCase { 60.0, "01:00" }, ClockCase { 3599.9, "59:59" },
                                           ClockCase { 6000.0, "100:00" }, ClockCase { -0.5, "00:00" },
                                           ClockCase { -3600.0, "00:00" }, ClockCase { std::nan(""), "00:00" },
                                           ClockCase { 1e300, "35791394:07" }));
} // namespace
