#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_LINUX || JUCE_BSD
// Exposes JUCE's X11 bindings and display, which the check below asks.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "editor/WindowVisibility.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_WINDOWS
#include <windows.h>
#endif

namespace tarn6
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
// An X window is viewable only while it and all its ancestors are mapped, so
// a host that unmaps any window above ours makes ours unviewable.
bool nativeWindowIsViewable(void* handle)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr || handle == nullptr)
        return true; // nothing to ask: assume it is seen

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    const auto window = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(handle));
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes(display, window, &attributes) == 0)
        return true;
    return attributes.map_state == IsViewable;
}
#elif JUCE_WINDOWS
// IsWindowVisible looks at every parent too; a minimised host window keeps
// its children "visible", so ask the top-level owner as well.
bool nativeWindowIsViewable(void* handle)
{
    auto* window = static_cast<HWND>(handle);
    if (window == nullptr)
        return true;
    return IsWindowVisible(window) != FALSE && IsIconic(GetAncestor(window, GA_ROOTOWNER)) == FALSE;
}
#else
bool nativeWindowIsViewable(void*)
{
    return true;
}
#endif
} // namespace

bool isOnScreen(const juce::Component& component)
{
    if (!component.isShowing())
        return false;
    auto* peer = component.getPeer();
    return peer != nullptr && nativeWindowIsViewable(peer->getNativeHandle());
}
} // namespace tarn6
