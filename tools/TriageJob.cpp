/*
 * Turns one path into one finished FileOutcome. The input is loaded, a new DriftAnalyzer is run
 * over it while a DriftTrace records the state after each block, and the results are then read off
 * the engine. That order matters, since the verdict, counts, report, JSON and picture all come
 * from the state the run leaves behind. An input that cannot be loaded or read returns early with
 * error set and status still at its default, exitNoInput.
 */
#include "TriageJob.h"

#include "AudioFileInput.h"
#include "DriftPlot.h"
#include "SnapshotJson.h"

#include <memory>

namespace tarn6::triage
{
FileOutcome analyseFile(const std::string& path, const JobSettings& settings,
                        const std::function<void(double)>& progress)
{
    FileOutcome outcome;
    outcome.path = path;

    AudioFileInput loaded;
    if (settings.demo)
        openDemo(loaded);
    else
        openAudioFile(path, loaded);
    if (!loaded.error.empty())
    {
        outcome.error = loaded.error;
        return outcome;
    }

    const auto& input = loaded.input;
    outcome.sampleRate = input.sampleRate;
    outcome.channels = loaded.fileChannels;
    outcome.durationSec = static_cast<double>(input.lengthInSamples) / input.sampleRate;

    auto analyzer = std::make_unique<DriftAnalyzer>();
    DriftTrace trace;
    const auto result = runTriage(
        *analyzer, input, settings.run, progress, [&](const DriftAnalyzer& a) { trace.afterTick(a); },
        settings.reference);
    // runTriage reports only after a gain of half a per cent, so its last call may have stopped at
    // 0.997, for example.
    if (progress)
        progress(1.0);
    if (!result.readOk)
    {
        outcome.error = path + ": reading the audio failed";
        return outcome;
    }
    if (settings.run.baselineAtBar && !result.baselineRequested)
        outcome.note = "bar " + std::to_string(*settings.run.baselineAtBar)
                       + " was never reached, the baseline was captured automatically";

    outcome.verdict = sessionVerdict(*analyzer);
    // A verdict that is neither warn nor pass counts as exitInit.
    outcome.status = outcome.verdict == StatusText::warn   ? exitWarn
                     : outcome.verdict == StatusText::pass ? exitPass
                                                           : exitInit;
    outcome.flagCount = analyzer->alerts.size();
    outcome.hasBaseline = analyzer->hasBaseline;
    outcome.baselineStartBar = analyzer->baselineStartBar;
    outcome.baselineEndBar = analyzer->baselineEndBar;
    outcome.baselineOrigin = analyzer->baselineOrigin;
    outcome.bandDrift = trace.largestBandDrift();
    outcome.widthDrift = trace.largestWidthDrift();

    outcome.report = analyzer->buildReport(settings.run.settings);
    // JSON::toString ends lines with CR LF; the text is brought to plain LF with one line end at
    // the close.
    if (settings.wantJson)
        outcome.json = (juce::JSON::toString(snapshotToJson(*analyzer)).replace("\r\n", "\n") + "\n").toStdString();
    if (settings.wantPlot)
    {
        PlotInput plot { *analyzer,       settings.run.settings,
                         trace.points(),  juce::File(path).getFileName().toStdString(),
                         outcome.verdict, outcome.durationSec };
        outcome.png = renderDriftPlot(plot, settings.plotWidth, settings.plotHeight);
    }
    return outcome;
}

// Expects bare LF line ends: text already holding CR LF would come out as CR CR LF.
std::string reportWithCrLf(const std::string& report)
{
    std::string out;
    // Room for one line end per 40 characters: 4000 bytes reserve 4100. Shorter lines only cost a
    // reallocation.
    out.reserve(report.size() + report.size() / 40);
    for (const char c : report)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}
} // namespace tarn6::triage
