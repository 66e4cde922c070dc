#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace tarn6
{
// Holds one object for a while after its user let it go, so that a user
// coming back soon takes it up again instead of making a new one; when the
// time is up, or the holder goes, the object is destroyed. At most
// `maxKeptInProcess` holders of one kind keep an object at a time: keeping
// one more destroys the object kept longest. Message thread only.
template <typename Object, std::size_t maxKeptInProcess>
class KeptForAWhile : private juce::Timer
{
public:
    KeptForAWhile() = default;
    ~KeptForAWhile() override { drop(); }

    // Keeps `object` for `milliseconds`, replacing (and destroying) whatever
    // was kept before.
    void keep(std::unique_ptr<Object> object, int milliseconds)
    {
        drop();
        if (object == nullptr)
            return;
        kept = std::move(object);
        startTimer(juce::jmax(1, milliseconds));
        keepingInOrder().push_back(this);
        while (keepingInOrder().size() > maxKeptInProcess)
            keepingInOrder().front()->drop();
    }

    // The kept object, or nothing when none is kept or its time was up.
    std::unique_ptr<Object> take()
    {
        forget();
        return std::move(kept);
    }

    bool holdsOne() const { return kept != nullptr; }

private:
    void timerCallback() override { drop(); }

    void drop()
    {
        forget();
        kept.reset();
    }

    // No longer timed nor counted against the limit.
    void forget()
    {
        stopTimer();
        auto& order = keepingInOrder();
        order.erase(std::remove(order.begin(), order.end(), this), order.end());
    }

    // The holders of this kind that keep an object, the earliest first.
    static std::vector<KeptForAWhile*>& keepingInOrder()
    {
        static std::vector<KeptForAWhile*> order;
        return order;
    }

    std::unique_ptr<Object> kept;

    JUCE_DECLARE_NON_COPYABLE(KeptForAWhile)
};
} // namespace tarn6
