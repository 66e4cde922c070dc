#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "editor/PolledParameterAttachments.h"

#include <functional>
#include <memory>
#include <optional>

class HalvexAudioProcessor;

// The plug-in window: one embedded web view filling it, showing the page
// compiled into the plug-in. Relays bind the page's controls to the nine
// parameters; a 33 ms timer sends the analysis to the page.
class HalvexAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit HalvexAudioProcessorEditor(HalvexAudioProcessor& processor);
    ~HalvexAudioProcessorEditor() override;

    void resized() override;

    // Asks for a file and writes the triage report into it; the completion
    // gets "saved", "cancelled" or "error", or nothing if the editor has
    // closed in the meantime. While the dialog is open, another export
    // leaves it in place and completes with "cancelled" at once.
    void exportCorrectionLog(std::function<void(juce::var)> completion);

    // One tick: tells the page whether its window is on screen when that
    // changes, and sends one analysis message while it is. Public so that
    // tests can run a tick without waiting for the timer.
    void timerCallback() override;

    // The page has registered its listeners. Whatever was sent before may
    // have been lost, so the visibility and both lists go out again at once.
    void pageReady();

    // The embedded browser, for tests that talk to the page.
    juce::WebBrowserComponent& getWebView() { return webView; }

private:
    HalvexAudioProcessor& processorRef;
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool exportDialogOpen = false;

    // Relays come before the browser whose options refer to them, and the
    // attachments after it: everything the browser uses outlives it.
    juce::WebSliderRelay thresholdDbRelay { "thresholdDb" };
    juce::WebSliderRelay threshSubRelay { "threshSub" };
    juce::WebSliderRelay threshMudRelay { "threshMud" };
    juce::WebSliderRelay threshMidRelay { "threshMid" };
    juce::WebSliderRelay threshPresRelay { "threshPres" };
    juce::WebSliderRelay threshAirRelay { "threshAir" };
    juce::WebSliderRelay widthToleranceRelay { "widthTolerance" };
    juce::WebComboBoxRelay windowBarsRelay { "windowBars" };
    juce::WebComboBoxRelay refModeRelay { "refMode" };

    juce::WebBrowserComponent webView;

    // Polled by the timer instead of listening to the parameters, so that
    // the host's automation never makes the audio thread lock or post.
    tarn6::WebSliderPolledAttachment thresholdDbAttachment;
    tarn6::WebSliderPolledAttachment threshSubAttachment;
    tarn6::WebSliderPolledAttachment threshMudAttachment;
    tarn6::WebSliderPolledAttachment threshMidAttachment;
    tarn6::WebSliderPolledAttachment threshPresAttachment;
    tarn6::WebSliderPolledAttachment threshAirAttachment;
    tarn6::WebSliderPolledAttachment widthToleranceAttachment;
    tarn6::WebComboBoxPolledAttachment windowBarsAttachment;
    tarn6::WebComboBoxPolledAttachment refModeAttachment;

    juce::int64 lastHistoryRevision = -1;
    juce::int64 lastAlertsRevision = -1;

    // What the page was last told about its window being on screen; empty
    // until the first tick.
    std::optional<bool> toldOnScreen;

    void tellPageWhetherOnScreen(bool onScreen);
    void pollParameters();
    void sendAnalyzerUpdate();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HalvexAudioProcessorEditor)
};
