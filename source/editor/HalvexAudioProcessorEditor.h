#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "editor/WebViewSession.h"

#include <functional>
#include <memory>
#include <optional>

class HalvexAudioProcessor;

// The plug-in window: one embedded web view filling it, showing the page
// compiled into the plug-in. Relays bind the page's controls to the nine
// parameters; a 33 ms timer sends the analysis to the page.
//
// Starting a web engine takes a second or more on Linux, so there a closing
// window leaves its web view with the processor for a minute, and a window
// opened in that time takes it over with its page loaded.
class HalvexAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit HalvexAudioProcessorEditor(HalvexAudioProcessor& processor);
    ~HalvexAudioProcessorEditor() override;

    void resized() override;

    // Asks for a file and writes the triage report into it; the completion
    // gets "saved", "cancelled" or "error". While the dialog is open, another
    // export leaves it in place and completes with "cancelled" at once; a
    // window closed with the dialog open completes it with "cancelled".
    void exportCorrectionLog(std::function<void(juce::var)> completion);

    // One tick: tells the page whether its window is on screen when that
    // changes, and sends one analysis message while it is. Public so that
    // tests can run a tick without waiting for the timer.
    void timerCallback() override;

    // The page has registered its listeners. Whatever was sent before may
    // have been lost, so the visibility and both lists go out again at once.
    void pageReady();

    // The embedded browser, for tests that talk to the page.
    juce::WebBrowserComponent& getWebView() { return session->view(); }

private:
    HalvexAudioProcessor& processorRef;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::shared_ptr<std::function<void(juce::var)>> openExportCompletion;

    std::unique_ptr<tarn6::WebViewSession> session;

    juce::int64 lastHistoryRevision = -1;
    juce::int64 lastAlertsRevision = -1;

    // What the page was last told about its window being on screen; empty
    // until the first tick.
    std::optional<bool> toldOnScreen;

    void tellPageWhetherOnScreen(bool onScreen);
    void sendAnalyzerUpdate();
    void finishExport(const juce::var& result);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HalvexAudioProcessorEditor)
};
