// The main() of the test programs that open the plug-in's window.
//
// On Linux the web view runs in a child process. Inside a plug-in JUCE starts
// it through a helper that loads the plug-in module; a test program instead
// passes as a standalone application, so JUCE starts this very executable
// again with the child's arguments, handled first thing here. A program that
// only hosts the built module has no web view of its own (JUCE_WEB_BROWSER 0).
#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdlib>

#if JUCE_LINUX
#include <X11/Xlib.h>
#endif

#if JUCE_WEB_BROWSER
extern "C" int juce_gtkWebkitMain(int argc, const char* const* argv);
#endif

namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

#if JUCE_LINUX
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
#endif
} // namespace

int main(int argc, char** argv)
{
#if JUCE_WEB_BROWSER
    if (argc >= 2 && juce::String(argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain(argc, argv);
#endif

    juce::JUCEApplicationBase::createInstance = &noApplication;
#if JUCE_LINUX
    if (std::getenv("DISPLAY") != nullptr)
    {
        // As a DAW does: a bare X server makes JUCE raise harmless errors.
        XInitThreads();
        XSetErrorHandler(ignoreXError);
    }
#endif

    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
