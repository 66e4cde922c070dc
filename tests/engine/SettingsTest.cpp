/*
 * Turns raw parameter values into analysis settings and compares the results with exact figures.
 * Each test fills a ParameterValues, passes it to settingsFromParameters and reads the returned
 * settings, so no analyzer or audio is involved and no state carries over between cases.
 */
#include "engine/AnalysisSettings.h"

#include <gtest/gtest.h>

using namespace tarn6;

TEST(SettingsFromParameters, MissingParametersTakeTheDefaults)
{
    const auto s = settingsFromParameters({});
    EXPECT_EQ(s.globalThresholdDb, 3.0f);
    EXPECT_EQ(s.widthTolerancePct, 15.0f);
    EXPECT_EQ(s.windowBars, 4);
    EXPECT_EQ(s.refMode, 0);
    for (int b = 0; b < numBands; ++b)
    {
        EXPECT_FALSE(s.bandOverridden[static_cast<size_t>(b)]);
        EXPECT_EQ(s.bandThresholdDb[static_cast<size_t>(b)], 3.0f);
    }
}

TEST(SettingsFromParameters, BandOverrideRule)
{
    struct Case
    {
        float value;
        bool overridden;
        float threshold;
    };
    // An override counts from 0.95 upwards and is then held within 1 to 9: 0.95 becomes 1.0 and 12
    // becomes 9. At 0.94 the band falls back to the global 4.2.
    const Case cases[] = { { 9.0f, true, 9.0f },  { 0.95f, true, 1.0f }, { 0.94f, false, 4.2f },
                           { 0.0f, false, 4.2f }, { 4.5f, true, 4.5f },  { 12.0f, true, 9.0f } };
    for (const auto& c : cases)
    {
        ParameterValues values;
        values.thresholdDb = 4.2f;
        values.bandOverride[2] = c.value;
        const auto s = settingsFromParameters(values);
        EXPECT_EQ(s.bandOverridden[2], c.overridden) << c.value;
        EXPECT_EQ(s.bandThresholdDb[2], c.threshold) << c.value;
        EXPECT_EQ(s.bandThresholdDb[0], 4.2f);
    }
}

TEST(SettingsFromParameters, ChoiceIndicesRoundAndClamp)
{
    struct Case
    {
        float index;
        int bars;
    };
    // Indices are rounded, then clamped to the list 1, 2, 4, 8, 16: 2.5 rounds to index 3 and
    // gives 8 bars, while 7 ends at 16.
    for (const auto& c : { Case { 0.0f, 1 }, Case { 1.0f, 2 }, Case { 2.5f, 8 }, Case { 4.0f, 16 }, Case { 7.0f, 16 },
                           Case { -1.0f, 1 }, Case { 0.49f, 1 } })
    {
        ParameterValues values;
        values.windowBarsIndex = c.index;
        EXPECT_EQ(settingsFromParameters(values).windowBars, c.bars) << c.index;
    }
    ParameterValues values;
    values.refModeIndex = 1.0f;
    EXPECT_EQ(settingsFromParameters(values).refMode, 1);
    values.refModeIndex = 3.0f;
    EXPECT_EQ(settingsFromParameters(values).refMode, 1);
}
