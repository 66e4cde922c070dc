#pragma once

#include <juce_core/juce_core.h>

// Long-running modes of the test host that the editor benchmarks drive
// (benchmarks/editor/): they print figures or run until killed, and are not
// tests themselves.
namespace host
{
// Plays a DAW with the plug-in window open until killed. Options:
//   --song          the demo mix in real time, looping, with a rolling
//                   transport (default: random noise, no transport)
//   --stop-after S  the audio stops after S seconds: the transport stands
//   --hide-after S  the host hides the plug-in's window after S seconds and
//                   keeps the editor alive, as Ardour does when the user
//                   closes it
//   --close-after S the host deletes the editor after S seconds and keeps
//                   the plug-in playing, as JUCE's hosts do when the user
//                   closes the window
int holdEditor(const juce::StringArray& args);

// Opens the plug-in window `count` times (no audio, nothing changing) and
// prints, for each opening, the milliseconds from the editor's creation to
// the moment the window's picture on screen reached its final state, then
// the median and the worst. The openings reopen one instance's window, or
// with `freshInstances` open the first window of a new instance each time.
int timeOpenings(int count, bool freshInstances);
} // namespace host
