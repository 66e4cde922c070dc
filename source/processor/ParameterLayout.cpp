/*
 * Builds the nine host parameters as one layout, which the processor passes to its value tree
 * state. Two helpers fill in what the float and choice parameters share, and createParameterLayout
 * supplies ids, ranges and defaults. The parameters are added in the order of ParamIDs::all, the
 * order by which the processor reads their values.
 */
#include "processor/ParameterLayout.h"

namespace tarn6
{
namespace
{
constexpr int versionHint = 1;

std::unique_ptr<juce::AudioParameterFloat> makeFloat(const char* id, const char* name, float lo, float hi, float step,
                                                     float def, const char* unit)
{
    // The final 1.0f is the skew, which keeps the mapping linear; values snap to the step, so 3.04
    // becomes 3.0 at a step of 0.1.
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { id, versionHint }, name,
                                                       juce::NormalisableRange<float> { lo, hi, step, 1.0f }, def,
                                                       juce::AudioParameterFloatAttributes {}.withLabel(unit));
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice(const char* id, const char* name,
                                                       const juce::StringArray& choices, int def)
{
    return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { id, versionHint }, name, choices, def);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    namespace P = ParamIDs;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(makeFloat(P::thresholdDb, "Global EQ Threshold", 1.0f, 9.0f, 0.1f, 3.0f, "dB"));
    layout.add(makeFloat(P::threshSub, "SUB Threshold Override", 0.0f, 9.0f, 0.1f, 0.0f, "dB"));
    layout.add(makeFloat(P::threshMud, "MUD Threshold Override", 0.0f, 9.0f, 0.1f, 0.0f, "dB"));
    layout.add(makeFloat(P::threshMid, "MID Threshold Override", 0.0f, 9.0f, 0.1f, 0.0f, "dB"));
    layout.add(makeFloat(P::threshPres, "PRES Threshold Override", 0.0f, 9.0f, 0.1f, 0.0f, "dB"));
    layout.add(makeFloat(P::threshAir, "AIR Threshold Override", 0.0f, 9.0f, 0.1f, 0.0f, "dB"));
    layout.add(makeFloat(P::widthTolerance, "Stereo Width Tolerance", 5.0f, 40.0f, 1.0f, 15.0f, "%"));
    // The value is an index into this list, so the default 2 means 4 Bars; reordering the entries
    // would change what a given index selects.
    layout.add(makeChoice(P::windowBars, "Window (Bars)", { "1 Bar", "2 Bars", "4 Bars", "8 Bars", "16 Bars" }, 2));
    layout.add(makeChoice(P::refMode, "Reference Mode", { "Tonal Tilt", "Absolute dB" }, 0));
    return layout;
}
} // namespace tarn6
