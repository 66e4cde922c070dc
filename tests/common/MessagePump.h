#pragma once

#include <juce_events/juce_events.h>

// The plug-in is built without modal loops, so MessageManager::runDispatchLoopUntil
// is not there; this is the Linux dispatch step it is made of.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace testsupport
{
// Runs the message loop for the given time, as a host's message thread does.
inline void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::currentTimeMillis() + milliseconds;
    while (juce::Time::currentTimeMillis() < end)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}
} // namespace testsupport
