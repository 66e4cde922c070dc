#pragma once

#include "engine/AnalysisRecords.h"
#include "engine/AnalysisSettings.h"
#include "engine/CaptureBuffer.h"

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace tarn6
{
// The measuring and judging core: one per plug-in instance.
//
// Threads: the audio thread calls only pushSamples and writes `transport`.
// Everything else runs on one side at a time (the message thread, or in an
// offline render the audio thread under the owner's lock), so the state below
// needs no lock of its own. The object is over half a megabyte of fixed
// arrays: keep it on the heap (as a member of a heap object or in a
// unique_ptr), never on the stack.
//
// The state is public on purpose: it is a plain record of measurements that
// the editor, the report and the tests read directly, and it is only ever
// changed through the operations below.
class DriftAnalyzer
{
public:
    DriftAnalyzer();

    // Restart the analysis for a sample rate (a rate of 8000 or less, or not a
    // number, means 48000). Discards captured samples, the ring, the baseline,
    // the flags and the history, and sizes the capture for the rate. Never on
    // the audio thread; safe while it pushes.
    void prepare(double newSampleRate);
    // The rate prepare uses for a rate a host gives.
    static double usableSampleRate(double rate);
    // Frame assembly starts afresh with the next sample read: the audio
    // before and after is not one stream (a re-prepared host, a gap).
    void restartFrames();

    // Audio thread. Copies a block, stamped with the current `transport`, into
    // the capture; `right` may be null for a one-channel input. What does not
    // fit is dropped, and reported as an analysis gap when it is read.
    void pushSamples(const float* left, const float* right, int numSamples) noexcept;

    // Drain the capture and analyse every completed frame, each placed in time
    // by the block that completed it. On a call that finds nothing captured
    // the live levels fall: at once in this form, which suits a caller that
    // only calls after pushing...
    void processPendingFrames(const AnalysisSettings& settings);
    // ...and in this one only once no audio has arrived for longer than the
    // latest block lasts plus a margin, so a host with long blocks does not
    // read as idle between them. `nowSeconds` is any steady clock.
    void processPendingFrames(const AnalysisSettings& settings, double nowSeconds);
    void analyzeFrame(const AnalysisSettings& settings);
    void evaluate(const AnalysisSettings& settings, bool fromFrame);

    void requestBaseline();
    // Locks a baseline measured elsewhere (for example over bars of a
    // reference recording). The current window keeps filling and is judged
    // against it from the next evaluation, as against a locked capture.
    void adoptBaseline(const BaselineRecord& record);
    void resetAlerts();
    void logFlag(const char* target, const std::string& deltaStr, const char* action);
    void logEntry(int bar, double timeSec, const char* target, const std::string& deltaStr, const char* action);

    // The plain-text triage report, "\n" line ends, UTF-8.
    std::string buildReport(const AnalysisSettings& settings) const;

    // The frame record stored `age` records ago (0 is the newest); age must be
    // below ringCount.
    const FrameRecord& newestRecord(int age) const;
    // How many frame records have ever been stored, ring resets included.
    std::uint64_t framesRecorded() const { return recordsStored; }

    void computeWindowAndBandBins(double rate);

    // Length of the analysis window in frames for a tempo and rate.
    static int windowLengthInFrames(int windowBars, double bpm, double rate);
    // Bar number of a song time when the host gives none: four beats a bar.
    static int barAtTime(double timeSec, double bpm);

    // Analysis geometry
    double sampleRate = 48000.0;
    alignas(64) std::array<float, frameSize> hannWindow {};
    float hannGain = 0.0f;
    std::array<int, numBands> bandStartBin {};
    std::array<int, numBands> bandEndBin {};
    juce::dsp::FFT fft { fftOrder };

    // Capture (the only state shared with the audio thread besides `transport`)
    CaptureBuffer capture;

    TransportState transport;

    // Frame assembly. The frame and work buffers start on cache lines: they
    // are multiples of 4 KiB long, and two that lay a few bytes apart modulo
    // 4 KiB made every store to one stall the next load from the other (the
    // processor compares only the low 12 address bits to spot a dependency).
    alignas(64) std::array<float, frameSize> frameLeft {};
    alignas(64) std::array<float, frameSize> frameRight {};
    int frameFill = 0;
    alignas(64) std::array<float, frameSize * 2> fftLeft {};
    alignas(64) std::array<float, frameSize * 2> fftRight {};

    // Frame ring
    std::array<FrameRecord, frameRingSize> frameRing {};
    int ringWrite = 0;
    int ringCount = 0;

    // Live measures
    std::array<float, numBands> bandLevelDb { -60.0f, -60.0f, -60.0f, -60.0f, -60.0f };
    float liveWidthPct = 0.0f;
    float liveCorrelation = 0.0f;
    bool signalActive = false;

    // Window statistics
    std::array<float, numBands> windowTiltDb {};
    std::array<float, numBands> windowAbsDb {};
    float windowBroadbandDb = -60.0f;
    float windowWidthPct = 0.0f;
    float windowCorrelation = 0.0f;
    int windowFrames = 0;

    // Baseline
    std::array<float, numBands> baselineTiltDb {};
    std::array<float, numBands> baselineAbsDb {};
    float baselineBroadbandDb = -60.0f;
    float baselineWidthPct = 0.0f;
    float baselineCorrelation = 0.0f;
    int baselineStartBar = 1;
    int baselineEndBar = 1;
    double baselineStartTime = 0.0;
    double baselineEndTime = 0.0;
    bool hasBaseline = false;
    bool baselineLocked = false;
    bool baselineRequested = false;
    std::string baselineOrigin; // set only by adoptBaseline: where the baseline came from

    // Peaks since the last reset
    std::array<float, numBands> peakPosDb {};
    std::array<float, numBands> peakNegDb {};
    float broadbandPeakRiseDb = 0.0f;
    float broadbandPeakDropDb = 0.0f;
    float widthPeakNegPct = 0.0f;
    float widthPeakPosPct = 0.0f;
    float minCorrelation = 1.0f;
    int minCorrelationBar = 1;
    double minCorrelationTime = 0.0;
    bool minCorrelationValid = false;

    // Flag state and clocks
    std::array<bool, numBands> bandFlagActive {};
    std::array<double, numBands> bandFlagCooldown {};
    bool widthFlagActive = false;
    double widthFlagCooldown = 0.0;
    double lastHostTime = -1.0;
    double analysedTime = 0.0;
    double historyTimer = 0.0;

    // Lists and counters
    std::deque<HistoryPoint> history;  // oldest first
    std::deque<CorrectionFlag> alerts; // newest first
    int flagSerial = 0;
    std::uint64_t historyRevision = 0;
    std::uint64_t alertsRevision = 0;
    AnalyzerSnapshot snapshot;

    // Audio lost before the analysis read it, since the last reset of alerts.
    int gapCount = 0;
    double gapSeconds = 0.0;

private:
    struct FrameMeasures
    {
        std::array<float, numBands> bandPower {};
        float totalPower = 0.0f;
        float midPower = 0.0f;
        float sidePower = 0.0f;
        float widthRatio = 0.0f;
        float correlation = 0.0f;
    };

    void drainCapture(const AnalysisSettings& settings);
    void noteGap(const BlockStamp& stamp);
    bool breaksTheStream(const BlockStamp& previous, const BlockStamp& next) const;
    void fallIdle();
    void assembleFrames(const float* left, const float* right, int count, const AnalysisSettings& settings);
    void handleSilentFrame();
    bool measureFrame(FrameMeasures& measures);
    void placeFrameInTime(double& timeSec, int& bar);

    // evaluate, judged at the transport of `when` (a frame's block, or now).
    void evaluateAt(const AnalysisSettings& settings, bool fromFrame, const BlockStamp& when);
    void computeWindowStatistics(int n);
    void captureBaseline();
    void judgeBands(const AnalysisSettings& settings, bool fromFrame, HistoryPoint& pending, bool& drifting);
    void judgeStereo(const AnalysisSettings& settings, bool fromFrame, HistoryPoint& pending, bool& drifting);

    // The time-domain sums of the last measured frame's second half, which
    // frame assembly shifts into the first half of the next frame.
    std::array<double, 5> carriedHalfSums {};
    bool firstHalfSumsCarried = false;

    // The window statistics stand for the newest `statisticsFrames` records
    // as of the `statisticsRecordsStored`-th record ever stored. A ring reset
    // empties the ring, so the same pair never names two different windows.
    std::uint64_t recordsStored = 0;

    // The block that holds the newest sample read: frames completed by it are
    // placed at its transport, not at the transport of the moment they are read.
    BlockStamp frameStamp;

    // When audio last arrived, for the timed idle check.
    std::uint64_t arrivalsSeen = 0;
    double lastArrivalSeconds = -1.0e300;
    std::uint64_t statisticsRecordsStored = 0;
    int statisticsFrames = 0;
    bool statisticsCached = false;

    JUCE_DECLARE_NON_COPYABLE(DriftAnalyzer)
};
} // namespace tarn6
