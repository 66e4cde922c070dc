#include "editor/WebViewPool.h"

#include "editor/IdleObjects.h"

namespace tarn6::webViewPool
{
namespace
{
constexpr std::size_t maxIdleWebViews = 2;
// A second idle web view goes after this long; the last one stays.
constexpr int keepSecondWebViewMs = 60000;
// How long after a window shows before a spare web view is started.
constexpr int spareStartDelayMs = 3000;

struct Pool : juce::Timer
{
    IdleObjects<WebViewSession> idle { maxIdleWebViews, keepSecondWebViewMs };

    ~Pool() override { stopTimer(); }

    void startSpareSoon()
    {
        if (idle.size() == 0)
            startTimer(spareStartDelayMs);
    }

    void timerCallback() override
    {
        stopTimer();
        startSpareNow();
    }

    void startSpareNow()
    {
        if (idle.size() == 0)
            idle.keep(std::make_unique<WebViewSession>(), nullptr);
    }
};

int liveInstances = 0;
std::unique_ptr<Pool> pool;

Pool& thePool()
{
    if (pool == nullptr)
        pool = std::make_unique<Pool>();
    return *pool;
}
} // namespace

void instanceStarted()
{
    ++liveInstances;
}

void instanceEnded(HalvexAudioProcessor& processor)
{
    liveInstances = juce::jmax(0, liveInstances - 1);
    if (pool == nullptr)
        return;
    if (liveInstances == 0)
    {
        pool.reset();
        return;
    }
    pool->idle.ownerGone(&processor);
}

Taken take(HalvexAudioProcessor& processor, bool evenAnother)
{
    if (pool == nullptr)
        return {};
    // A spare due from an earlier window waits until this window has shown
    // and started; its own show asks for the spare again.
    pool->stopTimer();
    using Accept = IdleObjects<WebViewSession>::Accept;
    auto taken = pool->idle.take(&processor, evenAnother ? Accept::any : Accept::ownOrUnused);
    if (taken.object == nullptr)
        return {};

    Taken result { std::move(taken.object), taken.servedThisOwner, taken.servedAnother };
    result.session->bind(processor);
    if (result.pageReloading)
        result.session->reloadPage();
    return result;
}

void giveBack(std::unique_ptr<WebViewSession> session, HalvexAudioProcessor& processor)
{
    if (session == nullptr)
        return;
    // Idle, it serves nobody: the page's late calls do nothing, and nothing
    // of it refers to an instance that may end before it is taken again.
    session->unbind();
    thePool().idle.keep(std::move(session), &processor);
}

void windowShown()
{
    if (liveInstances > 0)
        thePool().startSpareSoon();
}

bool holdsOneFor(const HalvexAudioProcessor& processor)
{
    return pool != nullptr && pool->idle.holdsOneFor(&processor);
}

std::size_t idleCount()
{
    return pool == nullptr ? 0 : pool->idle.size();
}

void startSpareNow()
{
    if (liveInstances > 0)
        thePool().startSpareNow();
}

void endIdleWebViews()
{
    if (pool != nullptr)
    {
        pool->stopTimer();
        pool->idle.clear();
    }
}
} // namespace tarn6::webViewPool
