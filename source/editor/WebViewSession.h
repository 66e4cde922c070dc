#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "editor/PolledParameterAttachments.h"

class HalvexAudioProcessor;
class HalvexAudioProcessorEditor;

namespace tarn6
{
// The web view with everything bound into it: the relays of the nine
// parameters and their attachments, the native functions and the page's
// events. It can outlive the editor that made it: on Linux a window reopened
// soon after it closed takes over the running web view and its loaded page
// instead of starting a web engine anew (see the editor). Calls from the page
// that need a window go to whichever editor holds the session now.
class WebViewSession
{
public:
    explicit WebViewSession(HalvexAudioProcessor& processor);

    juce::WebBrowserComponent& view() { return webView; }

    // The window the page's calls go to; empty while no window holds it.
    // Without one, an export completes as "cancelled".
    void attach(HalvexAudioProcessorEditor& editor) { attached = &editor; }
    void detach() { attached = nullptr; }

    // Sends parameter changes made elsewhere (host, automation) to the page.
    void pollParameters();

private:
    HalvexAudioProcessorEditor* attached = nullptr;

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
    tarn6::WebSliderPolledAttachment thresholdDbAttachment;
    tarn6::WebSliderPolledAttachment threshSubAttachment;
    tarn6::WebSliderPolledAttachment threshMudAttachment;
    tarn6::WebSliderPolledAttachment threshMidAttachment;
    tarn6::WebSliderPolledAttachment threshPresAttachment;
    tarn6::WebSliderPolledAttachment threshAirAttachment;
    tarn6::WebSliderPolledAttachment widthToleranceAttachment;
    tarn6::WebComboBoxPolledAttachment windowBarsAttachment;
    tarn6::WebComboBoxPolledAttachment refModeAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WebViewSession)
};
} // namespace tarn6
