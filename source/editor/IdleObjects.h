#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace tarn6
{
// Objects that are costly to make, kept idle for the next user instead of
// being destroyed. Each remembers whom it served last (its owner, or nobody).
// A user takes back the one it left if there is one, else one that served
// nobody, else (if it will have any) the one kept longest. At most `maxIdle`
// are kept; keeping one more destroys the one kept longest. Those kept longer than
// `keepMs` are destroyed too, except the newest, which stays ready for as long
// as the pool lives. Message thread only.
template <typename Object>
class IdleObjects : private juce::Timer
{
public:
    IdleObjects(std::size_t maxIdleObjects, int keepMilliseconds) : maxIdle(maxIdleObjects), keepMs(keepMilliseconds) {}
    ~IdleObjects() override { clear(); }

    struct Taken
    {
        std::unique_ptr<Object> object;
        // It served this owner last, and nobody since.
        bool servedThisOwner = false;
        // It served somebody else (or an owner since gone).
        bool servedAnother = false;
    };

    // Keeps `object`, which last served `owner` (nullptr: it served nobody).
    void keep(std::unique_ptr<Object> object, const void* owner)
    {
        if (object == nullptr)
            return;
        entries.push_back({ std::move(object), owner, owner != nullptr, juce::Time::getMillisecondCounter() });
        while (entries.size() > maxIdle)
            entries.erase(entries.begin());
        if (!isTimerRunning())
            startTimer(juce::jmax(10, keepMs / 8));
    }

    enum class Accept
    {
        ownOrUnused,
        any
    };

    Taken take(const void* owner, Accept accept = Accept::any)
    {
        auto chosen = std::find_if(entries.begin(), entries.end(),
                                   [owner](const Entry& e) { return owner != nullptr && e.owner == owner; });
        if (chosen == entries.end())
            chosen = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.servedAnyone; });
        if (chosen == entries.end() && accept == Accept::any)
            chosen = entries.begin();
        if (chosen == entries.end())
            return {};

        Taken taken { std::move(chosen->object), owner != nullptr && chosen->owner == owner, false };
        taken.servedAnother = chosen->servedAnyone && !taken.servedThisOwner;
        entries.erase(chosen);
        return taken;
    }

    // The owner is gone: what it left serves anyone now (and an object that
    // happens to be made at its address later is not mistaken for it).
    void ownerGone(const void* owner)
    {
        for (auto& e : entries)
            if (e.owner == owner)
                e.owner = nullptr;
    }

    bool holdsOneFor(const void* owner) const
    {
        return std::any_of(entries.begin(), entries.end(), [owner](const Entry& e) { return e.owner == owner; });
    }

    std::size_t size() const { return entries.size(); }

    void clear()
    {
        stopTimer();
        // Taken out first, so that a destructor that comes back here finds
        // the pool already empty.
        const auto gone = std::move(entries);
        entries.clear();
    }

private:
    struct Entry
    {
        std::unique_ptr<Object> object;
        const void* owner;
        bool servedAnyone;
        juce::uint32 keptAt;
    };

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();
        // The newest stays; older ones go once their time is up.
        while (entries.size() > 1 && now - entries.front().keptAt >= static_cast<juce::uint32>(keepMs))
            entries.erase(entries.begin());
        if (entries.size() <= 1)
            stopTimer();
    }

    const std::size_t maxIdle;
    const int keepMs;
    std::vector<Entry> entries; // the longest kept first

    JUCE_DECLARE_NON_COPYABLE(IdleObjects)
};
} // namespace tarn6
