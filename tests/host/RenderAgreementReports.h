#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

// The parts of a triage report on which the plug-in's export and
// tarn6-triage must agree for the same audio and tempo, and tarn6-triage's
// report itself.
namespace host
{
struct ReportFlag
{
    int bar = 0;
    double timeSec = 0.0;
    std::string target, delta, action;
};

struct ReportSummary
{
    bool hasGapLine = false;
    std::string baselineSource; // "AUTO-CAPTURED", "LOCKED", ...; empty when none was captured
    int baselineStartBar = 0, baselineEndBar = 0;
    double baselineStartSec = 0.0, baselineEndSec = 0.0;
    int flagsTotal = -1; // the count in the flag list's heading; -1 without one
    std::vector<ReportFlag> flags;
};

ReportSummary summariseReport(const juce::String& report);

struct Agreement
{
    std::vector<std::string> differences;
    double largestTimeDifferenceSamples = 0.0;
};

// The same flags in the same order with the same target, delta and action;
// the same baseline source. Each side stamps a frame with the start of the
// block that holds its last sample: the plug-in the host's block, tarn6-triage
// its own 16 ms block. So a stamp (a flag's, or either end of the baseline)
// may differ by less than the larger of the two blocks (plus the report's
// millisecond rounding), and a bar by one where the two times lie on either
// side of that bar's start.
Agreement compareReports(const ReportSummary& plugin, const ReportSummary& reference, double sampleRate,
                         int hostBlockSize, int triageBlockSize, double bpm);

// tarn6-triage's report (`--bpm`, `--report`) on exactly this audio, written
// as a 32-bit float WAV into `workFolder`. Empty, with `error` set, if the tool
// did not write one.
juce::String triageReport(const juce::AudioBuffer<float>& audio, double sampleRate, double bpm,
                          const juce::File& workFolder, juce::String& error);
} // namespace host
