/*
 * Turns the analyzer's state into a tree of JUCE variants that can be written out as JSON.
 * buildAnalyzerMessage copies the snapshot, fills a root object from it through the small builders
 * above it, and then decides for each list whether to add it. The scalars, bands and revisions
 * come from that copy, but the list rows are read from the analyzer itself, so it must not change
 * during the call. What was last sent is remembered by the caller, not here.
 */
#include "editor/AnalyzerMessage.h"

#include <cmath>
#include <limits>

namespace tarn6
{
namespace
{
juce::var toVar(float value)
{
    // Widening to double keeps the float's exact value, so 0.1f goes out as about 0.100000001.
    return static_cast<double>(value);
}

juce::var bandObject(const BandView& band)
{
    auto* object = new juce::DynamicObject();
    // The var holds a reference from here on and frees the object with its last one; the raw
    // pointer only serves to fill it in.
    juce::var result(object);
    object->setProperty("levelDb", toVar(band.levelDb));
    object->setProperty("deltaDb", toVar(band.deltaDb));
    object->setProperty("peakPosDb", toVar(band.peakPosDb));
    object->setProperty("peakNegDb", toVar(band.peakNegDb));
    object->setProperty("status", juce::String(band.status));
    return result;
}

juce::var stereoObject(const StereoView& stereo)
{
    auto* object = new juce::DynamicObject();
    juce::var result(object);
    object->setProperty("liveWidthPct", toVar(stereo.liveWidthPct));
    object->setProperty("windowWidthPct", toVar(stereo.windowWidthPct));
    object->setProperty("baselineWidthPct", toVar(stereo.baselineWidthPct));
    object->setProperty("widthDeltaPct", toVar(stereo.widthDeltaPct));
    object->setProperty("peakNegWidthPct", toVar(stereo.peakNegWidthPct));
    object->setProperty("peakPosWidthPct", toVar(stereo.peakPosWidthPct));
    object->setProperty("correlation", toVar(stereo.correlation));
    object->setProperty("status", juce::String(stereo.status));
    return result;
}

juce::var historyRows(const DriftAnalyzer& analyzer)
{
    juce::Array<juce::var> rows;
    rows.ensureStorageAllocated(static_cast<int>(analyzer.history.size()));
    for (const auto& point : analyzer.history)
    {
        // A row is a bare array, so position is the only key: the band deltas in stored order,
        // then the width delta, then the time. Reordering the adds changes what a reader finds at
        // each index.
        juce::Array<juce::var> row;
        row.ensureStorageAllocated(numBands + 2);
        for (const float delta : point.deltaDb)
            row.add(toVar(delta));
        row.add(toVar(point.widthDeltaPct));
        row.add(toVar(point.timeSec));
        rows.add(std::move(row));
    }
    return rows;
}

juce::var flagObjects(const DriftAnalyzer& analyzer)
{
    juce::Array<juce::var> flags;
    flags.ensureStorageAllocated(static_cast<int>(analyzer.alerts.size()));
    for (const auto& flag : analyzer.alerts)
    {
        auto* object = new juce::DynamicObject();
        flags.add(juce::var(object));
        object->setProperty("id", flag.id);
        object->setProperty("bar", flag.bar);
        object->setProperty("timeStr", formatFlagClock(flag.timeSec));
        // The plain juce::String constructor expects ASCII from a char pointer; fromUTF8 keeps
        // other characters intact.
        object->setProperty("target", juce::String::fromUTF8(flag.target.c_str()));
        object->setProperty("deltaStr", juce::String::fromUTF8(flag.deltaStr.c_str()));
        object->setProperty("action", juce::String::fromUTF8(flag.action.c_str()));
    }
    return flags;
}
} // namespace

juce::String formatFlagClock(double timeSec)
{
    // floor, then a 32-bit integer; NaN and negative times read as zero and
    // absurdly large ones stop at the largest integer instead of overflowing.
    const double whole = std::floor(timeSec);
    int seconds = 0;
    // NaN fails both comparisons and leaves the 0. The limit is tested before the cast because
    // converting a double that int cannot hold is undefined.
    if (whole >= static_cast<double>(std::numeric_limits<int>::max()))
        seconds = std::numeric_limits<int>::max();
    else if (whole > 0.0)
        seconds = static_cast<int>(whole);
    // For example, 125.9 floors to 125 and reads 02:05, while 6000 reads 100:00.
    return juce::String::formatted("%02d:%02d", seconds / 60, seconds % 60);
}

juce::var buildAnalyzerMessage(const DriftAnalyzer& analyzer, juce::int64& lastHistoryRevision,
                               juce::int64& lastAlertsRevision)
{
    // One copy first: every key below comes from the same published state.
    const AnalyzerSnapshot s = analyzer.snapshot;

    auto* root = new juce::DynamicObject();
    juce::var message(root);
    root->setProperty("hasBaseline", s.hasBaseline);
    root->setProperty("baselineLocked", s.baselineLocked);
    root->setProperty("baselineCapturing", s.baselineCapturing);
    root->setProperty("baselineStartBar", s.baselineStartBar);
    root->setProperty("baselineEndBar", s.baselineEndBar);
    root->setProperty("baselineProgress", toVar(s.baselineProgress));
    root->setProperty("windowFill", toVar(s.windowFill));
    root->setProperty("signalActive", s.signalActive);
    root->setProperty("bpm", s.bpm);
    root->setProperty("bar", s.bar);
    root->setProperty("timeSec", s.timeSec);
    root->setProperty("overallStatus", juce::String(s.overallStatus));

    juce::Array<juce::var> bands;
    bands.ensureStorageAllocated(numBands);
    for (const auto& band : s.bands)
        bands.add(bandObject(band));
    root->setProperty("bands", std::move(bands));
    root->setProperty("stereo", stereoObject(s.stereo));

    const auto historyRevision = static_cast<juce::int64>(s.historyRevision);
    if (historyRevision != lastHistoryRevision)
    {
        // Recorded as soon as the list goes in, so a caller that drops this message must reset its
        // revision to get the list again.
        lastHistoryRevision = historyRevision;
        root->setProperty("history", historyRows(analyzer));
    }

    const auto alertsRevision = static_cast<juce::int64>(s.alertsRevision);
    // Checked apart from the history, so a new flag need not resend the history rows. A missing
    // key means unchanged; a list that has become empty under a new revision still goes out, as an
    // empty array.
    if (alertsRevision != lastAlertsRevision)
    {
        lastAlertsRevision = alertsRevision;
        root->setProperty("alerts", flagObjects(analyzer));
    }
    return message;
}
} // namespace tarn6
