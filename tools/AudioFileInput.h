#pragma once

#include "TriageSession.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace tarn6::triage
{
// An audio file opened for the triage, or the reason it cannot be analysed.
struct AudioFileInput
{
    TriageInput input;
    int fileChannels = 0; // as stored in the file; the triage uses the first two
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    std::string error; // empty when the input is ready
};

// Opens `path` (relative to the working folder) with the WAV, AIFF, FLAC and
// Ogg Vorbis readers. Files without audio, or with an impossible rate or
// channel count, are refused with a reason.
void openAudioFile(const std::string& path, AudioFileInput& loaded);

// The built-in demo mix.
void openDemo(AudioFileInput& loaded);
} // namespace tarn6::triage
