#pragma once

#include <string>

namespace tarn6
{
// "%02d:%02d:%03d" minutes, seconds, milliseconds; minutes are not wrapped
// into hours. Negative or non-finite times count as 0.
std::string formatReportTime(double seconds);

// Flag delta texts: "%+.1f dB" for bands, "%+.0f%%" for the stereo width.
std::string formatBandDelta(float deltaDb);
std::string formatWidthDelta(float deltaPct);
// The length of an analysis gap: "%.1f s".
std::string formatGapSeconds(double seconds);
} // namespace tarn6
