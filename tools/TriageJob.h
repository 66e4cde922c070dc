#pragma once

#include "DriftTrace.h"
#include "TriageSession.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace tarn6::triage
{
// What every file of a run is analysed with.
struct JobSettings
{
    TriageRun run;
    bool demo = false;
    const BaselineRecord* reference = nullptr; // judge against this instead of the file's own opening
    bool wantJson = false;
    bool wantPlot = false;
    int plotWidth = 1600;
    int plotHeight = 900;
};

// Exit statuses, ordered so that the worst outcome of a batch is the largest.
enum ExitCode
{
    exitPass = 0,
    exitWarn = 1,
    exitInit = 2,
    exitUsage = 64,
    exitNoInput = 66,
    exitCantCreate = 73
};

// One analysed file: its report, JSON and picture, and its summary row.
struct FileOutcome
{
    std::string path;
    int status = exitNoInput; // exitPass, exitWarn, exitInit or exitNoInput
    std::string error;        // why the file could not be analysed
    std::string note;         // a remark for standard error, e.g. an unreached --baseline-at

    double durationSec = 0.0;
    double sampleRate = 0.0;
    int channels = 0;
    bool hasBaseline = false;
    int baselineStartBar = 1;
    int baselineEndBar = 1;
    std::string baselineOrigin; // the reference recording, when the baseline came from one
    std::string verdict;
    std::size_t flagCount = 0;
    DriftExtreme bandDrift;
    DriftExtreme widthDrift;

    std::string report;    // "\n" line ends
    std::string json;      // as --json writes it
    juce::MemoryBlock png; // when a plot was asked for
};

// Analyses one file (or the demo) on its own engine; `progress` hears the
// fraction read so far, at most every half per cent, and 1 at the end.
FileOutcome analyseFile(const std::string& path, const JobSettings& settings,
                        const std::function<void(double)>& progress = {});

// The report as the plug-in's export writes it: CR LF line ends.
std::string reportWithCrLf(const std::string& report);
} // namespace tarn6::triage
