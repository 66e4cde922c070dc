#pragma once

#include "DriftTrace.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tarn6::triage
{
struct PlotInput
{
    const DriftAnalyzer& analyzer; // baseline, flags and tempo as the session ended
    const AnalysisSettings& settings;
    const std::vector<TracePoint>& trace;
    std::string fileName;
    std::string verdict;
    double durationSec = 0.0;
};

// The session's drift over song time as a PNG: the five band traces and the
// width, threshold lines, the baseline section and every correction flag,
// in the colours of the plug-in's timeline.
juce::MemoryBlock renderDriftPlot(const PlotInput& input, int width, int height);
} // namespace tarn6::triage
