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

// Processes one block of random audio of the given shape and tells whether
// the plug-in handed it back bit for bit.
bool passesRandomBlockThrough(juce::AudioPluginInstance& plugin, int channels, int numSamples, juce::Random& random);
} // namespace host
