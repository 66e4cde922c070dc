#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "editor/PictureStore.h"
#include "editor/PolledParameterAttachments.h"

#include <optional>

class HalvexAudioProcessor;
class HalvexAudioProcessorEditor;

namespace tarn6
{
// What the window shows before the page has painted: the web view's own
// background, and the editor's while it has no web view yet.
inline const juce::Colour pageBackground { 0xff0d0e14 };

// The web view with everything bound into it: the relays of the nine
// parameters, the native functions and the page's events, and, while it serves
// a plug-in instance, the attachments to that instance's parameters. It can
// outlive the editor that made it: on Linux a web view is kept for the next
// window, of the same instance or another one, instead of starting a web
// engine anew (see WebViewPool). Calls from the page that need a window go to
// whichever editor holds the session now.
class WebViewSession
{
public:
    // Starts the web engine and loads the page; serves no instance yet.
    WebViewSession();

    juce::WebBrowserComponent& view() { return webView; }

    // Serves `processor` from now on: the page's controls move its
    // parameters, and the page gets their values at once.
    void bind(HalvexAudioProcessor& processor);
    // Serves no instance; the page's calls do nothing until bound again.
    void unbind();
    HalvexAudioProcessor* boundProcessor() const { return bound; }

    // Loads the page anew, forgetting whatever it showed.
    void reloadPage();

    // The window the page's calls go to; empty while no window holds it.
    // Without one, an export completes as "cancelled".
    void attach(HalvexAudioProcessorEditor& editor) { attached = &editor; }
    void detach() { attached = nullptr; }

    // Sends parameter changes made elsewhere (host, automation) to the page.
    void pollParameters();

private:
    HalvexAudioProcessorEditor* attached = nullptr;
    HalvexAudioProcessor* bound = nullptr;

    // The folder the page's files are served from, and the page's wear
    // pictures kept in it; both empty where the page is served from memory.
    const std::optional<juce::File> pageFolder;
    std::optional<PictureStore> wearNoise;
    std::optional<PictureStore> decoration; // the baked decoration's pictures, kept apart from the wear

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

    // Polled by the editor's timer instead of listening to the parameters,
    // so that the host's automation never makes the audio thread lock or post.
    struct Attachments
    {
        Attachments(HalvexAudioProcessor& processor, WebViewSession& session);
        void poll();

        WebSliderPolledAttachment thresholdDb, threshSub, threshMud, threshMid, threshPres, threshAir, widthTolerance;
        WebComboBoxPolledAttachment windowBars, refMode;
    };
    std::optional<Attachments> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WebViewSession)
};
} // namespace tarn6
