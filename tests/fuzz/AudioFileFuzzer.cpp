// Damaged audio files through tarn6-triage's own path: JUCE's basic formats
// (WAV, AIFF, FLAC, Ogg Vorbis) open the bytes, the same checks the tool
// makes reject files without audio, and the tool's session plays what can be
// read through the engine. Nothing may crash, and nothing non-finite may
// reach the snapshot, the history, the flags or the report.
#include "TriageSession.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
// A damaged header can claim billions of samples that are not there; reading
// them gives silence, which costs time but finds nothing new. The fuzzer
// analyses at most this much of each input.
constexpr juce::int64 maxSamplesAnalysed = 4 * 48000;
constexpr double maxPlausibleRate = 1.0e6;
constexpr unsigned int maxPlausibleChannels = 256;

void check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "audio file fuzzer: %s\n", what);
        std::abort();
    }
}

void checkFinite(const tarn6::DriftAnalyzer& engine)
{
    const auto& s = engine.snapshot;
    check(std::isfinite(s.bpm) && std::isfinite(s.timeSec) && std::isfinite(s.windowFill)
              && std::isfinite(s.baselineProgress),
          "snapshot transport figure not finite");
    for (const auto& b : s.bands)
        check(std::isfinite(b.levelDb) && std::isfinite(b.deltaDb) && std::isfinite(b.peakPosDb)
                  && std::isfinite(b.peakNegDb),
              "band figure not finite");
    const auto& st = s.stereo;
    for (float v : { st.liveWidthPct, st.windowWidthPct, st.baselineWidthPct, st.widthDeltaPct, st.peakNegWidthPct,
                     st.peakPosWidthPct, st.correlation })
        check(std::isfinite(v), "stereo figure not finite");
    for (const auto& point : engine.history)
        check(std::isfinite(point.timeSec) && std::isfinite(point.widthDeltaPct), "history point not finite");
    for (const auto& flag : engine.alerts)
        check(std::isfinite(flag.timeSec), "flag time not finite");
}

juce::AudioFormatManager& formats()
{
    static auto* manager = [] {
        auto* m = new juce::AudioFormatManager();
        m->registerBasicFormats();
        return m;
    }();
    return *manager;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<juce::AudioFormatReader> reader(
        formats().createReaderFor(std::make_unique<juce::MemoryInputStream>(data, size, false)));
    if (reader == nullptr)
        return 0;
    // The tool refuses these before any analysis.
    if (reader->numChannels < 1 || reader->lengthInSamples <= 0 || !(reader->sampleRate > 0.0))
        return 0;
    // Refused by the tool too: rates past any real audio interface, and
    // headers claiming hundreds of channels or samples of over 64 bits.
    if (reader->sampleRate > maxPlausibleRate || reader->numChannels > maxPlausibleChannels
        || reader->bitsPerSample == 0 || reader->bitsPerSample > 64)
        return 0;

    tarn6::triage::TriageInput input;
    input.sampleRate = reader->sampleRate;
    input.numChannels = static_cast<int>(std::min(2u, reader->numChannels));
    input.lengthInSamples = std::min(reader->lengthInSamples, maxSamplesAnalysed);
    auto* source = reader.get();
    input.read = [source](juce::AudioBuffer<float>& dest, juce::int64 start, int count) {
        return source->read(&dest, 0, count, start, true, dest.getNumChannels() > 1);
    };

    static auto* engine = new tarn6::DriftAnalyzer(); // large: on the heap, reused like the tool's one
    tarn6::triage::TriageRun run;
    run.settings.windowBars = 1;
    run.baselineAtBar = 2;
    tarn6::triage::runTriage(*engine, input, run);
    checkFinite(*engine);

    const auto report = juce::String(engine->buildReport(run.settings)).toLowerCase();
    check(!report.contains("nan") && !report.contains("inf"), "report shows a non-finite figure");
    return 0;
}
