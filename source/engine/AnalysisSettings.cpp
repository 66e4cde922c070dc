/*
 * Turns raw parameter values into the engine's settings, with a default for each missing one and
 * choice values turned into indices that fit their range.
 */
#include "engine/AnalysisSettings.h"

#include <algorithm>
#include <cmath>

namespace tarn6
{
namespace
{
// Nearest integer with halves away from zero, clamped; a value that is not a
// number counts as missing.
int roundedIndex(const std::optional<float>& value, int lowest, int highest, int fallback)
{
    if (!value || !std::isfinite(*value))
        return fallback;
    // Clamping before rounding keeps the result within lowest..highest: 1.6 gives 2, and 9.0 with
    // a highest of 4 gives 4.
    const float rounded = std::round(std::clamp(*value, static_cast<float>(lowest), static_cast<float>(highest)));
    return static_cast<int>(rounded);
}
} // namespace

AnalysisSettings settingsFromParameters(const ParameterValues& values)
{
    AnalysisSettings settings;
    settings.globalThresholdDb = values.thresholdDb.value_or(3.0f);

    for (int b = 0; b < numBands; ++b)
    {
        const float v = values.bandOverride[static_cast<size_t>(b)].value_or(0.0f);
        // An override of 0.97 counts as on and is raised to 1.0 dB; 0.5 leaves the band on the
        // global threshold.
        const bool overridden = v >= bandOverrideOnAt;
        settings.bandOverridden[static_cast<size_t>(b)] = overridden;
        settings.bandThresholdDb[static_cast<size_t>(b)] =
            overridden ? std::clamp(v, 1.0f, 9.0f) : settings.globalThresholdDb;
    }

    settings.widthTolerancePct = values.widthTolerance.value_or(15.0f);
    // A missing index becomes 2, which selects 4 bars.
    settings.windowBars = windowBarsChoices[static_cast<size_t>(roundedIndex(values.windowBarsIndex, 0, 4, 2))];
    settings.refMode = roundedIndex(values.refModeIndex, 0, 1, 0);
    return settings;
}
} // namespace tarn6
