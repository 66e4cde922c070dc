#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loading the built module the way a DAW does: scan it with JUCE's VST3
// format, then instantiate it from the scanned description.
namespace host
{
juce::File bundle();
std::unique_ptr<juce::PluginDescription> scanSingleDescription(juce::String& error);
std::unique_ptr<juce::AudioPluginInstance> createInstance(double sampleRate = 48000.0, int blockSize = 512);
} // namespace host
