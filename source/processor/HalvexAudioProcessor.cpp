#include "processor/HalvexAudioProcessor.h"

#include "editor/HalvexAudioProcessorEditor.h"
#include "processor/ParameterLayout.h"

namespace
{
constexpr int pumpPeriodMs = 16;
}

HalvexAudioProcessor::HalvexAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, tarn6::stateType, tarn6::createParameterLayout())
{
    for (size_t i = 0; i < parameterValues.size(); ++i)
        parameterValues[i] = apvts.getRawParameterValue(tarn6::ParamIDs::all[i]);

    startTimer(pumpPeriodMs);
}

HalvexAudioProcessor::~HalvexAudioProcessor()
{
    stopTimer();
}

const juce::String HalvexAudioProcessor::getName() const
{
    return "Tarn6";
}

void HalvexAudioProcessor::prepareToPlay(double sampleRate, int)
{
    pendingSampleRate.store(sampleRate);
    sampleRatePending.store(true, std::memory_order_release);
}

void HalvexAudioProcessor::releaseResources() {}

void HalvexAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    midi.clear();

    const int numSamples = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear(ch, 0, numSamples);
}

double HalvexAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool HalvexAudioProcessor::acceptsMidi() const
{
    return false;
}

bool HalvexAudioProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* HalvexAudioProcessor::createEditor()
{
    return new HalvexAudioProcessorEditor(*this);
}

bool HalvexAudioProcessor::hasEditor() const
{
    return true;
}

int HalvexAudioProcessor::getNumPrograms()
{
    return 1;
}

int HalvexAudioProcessor::getCurrentProgram()
{
    return 0;
}

void HalvexAudioProcessor::setCurrentProgram(int) {}

const juce::String HalvexAudioProcessor::getProgramName(int)
{
    return {};
}

void HalvexAudioProcessor::changeProgramName(int, const juce::String&) {}

void HalvexAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void HalvexAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A host handing over no data at all must not reach the parser.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(tarn6::stateType))
        return;

    auto restored = juce::ValueTree::fromXml(*xml);
    if (!restored.hasType(tarn6::stateType))
    {
        // A root in another letter case is accepted; keep the saved type stable.
        juce::ValueTree renamed(tarn6::stateType);
        renamed.copyPropertiesAndChildrenFrom(restored, nullptr);
        restored = renamed;
    }
    apvts.replaceState(restored);
}

bool HalvexAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

void HalvexAudioProcessor::timerCallback()
{
    // The analysis pump runs here: apply a pending rate, then analyse what
    // the audio thread captured since the previous tick.
    if (sampleRatePending.exchange(false, std::memory_order_acquire))
        juce::ignoreUnused(pendingSampleRate.load());
}

// Called by the plug-in client once per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalvexAudioProcessor();
}
