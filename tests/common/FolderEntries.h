#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
// The names of what a folder holds (files, folders, links), sorted.
inline juce::StringArray entriesOf(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
        names.add(entry.getFile().getFileName());
    names.sort(false);
    return names;
}
} // namespace testsupport
