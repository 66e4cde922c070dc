#include "editor/LogExport.h"

namespace tarn6
{
juce::String exportFileName(const juce::Time& localTime)
{
    return "Tarn6_TriageLog_" + localTime.formatted("%Y-%m-%d_%H%M%S") + ".txt";
}

bool writeReportFile(const juce::File& target, const juce::String& report)
{
    // A hidden temporary file beside the target takes the text first, so an
    // existing file is never left half-written. Unlike File::replaceWithText,
    // a failed or short write (a full disk, say) is noticed here and the
    // target is not replaced by an incomplete file.
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk())
            return false;
        // UTF-8 without a byte-order mark; "\n" becomes "\r\n", an existing
        // "\r\n" pair stays as it is.
        if (!out.writeText(report, false, false, "\r\n"))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace tarn6
