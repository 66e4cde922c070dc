/*
 * Drives the editor's page by polling: evaluate hands a script to the web view, then pumps
 * messages in short slices until the callback has stored an answer or time runs out. waitFor
 * repeats evaluate, and waitForPage is one such condition. Scripts that need the loaded page must
 * follow waitForPage, as evaluate waits only for the web view to exist.
 */
#include "PageDriver.h"

#include "MessagePump.h"

namespace pagetest
{
void pump(int milliseconds)
{
    testsupport::pumpMessages(milliseconds);
}

OpenEditor::OpenEditor(HalvexAudioProcessor& processor)
    : editorPtr(std::make_unique<HalvexAudioProcessorEditor>(processor)),
      window(std::make_unique<juce::DocumentWindow>("Tarn6", juce::Colours::black, 0, true))
{
    window->setUsingNativeTitleBar(true);
    window->setContentNonOwned(editorPtr.get(), true);
    window->setVisible(true);
}

OpenEditor::~OpenEditor()
{
    // The window holds the editor without owning it, so it must let go before the editor is
    // destroyed.
    window->clearContentComponent();
    editorPtr.reset();
    window.reset();
    pump(100);
}

std::optional<juce::var> OpenEditor::evaluate(const juce::String& script, int timeoutMs)
{
    // One deadline covers both waits, for the web view and for the answer.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    // The editor starts its web view once its window is on screen.
    while (editorPtr->getWebView() == nullptr && juce::Time::getMillisecondCounter() < deadline)
        pump(10);
    auto* webView = editorPtr->getWebView();
    if (webView == nullptr)
        return std::nullopt;

    // Shared with the callback, which may still run after a timeout has ended this call. Outer
    // empty means no answer yet; inner empty means the script failed.
    auto answer = std::make_shared<std::optional<std::optional<juce::var>>>();
    webView->evaluateJavascript(script, [answer](juce::WebBrowserComponent::EvaluationResult result) {
        if (const auto* value = result.getResult())
            *answer = std::optional<juce::var>(*value);
        else
            *answer = std::optional<juce::var>();
    });

    while (!answer->has_value() && juce::Time::getMillisecondCounter() < deadline)
        pump(10);
    return answer->has_value() ? **answer : std::nullopt;
}

bool OpenEditor::waitFor(const juce::String& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // A failed or unanswered probe counts as not yet true. A probe begun at 4990 ms of 5000
        // may still run its own 2000 ms.
        if (const auto value = evaluate("Boolean(" + condition + ")", 2000); value && static_cast<bool>(*value))
            return true;
        pump(50);
    }
    return false;
}

bool OpenEditor::waitForPage(int timeoutMs)
{
    // The chain yields the backend object itself, which waitFor's Boolean() turns into true.
    return waitFor("location.href === 'juce://juce.backend/' && document.readyState === 'complete'"
                   " && window.__JUCE__ && window.__JUCE__.backend",
                   timeoutMs);
}
} // namespace pagetest
