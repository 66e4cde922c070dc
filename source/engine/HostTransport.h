#pragma once

#include <algorithm>
#include <climits>
#include <cmath>

namespace tarn6
{
// How a host's play-head position becomes the engine's transport fields. The
// plug-in and the offline tool both use these, so the tool reports exactly
// what the plug-in would.

// Tempo in BPM: 120 when the host gives none or nonsense, else 40 to 240.
inline double hostTempo(double bpm) noexcept
{
    return std::isfinite(bpm) ? std::clamp(bpm, 40.0, 240.0) : 120.0;
}

// Bar number from a position in quarter notes, bar 1 first: four quarter
// notes to a bar whatever the time signature; negative or non-finite
// positions are bar 1.
inline int barFromQuarterNotes(double quarterNotes) noexcept
{
    if (!std::isfinite(quarterNotes))
        return 1;
    return static_cast<int>(std::clamp(std::floor(quarterNotes * 0.25), 0.0, 2.0e9)) + 1;
}

// Whether a host's time in seconds can be used at all: a host that sends
// NaN or infinity is treated as one that sends no time.
inline bool isUsableHostTime(double seconds) noexcept
{
    return std::isfinite(seconds);
}

// Song time in seconds from a usable host time: negative times are 0, and
// absurdly late ones are capped so the time still fits the single-precision
// history and the report's figures.
inline double hostSongTime(double seconds) noexcept
{
    constexpr double latestSeconds = 1.0e9; // about 31 years
    return std::clamp(seconds, 0.0, latestSeconds);
}

// Bar number from a host bar count (0 for the first bar).
inline int barFromBarCount(long long barCount) noexcept
{
    return static_cast<int>(std::clamp<long long>(barCount, 0, INT_MAX - 1)) + 1;
}
} // namespace tarn6
