#pragma once

#include <cstdint>

#include "engine/DriftAnalyzer.h"

#include <vector>

namespace tarn6::triage
{
// The drift of one analysed frame as the timer tick after it published it.
struct TracePoint
{
    double timeSec = 0.0;
    int bar = 1;
    std::array<float, numBands> deltaDb {};
    float widthDeltaPct = 0.0f;
};

// The largest drift of a session with the bar it happened at.
struct DriftExtreme
{
    bool valid = false;
    const char* target = "";
    float value = 0.0f;
    int bar = 1;
};

// Records the drift after every timer tick that analysed a new frame while a
// baseline was in force, at full frame resolution (the engine's own history
// keeps one point in eleven and only the last 512). A baseline that restarts
// (a requested capture) restarts the record, as it restarts the engine's peaks.
class DriftTrace
{
public:
    void afterTick(const DriftAnalyzer& analyzer);

    const std::vector<TracePoint>& points() const { return trace; }
    DriftExtreme largestBandDrift() const;
    DriftExtreme largestWidthDrift() const;

private:
    std::vector<TracePoint> trace;
    std::uint64_t framesSeen = 0;
};
} // namespace tarn6::triage
