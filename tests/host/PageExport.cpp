#include "PageExport.h"

#include "EditorSupport.h"

#include <cstdlib>

namespace host
{
namespace
{
// Where EXPORT sits on the 1280 x 700 page, in the correction log's title.
constexpr int exportX = 1215, exportY = 469;

bool clickAt(juce::Point<int> screen)
{
    juce::ChildProcess xdotool;
    return xdotool.start(juce::StringArray { "xdotool", "mousemove", juce::String(screen.x), juce::String(screen.y),
                                             "click", "1" })
           && xdotool.waitForProcessToFinish(5000) && xdotool.getExitCode() == 0;
}
} // namespace

PageExport::PageExport()
    : folder(juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("tarn6-dialog", ""))
{
    folder.createDirectory();
    // JUCE asks zenity for its version once, then runs it as
    // `zenity --file-selection [--confirm-overwrite] --title=... --save
    // --file-filter=... --filename=...` and takes what it prints as the file.
    // Written with plain line feeds: JUCE writes CR LF by default, and a
    // "#!/bin/sh\r" line would make execvp move on to the real zenity.
    const auto zenity = folder.getChildFile("zenity");
    zenity.replaceWithText("#!/bin/sh\n"
                           "if [ \"$1\" = \"--version\" ]; then echo 3.44.0; exit 0; fi\n"
                           "echo \"$*\" >>'"
                               + folder.getChildFile("calls").getFullPathName()
                               + "'\n"
                                 "cat '"
                               + folder.getChildFile("answer").getFullPathName() + "'\n",
                           false, false, "\n");
    zenity.setExecutePermission(true);

    previousPath = juce::SystemStats::getEnvironmentVariable("PATH", {});
    setenv("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
}

PageExport::~PageExport()
{
    setenv("PATH", previousPath.toRawUTF8(), 1);
    folder.deleteRecursively();
}

bool PageExport::waitForPage(juce::Component& editor, int timeoutMs)
{
    const auto picture = folder.getChildFile("screen.png");
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        runMessageLoopFor(500);
        // The page has gradients, text and a portrait: hundreds of colours,
        // where the bare window has one.
        if (captureScreen(picture))
            if (const auto image = juce::ImageFileFormat::loadFrom(picture);
                image.isValid() && distinctColours(image, editor.getScreenBounds()) > 200)
                return true;
    }
    return false;
}

juce::String PageExport::exportReport(juce::Component& editor, const juce::File& target, juce::String& error)
{
    target.deleteFile();
    folder.getChildFile("calls").deleteFile();
    folder.getChildFile("answer").replaceWithText(target.getFullPathName(), false, false, "\n");

    const auto at = editor.getScreenPosition()
                    + juce::Point<int>(exportX * editor.getWidth() / 1280, exportY * editor.getHeight() / 700);
    // A click the page missed (still settling) is repeated; one that opened
    // the dialog is answered at once, so a second click starts a new export.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (!clickAt(at))
        {
            error = "xdotool could not click";
            return {};
        }
        for (int waited = 0; waited < 5000 && !target.existsAsFile(); waited += 100)
            runMessageLoopFor(100);
        // The export writes a temporary file and renames it: once the file
        // is there, it is whole.
        if (target.existsAsFile())
            return target.loadFileAsString();
    }
    const auto calls = folder.getChildFile("calls");
    error = "EXPORT clicked 3 times at " + at.toString() + ", no report in " + target.getFullPathName()
            + (calls.existsAsFile() ? "; zenity was run as: " + calls.loadFileAsString() : "; zenity was never run");
    return {};
}
} // namespace host
