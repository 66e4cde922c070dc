#include "BenchModes.h"
#include "EditorSupport.h"
#include "HostFixture.h"
#include "ScanPrinter.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
#include <X11/Xlib.h>

namespace
{
// A display without a window manager makes JUCE inside the plug-in raise
// harmless X errors (BadAtom). Xlib's default handler exits the process on
// any error, so do what a real DAW does: initialise Xlib for threads and
// keep going after an error.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

void prepareXlibLikeADaw()
{
    if (std::getenv("DISPLAY") == nullptr)
        return;
    XInitThreads();
    XSetErrorHandler(ignoreXError);
}
} // namespace
#endif

int main(int argc, char** argv)
{
#if JUCE_LINUX
    prepareXlibLikeADaw();
#endif
    juce::ScopedJuceInitialiser_GUI juceInit;

    if (argc >= 2 && juce::String(argv[1]) == "--scan")
        return host::printScan(argc >= 3 ? juce::File::getCurrentWorkingDirectory().getChildFile(argv[2])
                                         : host::bundle());

    // Modes for the helper-process test and the editor benchmarks.
    if (argc >= 2 && juce::String(argv[1]) == "--hold-editor")
        return host::holdEditor(juce::StringArray(argv + 2, argc - 2));
    if (argc >= 2 && juce::String(argv[1]) == "--time-openings")
        return host::timeOpenings(argc >= 3 ? juce::jmax(1, juce::String(argv[2]).getIntValue()) : 10,
                                  argc >= 4 && juce::String(argv[3]) == "--fresh-instances");

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
