#pragma once

#include "engine/DriftAnalyzer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>

namespace tarn6::triage
{
// Audio to analyse: a file reader or the synthesised demo.
struct TriageInput
{
    double sampleRate = 48000.0;
    int numChannels = 2;
    juce::int64 lengthInSamples = 0;
    // Fills dest (one or two channels) with `count` samples from `start`.
    std::function<bool(juce::AudioBuffer<float>& dest, juce::int64 start, int count)> read;
};

struct TriageRun
{
    AnalysisSettings settings;
    double bpm = 120.0;
    std::optional<int> baselineAtBar;
};

struct TriageResult
{
    bool readOk = true;
    bool baselineRequested = false; // --baseline-at was reached
};

// Host-sized blocks: 16 ms of audio, as a timer tick drains.
int hostBlockSize(double sampleRate);

// Bar number a host reports from its quarter-note position (four quarters a bar).
int hostBarAt(double timeSec, double bpm);

// Plays the input through the analyzer exactly as the plug-in sees a host
// playing it: transport before each block, the block into the FIFO, then one
// timer tick. Calls `progress` with the fraction done and `afterTick` after
// every timer tick. With `baseline`, that baseline is adopted before the first
// block instead of capturing one from the input.
TriageResult runTriage(DriftAnalyzer& analyzer, const TriageInput& input, const TriageRun& run,
                       const std::function<void(double)>& progress = {},
                       const std::function<void(const DriftAnalyzer&)>& afterTick = {},
                       const BaselineRecord* baseline = nullptr);

// "PASS", "WARN" or "INIT" for the whole session: WARN when a drift was
// logged at any time (among the retained flags) or the mix ends drifted.
const char* sessionVerdict(const DriftAnalyzer& analyzer);
} // namespace tarn6::triage
