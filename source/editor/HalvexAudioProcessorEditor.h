#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

class HalvexAudioProcessor;

// The plug-in window: one embedded web view filling it.
class HalvexAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit HalvexAudioProcessorEditor(HalvexAudioProcessor& processor);
    ~HalvexAudioProcessorEditor() override;

    void resized() override;

private:
    HalvexAudioProcessor& processorRef;
    juce::WebBrowserComponent webView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HalvexAudioProcessorEditor)
};
