#pragma once

#include <juce_core/juce_core.h>

namespace host
{
// Prints what a host sees when it scans the module; returns a process exit code.
int printScan(const juce::File& bundle);
} // namespace host
