#include "SnapshotJson.h"

#include <cmath>

namespace tarn6::triage
{
juce::String flagClockText(double timeSec)
{
    const double whole = std::floor(timeSec);
    const int s = whole > 0.0 && whole < 2147483647.0 ? static_cast<int>(whole) : 0;
    return juce::String::formatted("%02d:%02d", s / 60, s % 60);
}

juce::var snapshotToJson(const DriftAnalyzer& analyzer)
{
    const AnalyzerSnapshot s = analyzer.snapshot;
    auto* root = new juce::DynamicObject();
    juce::var message(root);

    root->setProperty("hasBaseline", s.hasBaseline);
    root->setProperty("baselineLocked", s.baselineLocked);
    root->setProperty("baselineCapturing", s.baselineCapturing);
    root->setProperty("baselineStartBar", s.baselineStartBar);
    root->setProperty("baselineEndBar", s.baselineEndBar);
    root->setProperty("baselineProgress", static_cast<double>(s.baselineProgress));
    root->setProperty("windowFill", static_cast<double>(s.windowFill));
    root->setProperty("signalActive", s.signalActive);
    root->setProperty("bpm", s.bpm);
    root->setProperty("bar", s.bar);
    root->setProperty("timeSec", s.timeSec);
    root->setProperty("overallStatus", juce::String(s.overallStatus));

    juce::Array<juce::var> bands;
    for (const auto& band : s.bands)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty("levelDb", static_cast<double>(band.levelDb));
        object->setProperty("deltaDb", static_cast<double>(band.deltaDb));
        object->setProperty("peakPosDb", static_cast<double>(band.peakPosDb));
        object->setProperty("peakNegDb", static_cast<double>(band.peakNegDb));
        object->setProperty("status", juce::String(band.status));
        bands.add(juce::var(object));
    }
    root->setProperty("bands", bands);

    auto* stereo = new juce::DynamicObject();
    stereo->setProperty("liveWidthPct", static_cast<double>(s.stereo.liveWidthPct));
    stereo->setProperty("windowWidthPct", static_cast<double>(s.stereo.windowWidthPct));
    stereo->setProperty("baselineWidthPct", static_cast<double>(s.stereo.baselineWidthPct));
    stereo->setProperty("widthDeltaPct", static_cast<double>(s.stereo.widthDeltaPct));
    stereo->setProperty("peakNegWidthPct", static_cast<double>(s.stereo.peakNegWidthPct));
    stereo->setProperty("peakPosWidthPct", static_cast<double>(s.stereo.peakPosWidthPct));
    stereo->setProperty("correlation", static_cast<double>(s.stereo.correlation));
    stereo->setProperty("status", juce::String(s.stereo.status));
    root->setProperty("stereo", juce::var(stereo));

    juce::Array<juce::var> history;
    for (const auto& point : analyzer.history)
    {
        juce::Array<juce::var> row;
        for (const float delta : point.deltaDb)
            row.add(static_cast<double>(delta));
        row.add(static_cast<double>(point.widthDeltaPct));
        row.add(static_cast<double>(point.timeSec));
        history.add(row);
    }
    root->setProperty("history", history);

    juce::Array<juce::var> alerts;
    for (const auto& flag : analyzer.alerts)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty("id", flag.id);
        object->setProperty("bar", flag.bar);
        object->setProperty("timeStr", flagClockText(flag.timeSec));
        object->setProperty("target", juce::String(flag.target));
        object->setProperty("deltaStr", juce::String(flag.deltaStr));
        object->setProperty("action", juce::String(flag.action));
        alerts.add(juce::var(object));
    }
    root->setProperty("alerts", alerts);
    return message;
}
} // namespace tarn6::triage
