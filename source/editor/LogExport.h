#pragma once

#include <juce_core/juce_core.h>

namespace tarn6
{
// "Tarn6_TriageLog_YYYY-MM-DD_HHMMSS.txt" for the given local time.
juce::String exportFileName(const juce::Time& localTime);

// Writes the report as the export does: UTF-8 without a byte-order mark, every
// line feed as CR LF, through a temporary file beside the target that replaces
// it only once complete. False when the file could not be written or replaced;
// the target is then left as it was.
bool writeReportFile(const juce::File& target, const juce::String& report);
} // namespace tarn6
