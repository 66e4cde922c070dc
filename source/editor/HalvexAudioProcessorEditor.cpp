#include "editor/HalvexAudioProcessorEditor.h"

#include "editor/AnalyzerMessage.h"
#include "editor/LogExport.h"
#include "editor/WebResources.h"
#include "editor/WindowVisibility.h"
#include "processor/HalvexAudioProcessor.h"

namespace
{
constexpr int defaultWidth = 1280;
constexpr int defaultHeight = 700;
constexpr int maximumWidth = 3840;
constexpr int maximumHeight = 2100;
constexpr int messagePeriodMs = 33;

// Save mode, files selectable, ask before overwriting.
constexpr int exportChooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                   | juce::FileBrowserComponent::warnAboutOverwriting;

juce::WebBrowserComponent::Options
createWebViewOptions(HalvexAudioProcessorEditor& editor, HalvexAudioProcessor& processor,
                     juce::WebSliderRelay& thresholdDb, juce::WebSliderRelay& threshSub,
                     juce::WebSliderRelay& threshMud, juce::WebSliderRelay& threshMid, juce::WebSliderRelay& threshPres,
                     juce::WebSliderRelay& threshAir, juce::WebSliderRelay& widthTolerance,
                     juce::WebComboBoxRelay& windowBars, juce::WebComboBoxRelay& refMode)
{
    using Options = juce::WebBrowserComponent::Options;

    // WebView2 settings apply on Windows only; elsewhere JUCE ignores them.
    const auto webView2 =
        Options::WinWebView2 {}
            .withUserDataFolder(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                                    .getChildFile("PELLU")
                                    .getChildFile("HalvexWebView2"))
            .withBackgroundColour(juce::Colour(0xff0d0e14));

    return Options {}
        .withBackend(Options::Backend::webview2)
        .withWinWebView2Options(webView2)
        .withNativeIntegrationEnabled()
        .withResourceProvider([](const juce::String& path) { return tarn6::serveWebResource(path); })
        .withOptionsFrom(thresholdDb)
        .withOptionsFrom(threshSub)
        .withOptionsFrom(threshMud)
        .withOptionsFrom(threshMid)
        .withOptionsFrom(threshPres)
        .withOptionsFrom(threshAir)
        .withOptionsFrom(widthTolerance)
        .withOptionsFrom(windowBars)
        .withOptionsFrom(refMode)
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
                            [&editor](const juce::Array<juce::var>&, auto completion) {
                                editor.exportCorrectionLog(std::move(completion));
                            })
        .withEventListener("pageReady", [&editor](const juce::var&) { editor.pageReady(); });
}

juce::RangedAudioParameter& parameter(HalvexAudioProcessor& processor, const char* id)
{
    // The nine IDs are fixed and always exist in the layout.
    return *processor.apvts.getParameter(id);
}
} // namespace

HalvexAudioProcessorEditor::HalvexAudioProcessorEditor(HalvexAudioProcessor& processor)
    : juce::AudioProcessorEditor(processor), processorRef(processor),
      webView(createWebViewOptions(*this, processor, thresholdDbRelay, threshSubRelay, threshMudRelay, threshMidRelay,
                                   threshPresRelay, threshAirRelay, widthToleranceRelay, windowBarsRelay,
                                   refModeRelay)),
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
    addAndMakeVisible(webView);
    webView.goToURL(juce::WebBrowserComponent::getResourceProviderRoot());

    setResizable(true, true);
    setResizeLimits(defaultWidth, defaultHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio(static_cast<double>(defaultWidth) / defaultHeight);
    setSize(defaultWidth, defaultHeight);

    startTimer(messagePeriodMs);
}

HalvexAudioProcessorEditor::~HalvexAudioProcessorEditor()
{
    stopTimer();
}

void HalvexAudioProcessorEditor::resized()
{
    webView.setBounds(0, 0, getWidth(), getHeight());
}

void HalvexAudioProcessorEditor::timerCallback()
{
    pollParameters();

    const bool onScreen = tarn6::isOnScreen(*this);
    if (toldOnScreen != onScreen)
        tellPageWhetherOnScreen(onScreen);

    // A hidden window gets nothing: the page sleeps, and as the revisions
    // stay where they are, the first message after showing again carries
    // every list that changed meanwhile.
    if (onScreen)
        sendAnalyzerUpdate();
}

void HalvexAudioProcessorEditor::pollParameters()
{
    for (auto* slider : { &thresholdDbAttachment, &threshSubAttachment, &threshMudAttachment, &threshMidAttachment,
                          &threshPresAttachment, &threshAirAttachment, &widthToleranceAttachment })
        slider->poll();
    windowBarsAttachment.poll();
    refModeAttachment.poll();
}

void HalvexAudioProcessorEditor::pageReady()
{
    lastHistoryRevision = -1;
    lastAlertsRevision = -1;
    toldOnScreen.reset();
    timerCallback();
}

void HalvexAudioProcessorEditor::tellPageWhetherOnScreen(bool onScreen)
{
    toldOnScreen = onScreen;
    auto message = std::make_unique<juce::DynamicObject>();
    message->setProperty("visible", onScreen);
    webView.emitEventIfBrowserIsVisible("windowVisibility", juce::var(message.release()));
}

void HalvexAudioProcessorEditor::sendAnalyzerUpdate()
{
    webView.emitEventIfBrowserIsVisible(
        "analyzerUpdate",
        tarn6::buildAnalyzerMessage(processorRef.getAnalyzer(), lastHistoryRevision, lastAlertsRevision));
}

void HalvexAudioProcessorEditor::exportCorrectionLog(std::function<void(juce::var)> completion)
{
    // A new chooser would replace the open dialog and lose the user's first
    // choice (and, with an external dialog program, leave it behind).
    if (exportDialogOpen)
    {
        completion("cancelled");
        return;
    }

    // The file gets the report of the moment of the click.
    const auto report = processorRef.buildTriageReport();
    const auto initialFile = juce::File::getSpecialLocation(juce::File::userDesktopDirectory)
                                 .getChildFile(tarn6::exportFileName(juce::Time::getCurrentTime()));

    fileChooser = std::make_unique<juce::FileChooser>("Export Tarn6 Section & Stereo Triage Log", initialFile, "*.txt",
                                                      true, false, nullptr);

    auto sharedCompletion = std::make_shared<std::function<void(juce::var)>>(std::move(completion));
    juce::Component::SafePointer<HalvexAudioProcessorEditor> safeEditor(this);

    exportDialogOpen = true;
    fileChooser->launchAsync(exportChooserFlags,
                             [safeEditor, report, sharedCompletion](const juce::FileChooser& chooser) {
                                 if (safeEditor != nullptr)
                                     safeEditor->exportDialogOpen = false;
                                 const auto file = chooser.getResult();
                                 if (file == juce::File())
                                 {
                                     if (safeEditor != nullptr && *sharedCompletion)
                                         (*sharedCompletion)("cancelled");
                                     return;
                                 }

                                 const bool written = tarn6::writeReportFile(file, report);
                                 if (safeEditor != nullptr && *sharedCompletion)
                                     (*sharedCompletion)(written ? "saved" : "error");
                             });
}
