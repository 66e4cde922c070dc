#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
// Grabs the X screen into a PNG (ImageMagick's import); false if it could not.
inline bool captureScreen(const juce::File& png)
{
    png.getParentDirectory().createDirectory();
    juce::ChildProcess import;
    return import.start(juce::StringArray { "import", "-window", "root", png.getFullPathName() })
           && import.waitForProcessToFinish(20000) && import.getExitCode() == 0 && png.existsAsFile();
}
} // namespace testsupport
