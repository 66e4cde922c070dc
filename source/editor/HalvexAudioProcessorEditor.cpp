#include "editor/HalvexAudioProcessorEditor.h"

#include "editor/AnalyzerMessage.h"
#include "editor/LogExport.h"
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

// JUCE's Linux web view lives in a process of its own and is embedded by
// X window, so it can move to another editor's window. Elsewhere the web view
// belongs to the window it was made in, and goes with it.
#if JUCE_LINUX
constexpr bool webViewOutlivesWindow = true;
#else
constexpr bool webViewOutlivesWindow = false;
#endif
// How long a closed window's web view waits for the next window.
constexpr int keepClosedWebViewMs = 60000;
} // namespace

HalvexAudioProcessorEditor::HalvexAudioProcessorEditor(HalvexAudioProcessor& processor)
    : juce::AudioProcessorEditor(processor), processorRef(processor), session(processor.closedWebView.take())
{
    const bool pageLoaded = session != nullptr;
    if (!pageLoaded)
        session = std::make_unique<tarn6::WebViewSession>(processor);
    session->attach(*this);
    addAndMakeVisible(session->view());

    setResizable(true, true);
    setResizeLimits(defaultWidth, defaultHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio(static_cast<double>(defaultWidth) / defaultHeight);
    setSize(defaultWidth, defaultHeight);

    // A page taken over from a closed window is brought up to date before
    // this window first shows: both lists, and its canvases drawn at once.
    // The first tick then tells it where the window really is.
    if (pageLoaded)
    {
        session->pollParameters();
        tellPageWhetherOnScreen(true);
        sendAnalyzerUpdate();
    }

    startTimer(messagePeriodMs);
}

HalvexAudioProcessorEditor::~HalvexAudioProcessorEditor()
{
    stopTimer();
    // Closing the window closes its file dialog; the page's export is over.
    fileChooser.reset();
    finishExport("cancelled");

    session->detach();
    if (webViewOutlivesWindow)
        tellPageWhetherOnScreen(false); // the page sleeps until a window takes it
    removeChildComponent(&session->view());
    if (webViewOutlivesWindow)
        processorRef.closedWebView.keep(std::move(session), keepClosedWebViewMs);
}

void HalvexAudioProcessorEditor::resized()
{
    session->view().setBounds(0, 0, getWidth(), getHeight());
}

void HalvexAudioProcessorEditor::timerCallback()
{
    session->pollParameters();

    const bool onScreen = tarn6::isOnScreen(*this);
    if (toldOnScreen != onScreen)
        tellPageWhetherOnScreen(onScreen);

    // A hidden window gets nothing: the page sleeps, and as the revisions
    // stay where they are, the first message after showing again carries
    // every list that changed meanwhile.
    if (onScreen)
        sendAnalyzerUpdate();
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
    session->view().emitEventIfBrowserIsVisible("windowVisibility", juce::var(message.release()));
}

void HalvexAudioProcessorEditor::sendAnalyzerUpdate()
{
    session->view().emitEventIfBrowserIsVisible(
        "analyzerUpdate",
        tarn6::buildAnalyzerMessage(processorRef.getAnalyzer(), lastHistoryRevision, lastAlertsRevision));
}

void HalvexAudioProcessorEditor::finishExport(const juce::var& result)
{
    if (auto completion = std::exchange(openExportCompletion, nullptr); completion != nullptr && *completion)
        (*completion)(result);
}

void HalvexAudioProcessorEditor::exportCorrectionLog(std::function<void(juce::var)> completion)
{
    // A new chooser would replace the open dialog and lose the user's first
    // choice (and, with an external dialog program, leave it behind).
    if (openExportCompletion != nullptr)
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

    openExportCompletion = std::make_shared<std::function<void(juce::var)>>(std::move(completion));
    juce::Component::SafePointer<HalvexAudioProcessorEditor> safeEditor(this);

    fileChooser->launchAsync(exportChooserFlags, [safeEditor, report](const juce::FileChooser& chooser) {
        const auto file = chooser.getResult();
        const juce::var result = file == juce::File()                   ? "cancelled"
                                 : tarn6::writeReportFile(file, report) ? "saved"
                                                                        : "error";
        if (safeEditor != nullptr)
            safeEditor->finishExport(result);
    });
}
