#pragma once

#include "editor/HalvexAudioProcessorEditor.h"
#include "processor/HalvexAudioProcessor.h"

#include <memory>
#include <optional>

// An editor shown in a desktop window, and a way to run script in its page
// and read the result back, pumping the message loop meanwhile.
namespace pagetest
{
void pump(int milliseconds);

class OpenEditor
{
public:
    explicit OpenEditor(HalvexAudioProcessor& processor);
    ~OpenEditor();

    HalvexAudioProcessorEditor& editor() { return *editorPtr; }
    juce::DocumentWindow& hostWindow() { return *window; }

    // Runs the script in the page; the result, or nothing on a script error
    // or when no answer came within the time.
    std::optional<juce::var> evaluate(const juce::String& script, int timeoutMs = 5000);

    // Waits until the page has loaded and the bridge object exists.
    bool waitForPage(int timeoutMs = 20000);

    // Waits until the script yields true.
    bool waitFor(const juce::String& condition, int timeoutMs = 5000);

private:
    std::unique_ptr<HalvexAudioProcessorEditor> editorPtr;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace pagetest
