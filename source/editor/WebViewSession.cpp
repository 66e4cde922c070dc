#include "editor/WebViewSession.h"

#include "editor/HalvexAudioProcessorEditor.h"
#include "editor/WebResources.h"
#include "processor/HalvexAudioProcessor.h"

namespace tarn6
{
namespace
{
juce::RangedAudioParameter& parameter(HalvexAudioProcessor& processor, const char* id)
{
    // The nine IDs are fixed and always exist in the layout.
    return *processor.apvts.getParameter(id);
}

juce::WebBrowserComponent::Options::WinWebView2 webView2Options()
{
    // WebView2 settings apply on Windows only; elsewhere JUCE ignores them.
    return juce::WebBrowserComponent::Options::WinWebView2 {}
        .withUserDataFolder(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                                .getChildFile("PELLU")
                                .getChildFile("HalvexWebView2"))
        .withBackgroundColour(juce::Colour(0xff0d0e14));
}
} // namespace

WebViewSession::WebViewSession(HalvexAudioProcessor& processor)
    : webView(juce::WebBrowserComponent::Options {}
                  .withBackend(juce::WebBrowserComponent::Options::Backend::webview2)
                  .withWinWebView2Options(webView2Options())
                  .withNativeIntegrationEnabled()
                  .withResourceProvider([](const juce::String& path) { return serveWebResource(path); })
                  .withOptionsFrom(thresholdDbRelay)
                  .withOptionsFrom(threshSubRelay)
                  .withOptionsFrom(threshMudRelay)
                  .withOptionsFrom(threshMidRelay)
                  .withOptionsFrom(threshPresRelay)
                  .withOptionsFrom(threshAirRelay)
                  .withOptionsFrom(widthToleranceRelay)
                  .withOptionsFrom(windowBarsRelay)
                  .withOptionsFrom(refModeRelay)
                  .withNativeFunction("setBaseline",
                                      [&processor](const juce::Array<juce::var>&, auto completion) {
                                          processor.requestBaseline();
                                          completion(true);
                                      })
                  .withNativeFunction("resetAlerts",
                                      [&processor](const juce::Array<juce::var>&, auto completion) {
                                          processor.resetAlerts();
                                          completion(true);
                                      })
                  .withNativeFunction("exportLog",
                                      [this](const juce::Array<juce::var>&, auto completion) {
                                          if (attached != nullptr)
                                              attached->exportCorrectionLog(std::move(completion));
                                          else
                                              completion("cancelled");
                                      })
                  .withEventListener("pageReady",
                                     [this](const juce::var&) {
                                         if (attached != nullptr)
                                             attached->pageReady();
                                     })),
      thresholdDbAttachment(parameter(processor, "thresholdDb"), thresholdDbRelay),
      threshSubAttachment(parameter(processor, "threshSub"), threshSubRelay),
      threshMudAttachment(parameter(processor, "threshMud"), threshMudRelay),
      threshMidAttachment(parameter(processor, "threshMid"), threshMidRelay),
      threshPresAttachment(parameter(processor, "threshPres"), threshPresRelay),
      threshAirAttachment(parameter(processor, "threshAir"), threshAirRelay),
      widthToleranceAttachment(parameter(processor, "widthTolerance"), widthToleranceRelay),
      windowBarsAttachment(parameter(processor, "windowBars"), windowBarsRelay),
      refModeAttachment(parameter(processor, "refMode"), refModeRelay)
{
    webView.goToURL(juce::WebBrowserComponent::getResourceProviderRoot());
}

void WebViewSession::pollParameters()
{
    for (auto* slider : { &thresholdDbAttachment, &threshSubAttachment, &threshMudAttachment, &threshMidAttachment,
                          &threshPresAttachment, &threshAirAttachment, &widthToleranceAttachment })
        slider->poll();
    windowBarsAttachment.poll();
    refModeAttachment.poll();
}
} // namespace tarn6
