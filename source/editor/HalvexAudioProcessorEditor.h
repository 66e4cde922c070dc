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
// Until the page paints, the window shows its own dark background. A web
// engine is started only once the window is on screen: some hosts make
// editors that they never show. Starting one takes a second or more on Linux,
// so there a closing window leaves its web view for the next window, and
// another is kept ready (see WebViewPool).
class HalvexAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit HalvexAudioProcessorEditor(HalvexAudioProcessor& processor);
    ~HalvexAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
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

    // The embedded browser, for tests that talk to the page; nothing until
    // the window has been on screen.
    juce::WebBrowserComponent* getWebView() { return session != nullptr ? &session->view() : nullptr; }

private:
    HalvexAudioProcessor& processorRef;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::shared_ptr<std::function<void(juce::var)>> openExportCompletion;

    std::unique_ptr<tarn6::WebViewSession> session;

    juce::int64 lastHistoryRevision = -1;
    juce::int64 lastAlertsRevision = -1;
    // The last analysis message sent, as JSON: one that says nothing new is
    // not sent. Emptied whenever the page must hear from the editor again.
    juce::String lastMessageSent;

    // What the page was last told about its window being on screen; empty
    // until the first tick.
    std::optional<bool> toldOnScreen;
    bool shownOnce = false;
    bool webViewRevealed = false;

    // Takes an idle web view whose page is loaded and serves this instance
    // or nobody, and brings it up to date before the window first shows.
    void adoptLoadedPage();
    // Takes any idle web view, or starts one.
    void startWebView();
    void attachSession(bool revealed);
    void bringLoadedPageUpToDate();

    // A page being loaded is kept out of sight until it is ready.
    void revealWhenReadyOrAfter(int milliseconds);
    void revealWebView();

    void tellPageWhetherOnScreen(bool onScreen);
    void sendAnalyzerUpdate();
    void finishExport(const juce::var& result);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HalvexAudioProcessorEditor)
};
