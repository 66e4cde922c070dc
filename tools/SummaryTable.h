#pragma once

#include "TriageJob.h"

#include <string>
#include <vector>

namespace tarn6::triage
{
// One row per file: the text table for standard output and its CSV form.
std::string summaryTable(const std::vector<FileOutcome>& outcomes);
std::string summaryCsv(const std::vector<FileOutcome>& outcomes);
} // namespace tarn6::triage
