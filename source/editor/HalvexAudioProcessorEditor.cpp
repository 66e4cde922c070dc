#include "editor/HalvexAudioProcessorEditor.h"

#include "editor/AnalyzerMessage.h"
#include "editor/LogExport.h"
#include "editor/WebViewPool.h"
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
// Where a web view waits out of sight, relative to the editor.
constexpr int outOfSight = -30000;
// How long a page being loaded may take to say it is ready.
constexpr int pageReadyFallbackMs = 8000;
} // namespace

HalvexAudioProcessorEditor::HalvexAudioProcessorEditor(HalvexAudioProcessor& processor)
    : juce::AudioProcessorEditor(processor), processorRef(processor)
{
    setOpaque(true);
    setResizable(true, true);
    setResizeLimits(defaultWidth, defaultHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio(static_cast<double>(defaultWidth) / defaultHeight);
    setSize(defaultWidth, defaultHeight);

    if (webViewOutlivesWindow)
        adoptLoadedPage();

    startTimer(messagePeriodMs);
}

HalvexAudioProcessorEditor::~HalvexAudioProcessorEditor()
{
    stopTimer();
    // Closing the window closes its file dialog; the page's export is over.
    fileChooser.reset();
    finishExport("cancelled");

    if (session == nullptr)
        return;
    session->detach();
    if (webViewOutlivesWindow)
        tellPageWhetherOnScreen(false); // the page sleeps until a window takes it
    removeChildComponent(&session->view());
    if (webViewOutlivesWindow)
        tarn6::webViewPool::giveBack(std::move(session), processorRef);
}

void HalvexAudioProcessorEditor::adoptLoadedPage()
{
    auto taken = tarn6::webViewPool::take(processorRef, false);
    if (taken.session == nullptr)
        return;
    session = std::move(taken.session);
    attachSession(true);
    // Brought up to date before this window first shows: the parameters,
    // both lists, and its canvases drawn at once.
    bringLoadedPageUpToDate();
}

void HalvexAudioProcessorEditor::startWebView()
{
    auto taken = webViewOutlivesWindow ? tarn6::webViewPool::take(processorRef, true) : tarn6::webViewPool::Taken {};
    const bool pageLoaded = taken.session != nullptr && !taken.pageReloading;
    session = std::move(taken.session);
    const bool newWebView = session == nullptr;
    if (newWebView)
    {
        session = std::make_unique<tarn6::WebViewSession>();
        session->bind(processorRef);
    }
    // A new web view shows at once: until its page paints, it shows the
    // window's background colour. Another instance's page, being loaded
    // anew, stays out of sight until it says it is ready, so that nothing
    // of that instance shows here.
    attachSession(!taken.pageReloading);
    if (pageLoaded)
        bringLoadedPageUpToDate();
    else if (!newWebView)
        revealWhenReadyOrAfter(pageReadyFallbackMs);
}

void HalvexAudioProcessorEditor::attachSession(bool revealed)
{
    session->attach(*this);
    webViewRevealed = revealed;
    addAndMakeVisible(session->view());
    resized();
}

void HalvexAudioProcessorEditor::bringLoadedPageUpToDate()
{
    session->pollParameters();
    tellPageWhetherOnScreen(true);
    sendAnalyzerUpdate();
}

void HalvexAudioProcessorEditor::revealWhenReadyOrAfter(int milliseconds)
{
    // A page that never says it is ready is shown all the same.
    juce::Component::SafePointer<HalvexAudioProcessorEditor> safeEditor(this);
    juce::Timer::callAfterDelay(milliseconds, [safeEditor] {
        if (safeEditor != nullptr)
            safeEditor->revealWebView();
    });
}

void HalvexAudioProcessorEditor::revealWebView()
{
    if (webViewRevealed)
        return;
    webViewRevealed = true;
    resized();
}

void HalvexAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(tarn6::pageBackground);
}

void HalvexAudioProcessorEditor::resized()
{
    if (session == nullptr)
        return;
    // Out of sight, the web view lies far outside any window; the editor's
    // own background shows meanwhile.
    const auto origin = webViewRevealed ? juce::Point<int>() : juce::Point<int>(outOfSight, outOfSight);
    session->view().setBounds(juce::Rectangle<int>(getWidth(), getHeight()) + origin);
#if JUCE_LINUX || JUCE_BSD
    // The helper's embedded X window follows only moves of its own
    // component, not of the web view around it.
    for (auto* child : session->view().getChildren())
        if (auto* embedded = dynamic_cast<juce::XEmbedComponent*>(child))
            embedded->updateEmbeddedBounds();
#endif
}

void HalvexAudioProcessorEditor::timerCallback()
{
    const bool onScreen = tarn6::isOnScreen(*this);
    if (session == nullptr)
    {
        if (!onScreen)
            return;
        startWebView();
    }
    if (onScreen && !shownOnce)
    {
        shownOnce = true;
        if (webViewOutlivesWindow)
            tarn6::webViewPool::windowShown();
    }
    session->pollParameters();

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
    lastMessageSent.clear();
    toldOnScreen.reset();
    timerCallback();
    revealWebView();
}

void HalvexAudioProcessorEditor::tellPageWhetherOnScreen(bool onScreen)
{
    toldOnScreen = onScreen;
    // A page shown again waits for a message to show itself with.
    lastMessageSent.clear();
    auto message = std::make_unique<juce::DynamicObject>();
    message->setProperty("visible", onScreen);
    session->view().emitEventIfBrowserIsVisible("windowVisibility", juce::var(message.release()));
}

void HalvexAudioProcessorEditor::sendAnalyzerUpdate()
{
    const auto message = processorRef.withAnalyzer([this](const tarn6::DriftAnalyzer& engine) {
        return tarn6::buildAnalyzerMessage(engine, lastHistoryRevision, lastAlertsRevision);
    });
    // With nothing changed (the transport stopped, no audio) the page is
    // left alone: every message costs the web view a round of work. A message
    // carrying a list is new by definition, and is not written out twice.
    if (message.hasProperty("history") || message.hasProperty("alerts"))
        lastMessageSent.clear();
    else if (auto text = juce::JSON::toString(message, true); text != lastMessageSent)
        lastMessageSent = std::move(text);
    else
        return;
    session->view().emitEventIfBrowserIsVisible("analyzerUpdate", message);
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
