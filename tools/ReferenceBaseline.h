#pragma once

#include "TriageSession.h"

#include <optional>
#include <string>
#include <utility>

namespace tarn6::triage
{
struct ReferenceResult
{
    std::optional<BaselineRecord> baseline;
    std::string error;
    bool unreadable = false; // the file itself could not be read (as opposed to bars without audio)
};

// Plays the reference recording through its own engine with the same run
// settings and averages the frame records of bars `bars` (inclusive; all of
// them when absent) as the engine averages its analysis window.
ReferenceResult measureReference(const std::string& path, const TriageRun& run,
                                 const std::optional<std::pair<int, int>>& bars);
} // namespace tarn6::triage
