#pragma once

#include "engine/DriftAnalyzer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

// The host-facing plug-in: identity, bus layout, the nine parameters and the
// saved state. The audio callback passes the audio through untouched; the
// message-thread timer is where the analysis is driven.
class HalvexAudioProcessor : public juce::AudioProcessor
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
    void timerCallback();
    tarn6::AnalysisSettings currentSettings() const;
    // The engine without its lock: for a caller that knows no render runs
    // (tests, a single thread). The editor reads it through withAnalyzer.
    tarn6::DriftAnalyzer& getAnalyzer() { return analyzer; }
    // Runs `read` with the engine while no other thread analyses.
    template <typename Read>
    decltype(auto) withAnalyzer(Read&& read) const
    {
        const std::lock_guard<std::mutex> lock(analysisLock);
        return read(static_cast<const tarn6::DriftAnalyzer&>(analyzer));
    }
    void requestBaseline();
    void resetAlerts();
    juce::String buildTriageReport() const;

private:
    void captureTransport();
    // Analyses everything captured and refreshes the snapshot; the caller
    // holds analysisLock.
    void analyseCaptured();
    void sanitiseRestoredValues(juce::ValueTree& restored) const;

    // The 16 ms timer that calls timerCallback on the message thread. A host
    // may delete the plug-in on another thread while a tick runs (Audacity,
    // exporting through Tarn6 as a realtime effect, crashed in such a tick),
    // so the processor detaches from it first and it ends on the message
    // thread.
    class AnalysisPump;
    std::shared_ptr<AnalysisPump> pump;

    // Plain values of the nine parameters, in the order of the layout.
    std::array<std::atomic<float>*, 9> parameterValues {};

    // The analysis engine: fed by processBlock, driven by the timer, or in an
    // offline render by processBlock itself.
    tarn6::DriftAnalyzer analyzer;

    // Held by whoever touches the engine beyond its capture: the message
    // thread, prepareToPlay, and the audio thread only while the host renders
    // offline (where it may wait). A real-time block never takes it.
    mutable std::mutex analysisLock;
    // prepareToPlay has run once (under analysisLock).
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HalvexAudioProcessor)
};
