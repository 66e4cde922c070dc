#pragma once

#include "engine/DriftAnalyzer.h"

#include <juce_core/juce_core.h>

namespace tarn6
{
// Builds the page's "analyzerUpdate" message from the engine's published
// snapshot. The history and the flag log ride along only when their revision
// differs from the last one sent; the two revisions are updated in place, so
// passing -1 for both always yields both lists.
juce::var buildAnalyzerMessage(const DriftAnalyzer& analyzer, juce::int64& lastHistoryRevision,
                               juce::int64& lastAlertsRevision);

// A flag's song time as minutes and seconds ("%02d:%02d"); negative times
// read "00:00" and the minutes are not limited to two digits.
juce::String formatFlagClock(double timeSec);
} // namespace tarn6
