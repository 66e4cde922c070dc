#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Saving the plug-in's report the way a user does: EXPORT on the page in the
// plug-in window, clicked through the X server (xdotool), with zenity as the
// file dialog. A stand-in zenity, first on PATH, answers the dialog with the
// file asked for at once. Needs a display.
namespace host
{
class PageExport
{
public:
    // Puts the stand-in first on PATH. Make this before the first plug-in
    // instance: JUCE looks for a dialog program once per loaded module.
    PageExport();
    ~PageExport();

    // Runs the message loop until the page in `editor` has painted.
    bool waitForPage(juce::Component& editor, int timeoutMs);

    // Clicks EXPORT and runs the message loop until the dialog's answer,
    // `target`, has been written. The file's text, or empty with `error` set.
    juce::String exportReport(juce::Component& editor, const juce::File& target, juce::String& error);

private:
    juce::File folder;
    juce::String previousPath;
};
} // namespace host
