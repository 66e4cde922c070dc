#pragma once

#include "editor/WebViewSession.h"

#include <cstddef>
#include <memory>

class HalvexAudioProcessor;

namespace tarn6::webViewPool
{
// The idle web views of this host process. Starting a web engine takes a
// second or more on Linux, so a closed window's web view is kept for the next
// window, of its instance or another one, and once a window has been shown a
// web view is kept ready in the background while any instance lives. A process
// that never shows a window (a scanner, a validator, a headless render)
// starts none. Each idle web view holds about 290 MB in its processes, so at
// most two are kept. Message thread only.

// Every plug-in instance says when it starts and ends; the last one to end
// ends every idle web view.
void instanceStarted();
void instanceEnded(HalvexAudioProcessor& processor);

struct Taken
{
    std::unique_ptr<WebViewSession> session; // nothing when none was idle
    // Its page shows this instance as it was when its window closed.
    bool pageShowsThisInstance = false;
    // Its page showed another instance and is being loaded anew.
    bool pageReloading = false;
};

// An idle web view for a window of `processor`, bound to it: the one its last
// window left if it is still kept, else one that served nobody, else (with
// `evenAnother`) one that served another instance, whose page is loaded anew.
Taken take(HalvexAudioProcessor& processor, bool evenAnother);

// A closing window's web view, bound to `processor` and asleep, for the next
// window.
void giveBack(std::unique_ptr<WebViewSession> session, HalvexAudioProcessor& processor);

// A window is on screen: if no web view is idle, one is started a moment
// later, once the window has had the machine to itself for its own start.
void windowShown();

// For tests.
bool holdsOneFor(const HalvexAudioProcessor& processor);
std::size_t idleCount();
void startSpareNow();
// Ends the idle web views, and a spare that was to start.
void endIdleWebViews();
} // namespace tarn6::webViewPool
