#pragma once

#include "engine/DriftAnalyzer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The host-facing plug-in: identity, bus layout, the nine parameters and the
// saved state. The audio callback passes the audio through untouched; the
// message-thread timer is where the analysis is driven.
class HalvexAudioProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    HalvexAudioProcessor();
    ~HalvexAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;

    // Analysis pump, message thread. The tick is public so that tests can run
    // one deterministically instead of waiting for the 16 ms timer.
    void timerCallback() override;
    tarn6::AnalysisSettings currentSettings() const;
    tarn6::DriftAnalyzer& getAnalyzer() { return analyzer; }
    void requestBaseline();
    void resetAlerts();
    juce::String buildTriageReport() const;

private:
    void captureTransport();
    void sanitiseRestoredValues(juce::ValueTree& restored) const;

    // Plain values of the nine parameters, in the order of the layout.
    std::array<std::atomic<float>*, 9> parameterValues {};

    // The analysis engine: fed by processBlock, driven by the timer.
    tarn6::DriftAnalyzer analyzer;

    // A rate announced by prepareToPlay, applied by the next timer tick.
    std::atomic<double> pendingSampleRate { 48000.0 };
    std::atomic<bool> sampleRatePending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HalvexAudioProcessor)
};
