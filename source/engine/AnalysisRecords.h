#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn6
{
// Fixed sizes of the analysis engine.
constexpr int numBands = 5;
constexpr int fftOrder = 12;
constexpr int frameSize = 1 << fftOrder; // 4096 samples per FFT frame
constexpr int hopSize = frameSize / 2;   // frames overlap by half
constexpr int frameRingSize = 4096;
constexpr std::size_t maxCorrectionFlags = 500;
constexpr std::size_t maxHistoryPoints = 512;

// Level in dB of a mean-square power; the guard keeps silence finite (-120 dB).
inline float powerToDb(double power)
{
    return static_cast<float>(10.0 * std::log10(power + 1e-12));
}

struct BandInfo
{
    const char* name;
    double lowHz;
    double highHz;
    const char* reportLabel;
};

// The five bands, indexed 0..4 everywhere (engine arrays, parameters, messages).
inline constexpr std::array<BandInfo, numBands> bandTable { {
    { "SUB", 20.0, 120.0, "SUB (20-120 Hz)" },
    { "MUD", 120.0, 450.0, "MUD (120-450 Hz)" },
    { "MID", 450.0, 2000.0, "MID (450-2k Hz)" },
    { "PRES", 2000.0, 6000.0, "PRES (2k-6k Hz)" },
    { "AIR", 6000.0, 18000.0, "AIR (6k-18k Hz)" },
} };

// Status, target and action texts. The snapshot points at these constants, so
// copying it or publishing a status never allocates.
namespace StatusText
{
inline constexpr const char* ok = "OK";
inline constexpr const char* cut = "CUT";
inline constexpr const char* boost = "BOOST";
inline constexpr const char* widen = "WIDEN";
inline constexpr const char* narrow = "NARROW";
inline constexpr const char* init = "INIT";
inline constexpr const char* pass = "PASS";
inline constexpr const char* warn = "WARN";
inline constexpr const char* recovered = "RCVRD";
inline constexpr const char* widthTarget = "WIDTH";
// Audio lost before the analysis could read it.
inline constexpr const char* gapTarget = "GAP";
inline constexpr const char* notAnalysed = "NOT ANALYSED";
} // namespace StatusText

// Measurements of one analysed (non-silent) frame.
struct FrameRecord
{
    std::array<float, numBands> bandPower {};
    float totalPower = 0.0f;
    float midPower = 0.0f;
    float sidePower = 0.0f;
    float correlation = 0.0f;
    int bar = 1;
    double timeSec = 0.0;
};

// The statistics of a run of frame records, averaged as the analysis window
// averages them. Frames are added newest first, as the window walks the ring.
struct WindowStatistics
{
    std::array<float, numBands> tiltDb {};
    std::array<float, numBands> absDb {};
    float broadbandDb = -60.0f;
    float widthPct = 0.0f;
    float correlation = 0.0f;
};

struct WindowSums
{
    std::array<double, numBands> band {};
    double total = 0.0;
    double mid = 0.0;
    double side = 0.0;
    double correlation = 0.0;
    int frames = 0;

    void add(const FrameRecord& record);
    WindowStatistics statistics() const; // needs at least one frame
};

// A baseline taken elsewhere (another recording's window), for adoptBaseline.
struct BaselineRecord
{
    WindowStatistics statistics;
    int startBar = 1;
    int endBar = 1;
    double startTimeSec = 0.0;
    double endTimeSec = 0.0;
    std::string origin; // named in the report's baseline line
};

struct CorrectionFlag
{
    int id = 0;
    int bar = 1;
    double timeSec = 0.0;
    std::string target;
    std::string deltaStr;
    std::string action;
};

struct HistoryPoint
{
    std::array<float, numBands> deltaDb {};
    float widthDeltaPct = 0.0f;
    float timeSec = 0.0f;
};

// Field names match the keys of the page's analysis message.
struct BandView
{
    float levelDb = -60.0f;
    float deltaDb = 0.0f;
    float peakPosDb = 0.0f;
    float peakNegDb = 0.0f;
    const char* status = StatusText::ok;
};

struct StereoView
{
    float liveWidthPct = 0.0f;
    float windowWidthPct = 0.0f;
    float baselineWidthPct = 0.0f;
    float widthDeltaPct = 0.0f;
    float peakNegWidthPct = 0.0f;
    float peakPosWidthPct = 0.0f;
    float correlation = 0.0f;
    const char* status = StatusText::ok;
};

struct AnalyzerSnapshot
{
    bool hasBaseline = false;
    bool baselineLocked = false;
    bool baselineCapturing = false;
    int baselineStartBar = 1;
    int baselineEndBar = 1;
    float baselineProgress = 0.0f;
    float windowFill = 0.0f;
    bool signalActive = false;
    double bpm = 120.0;
    int bar = 1;
    double timeSec = 0.0;
    const char* overallStatus = StatusText::init;
    std::array<BandView, numBands> bands {};
    StereoView stereo {};
    std::uint64_t historyRevision = 0;
    std::uint64_t alertsRevision = 0;
};

// Host transport as last reported by the audio thread. Each field is its own
// relaxed atomic: readers take the latest value of each, and the four values
// of one block need not be seen together.
struct TransportState
{
    std::atomic<double> bpm { 120.0 };
    std::atomic<int> bar { 1 };
    std::atomic<double> timeSec { 0.0 };
    std::atomic<bool> hasHostTime { false };
    // Whether the host says its transport rolls; a host that never says
    // reads as stopped throughout.
    std::atomic<bool> isPlaying { false };

    void store(double newBpm, int newBar, double newTimeSec, bool newHasHostTime, bool newIsPlaying = false) noexcept
    {
        bpm.store(newBpm, std::memory_order_relaxed);
        bar.store(newBar, std::memory_order_relaxed);
        timeSec.store(newTimeSec, std::memory_order_relaxed);
        hasHostTime.store(newHasHostTime, std::memory_order_relaxed);
        isPlaying.store(newIsPlaying, std::memory_order_relaxed);
    }

    double loadBpm() const noexcept { return bpm.load(std::memory_order_relaxed); }
    int loadBar() const noexcept { return bar.load(std::memory_order_relaxed); }
    double loadTimeSec() const noexcept { return timeSec.load(std::memory_order_relaxed); }
    bool loadHasHostTime() const noexcept { return hasHostTime.load(std::memory_order_relaxed); }
    bool loadIsPlaying() const noexcept { return isPlaying.load(std::memory_order_relaxed); }
};

static_assert(std::atomic<double>::is_always_lock_free, "transport fields must be lock-free");
} // namespace tarn6
