/*
 * Finds the built VST3 bundle, scans it and creates plug-in instances from the scan result, and
 * checks that audio comes back unchanged. Creating an instance scans the bundle afresh, so each
 * call depends only on the bundle path.
 */
#include "HostFixture.h"

namespace host
{
juce::File bundle()
{
    // The environment variable wins over the path compiled in, so the same test binary can run
    // against another bundle.
    if (auto* overridePath = std::getenv("TARN6_VST3"))
        return juce::File(overridePath);
    return juce::File(TARN6_VST3_BUNDLE);
}

std::unique_ptr<juce::PluginDescription> scanSingleDescription(juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundle().getFullPathName());
    if (found.size() != 1)
    {
        error = "expected one plug-in in " + bundle().getFullPathName() + ", found " + juce::String(found.size());
        return nullptr;
    }
    // The array owns what it found and deletes it on return, so the caller gets a copy.
    return std::make_unique<juce::PluginDescription>(*found[0]);
}

std::unique_ptr<juce::AudioPluginInstance> createInstance(double sampleRate, int blockSize)
{
    juce::String error;
    auto description = scanSingleDescription(error);
    // The error text stays local: callers see only a null pointer and must test for it.
    if (description == nullptr)
        return nullptr;
    juce::VST3PluginFormat format;
    return format.createInstanceFromDescription(*description, sampleRate, blockSize, error);
}
bool passesRandomBlockThrough(juce::AudioPluginInstance& plugin, int channels, int numSamples, juce::Random& random)
{
    juce::AudioBuffer<float> original(channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            original.setSample(ch, i, random.nextFloat() * 2.0f - 1.0f);

    juce::AudioBuffer<float> buffer(original);
    juce::MidiBuffer midi;
    plugin.processBlock(buffer, midi);

    // memcmp compares bits, not values, so even 0.0 turned into -0.0 counts as a change.
    for (int ch = 0; ch < channels; ++ch)
        if (std::memcmp(buffer.getReadPointer(ch), original.getReadPointer(ch), sizeof(float) * (size_t) numSamples)
            != 0)
            return false;
    return true;
}
} // namespace host
