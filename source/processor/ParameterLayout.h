#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tarn6
{
// Parameter IDs: shared by the processor, the editor's relays, the page and
// saved host projects. Never rename them.
namespace ParamIDs
{
inline constexpr const char* thresholdDb = "thresholdDb";
inline constexpr const char* threshSub = "threshSub";
inline constexpr const char* threshMud = "threshMud";
inline constexpr const char* threshMid = "threshMid";
inline constexpr const char* threshPres = "threshPres";
inline constexpr const char* threshAir = "threshAir";
inline constexpr const char* widthTolerance = "widthTolerance";
inline constexpr const char* windowBars = "windowBars";
inline constexpr const char* refMode = "refMode";

// Band override IDs in band order SUB, MUD, MID, PRES, AIR.
inline constexpr const char* bandOverrides[5] = { threshSub, threshMud, threshMid, threshPres, threshAir };

// Every parameter in the order hosts list them.
inline constexpr const char* all[9] = { thresholdDb, threshSub,      threshMud,  threshMid, threshPres,
                                        threshAir,   widthTolerance, windowBars, refMode };
} // namespace ParamIDs

// Type of the saved state tree's root.
inline constexpr const char* stateType = "PARAMETERS";

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace tarn6
