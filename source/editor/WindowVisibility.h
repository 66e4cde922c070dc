#pragma once

namespace juce
{
class Component;
}

namespace tarn6
{
// Whether the component can be seen: showing in JUCE's sense and, where the
// platform can tell, its native window really on screen. A host may hide the
// window that holds the plug-in's window (Ardour unmaps its own top-level
// window when the user closes it) and keep the editor alive without telling
// it; JUCE's isShowing() still says yes then.
bool isOnScreen(const juce::Component& component);
} // namespace tarn6
