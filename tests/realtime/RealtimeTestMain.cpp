#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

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

// In the program with the plug-in's own code, the editor's web view runs in a
// child process that JUCE starts from this very executable, with the child's
// arguments, handled first thing here. A hosted module starts its own helper.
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
