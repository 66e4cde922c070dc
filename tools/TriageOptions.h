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
    std::string inputPath;
    std::string reportPath;
    std::string jsonPath;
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
