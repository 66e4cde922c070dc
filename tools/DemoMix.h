#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarn6::triage
{
constexpr double demoSampleRate = 48000.0;
constexpr double demoBpm = 120.0;

// A short stereo mix at 120 BPM: a steady 12-bar verse, an 8-bar chorus that is
// brighter and much narrower (the drift to find), then the verse again.
juce::AudioBuffer<float> synthesiseDemoMix();
} // namespace tarn6::triage
