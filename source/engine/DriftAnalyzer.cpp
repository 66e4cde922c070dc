#include "engine/DriftAnalyzer.h"

#include "engine/FrameSums.h"
#include "engine/TriageReport.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tarn6
{
namespace
{
constexpr double defaultSampleRate = 48000.0;
constexpr float silenceGateDb = -55.0f;
constexpr float levelFloorDb = -60.0f;
constexpr float silentFrameFallDb = 1.5f;
constexpr float idleTickFallDb = 0.6f;
// How much later than its block's length the next block may come before the
// input counts as stopped (covers a host's scheduling jitter and one tick).
constexpr double idleMarginSeconds = 0.05;
// How far a rolling host's time may stray from where the previous block
// ended before it counts as a jump.
constexpr double streamJumpSeconds = 0.002;
constexpr double upperBandLimit = 0.48; // of the sample rate

template <typename T>
bool allFinite(const T& values)
{
    return std::all_of(values.begin(), values.end(), [](auto v) { return std::isfinite(v); });
}

} // namespace

DriftAnalyzer::DriftAnalyzer()
{
    computeWindowAndBandBins(defaultSampleRate);
}

void DriftAnalyzer::computeWindowAndBandBins(double rate)
{
    double sumOfSquares = 0.0;
    for (int i = 0; i < frameSize; ++i)
    {
        // Symmetric Hann: both end samples are zero.
        const double angle = 2.0 * juce::MathConstants<double>::pi * i / (frameSize - 1);
        const float w = 0.5f * (1.0f - std::cos(static_cast<float>(angle)));
        hannWindow[static_cast<size_t>(i)] = w;
        sumOfSquares += static_cast<double>(w) * static_cast<double>(w);
    }
    hannGain = static_cast<float>(2.0 / (frameSize * sumOfSquares));

    const double limit = upperBandLimit * rate;
    for (size_t b = 0; b < bandTable.size(); ++b)
    {
        const double lo = std::min(limit, bandTable[b].lowHz);
        const double hi = std::min(limit, bandTable[b].highHz);
        // The bin holding an edge belongs to both neighbouring bands; DC and
        // the Nyquist bin are never used.
        const int start = std::clamp(static_cast<int>(std::floor(lo * frameSize / rate)), 1, hopSize - 1);
        const int end = std::clamp(static_cast<int>(std::ceil(hi * frameSize / rate)), start + 1, hopSize);
        bandStartBin[b] = start;
        bandEndBin[b] = end;
    }
}

int DriftAnalyzer::windowLengthInFrames(int windowBars, double bpm, double rate)
{
    const int bars = std::max(1, windowBars);
    const double barSeconds = 60.0 / bpm * 4.0;
    const double hopSeconds = hopSize / rate;
    const double frames = std::round(bars * barSeconds / hopSeconds);
    if (!(frames >= 6.0))
        return 6;
    return static_cast<int>(std::min(frames, static_cast<double>(frameRingSize)));
}

int DriftAnalyzer::barAtTime(double timeSec, double bpm)
{
    const double bars = timeSec / (240.0 / bpm);
    if (!(bars >= 0.0))
        return 1;
    return 1 + static_cast<int>(std::min(bars, static_cast<double>(INT_MAX - 1)));
}

double DriftAnalyzer::usableSampleRate(double rate)
{
    // Not a number fails the comparison too.
    return rate > 8000.0 ? rate : defaultSampleRate;
}

void DriftAnalyzer::prepare(double newSampleRate)
{
    sampleRate = usableSampleRate(newSampleRate);
    computeWindowAndBandBins(sampleRate);

    // Waits out a push in progress, so no sample from before this prepare is
    // read after it.
    capture.reset(sampleRate);

    restartFrames();
    frameLeft.fill(0.0f);
    frameRight.fill(0.0f);

    ringWrite = ringCount = 0;
    lastHostTime = -1.0;

    hasBaseline = baselineLocked = baselineRequested = false;
    baselineOrigin.clear();
    baselineStartBar = baselineEndBar = 1;
    baselineStartTime = baselineEndTime = 0.0;
    baselineBroadbandDb = -60.0f;
    baselineCorrelation = 0.0f;

    windowBroadbandDb = -60.0f;
    windowCorrelation = 0.0f;
    windowFrames = 0;
    statisticsCached = false;

    analysedTime = historyTimer = 0.0;
    frameStamp = {};

    bandLevelDb.fill(levelFloorDb);
    liveWidthPct = liveCorrelation = 0.0f;
    signalActive = false;

    resetAlerts();
}

void DriftAnalyzer::pushSamples(const float* left, const float* right, int numSamples) noexcept
{
    capture.push(left, right, numSamples, transport);
}

void DriftAnalyzer::processPendingFrames(const AnalysisSettings& settings)
{
    if (capture.numReady() > 0)
        drainCapture(settings);
    else
        fallIdle();
}

void DriftAnalyzer::processPendingFrames(const AnalysisSettings& settings, double nowSeconds)
{
    if (const auto arrived = capture.samplesArrived(); arrived != arrivalsSeen)
    {
        arrivalsSeen = arrived;
        lastArrivalSeconds = nowSeconds;
    }
    if (capture.numReady() > 0)
    {
        drainCapture(settings);
        return;
    }
    // Blocks longer than the caller's tick leave ticks with nothing to read
    // while the song plays: idle only once a block is clearly overdue.
    const double blockSeconds = capture.latestBlockSize() / sampleRate;
    if (nowSeconds - lastArrivalSeconds > blockSeconds + idleMarginSeconds)
        fallIdle();
}

void DriftAnalyzer::fallIdle()
{
    for (auto& level : bandLevelDb)
        level = std::max(levelFloorDb, level - idleTickFallDb);
    signalActive = false;
}

void DriftAnalyzer::drainCapture(const AnalysisSettings& settings)
{
    capture.drain([&](const float* left, const float* right, int count, const BlockStamp& stamp, bool startsBlock) {
        if (startsBlock)
        {
            if (stamp.droppedBefore > 0)
                noteGap(stamp);
            else if (breaksTheStream(frameStamp, stamp))
                restartFrames();
        }
        frameStamp = stamp;
        assembleFrames(left, right, count, settings);
    });
}

bool DriftAnalyzer::breaksTheStream(const BlockStamp& previous, const BlockStamp& next) const
{
    // The song starts or stops here: frames start with what the host plays
    // from here on, as they start with the first sample of a file, and the
    // song's tail never shares a frame with what follows the stop.
    if (previous.isPlaying != next.isPlaying)
        return true;
    if (!next.isPlaying || !previous.hasHostTime || !next.hasHostTime)
        return false;
    // A jump while rolling (a locate, a loop): frames never span it.
    const double expected = previous.timeSec + previous.numSamples / sampleRate;
    return std::abs(next.timeSec - expected) > streamJumpSeconds;
}

void DriftAnalyzer::restartFrames()
{
    frameFill = 0;
    firstHalfSumsCarried = false;
}

void DriftAnalyzer::noteGap(const BlockStamp& stamp)
{
    // Frames never span a gap: assembly starts afresh with this block.
    restartFrames();

    const double seconds = static_cast<double>(stamp.droppedBefore) / sampleRate;
    ++gapCount;
    gapSeconds += seconds;
    const double timeSec = stamp.hasHostTime ? stamp.timeSec : analysedTime;
    const int bar = stamp.hasHostTime ? stamp.bar : barAtTime(analysedTime, stamp.bpm);
    logEntry(bar, timeSec, StatusText::gapTarget, formatGapSeconds(seconds), StatusText::notAnalysed);
}

void DriftAnalyzer::assembleFrames(const float* left, const float* right, int count, const AnalysisSettings& settings)
{
    // Copies whole runs up to the next frame boundary rather than sample by sample.
    int done = 0;
    while (done < count)
    {
        const int run = std::min(count - done, frameSize - frameFill);
        std::copy_n(left + done, run, frameLeft.data() + frameFill);
        std::copy_n(right + done, run, frameRight.data() + frameFill);
        frameFill += run;
        done += run;
        if (frameFill < frameSize)
            continue;

        analyzeFrame(settings);
        std::copy(frameLeft.begin() + hopSize, frameLeft.end(), frameLeft.begin());
        std::copy(frameRight.begin() + hopSize, frameRight.end(), frameRight.begin());
        frameFill = hopSize;
        firstHalfSumsCarried = true;
    }
}

void DriftAnalyzer::handleSilentFrame()
{
    signalActive = false;
    for (auto& level : bandLevelDb)
        level = std::max(levelFloorDb, level - silentFrameFallDb);
}

// Measures the frame in `frameLeft`/`frameRight` without touching any state
// other than the FFT work buffers and the carried half sums. Returns false
// when the frame must be treated as silent: below the gate, or carrying values
// that are not finite (one NaN or infinity would otherwise poison the window
// and the baseline).
bool DriftAnalyzer::measureFrame(FrameMeasures& m)
{
    // Frames overlap by half: when the frame was assembled by shifting the one
    // before, its first half is that frame's second half, already summed.
    const auto firstHalf =
        firstHalfSumsCarried ? carriedHalfSums : timeDomainSums(frameLeft.data(), frameRight.data(), hopSize);
    carriedHalfSums = timeDomainSums(frameLeft.data() + hopSize, frameRight.data() + hopSize, hopSize);
    firstHalfSumsCarried = false;
    std::array<double, 5> sums {};
    for (size_t i = 0; i < sums.size(); ++i)
        sums[i] = firstHalf[i] + carriedHalfSums[i];
    const double sumLL = sums[0], sumRR = sums[1], sumLR = sums[2], sumMM = sums[3], sumSS = sums[4];
    if (!allFinite(sums))
        return false;

    const float frameLevelDb = powerToDb((sumLL + sumRR) * 0.5 / frameSize);
    if (frameLevelDb < silenceGateDb)
        return false;

    m.midPower = static_cast<float>(sumMM / frameSize);
    m.sidePower = static_cast<float>(sumSS / frameSize);
    const float rmsMid = std::sqrt(std::max(m.midPower, 0.0f));
    const float rmsSide = std::sqrt(std::max(m.sidePower, 0.0f));
    m.widthRatio = std::clamp(2.0f * rmsSide / (rmsMid + rmsSide + 1e-9f), 0.0f, 2.0f);

    const double correlation = sumLR / (std::sqrt(std::max(sumLL * sumRR, 0.0)) + 1e-12);
    m.correlation = static_cast<float>(std::clamp(correlation, -1.0, 1.0));

    // The transform reads the first frameSize values and writes the spectrum
    // over the first frameSize + 2; nothing beyond is read, so only the
    // windowed frame is written here.
    juce::FloatVectorOperations::multiply(fftLeft.data(), hannWindow.data(), frameLeft.data(), frameSize);
    juce::FloatVectorOperations::multiply(fftRight.data(), hannWindow.data(), frameRight.data(), frameSize);
    fft.performRealOnlyForwardTransform(fftLeft.data(), true);
    fft.performRealOnlyForwardTransform(fftRight.data(), true);

    m.totalPower = 0.0f;
    for (size_t b = 0; b < bandTable.size(); ++b)
    {
        const double power = bandPowerSum(fftLeft.data(), fftRight.data(), bandStartBin[b], bandEndBin[b]);
        m.bandPower[b] = static_cast<float>(power) * hannGain;
        m.totalPower += m.bandPower[b];
    }

    const std::array<float, 4> derived { m.totalPower, m.midPower, m.sidePower, m.widthRatio };
    return allFinite(m.bandPower) && allFinite(derived);
}

void DriftAnalyzer::placeFrameInTime(double& timeSec, int& bar)
{
    if (frameStamp.hasHostTime)
    {
        timeSec = frameStamp.timeSec;
        bar = frameStamp.bar;
        const bool jumped = lastHostTime >= 0.0 && (timeSec < lastHostTime - 0.5 || timeSec > lastHostTime + 1.5);
        if (jumped)
        {
            // The host transport moved: the analysis window restarts with this
            // frame, an existing baseline stays in force.
            ringWrite = ringCount = 0;
            windowFrames = 0;
        }
        lastHostTime = timeSec;
        return;
    }

    timeSec = analysedTime;
    bar = barAtTime(timeSec, frameStamp.bpm);
}

void DriftAnalyzer::analyzeFrame(const AnalysisSettings& settings)
{
    FrameMeasures m;
    if (!measureFrame(m))
    {
        handleSilentFrame();
        return;
    }

    signalActive = true;
    const double hop = hopSize / sampleRate;
    analysedTime += hop;
    historyTimer += hop;
    for (auto& cooldown : bandFlagCooldown)
        cooldown = std::max(0.0, cooldown - hop);
    widthFlagCooldown = std::max(0.0, widthFlagCooldown - hop);

    liveWidthPct = m.widthRatio * 100.0f * 0.28f + liveWidthPct * 0.72f;
    liveCorrelation = m.correlation * 0.25f + liveCorrelation * 0.75f;

    double timeSec = 0.0;
    int bar = 1;
    placeFrameInTime(timeSec, bar);

    // The first frame that reaches a new lowest correlation keeps it.
    if (!minCorrelationValid || m.correlation < minCorrelation)
    {
        minCorrelation = m.correlation;
        minCorrelationTime = timeSec;
        minCorrelationBar = bar;
        minCorrelationValid = true;
    }

    for (size_t b = 0; b < bandLevelDb.size(); ++b)
    {
        const float levelDb = powerToDb(m.bandPower[b]);
        bandLevelDb[b] = 0.35f * std::clamp(levelDb, levelFloorDb, 0.0f) + 0.65f * bandLevelDb[b];
    }

    auto& record = frameRing[static_cast<size_t>(ringWrite)];
    record.bandPower = m.bandPower;
    record.totalPower = m.totalPower;
    record.midPower = m.midPower;
    record.sidePower = m.sidePower;
    record.correlation = m.correlation;
    record.bar = bar;
    record.timeSec = timeSec;
    ringWrite = (ringWrite + 1) % frameRingSize;
    ++recordsStored;
    ringCount = std::min(ringCount + 1, frameRingSize);

    evaluateAt(settings, true, frameStamp);
}
} // namespace tarn6
