/*
 * Keeps one point per analysed frame while a baseline is in force, then scans those points for the
 * largest drift. afterTick has to follow every tick, because it recognises a new frame only by a
 * change in the engine's frame counter.
 */
#include "DriftTrace.h"

#include <cmath>

namespace tarn6::triage
{
void DriftTrace::afterTick(const DriftAnalyzer& analyzer)
{
    const bool newFrame = analyzer.framesRecorded() != framesSeen;
    // Updated before the early returns, so a frame that passed without a baseline is not taken for
    // a new one later.
    framesSeen = analyzer.framesRecorded();
    const auto& s = analyzer.snapshot;
    if (!s.hasBaseline)
    {
        trace.clear();
        return;
    }
    if (!newFrame)
        return;

    TracePoint point;
    point.timeSec = s.timeSec;
    point.bar = s.bar;
    for (size_t b = 0; b < point.deltaDb.size(); ++b)
        point.deltaDb[b] = s.bands[b].deltaDb;
    point.widthDeltaPct = s.stereo.widthDeltaPct;
    trace.push_back(point);
}

DriftExtreme DriftTrace::largestBandDrift() const
{
    DriftExtreme extreme;
    if (!trace.empty())
        extreme = { true, bandTable[0].name, 0.0f, trace.front().bar };
    // Magnitudes are compared but the sign is kept: -3.0 beats +2.5. Equal peaks keep the earlier
    // bar.
    for (const auto& point : trace)
        for (size_t b = 0; b < point.deltaDb.size(); ++b)
            if (std::abs(point.deltaDb[b]) > std::abs(extreme.value))
                extreme = { true, bandTable[b].name, point.deltaDb[b], point.bar };
    return extreme;
}

DriftExtreme DriftTrace::largestWidthDrift() const
{
    DriftExtreme extreme;
    if (!trace.empty())
        extreme = { true, StatusText::widthTarget, 0.0f, trace.front().bar };
    for (const auto& point : trace)
        if (std::abs(point.widthDeltaPct) > std::abs(extreme.value))
            extreme = { true, StatusText::widthTarget, point.widthDeltaPct, point.bar };
    return extreme;
}
} // namespace tarn6::triage
