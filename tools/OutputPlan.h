#pragma once

#include "TriageOptions.h"

#include <string>
#include <vector>

namespace tarn6::triage
{
// Where one input's outputs go; empty paths are not written.
struct FileOutputs
{
    std::string report;
    std::string json;
    std::string plot;
};

struct OutputPlan
{
    std::vector<FileOutputs> files; // one per input (the demo counts as one)
    std::string summary;
    std::string error; // why the plan is refused; nothing may be written then
};

// The name an input's outputs take in --out-dir: its file name without the
// extension; a name already taken by an earlier input gets "-2", "-3", ...
std::vector<std::string> outputNames(const std::vector<std::string>& inputPaths);

// Every output of the run, checked before any work: no output may name an
// input (the reference included) or another output, whatever the spelling.
OutputPlan planOutputs(const TriageOptions& options);
} // namespace tarn6::triage
