#pragma once

#include "engine/DriftAnalyzer.h"

#include <juce_core/juce_core.h>

namespace tarn6::triage
{
// The analysis state in the shape of the page's analysis message, with the
// full history and flag lists always included.
juce::var snapshotToJson(const DriftAnalyzer& analyzer);

// The page's clock text of a flag: whole minutes and seconds, "%02d:%02d".
juce::String flagClockText(double timeSec);
} // namespace tarn6::triage
