#include "editor/HalvexAudioProcessorEditor.h"

#include "processor/HalvexAudioProcessor.h"

namespace
{
constexpr int defaultWidth = 1280;
constexpr int defaultHeight = 700;

juce::WebBrowserComponent::Options makeOptions()
{
    auto options = juce::WebBrowserComponent::Options {}.withNativeIntegrationEnabled();
#if JUCE_WINDOWS
    options = options.withBackend(juce::WebBrowserComponent::Options::Backend::webview2)
                  .withWinWebView2Options(juce::WebBrowserComponent::Options::WinWebView2 {}.withUserDataFolder(
                      juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                          .getChildFile("PELLU")
                          .getChildFile("HalvexWebView2")));
#endif
    return options;
}
} // namespace

HalvexAudioProcessorEditor::HalvexAudioProcessorEditor(HalvexAudioProcessor& processor)
    : juce::AudioProcessorEditor(processor), processorRef(processor), webView(makeOptions())
{
    addAndMakeVisible(webView);
    setSize(defaultWidth, defaultHeight);
    webView.goToURL("data:text/html,<html><body style='background:%23090b0f'></body></html>");
}

HalvexAudioProcessorEditor::~HalvexAudioProcessorEditor() = default;

void HalvexAudioProcessorEditor::resized()
{
    webView.setBounds(getLocalBounds());
}
