// Window statistics, baseline capture, drift judgement, flags and history.
#include "engine/DriftAnalyzer.h"
#include "engine/TriageReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarn6
{
namespace
{
// Verdicts don't depend on this clamp, since judgeBands never uses a threshold above 9 dB. It
// bounds what the view, the peaks, the history and the log show.
constexpr float bandDeltaLimitDb = 24.0f;
constexpr float broadbandDeltaLimitDb = 36.0f;
// A drift that persists is logged again once the cooldown set to this value has run down.
constexpr double flagRelogSeconds = 4.0;
// Gives the flags hysteresis: with a 3 dB threshold a flag is raised at 3 dB but clears only at
// 2.55 dB or less, so a delta hovering near the threshold doesn't fill the log.
constexpr float recoveryMargin = 0.85f;
constexpr double historyIntervalSeconds = 0.45;

// Compares addresses, not text, so a status has to be set from the StatusText constants
// themselves. An equal string stored elsewhere would count as drift.
bool isDriftStatus(const char* status)
{
    return status != StatusText::ok;
}
} // namespace

const FrameRecord& DriftAnalyzer::newestRecord(int age) const
{
    // ringWrite is the slot after the newest record. A C++ remainder keeps the sign of a negative
    // left side, hence the second step: with ringWrite 0 and age 0, -1 becomes frameRingSize - 1,
    // the last slot.
    const int index = ((ringWrite - 1 - age) % frameRingSize + frameRingSize) % frameRingSize;
    return frameRing[static_cast<size_t>(index)];
}

void WindowSums::add(const FrameRecord& record)
{
    for (size_t b = 0; b < band.size(); ++b)
        band[b] += record.bandPower[b];
    total += record.totalPower;
    mid += record.midPower;
    side += record.sidePower;
    correlation += record.correlation;
    ++frames;
}

WindowStatistics WindowSums::statistics() const
{
    WindowStatistics s;
    // With no frames added the divisor is 1, so the means come out as zero instead of dividing by
    // zero.
    const int n = std::max(frames, 1);
    const double perFrame = 1.0 / n;
    for (size_t b = 0; b < band.size(); ++b)
    {
        // Tilt is the band's share of the total power, so a gain change common to all bands
        // cancels out here but shows in absDb. Being a ratio of sums, it gives loud frames more
        // weight. The small constant keeps a silent window from dividing by zero.
        s.tiltDb[b] = powerToDb(band[b] / (total + 1e-12));
        s.absDb[b] = powerToDb(band[b] * perFrame);
    }
    s.broadbandDb = powerToDb(perFrame * total);

    // Unlike width, this is the plain mean of the per-frame values, so quiet and loud frames count
    // alike.
    s.correlation = static_cast<float>(std::clamp(correlation / n, -1.0, 1.0));
    // Width from the window's mean powers, not the mean of per-frame widths.
    const auto rmsSide = static_cast<float>(std::sqrt(std::max(side / n, 0.0)));
    const auto rmsMid = static_cast<float>(std::sqrt(std::max(mid / n, 0.0)));
    // Runs from 0 (no side) through 100 (mid and side equal) to 200 (no mid). For example, an RMS
    // mid of 0.3 and side of 0.1 give 0.2 / 0.4, or 50 percent. Silence gives 0 because of the
    // small constant.
    s.widthPct = std::min(std::max(2.0f * rmsSide / (rmsMid + rmsSide + 1e-9f), 0.0f), 2.0f) * 100.0f;
    return s;
}

// Sums the newest n records afresh instead of updating a running total, so rounding errors don't
// build up over a session. n must not exceed ringCount.
void DriftAnalyzer::computeWindowStatistics(int n)
{
    // Ticks without a new frame see the same newest n records: nothing to redo.
    if (statisticsCached && statisticsRecordsStored == recordsStored && statisticsFrames == n)
        return;
    statisticsCached = true;
    statisticsRecordsStored = recordsStored;
    statisticsFrames = n;

    WindowSums sums;
    for (int age = 0; age < n; ++age)
        sums.add(newestRecord(age));
    const auto s = sums.statistics();
    windowTiltDb = s.tiltDb;
    windowAbsDb = s.absDb;
    windowBroadbandDb = s.broadbandDb;
    windowWidthPct = s.widthPct;
    windowCorrelation = s.correlation;
}

void DriftAnalyzer::adoptBaseline(const BaselineRecord& record)
{
    const auto& s = record.statistics;
    baselineTiltDb = s.tiltDb;
    baselineAbsDb = s.absDb;
    baselineBroadbandDb = s.broadbandDb;
    baselineWidthPct = s.widthPct;
    baselineCorrelation = s.correlation;
    baselineStartBar = record.startBar;
    baselineEndBar = record.endBar;
    baselineStartTime = record.startTimeSec;
    baselineEndTime = record.endTimeSec;
    baselineOrigin = record.origin;

    hasBaseline = true;
    baselineLocked = true;
    // Drops a capture still in progress. With hasBaseline set, evaluateAt no longer calls
    // captureBaseline, so the adopted values stay until a new request.
    baselineRequested = false;
    // As when a requested capture locks: judging starts from a clean slate.
    resetAlerts();
}

// Copies the current window statistics, so computeWindowStatistics must have run for this window
// and windowFrames must be set. The ring must hold at least one record.
void DriftAnalyzer::captureBaseline()
{
    baselineOrigin.clear();
    baselineTiltDb = windowTiltDb;
    baselineAbsDb = windowAbsDb;
    baselineBroadbandDb = windowBroadbandDb;
    baselineWidthPct = windowWidthPct;
    baselineCorrelation = windowCorrelation;

    hasBaseline = true;
    // Only a requested capture locks; one that evaluateAt takes by itself when the window fills
    // doesn't. This must be read before the request is cleared below.
    baselineLocked = baselineRequested;

    // The span is the window, not the whole ring: with 40 window frames and 100 stored records, it
    // runs from age 39 to age 0.
    const int k = std::min(std::max(windowFrames, 1), ringCount);
    const auto& oldest = newestRecord(k - 1);
    const auto& newest = newestRecord(0);
    baselineStartBar = oldest.bar;
    baselineStartTime = oldest.timeSec;
    baselineEndBar = newest.bar;
    baselineEndTime = newest.timeSec;

    if (baselineRequested)
    {
        // A locked baseline starts from a clean slate.
        baselineRequested = false;
        resetAlerts();
    }
}

void DriftAnalyzer::evaluate(const AnalysisSettings& settings, bool fromFrame)
{
    evaluateAt(settings, fromFrame, stampOf(transport));
}

// The order of steps matters. The snapshot's time and bar come first because logFlag stamps
// entries with them, and the window statistics and any baseline capture come before the two
// judges, which compare one with the other.
void DriftAnalyzer::evaluateAt(const AnalysisSettings& settings, bool fromFrame, const BlockStamp& when)
{
    const double bpm = when.bpm;
    const int d = windowLengthInFrames(settings.windowBars, bpm, sampleRate);
    const int n = std::min(ringCount, d);

    snapshot.bpm = bpm;
    if (when.hasHostTime)
    {
        snapshot.timeSec = when.timeSec;
        snapshot.bar = when.bar;
    }
    else
    {
        snapshot.timeSec = analysedTime;
        snapshot.bar = barAtTime(analysedTime, bpm);
    }
    snapshot.signalActive = signalActive;
    // The fill is the share of the window that has records: 100 frames of a 400-frame window give
    // 0.25.
    snapshot.windowFill = std::clamp(static_cast<float>(n) / static_cast<float>(d), 0.0f, 1.0f);

    if (n >= 1)
    {
        windowFrames = n;
        computeWindowStatistics(n);
        if (!hasBaseline)
        {
            if (n == 1)
            {
                // Shows where a capture in progress began.
                baselineStartBar = newestRecord(0).bar;
                baselineStartTime = newestRecord(0).timeSec;
            }
            // n is capped at d, so this means a full window. The baseline then equals the window,
            // and the judges below see deltas of zero in this same evaluation.
            if (n >= d)
                captureBaseline();
        }
        else if (fromFrame)
        {
            // Peaks move only with a new frame. Both start at zero, so the rise is never negative
            // and the drop never positive.
            const float delta =
                std::clamp(windowBroadbandDb - baselineBroadbandDb, -broadbandDeltaLimitDb, broadbandDeltaLimitDb);
            broadbandPeakRiseDb = std::max(broadbandPeakRiseDb, delta);
            broadbandPeakDropDb = std::min(broadbandPeakDropDb, delta);
        }
    }

    snapshot.hasBaseline = hasBaseline;
    snapshot.baselineLocked = baselineLocked;
    snapshot.baselineStartBar = baselineStartBar;
    snapshot.baselineEndBar = baselineEndBar;
    // True only for a requested capture, though baselineProgress also follows the fill of an
    // unrequested one.
    snapshot.baselineCapturing = !hasBaseline && baselineRequested;
    snapshot.baselineProgress = hasBaseline ? 1.0f : snapshot.windowFill;

    HistoryPoint pending;
    pending.timeSec = static_cast<float>(snapshot.timeSec);
    bool drifting = false;
    judgeBands(settings, fromFrame, pending, drifting);
    judgeStereo(settings, fromFrame, pending, drifting);

    // Audio that was never analysed leaves the session unproven: no PASS
    // until the log that reports the gap is reset.
    if (!hasBaseline)
        snapshot.overallStatus = StatusText::init;
    else
        snapshot.overallStatus = drifting || gapCount > 0 ? StatusText::warn : StatusText::pass;

    if (fromFrame && hasBaseline && historyTimer >= historyIntervalSeconds)
    {
        // Set to zero, not reduced by the interval, so any excess is lost: if the timer grows by
        // 0.2 s per frame, points are stored every 0.6 s.
        historyTimer = 0.0;
        history.push_back(pending);
        if (history.size() > maxHistoryPoints)
            history.pop_front();
        ++historyRevision;
    }

    // Copied last, since the judges may have logged an entry and the history may have grown during
    // this evaluation.
    snapshot.historyRevision = historyRevision;
    snapshot.alertsRevision = alertsRevision;
}

// Refreshes the view on every call, but peaks, flags and the log change only when fromFrame is
// set, so repeated ticks on the same window can't log twice. drifting is only ever raised here,
// never cleared, so that the bands and the stereo check add up.
void DriftAnalyzer::judgeBands(const AnalysisSettings& settings, bool fromFrame, HistoryPoint& pending, bool& drifting)
{
    // Mode 1 compares absolute band levels; any other value compares tilt, which ignores overall
    // gain.
    const bool absolute = settings.refMode == 1;
    for (size_t b = 0; b < bandTable.size(); ++b)
    {
        auto& view = snapshot.bands[b];
        view.levelDb = bandLevelDb[b];
        if (!hasBaseline)
        {
            view.deltaDb = view.peakPosDb = view.peakNegDb = 0.0f;
            view.status = StatusText::ok;
            continue;
        }

        const float current = absolute ? windowAbsDb[b] : windowTiltDb[b];
        const float reference = absolute ? baselineAbsDb[b] : baselineTiltDb[b];
        const float delta = std::clamp(current - reference, -bandDeltaLimitDb, bandDeltaLimitDb);
        view.deltaDb = delta;
        pending.deltaDb[b] = delta;

        if (fromFrame)
        {
            peakPosDb[b] = std::max(peakPosDb[b], delta);
            peakNegDb[b] = std::min(peakNegDb[b], delta);
        }
        view.peakPosDb = peakPosDb[b];
        view.peakNegDb = peakNegDb[b];

        // The lower bound matters: with a threshold of 0, a delta of exactly zero would already
        // read as a cut.
        const float threshold = std::clamp(settings.bandThresholdDb[b], 1.0f, 9.0f);
        // The status names the correction, not the drift: a band 4 dB over its reference with a 3
        // dB threshold reads cut, one 4 dB under reads boost.
        if (delta >= threshold)
            view.status = StatusText::cut;
        else if (delta <= -threshold)
            view.status = StatusText::boost;
        else
            view.status = StatusText::ok;
        drifting = drifting || isDriftStatus(view.status);

        if (!fromFrame)
            continue;

        if (isDriftStatus(view.status))
        {
            if (!bandFlagActive[b] || bandFlagCooldown[b] <= 0.0)
            {
                logFlag(bandTable[b].name, formatBandDelta(delta), view.status);
                bandFlagCooldown[b] = flagRelogSeconds;
                bandFlagActive[b] = true;
            }
        }
        else if (bandFlagActive[b] && recoveryMargin * threshold >= std::abs(delta))
        {
            // Between the recovery level and the threshold the status already reads ok while the
            // flag stays active, so no recovery is logged and a quick return to drift adds no new
            // entry before the cooldown ends.
            logFlag(bandTable[b].name, formatBandDelta(delta), StatusText::recovered);
            bandFlagActive[b] = false;
            bandFlagCooldown[b] = 0.0;
        }
    }
}

// Follows the pattern of judgeBands with a single flag, but neither the delta nor the tolerance is
// clamped. The live values are shown even without a baseline.
void DriftAnalyzer::judgeStereo(const AnalysisSettings& settings, bool fromFrame, HistoryPoint& pending, bool& drifting)
{
    auto& view = snapshot.stereo;
    view.liveWidthPct = liveWidthPct;
    view.windowWidthPct = windowWidthPct;
    // Without a baseline the window serves as its own reference, so the view shows no difference.
    view.baselineWidthPct = hasBaseline ? baselineWidthPct : windowWidthPct;
    view.correlation = liveCorrelation;

    if (!hasBaseline)
    {
        view.widthDeltaPct = view.peakNegWidthPct = view.peakPosWidthPct = 0.0f;
        view.status = StatusText::ok;
        return;
    }

    // A difference in percentage points: a window at 40 against a baseline at 60 gives -20.
    const float delta = windowWidthPct - baselineWidthPct;
    view.widthDeltaPct = delta;
    pending.widthDeltaPct = delta;
    if (fromFrame)
    {
        widthPeakNegPct = std::min(widthPeakNegPct, delta);
        widthPeakPosPct = std::max(widthPeakPosPct, delta);
    }
    view.peakNegWidthPct = widthPeakNegPct;
    view.peakPosWidthPct = widthPeakPosPct;

    // A narrower window than the baseline asks for widening, and vice versa.
    const float tolerance = settings.widthTolerancePct;
    if (delta <= -tolerance)
        view.status = StatusText::widen;
    else if (delta >= tolerance)
        view.status = StatusText::narrow;
    else
        view.status = StatusText::ok;
    drifting = drifting || isDriftStatus(view.status);

    if (!fromFrame)
        return;

    if (isDriftStatus(view.status))
    {
        if (!widthFlagActive || widthFlagCooldown <= 0.0)
        {
            logFlag(StatusText::widthTarget, formatWidthDelta(delta), view.status);
            widthFlagActive = true;
            widthFlagCooldown = flagRelogSeconds;
        }
    }
    else if (widthFlagActive && recoveryMargin * tolerance >= std::abs(delta))
    {
        logFlag(StatusText::widthTarget, formatWidthDelta(delta), StatusText::recovered);
        widthFlagActive = false;
        widthFlagCooldown = 0.0;
    }
}

void DriftAnalyzer::requestBaseline()
{
    // Emptying the ring makes the new baseline consist only of frames stored after the request.
    // The old records stay in the array but are out of reach while ringCount is 0.
    ringWrite = ringCount = 0;
    windowFrames = 0;
    hasBaseline = baselineLocked = false;
    baselineRequested = true;
    baselineOrigin.clear();
    // Provisional values: evaluateAt replaces the start at the first record, and captureBaseline
    // sets all four when the window is full.
    baselineStartBar = baselineEndBar = snapshot.bar;
    baselineStartTime = baselineEndTime = snapshot.timeSec;
    resetAlerts();
}

// Clears what was judged, not what was measured: the ring, the window statistics and the baseline
// stay. flagSerial also goes on, so serial numbers don't repeat after a reset.
void DriftAnalyzer::resetAlerts()
{
    peakPosDb.fill(0.0f);
    peakNegDb.fill(0.0f);
    broadbandPeakRiseDb = broadbandPeakDropDb = 0.0f;
    bandFlagCooldown.fill(0.0);
    bandFlagActive.fill(false);
    widthPeakNegPct = widthPeakPosPct = 0.0f;
    minCorrelation = 1.0f;
    minCorrelationBar = 1;
    minCorrelationTime = 0.0;
    // Marks the correlation minimum above as a placeholder, not a measured value.
    minCorrelationValid = false;
    widthFlagCooldown = 0.0;
    widthFlagActive = false;
    // Also lifts the hold on PASS that evaluateAt applies while gapCount is above zero.
    gapCount = 0;
    gapSeconds = 0.0;

    alerts.clear();
    // Both revisions rise even if the lists were already empty, so a reader comparing revisions
    // sees every reset.
    ++alertsRevision;
    history.clear();
    ++historyRevision;
}

// Uses the position evaluateAt last put in the snapshot; use logEntry for an event that belongs to
// another time.
void DriftAnalyzer::logFlag(const char* target, const std::string& deltaStr, const char* action)
{
    logEntry(snapshot.bar, snapshot.timeSec, target, deltaStr, action);
}

void DriftAnalyzer::logEntry(int bar, double timeSec, const char* target, const std::string& deltaStr,
                             const char* action)
{
    ++flagSerial;
    alerts.push_front({ flagSerial, bar, timeSec, target, deltaStr, action });
    // One entry is added per call, so dropping one from the old end is enough to keep the limit.
    if (alerts.size() > maxCorrectionFlags)
        alerts.pop_back();
    ++alertsRevision;
}
} // namespace tarn6
