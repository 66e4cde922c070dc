/*
 * Compares the text report with hand-written lines, down to padding and signs. One test matches
 * the complete report of a fresh engine; the others write engine fields directly, build the report
 * and pick out single lines with the two helpers. Where snapshot figures matter, evaluate has to
 * run after the fields and the transport are set, because it derives the current deltas from them.
 * The small formatters for times and deltas are tested on their own.
 */
#include "engine/TriageReport.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tarn6;
using namespace tarn6::test;

namespace
{
// Splits without keeping the newlines. A newline at the very end adds no empty last line, so the
// closing rule is the last element.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Returns the first line that begins with the prefix. When there is none, the placeholder names
// the prefix, so a failed comparison shows which line was absent instead of an empty string.
std::string lineStartingWith(const std::string& report, const std::string& prefix)
{
    for (const auto& line : linesOf(report))
        if (line.rfind(prefix, 0) == 0)
            return line;
    return "<missing: " + prefix + ">";
}
} // namespace

TEST(ReportTime, Formats)
{
    // Times are rounded to whole milliseconds before they are split: 59.9996 s becomes 60000 ms
    // and carries into the minutes. Minutes never turn into hours, so 3725.25 s reads 62:05:250
    // and 6000 s needs three digits. Negative and NaN times read as zero.
    const std::pair<double, const char*> cases[] = {
        { 83.5, "01:23:500" }, { 0.0434, "00:00:043" }, { 59.9996, "01:00:000" }, { 3725.25, "62:05:250" },
        { -2.0, "00:00:000" }, { 0.0, "00:00:000" },    { 6000.0, "100:00:000" }, { std::nan(""), "00:00:000" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatReportTime(seconds), text) << seconds;
}

TEST(ReportDeltaTexts, BandAndWidth)
{
    EXPECT_EQ(formatBandDelta(3.44f), "+3.4 dB");
    // A small negative value keeps its sign even when its digits round to zero.
    EXPECT_EQ(formatBandDelta(-0.04f), "-0.0 dB");
    EXPECT_EQ(formatWidthDelta(-17.2f), "-17%");
    EXPECT_EQ(formatWidthDelta(20.0f), "+20%");
}

// Written out by hand from the report format, not generated.
TEST(TriageReport, FreshEngineWithDefaultSettings)
{
    auto a = makeAnalyzer();
    // The EQ fix is the current delta with its sign reversed, which is why an untouched band shows
    // -0.0dB there but +0.0dB for rise and drop.
    const std::string expected =
        "======================================================================\n"
        "  Pellu Tarn6 v0.4.1 // SECTION & STEREO TRIAGE REPORT\n"
        "======================================================================\n"
        "Tempo: 120.0 BPM | Window: 4 Bars | Ref Mode: TONAL TILT\n"
        "Global EQ Threshold: +/-3.0 dB | Stereo Width Tol: +/-15%\n"
        "Baseline: NOT CAPTURED\n"
        "\n"
        "--- SESSION PEAK DEVIATIONS & CORRECTIVE EQ GUIDE ---\n"
        "  SUB (20-120 Hz)    [+/-3.0dB GLB] | Rise:  +0.0dB | Drop:  +0.0dB | Cur EQ Fix:  -0.0dB\n"
        "  MUD (120-450 Hz)   [+/-3.0dB GLB] | Rise:  +0.0dB | Drop:  +0.0dB | Cur EQ Fix:  -0.0dB\n"
        "  MID (450-2k Hz)    [+/-3.0dB GLB] | Rise:  +0.0dB | Drop:  +0.0dB | Cur EQ Fix:  -0.0dB\n"
        "  PRES (2k-6k Hz)    [+/-3.0dB GLB] | Rise:  +0.0dB | Drop:  +0.0dB | Cur EQ Fix:  -0.0dB\n"
        "  AIR (6k-18k Hz)    [+/-3.0dB GLB] | Rise:  +0.0dB | Drop:  +0.0dB | Cur EQ Fix:  -0.0dB\n"
        "  BROADBAND LEVEL    [OVERALL]      | Max Rise:  +0.0dB | Max Drop:  +0.0dB | Cur Delta:  +0.0dB\n"
        "  STEREO WIDTH       [+/-15%]         | Collapse (WIDEN):   +0% | Spread (NARROW):   +0%\n"
        "  PHASE CORRELATION  [-1..+1]       | Min Corr:  +0.00 [NO DATA] | Window Avg: +0.00\n"
        "\n"
        "--- CHRONOLOGICAL CORRECTION FLAGS (0 TOTAL) ---\n"
        "  No drift flags recorded in this session (mix stayed within thresholds).\n"
        "======================================================================\n";
    EXPECT_EQ(a->buildReport({}), expected);
}

TEST(TriageReport, BaselineOverridesAndFlags)
{
    auto a = makeAnalyzer();
    // Tempo, bar and seconds come first; the tempo of 98 reappears in the report's header line.
    a->transport.store(98.0, 12, 22.187, true);
    a->hasBaseline = true;
    a->baselineLocked = true;
    a->baselineStartBar = 1;
    a->baselineEndBar = 5;
    a->baselineStartTime = 0.0434;
    a->baselineEndTime = 8.0;
    a->baselineBroadbandDb = -14.2f;
    a->baselineWidthPct = 48.3f;
    a->windowWidthPct = 48.3f;
    a->baselineCorrelation = 0.62f;
    // Against the baseline of -14.2 this leaves the +0.7 dB expected as the current broadband
    // delta.
    a->windowBroadbandDb = -13.5f;
    a->windowTiltDb[1] = 1.9f;
    a->minCorrelationValid = true;
    a->minCorrelation = 0.18f;
    a->minCorrelationBar = 12;
    a->minCorrelationTime = 22.187;
    a->windowCorrelation = 0.55f;
    a->evaluate({}, false);
    a->peakPosDb[1] = 4.9f; // peaks as frame evaluations would have left them
    a->snapshot.bands[1].peakPosDb = 4.9f;
    a->snapshot.bands[1].peakNegDb = -0.4f;

    // The transport is moved and evaluated before each flag is logged, so the first flag carries
    // bar 9 and 16.213 s and the second bar 12 and 22.571 s.
    a->transport.store(98.0, 9, 16.213, true);
    a->evaluate({}, false);
    a->logFlag("PRES", "-3.6 dB", StatusText::boost);
    a->transport.store(98.0, 12, 22.571, true);
    a->evaluate({}, false);
    a->logFlag("PRES", "-2.1 dB", StatusText::recovered);
    // Set again after the last evaluate, so the report shows these peaks whatever the calls in
    // between left in the snapshot.
    a->snapshot.bands[1].peakPosDb = 4.9f;
    a->snapshot.bands[1].peakNegDb = -0.4f;

    // These settings go only to buildReport; the evaluate calls above ran on defaults. The header
    // and the threshold column thus follow the argument, giving 8 bars and 4.5dB OVR.
    AnalysisSettings settings;
    settings.bandOverridden[1] = true;
    settings.bandThresholdDb[1] = 4.5f;
    settings.refMode = 1;
    settings.windowBars = 8;
    const auto report = a->buildReport(settings);

    EXPECT_EQ(lineStartingWith(report, "Tempo:"), "Tempo: 98.0 BPM | Window: 8 Bars | Ref Mode: ABSOLUTE dB");
    EXPECT_EQ(lineStartingWith(report, "Baseline:"), "Baseline: LOCKED (B001-B005 | 00:00:043 - 00:08:000)");
    EXPECT_EQ(lineStartingWith(report, "Baseline Refs:"),
              "Baseline Refs: Broadband -14.2 dBFS | Stereo Width 48.3% | Phase Corr +0.62");
    EXPECT_EQ(lineStartingWith(report, "  MUD"),
              "  MUD (120-450 Hz)   [+/-4.5dB OVR] | Rise:  +4.9dB | Drop:  -0.4dB | Cur EQ Fix:  -1.9dB");
    EXPECT_EQ(lineStartingWith(report, "  SUB"),
              "  SUB (20-120 Hz)    [+/-3.0dB GLB] | Rise:  +0.0dB | Drop:  +0.0dB | Cur EQ Fix:  -0.0dB");
    EXPECT_EQ(lineStartingWith(report, "  BROADBAND"),
              "  BROADBAND LEVEL    [OVERALL]      | Max Rise:  +0.0dB | Max Drop:  +0.0dB | Cur Delta:  +0.7dB");
    // The tag follows the session minimum of 0.18, not the window average of 0.55, which would be
    // OK.
    EXPECT_EQ(lineStartingWith(report, "  PHASE"), "  PHASE CORRELATION  [-1..+1]       | Min Corr: +0.18 @ B012 "
                                                   "(00:22:187) [LOW CORR] | Window Avg: +0.55");

    const auto lines = linesOf(report);
    // Six lines are the flag heading, two table header lines, two flags in the order they were
    // logged, and the closing rule.
    const std::vector<std::string> tail(lines.end() - 6, lines.end());
    const std::vector<std::string> expectedTail {
        "--- CHRONOLOGICAL CORRECTION FLAGS (2 TOTAL) ---",
        "  BAR   | TIME      | TARGET | DELTA    | RECOMMENDED ACTION",
        "  ------+-----------+--------+----------+-------------------",
        "  B009  | 00:16:213 | PRES   | -3.6 dB  | BOOST",
        "  B012  | 00:22:571 | PRES   | -2.1 dB  | RECOVERED",
        "======================================================================",
    };
    EXPECT_EQ(tail, expectedTail);
}

TEST(TriageReport, CorrelationTags)
{
    // Below zero is PHASE RISK, from zero up to but not including 0.25 is LOW CORR, and 0.25
    // itself is OK. The unrounded value decides: 0.2499 is still low although two decimals would
    // show it as 0.25.
    const std::pair<float, const char*> cases[] = {
        { 0.0f, " [LOW CORR]" }, { -0.01f, " [PHASE RISK]" }, { 0.25f, " [OK]" }, { 0.2499f, " [LOW CORR]" }
    };
    for (const auto& [minimum, tag] : cases)
    {
        auto a = makeAnalyzer();
        a->minCorrelationValid = true;
        // No evaluate is needed here, since the report reads the minimum from the engine itself.
        a->minCorrelation = minimum;
        const auto line = lineStartingWith(a->buildReport({}), "  PHASE");
        // Including the text that follows pins the tag to its place directly before the window
        // average.
        EXPECT_NE(line.find(std::string(tag) + " | Window Avg"), std::string::npos) << line;
    }
}
