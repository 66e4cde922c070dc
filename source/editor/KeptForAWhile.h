#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace tarn6
{
// Holds one object for a while after its user let it go, so that a user
// coming back soon takes it up again instead of making a new one; when the
// time is up, or the holder goes, the object is destroyed. Message thread.
template <typename Object>
class KeptForAWhile : private juce::Timer
{
public:
    ~KeptForAWhile() override { stopTimer(); }

    // Keeps `object` for `milliseconds`, replacing (and destroying) whatever
    // was kept before.
    void keep(std::unique_ptr<Object> object, int milliseconds)
    {
        kept = std::move(object);
        if (kept != nullptr)
            startTimer(juce::jmax(1, milliseconds));
        else
            stopTimer();
    }

    // The kept object, or nothing when none is kept or its time was up.
    std::unique_ptr<Object> take()
    {
        stopTimer();
        return std::move(kept);
    }

    bool holdsOne() const { return kept != nullptr; }

private:
    void timerCallback() override
    {
        stopTimer();
        kept.reset();
    }

    std::unique_ptr<Object> kept;
};
} // namespace tarn6
