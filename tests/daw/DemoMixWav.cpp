// Writes tarn6-triage's demo mix (56 s at 120 BPM, 48 kHz, stereo) as a
// 32-bit float WAV, so a DAW session can play the same song.
//
//   tarn6_demo_wav FILE.wav
#include "DemoMix.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tarn6_demo_wav FILE.wav\n";
        return 64;
    }
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    file.deleteFile();
    const auto mix = tarn6::triage::synthesiseDemoMix();

    // A WAV writer at 32 bits writes IEEE float samples.
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stream != nullptr)
        writer.reset(wav.createWriterFor(stream.get(), tarn6::triage::demoSampleRate,
                                         static_cast<unsigned int>(mix.getNumChannels()), 32, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    if (writer == nullptr || !writer->writeFromAudioSampleBuffer(mix, 0, mix.getNumSamples()))
    {
        std::cerr << file.getFullPathName() << ": could not be written\n";
        return 73;
    }
    return 0;
}
