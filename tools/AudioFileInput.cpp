/*
 * Turns an audio file or the built-in demo into a TriageInput whose read callback delivers blocks
 * on demand. openAudioFile goes from checks on the path to checks on the opened reader; the first
 * that fails stores its reason in loaded.error and returns before input is filled in. The
 * callbacks hold raw pointers to what loaded owns, so loaded must outlive them.
 */
#include "AudioFileInput.h"

#include "DemoMix.h"

#include <algorithm>

namespace tarn6::triage
{
namespace
{
// 256 channels of 64-bit samples is 2 KiB a frame: beyond every real file.
constexpr unsigned int maxFileChannels = 256;
} // namespace

void openAudioFile(const std::string& path, AudioFileInput& loaded)
{
    // An absolute path replaces the working folder here, so both kinds work.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    if (!file.existsAsFile())
    {
        loaded.error = file.isDirectory() ? path + ": is a directory" : path + ": no such file";
        return;
    }
    if (!file.hasReadAccess())
    {
        loaded.error = path + ": cannot be read (permission denied)";
        return;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    loaded.reader.reset(formats.createReaderFor(file));
    if (loaded.reader == nullptr)
    {
        loaded.error = path + ": not a readable WAV, AIFF, FLAC or Ogg Vorbis file";
        return;
    }
    auto* reader = loaded.reader.get();
    // Written as !(rate > 0) so that a NaN rate is refused as well.
    if (reader->numChannels < 1 || reader->lengthInSamples <= 0 || !(reader->sampleRate > 0.0))
    {
        loaded.error = path + ": the file holds no audio";
        return;
    }
    if (reader->sampleRate > 1.0e6)
    {
        loaded.error = path + ": the file's sample rate is not plausible";
        return;
    }
    // A damaged header can claim thousands of channels or huge samples; JUCE's
    // AIFF reader never finishes a frame of more than 5760 bytes.
    if (reader->numChannels > maxFileChannels || reader->bitsPerSample == 0 || reader->bitsPerSample > 64)
    {
        loaded.error = path + ": the file's channel count or sample size is not plausible";
        return;
    }

    loaded.fileChannels = static_cast<int>(reader->numChannels);
    loaded.input.sampleRate = reader->sampleRate;
    loaded.input.numChannels = static_cast<int>(std::min(2u, reader->numChannels));
    loaded.input.lengthInSamples = reader->lengthInSamples;
    // Channels past the second are ignored.
    loaded.input.read = [reader](juce::AudioBuffer<float>& dest, juce::int64 start, int count) {
        // The last two flags ask for the left channel and, for a stereo destination, the right one
        // too.
        return reader->read(&dest, 0, count, start, true, dest.getNumChannels() > 1);
    };
}

void openDemo(AudioFileInput& loaded)
{
    loaded.demo = synthesiseDemoMix();
    loaded.fileChannels = 2;
    loaded.input.sampleRate = demoSampleRate;
    loaded.input.numChannels = 2;
    loaded.input.lengthInSamples = loaded.demo.getNumSamples();
    // Points at the buffer inside loaded itself, so loaded must stay at its address while read is
    // in use.
    auto* demo = &loaded.demo;
    loaded.input.read = [demo](juce::AudioBuffer<float>& dest, juce::int64 start, int count) {
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.copyFrom(ch, 0, *demo, ch, static_cast<int>(start), count);
        return true;
    };
}
} // namespace tarn6::triage
