#pragma once

#include "engine/DriftAnalyzer.h"

#include <juce_core/juce_core.h>

namespace tarn6::triage
{
// The analysis state as the plug-in sends it to its page ("analyzerUpdate"),
// with the full history and flag lists always included.
juce::var snapshotToJson(const DriftAnalyzer& analyzer);
} // namespace tarn6::triage
