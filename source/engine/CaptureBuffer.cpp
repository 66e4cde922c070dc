/*
 * Carries stereo samples and one transport stamp per block from a writing thread to a reading
 * thread through two ring queues. A push publishes the stamp first and its samples after, and the
 * reader takes the next stamp once the current block's samples are used up. Samples that find no
 * room are counted and reported in the next stamp that gets through. A reset shuts the writer out
 * before it touches storage or counters.
 */
#include "engine/CaptureBuffer.h"

#include <cmath>
#include <thread>

namespace tarn6
{
namespace
{
constexpr int minimumSlots = 32768;
constexpr int minimumStamps = 1024;
// Blocks of 32 samples or more can fill the whole buffer before the stamps
// run out; smaller blocks are rarely kept up for seconds.
constexpr int slotsPerStamp = 32;
} // namespace

CaptureBuffer::CaptureBuffer(double sampleRate)
{
    allocate(sampleRate);
}

void CaptureBuffer::allocate(double sampleRate)
{
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    // The queue holds one sample less than its size, hence the extra slot: 48000 Hz gives 264001
    // slots and 8250 stamps.
    const int slots = std::max(minimumSlots, static_cast<int>(std::ceil(rate * secondsHeld)) + 1);
    const int stampSlots = std::max(minimumStamps, slots / slotsPerStamp);
    if (static_cast<int>(left.size()) != slots)
    {
        left.assign(static_cast<size_t>(slots), 0.0f);
        right.assign(static_cast<size_t>(slots), 0.0f);
        stamps.assign(static_cast<size_t>(stampSlots), BlockStamp {});
    }
    // setTotalSize also empties the queues.
    fifo.setTotalSize(slots);
    stampFifo.setTotalSize(stampSlots);
}

void CaptureBuffer::reset(double sampleRate)
{
    open.store(false);
    while (writing.load())
        std::this_thread::yield();

    allocate(sampleRate);
    droppedPending = 0;
    currentStamp = {};
    stampSamplesLeft = 0;

    open.store(true);
}

void CaptureBuffer::push(const float* leftIn, const float* rightIn, int numSamples,
                         const TransportState& transport) noexcept
{
    if (leftIn == nullptr || numSamples <= 0)
        return;
    // Counted before any early return, so a dropped block still shows the reader that audio is
    // arriving.
    arrived.fetch_add(static_cast<std::uint64_t>(numSamples), std::memory_order_release);
    latestBlock.store(numSamples, std::memory_order_relaxed);

    writing.store(true);
    if (!open.load())
    {
        writing.store(false, std::memory_order_release);
        return;
    }

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite(numSamples, start1, size1, start2, size2);
    int stampStart1 = 0, stampSize1 = 0, stampStart2 = 0, stampSize2 = 0;
    stampFifo.prepareToWrite(1, stampStart1, stampSize1, stampStart2, stampSize2);

    const int captured = size1 + size2;
    if (captured == 0 || stampSize1 + stampSize2 == 0)
    {
        // Neither queue was advanced, so the whole block is lost and its length waits for the next
        // stamp.
        droppedPending += numSamples;
        writing.store(false, std::memory_order_release);
        return;
    }

    auto& stamp = stamps[static_cast<size_t>(stampSize1 > 0 ? stampStart1 : stampStart2)];
    stamp = stampOf(transport);
    stamp.numSamples = captured;
    // With 512 samples and room for 200, this stamp covers 200 and the next one reports the other
    // 312 as lost.
    stamp.droppedBefore = droppedPending;
    // The tail that did not fit is lost after this block's head.
    droppedPending = numSamples - captured;
    stampFifo.finishedWrite(1);

    const float* rightSource = rightIn != nullptr ? rightIn : leftIn;
    std::copy_n(leftIn, size1, left.data() + start1);
    std::copy_n(rightSource, size1, right.data() + start1);
    std::copy_n(leftIn + size1, size2, left.data() + start2);
    std::copy_n(rightSource + size1, size2, right.data() + start2);
    fifo.finishedWrite(captured);

    writing.store(false, std::memory_order_release);
}

bool CaptureBuffer::takeStamp(int samplesAtHand)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    stampFifo.prepareToRead(1, start1, size1, start2, size2);
    if (size1 + size2 == 0)
    {
        // Covering all samples at hand keeps the loop in drainRegion moving; with none left on the
        // stamp its run would be zero.
        currentStamp.numSamples = samplesAtHand;
        currentStamp.droppedBefore = 0;
        stampSamplesLeft = samplesAtHand;
        return false;
    }
    currentStamp = stamps[static_cast<size_t>(size1 > 0 ? start1 : start2)];
    stampFifo.finishedRead(1);
    stampSamplesLeft = currentStamp.numSamples;
    return true;
}
} // namespace tarn6
