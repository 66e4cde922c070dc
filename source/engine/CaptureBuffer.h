#pragma once

#include "engine/AnalysisRecords.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tarn6
{
// The transport of one host block, as it was when the block was played, and
// how much audio was lost just before it.
struct BlockStamp
{
    double bpm = 120.0;
    double timeSec = 0.0;
    int bar = 1;
    bool hasHostTime = false;
    bool isPlaying = false;
    int numSamples = 0;             // samples of the block that were captured
    std::int64_t droppedBefore = 0; // samples lost between the previous captured block and this one
};

// The transport as it stands now, in a stamp with no samples yet.
inline BlockStamp stampOf(const TransportState& transport) noexcept
{
    BlockStamp stamp;
    stamp.bpm = transport.loadBpm();
    stamp.timeSec = transport.loadTimeSec();
    stamp.bar = transport.loadBar();
    stamp.hasHostTime = transport.loadHasHostTime();
    stamp.isPlaying = transport.loadIsPlaying();
    return stamp;
}

// The hand-over from the audio thread to the analysis: a single-producer,
// single-consumer queue of stereo samples, and beside it a queue with one
// stamp per host block, so the reader knows where in the song every sample
// was played even when it reads seconds later.
//
// It holds `secondsHeld` of audio at the rate it was sized for, so the reader
// may fall that far behind (a host holding its message thread) without a
// sample being lost. What does not fit is dropped and counted, and the next
// stamp says how much was lost.
class CaptureBuffer
{
public:
    static constexpr double secondsHeld = 5.5;

    explicit CaptureBuffer(double sampleRate = 48000.0);

    // Empties the buffer and sizes it for a sample rate. Never on the audio
    // thread, and never while the reading side runs. A push in progress is
    // waited for; pushes that come while this runs are dropped whole, as
    // belonging to the stream before the restart.
    void reset(double sampleRate);

    // Audio thread: copies one block and its transport. `right` may be null
    // for a one-channel input. Never allocates, locks or waits.
    void push(const float* left, const float* right, int numSamples, const TransportState& transport) noexcept;

    // Reading side.
    int numReady() const { return fifo.getNumReady(); }
    int freeSpace() const { return fifo.getFreeSpace(); }
    // The most samples that can wait at once.
    int capacity() const { return fifo.getTotalSize() - 1; }
    // Samples ever handed to push (captured or not), and the latest block's
    // length: the reader tells from them whether audio is still coming.
    std::uint64_t samplesArrived() const { return arrived.load(std::memory_order_acquire); }
    int latestBlockSize() const { return latestBlock.load(std::memory_order_relaxed); }

    // Reads everything captured so far, in order, as runs that each lie within
    // one host block: consume(left, right, count, stamp, startsBlock) with
    // `startsBlock` true for the first run of a block. Returns the count read.
    template <typename Consume>
    int drain(Consume&& consume)
    {
        const int ready = fifo.getNumReady();
        if (ready <= 0)
            return 0;
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead(ready, start1, size1, start2, size2);
        drainRegion(start1, size1, consume);
        drainRegion(start2, size2, consume);
        // Released only now, so the audio thread never overwrites samples
        // that are still being read.
        fifo.finishedRead(size1 + size2);
        return size1 + size2;
    }

    // Direct access for tests: the sample storage in ring order.
    const std::vector<float>& leftSamples() const { return left; }
    const std::vector<float>& rightSamples() const { return right; }

private:
    template <typename Consume>
    void drainRegion(int start, int count, Consume& consume)
    {
        int done = 0;
        while (done < count)
        {
            bool startsBlock = false;
            if (stampSamplesLeft == 0)
                startsBlock = takeStamp(count - done);
            const int run = std::min(count - done, stampSamplesLeft);
            const auto at = static_cast<size_t>(start + done);
            consume(left.data() + at, right.data() + at, run, currentStamp, startsBlock);
            done += run;
            stampSamplesLeft -= run;
        }
    }

    // Moves to the next block's stamp. Samples without a stamp cannot occur
    // (a stamp is published before its samples); should the queues ever
    // disagree, the samples at hand keep the last stamp's transport.
    bool takeStamp(int samplesAtHand);
    void allocate(double sampleRate);

    juce::AbstractFifo fifo { 2 };
    std::vector<float> left, right;
    juce::AbstractFifo stampFifo { 2 };
    std::vector<BlockStamp> stamps;

    // Audio thread only (reset touches them with the writer shut out).
    std::int64_t droppedPending = 0;

    // While `open` is false, push drops its block; `writing` is raised for
    // the whole of a push. Both sequentially consistent: reset lowers `open`
    // and then waits for `writing` to fall, and a push raises `writing` and
    // then checks `open`, so the two can never both go ahead.
    std::atomic<bool> open { true };
    std::atomic<bool> writing { false };

    std::atomic<std::uint64_t> arrived { 0 };
    std::atomic<int> latestBlock { 0 };

    // Reading side.
    BlockStamp currentStamp;
    int stampSamplesLeft = 0;
};
} // namespace tarn6
