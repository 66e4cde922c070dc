#pragma once

#include "engine/AnalysisRecords.h"

#include <array>
#include <optional>

namespace tarn6
{
// What the engine is told to judge with; built from the nine parameters on
// every timer tick and for every report. The defaults are the values used when
// a parameter is missing.
struct AnalysisSettings
{
    float globalThresholdDb = 3.0f;
    std::array<bool, numBands> bandOverridden {};
    std::array<float, numBands> bandThresholdDb { 3.0f, 3.0f, 3.0f, 3.0f, 3.0f };
    float widthTolerancePct = 15.0f;
    int windowBars = 4;
    int refMode = 0; // 0 tonal tilt, 1 absolute dB
};

// Plain parameter values as the parameter objects hold them (choices as their
// index); an empty value stands for a parameter that could not be found.
struct ParameterValues
{
    std::optional<float> thresholdDb;
    std::array<std::optional<float>, numBands> bandOverride {};
    std::optional<float> widthTolerance;
    std::optional<float> windowBarsIndex;
    std::optional<float> refModeIndex;
};

// Override values below this inherit the global threshold.
constexpr float bandOverrideOnAt = 0.95f;

inline constexpr std::array<int, 5> windowBarsChoices { 1, 2, 4, 8, 16 };

// The one fill rule shared by the plug-in and the command-line tool.
AnalysisSettings settingsFromParameters(const ParameterValues& values);
} // namespace tarn6
