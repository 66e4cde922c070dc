#pragma once

#include "engine/AnalysisSettings.h"

#include <optional>
#include <string>
#include <vector>

namespace tarn6::triage
{
struct TriageOptions
{
    ParameterValues parameters; // as the plug-in's nine parameters would hold them
    std::optional<double> bpm;  // 120 when not given
    std::optional<int> baselineAtBar;
    std::vector<std::string> inputPaths;
    std::string reportPath;
    std::string jsonPath;
    std::string outDir;      // <name>.txt and <name>.json for every file
    std::string summaryPath; // the summary table as CSV
    std::string plotPath;    // one file: the drift picture
    bool plotsInOutDir = false;
    int plotWidth = 1600;
    int plotHeight = 900;
    int jobs = 0; // 0: one per core
    std::string referencePath;
    std::optional<std::pair<int, int>> referenceBars; // inclusive; the whole reference when absent
    bool demo = false;
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;
};

struct ParseResult
{
    TriageOptions options;
    std::string error; // empty when the command line is valid
};

ParseResult parseArguments(const std::vector<std::string>& args);
std::string usageText();
} // namespace tarn6::triage
