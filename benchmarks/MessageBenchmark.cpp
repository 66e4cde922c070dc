// Cost of the page's analysis message, built every 33 ms while the window is
// open: with no list changes (the usual tick) and with both lists full.
#include "editor/AnalyzerMessage.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
std::unique_ptr<tarn6::DriftAnalyzer> fullEngine()
{
    auto engine = std::make_unique<tarn6::DriftAnalyzer>();
    for (size_t i = 0; i < tarn6::maxHistoryPoints; ++i)
    {
        tarn6::HistoryPoint point;
        for (auto& delta : point.deltaDb)
            delta = 0.37f * static_cast<float>(i % 17) - 2.9f;
        point.widthDeltaPct = -3.3f + 0.01f * static_cast<float>(i);
        point.timeSec = 0.45f * static_cast<float>(i);
        engine->history.push_back(point);
    }
    for (size_t i = 0; i < tarn6::maxCorrectionFlags; ++i)
        engine->alerts.push_back({ static_cast<int>(i + 1), static_cast<int>(i / 2 + 1), 2.1 * static_cast<double>(i),
                                   "PRES", "+3.4 dB", "BOOST" });
    return engine;
}

void buildMessages(benchmark::State& state, bool withLists)
{
    const auto engine = fullEngine();
    size_t jsonBytes = 0;
    for (auto _ : state)
    {
        // -1 revisions send both lists; the engine's own revisions send none.
        juce::int64 history = withLists ? -1 : 0;
        juce::int64 alerts = withLists ? -1 : 0;
        auto message = tarn6::buildAnalyzerMessage(*engine, history, alerts);
        benchmark::DoNotOptimize(message);
        if (jsonBytes == 0)
            jsonBytes = static_cast<size_t>(juce::JSON::toString(message, true).getNumBytesAsUTF8());
    }
    state.counters["jsonBytes"] = static_cast<double>(jsonBytes);
}

void BM_AnalyzerMessageNoLists(benchmark::State& state)
{
    buildMessages(state, false);
}
BENCHMARK(BM_AnalyzerMessageNoLists)->Unit(benchmark::kMicrosecond);

void BM_AnalyzerMessageFullLists(benchmark::State& state)
{
    buildMessages(state, true);
}
BENCHMARK(BM_AnalyzerMessageFullLists)->Unit(benchmark::kMicrosecond);

// The usual tick as text: what the editor compares with the last message
// sent before sending it.
void BM_AnalyzerMessageToJsonNoLists(benchmark::State& state)
{
    const auto engine = fullEngine();
    for (auto _ : state)
    {
        juce::int64 history = 0, alerts = 0;
        auto json = juce::JSON::toString(tarn6::buildAnalyzerMessage(*engine, history, alerts), true);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_AnalyzerMessageToJsonNoLists)->Unit(benchmark::kMicrosecond);

// What JUCE does with each message before the web view gets it.
void BM_AnalyzerMessageToJsonFullLists(benchmark::State& state)
{
    const auto engine = fullEngine();
    for (auto _ : state)
    {
        juce::int64 history = -1, alerts = -1;
        auto json = juce::JSON::toString(tarn6::buildAnalyzerMessage(*engine, history, alerts), true);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_AnalyzerMessageToJsonFullLists)->Unit(benchmark::kMicrosecond);
} // namespace
