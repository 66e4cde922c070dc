// The plain-text triage report.
#include "engine/TriageReport.h"

#include "engine/DriftAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace tarn6
{
namespace
{
constexpr const char* reportVersion = TARN6_VERSION_STRING;
constexpr const char* ruleLine = "======================================================================\n";

// Appends one printf-formatted line; every report line fits well inside the buffer.
void appendf(std::string& out, const char* format, ...)
{
    // Text longer than the buffer is cut to 511 characters, because the last byte holds the
    // terminating zero.
    char line[512];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, not what was stored, so the
    // count is capped before the append; without the cap a long line would read past the buffer. A
    // negative return means a formatting error and adds nothing.
    if (written > 0)
        out.append(line, static_cast<size_t>(std::min<int>(written, static_cast<int>(sizeof(line)) - 1)));
}

// Both limits are exclusive: a minimum of exactly 0.00 is tagged LOW CORR and exactly 0.25 is
// tagged OK.
const char* correlationTag(float minCorrelation)
{
    if (minCorrelation < 0.0f)
        return " [PHASE RISK]";
    if (minCorrelation < 0.25f)
        return " [LOW CORR]";
    return " [OK]";
}
} // namespace

std::string formatReportTime(double seconds)
{
    // Bounded far beyond any session so the conversion to an integer is safe.
    const double clamped = std::isfinite(seconds) && seconds > 0.0 ? std::min(seconds, 1.0e12) : 0.0;
    // Rounding happens once, before the split, so a carry reaches every field: 59.9996 s becomes
    // 60000 ms and prints as 01:00:000, where rounding the milliseconds alone could give 1000.
    const long long ms = std::llround(clamped * 1000.0);
    char text[64];
    std::snprintf(text, sizeof(text), "%02lld:%02lld:%03lld", ms / 60000, (ms / 1000) % 60, ms % 1000);
    return text;
}

std::string formatBandDelta(float deltaDb)
{
    // The plus flag keeps the sign on rises as well, so 2.34 gives "+2.3 dB". Even the largest
    // float, with 39 digits before the point, fits the 64 bytes.
    char text[64];
    std::snprintf(text, sizeof(text), "%+.1f dB", static_cast<double>(deltaDb));
    return text;
}

std::string formatWidthDelta(float deltaPct)
{
    // Rounds to a whole percent, so 12.6 gives "+13%"; the doubled percent sign prints one.
    char text[64];
    std::snprintf(text, sizeof(text), "%+.0f%%", static_cast<double>(deltaPct));
    return text;
}

std::string formatGapSeconds(double seconds)
{
    // Takes the same bounds as formatReportTime. Infinity fails the isfinite test first, so it
    // prints as 0.0 s and not as the upper limit.
    const double clamped = std::isfinite(seconds) && seconds > 0.0 ? std::min(seconds, 1.0e12) : 0.0;
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f s", clamped);
    return text;
}

// Measures nothing itself: it prints the analyzer's current members, with thresholds and mode
// taken from the settings passed in. It takes no lock, so the caller must keep other threads from
// analysing meanwhile; the processor does this by calling it through withAnalyzer.
std::string DriftAnalyzer::buildReport(const AnalysisSettings& settings) const
{
    std::string out;
    out += ruleLine;
    appendf(out, "  Pellu Tarn6 v%s // SECTION & STEREO TRIAGE REPORT\n", reportVersion);
    out += ruleLine;

    // Mode 1 is the second entry of the Reference Mode choice; any other value prints as TONAL
    // TILT.
    appendf(out, "Tempo: %.1f BPM | Window: %d Bars | Ref Mode: %s\n", snapshot.bpm, settings.windowBars,
            settings.refMode == 1 ? "ABSOLUTE dB" : "TONAL TILT");
    appendf(out, "Global EQ Threshold: +/-%.1f dB | Stereo Width Tol: +/-%.0f%%\n",
            static_cast<double>(settings.globalThresholdDb), static_cast<double>(settings.widthTolerancePct));
    // Only a session that lost audio says so; every other report is unchanged.
    if (gapCount > 0)
        appendf(out, "ANALYSIS GAP: %s NOT ANALYSED (%d GAP%s) | RESULTS INCOMPLETE\n",
                formatGapSeconds(gapSeconds).c_str(), gapCount, gapCount == 1 ? "" : "S");

    if (hasBaseline)
    {
        // An adopted baseline names its source; the origin is clipped so the
        // line stays within the report's line length.
        const std::string source = baselineOrigin.empty() ? std::string(baselineLocked ? "LOCKED" : "AUTO-CAPTURED")
                                                          : "REFERENCE " + baselineOrigin.substr(0, 200);
        // Bar numbers are padded to three digits but not cut: bar 7 prints as B007 and bar 1200 as
        // B1200.
        appendf(out, "Baseline: %s (B%03d-B%03d | %s - %s)\n", source.c_str(), baselineStartBar, baselineEndBar,
                formatReportTime(baselineStartTime).c_str(), formatReportTime(baselineEndTime).c_str());
        appendf(out, "Baseline Refs: Broadband %.1f dBFS | Stereo Width %.1f%% | Phase Corr %+.2f\n\n",
                static_cast<double>(baselineBroadbandDb), static_cast<double>(snapshot.stereo.baselineWidthPct),
                static_cast<double>(baselineCorrelation));
    }
    else
    {
        out += "Baseline: NOT CAPTURED\n\n";
    }

    out += "--- SESSION PEAK DEVIATIONS & CORRECTIVE EQ GUIDE ---\n";
    // One index picks the label, the measured view, the threshold and the override mark, so all of
    // these must keep the same band order.
    for (size_t b = 0; b < bandTable.size(); ++b)
    {
        const auto& view = snapshot.bands[b];
        // The suggested EQ move is the opposite of the drift.
        appendf(out, "  %-18s [+/-%.1fdB %s] | Rise: %+5.1fdB | Drop: %+5.1fdB | Cur EQ Fix: %+5.1fdB\n",
                bandTable[b].reportLabel, static_cast<double>(settings.bandThresholdDb[b]),
                settings.bandOverridden[b] ? "OVR" : "GLB", static_cast<double>(view.peakPosDb),
                static_cast<double>(view.peakNegDb), static_cast<double>(-view.deltaDb));
    }

    // Without a baseline there is nothing to compare with, so the delta prints as +0.0. With one,
    // a window at -17 dB against a baseline at -20 dB gives +3.0.
    const double broadbandDelta = hasBaseline ? static_cast<double>(windowBroadbandDb - baselineBroadbandDb) : 0.0;
    appendf(out, "  %-18s [OVERALL]      | Max Rise: %+5.1fdB | Max Drop: %+5.1fdB | Cur Delta: %+5.1fdB\n",
            "BROADBAND LEVEL", static_cast<double>(broadbandPeakRiseDb), static_cast<double>(broadbandPeakDropDb),
            broadbandDelta);
    appendf(out, "  %-18s [+/-%.0f%%]         | Collapse (WIDEN): %+4.0f%% | Spread (NARROW): %+4.0f%%\n",
            "STEREO WIDTH", static_cast<double>(settings.widthTolerancePct),
            static_cast<double>(snapshot.stereo.peakNegWidthPct), static_cast<double>(snapshot.stereo.peakPosWidthPct));

    // The minimum, its bar and its time count only once minCorrelationValid is set; until then a
    // fixed NO DATA row takes their place.
    if (minCorrelationValid)
    {
        appendf(out, "  %-18s [-1..+1]       | Min Corr: %+5.2f @ B%03d (%s)%s | Window Avg: %+5.2f\n\n",
                "PHASE CORRELATION", static_cast<double>(minCorrelation), minCorrelationBar,
                formatReportTime(minCorrelationTime).c_str(), correlationTag(minCorrelation),
                static_cast<double>(windowCorrelation));
    }
    else
    {
        appendf(out, "  %-18s [-1..+1]       | Min Corr:  +0.00 [NO DATA] | Window Avg: +0.00\n\n",
                "PHASE CORRELATION");
    }

    appendf(out, "--- CHRONOLOGICAL CORRECTION FLAGS (%zu TOTAL) ---\n", alerts.size());
    if (alerts.empty())
    {
        out += "  No drift flags recorded in this session (mix stayed within thresholds).\n";
    }
    else
    {
        out += "  BAR   | TIME      | TARGET | DELTA    | RECOMMENDED ACTION\n";
        out += "  ------+-----------+--------+----------+-------------------\n";
        // Walks alerts from back to front, so the entry at the front becomes the last row. The
        // chronological order promised in the heading therefore depends on newer flags being
        // stored ahead of older ones.
        for (auto flag = alerts.rbegin(); flag != alerts.rend(); ++flag)
        {
            // The action text doubles as the flag's state: it is compared with
            // StatusText::recovered, so both must keep the same wording for the row to read
            // RECOVERED.
            const bool recovered = flag->action == StatusText::recovered;
            appendf(out, "  B%03d  | %s | %-6s | %-8s | %s\n", flag->bar, formatReportTime(flag->timeSec).c_str(),
                    flag->target.c_str(), flag->deltaStr.c_str(), recovered ? "RECOVERED" : flag->action.c_str());
        }
    }

    out += ruleLine;
    return out;
}
} // namespace tarn6
