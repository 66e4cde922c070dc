// tarn6-triage: runs the Tarn6 analysis engine over an audio file as a host
// playing it would, and prints the triage report.
#include "DemoMix.h"
#include "SnapshotJson.h"
#include "TriageOptions.h"
#include "TriageSession.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace
{
using namespace tarn6;
using namespace tarn6::triage;

// Exit statuses; the usage text documents them.
enum ExitCode
{
    exitPass = 0,
    exitWarn = 1,
    exitInit = 2,
    exitUsage = 64,
    exitNoInput = 66,
    exitCantCreate = 73
};

constexpr const char* programName = "tarn6-triage";
constexpr const char* programVersion = TARN6_VERSION_STRING;

int failWith(int code, const std::string& message)
{
    std::cerr << programName << ": " << message << "\n";
    return code;
}

// A one-line bar on stderr, only when stderr is a terminal.
class ProgressBar
{
public:
    ProgressBar() : enabled(isatty(fileno(stderr)) != 0) {}

    void update(double fraction)
    {
        if (!enabled)
            return;
        const int width = 40;
        const int filled = static_cast<int>(fraction * width);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        std::fprintf(stderr, "\ranalysing [%s] %3d%%", bar.c_str(), static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
    }

    void finish()
    {
        if (enabled)
            std::fprintf(stderr, "\r%60s\r", "");
    }

private:
    bool enabled;
};

struct LoadedInput
{
    TriageInput input;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    std::string error;
};

void openFile(const std::string& path, LoadedInput& loaded)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    if (!file.existsAsFile())
    {
        loaded.error = file.isDirectory() ? path + ": is a directory" : path + ": no such file";
        return;
    }
    if (!file.hasReadAccess())
    {
        loaded.error = path + ": cannot be read (permission denied)";
        return;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    loaded.reader.reset(formats.createReaderFor(file));
    if (loaded.reader == nullptr)
    {
        loaded.error = path + ": not a readable WAV, AIFF, FLAC or Ogg Vorbis file";
        return;
    }
    auto* reader = loaded.reader.get();
    if (reader->numChannels < 1 || reader->lengthInSamples <= 0 || !(reader->sampleRate > 0.0))
    {
        loaded.error = path + ": the file holds no audio";
        return;
    }

    loaded.input.sampleRate = reader->sampleRate;
    loaded.input.numChannels = static_cast<int>(std::min(2u, reader->numChannels));
    loaded.input.lengthInSamples = reader->lengthInSamples;
    // Channels past the second are ignored.
    loaded.input.read = [reader](juce::AudioBuffer<float>& dest, juce::int64 start, int count) {
        return reader->read(&dest, 0, count, start, true, dest.getNumChannels() > 1);
    };
}

void makeDemo(LoadedInput& loaded)
{
    loaded.demo = synthesiseDemoMix();
    loaded.input.sampleRate = demoSampleRate;
    loaded.input.numChannels = 2;
    loaded.input.lengthInSamples = loaded.demo.getNumSamples();
    auto* demo = &loaded.demo;
    loaded.input.read = [demo](juce::AudioBuffer<float>& dest, juce::int64 start, int count) {
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.copyFrom(ch, 0, *demo, ch, static_cast<int>(start), count);
        return true;
    };
}

bool writeText(const std::string& path, const juce::String& text, const char* lineEnd)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    // UTF-8 without a byte-order mark, as the plug-in's export writes it.
    return file.replaceWithText(text, false, false, lineEnd);
}

int run(const std::vector<std::string>& args)
{
    const auto parsed = parseArguments(args);
    if (!parsed.error.empty())
        return failWith(exitUsage, parsed.error + "\n" + usageText());
    const auto& options = parsed.options;
    if (options.showHelp)
    {
        std::cout << usageText();
        return exitPass;
    }
    if (options.showVersion)
    {
        std::cout << programName << " " << programVersion << "\n";
        return exitPass;
    }

    LoadedInput loaded;
    if (options.demo)
        makeDemo(loaded);
    else
        openFile(options.inputPath, loaded);
    if (!loaded.error.empty())
        return failWith(exitNoInput, loaded.error);

    TriageRun triageRun;
    triageRun.settings = settingsFromParameters(options.parameters);
    triageRun.bpm = options.bpm.value_or(options.demo ? demoBpm : 120.0);
    triageRun.baselineAtBar = options.baselineAtBar;

    auto analyzer = std::make_unique<DriftAnalyzer>();
    ProgressBar progress;
    const auto result = runTriage(*analyzer, loaded.input, triageRun, [&](double f) { progress.update(f); });
    progress.finish();
    if (!result.readOk)
        return failWith(exitNoInput, options.inputPath + ": reading the audio failed");
    if (options.baselineAtBar && !result.baselineRequested)
        std::cerr << programName << ": note: bar " << *options.baselineAtBar
                  << " was never reached, the baseline was captured automatically\n";

    const std::string report = analyzer->buildReport(triageRun.settings);
    if (!options.quiet)
        std::cout << report << std::flush;

    const auto reportText = juce::String::fromUTF8(report.data(), static_cast<int>(report.size()));
    if (!options.reportPath.empty() && !writeText(options.reportPath, reportText, "\r\n"))
        return failWith(exitCantCreate, options.reportPath + ": cannot write the report");
    if (!options.jsonPath.empty()
        && !writeText(options.jsonPath, juce::JSON::toString(snapshotToJson(*analyzer)) + "\n", "\n"))
        return failWith(exitCantCreate, options.jsonPath + ": cannot write the JSON file");

    const std::string verdict = sessionVerdict(*analyzer);
    std::cerr << programName << ": " << verdict << " (" << analyzer->alerts.size() << " flags)\n";
    if (verdict == StatusText::warn)
        return exitWarn;
    return verdict == StatusText::pass ? exitPass : exitInit;
}
} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return run(args);
}
