/*
 * Reduces triage reports to summaries, compares two of them, and obtains the reference report by
 * running tarn6-triage. summariseReport walks a report's lines and hands baseline and flag lines
 * to small parsers. compareReports takes two such summaries and collects disagreements as
 * sentences instead of stopping at the first, so an empty list means agreement. triageReport
 * writes the audio to a WAV file, runs the tool on it and returns the report's text, ready for
 * summariseReport.
 */
#include "RenderAgreementReports.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host
{
namespace
{
// "mm:ss:mmm", as the report writes a time.
bool parseTime(const juce::String& text, double& seconds)
{
    // %d reads decimal despite leading zeros, so "00:29:040" gives 0 * 60 + 29 + 0.040 = 29.04 s.
    // On failure the caller's value is left as it was.
    int minutes = 0, secs = 0, ms = 0;
    if (std::sscanf(text.trim().toRawUTF8(), "%d:%d:%d", &minutes, &secs, &ms) != 3)
        return false;
    seconds = minutes * 60.0 + secs + ms / 1000.0;
    return true;
}

std::string timeText(double seconds)
{
    // Rounding to whole milliseconds before splitting lets the carry through: 59.9996 s becomes
    // 60000 ms and prints as 01:00:000.
    const auto ms = std::llround(seconds * 1000.0);
    char text[32];
    std::snprintf(text, sizeof(text), "%02lld:%02lld:%03lld", ms / 60000, (ms / 1000) % 60, ms % 1000);
    return text;
}

std::string stampText(int bar, double seconds)
{
    char text[48];
    std::snprintf(text, sizeof(text), "B%03d %s", bar, timeText(seconds).c_str());
    return text;
}

std::string flagText(const ReportFlag& flag)
{
    return stampText(flag.bar, flag.timeSec) + " " + flag.target + " " + flag.delta + " " + flag.action;
}

// "Baseline: SOURCE (B001-B005 | 00:00:080 - 00:08:048)"
void parseBaseline(const juce::String& line, ReportSummary& summary)
{
    // A baseline that was not captured leaves the summary at its defaults; the empty source is
    // what compareReports takes as "none".
    const auto rest = line.fromFirstOccurrenceOf("Baseline: ", false, false);
    if (rest.startsWith("NOT CAPTURED"))
        return;
    summary.baselineSource = rest.upToFirstOccurrenceOf(" (", false, false).toStdString();
    // For the line above, the bars become 1 and 5 and the times 0.08 and 8.048. A part that cannot
    // be read keeps its default.
    const auto inside = rest.fromFirstOccurrenceOf("(", false, false).upToLastOccurrenceOf(")", false, false);
    const auto bars = inside.upToFirstOccurrenceOf("|", false, false).trim();
    std::sscanf(bars.toRawUTF8(), "B%d-B%d", &summary.baselineStartBar, &summary.baselineEndBar);
    const auto times = inside.fromFirstOccurrenceOf("|", false, false);
    parseTime(times.upToFirstOccurrenceOf(" - ", false, false), summary.baselineStartSec);
    parseTime(times.fromFirstOccurrenceOf(" - ", false, false), summary.baselineEndSec);
}

// "  B015  | 00:29:040 | PRES   | +7.9 dB  | CUT"; false for any other line.
bool parseFlag(const juce::String& line, ReportFlag& flag)
{
    // Exactly five cells and a leading bar number are needed, which keeps headings and rules out
    // of the list. The flag may be partly filled when this returns false, so callers must then
    // drop it.
    const auto cells = juce::StringArray::fromTokens(line, "|", "");
    if (cells.size() != 5 || std::sscanf(cells[0].trim().toRawUTF8(), "B%d", &flag.bar) != 1)
        return false;
    flag.target = cells[2].trim().toStdString();
    flag.delta = cells[3].trim().toStdString();
    flag.action = cells[4].trim().toStdString();
    return parseTime(cells[1], flag.timeSec);
}

bool writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk())
        return false;
    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();
    // A frame is one sample of every channel: 8 bytes in stereo, so 1000 frames make 8000 data
    // bytes.
    const auto bytesPerFrame = static_cast<int>(sizeof(float)) * channels;
    const auto dataBytes = static_cast<int>(frames * bytesPerFrame);
    const auto rate = static_cast<int>(sampleRate);
    // RIFF with a plain 16-byte format chunk: IEEE float (format 3), 32 bits.
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's header make 36, plus the samples.
    out.writeInt(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(3);
    out.writeShort(static_cast<short>(channels));
    out.writeInt(rate);
    out.writeInt(rate * bytesPerFrame);
    out.writeShort(static_cast<short>(bytesPerFrame));
    out.writeShort(32);
    out.write("data", 4);
    out.writeInt(dataBytes);

    std::vector<float> interleaved(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    // The buffer keeps channels apart while WAV stores frame by frame: in stereo, frame 3 of
    // channel 1 goes to index 3 * 2 + 1 = 7.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            interleaved[static_cast<size_t>(i * channels + ch)] = audio.getSample(ch, i);
    // WAV samples are little-endian, as this machine's floats are.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    out.write(interleaved.data(), interleaved.size() * sizeof(float));
    // Buffered bytes must reach the file before the status is read, or a late write error would be
    // missed.
    out.flush();
    return out.getStatus().wasOk();
}
} // namespace

ReportSummary summariseReport(const juce::String& report)
{
    ReportSummary summary;
    bool inFlags = false;
    for (const auto& line : juce::StringArray::fromLines(report.replace("\r\n", "\n")))
    {
        if (line.startsWith("ANALYSIS GAP:"))
            summary.hasGapLine = true;
        else if (line.startsWith("Baseline: "))
            parseBaseline(line, summary);
        else if (line.startsWith("--- CHRONOLOGICAL CORRECTION FLAGS ("))
        {
            // Rows count as flags only after this heading, so a similar table earlier in the
            // report is ignored.
            inFlags = true;
            summary.flagsTotal = line.fromFirstOccurrenceOf("(", false, false).getIntValue();
        }
        else if (ReportFlag flag; inFlags && parseFlag(line, flag))
            summary.flags.push_back(flag);
    }
    return summary;
}

Agreement compareReports(const ReportSummary& plugin, const ReportSummary& reference, double sampleRate,
                         int hostBlockSize, int triageBlockSize, double bpm)
{
    Agreement result;
    auto& differences = result.differences;
    // Example: a host block of 1024 and a triage block of 768 at 48 kHz allow 1024 / 48000 = 21.3
    // ms, or 22.3 ms with the rounding.
    const double toleranceSamples = std::max(hostBlockSize, triageBlockSize);
    // Report times are rounded to the millisecond.
    const double rounding = 0.001;
    // Four beats of 60 / bpm seconds each: 2 s at 120 bpm.
    const double barSeconds = 240.0 / bpm;

    // Checks time and bar separately, so one stamp can add two differences. The largest difference
    // is recorded even when it is within tolerance.
    const auto checkStamp = [&](const std::string& what, int pluginBar, double pluginTime, int triageBar,
                                double triageTime) {
        const double apart = std::abs(pluginTime - triageTime);
        result.largestTimeDifferenceSamples = std::max(result.largestTimeDifferenceSamples, apart * sampleRate);
        const auto both =
            "plug-in " + stampText(pluginBar, pluginTime) + ", tarn6-triage " + stampText(triageBar, triageTime);
        if (apart > toleranceSamples / sampleRate + rounding)
            differences.push_back(what + ": " + both + ": " + std::to_string(std::lround(apart * sampleRate))
                                  + " samples apart, a block is " + std::to_string(std::lround(toleranceSamples)));
        if (pluginBar == triageBar)
            return;
        // At 120 bpm, B015 at 28.010 s against B014 at 27.990 s is accepted: bar 15 starts at 14 *
        // 2 = 28 s, between the two. The later bar must also carry the later time, and the bars
        // must be neighbours.
        const int laterBar = std::max(pluginBar, triageBar);
        const double barStart = (laterBar - 1) * barSeconds;
        const bool straddles = std::abs(pluginBar - triageBar) == 1
                               && (pluginBar > triageBar) == (pluginTime > triageTime)
                               && barStart >= std::min(pluginTime, triageTime) - rounding
                               && barStart <= std::max(pluginTime, triageTime) + rounding;
        if (!straddles)
            differences.push_back(
                what + ": the bars differ without the times lying on either side of a bar's start: " + both);
    };

    if (plugin.hasGapLine)
        differences.push_back("the plug-in's report has an ANALYSIS GAP line");
    if (reference.hasGapLine)
        differences.push_back("tarn6-triage's report has an ANALYSIS GAP line");
    // Catches rows that parseFlag could not read. A report without the heading keeps -1 and so
    // fails here too, even with no flags.
    if (plugin.flagsTotal != static_cast<int>(plugin.flags.size()))
        differences.push_back("the plug-in's report lists " + std::to_string(plugin.flags.size())
                              + " flags under a heading of " + std::to_string(plugin.flagsTotal));

    // The ends are compared only when both sides name the same source; two reports without a
    // baseline agree.
    if (plugin.baselineSource != reference.baselineSource)
        differences.push_back("baseline: plug-in \"" + plugin.baselineSource + "\", tarn6-triage \""
                              + reference.baselineSource + "\"");
    else if (!reference.baselineSource.empty())
    {
        checkStamp("baseline start", plugin.baselineStartBar, plugin.baselineStartSec, reference.baselineStartBar,
                   reference.baselineStartSec);
        checkStamp("baseline end", plugin.baselineEndBar, plugin.baselineEndSec, reference.baselineEndBar,
                   reference.baselineEndSec);
    }

    // Flags are paired by position, so one that is missing early shifts all later pairs. The full
    // lists added further down make such a shift visible.
    const auto common = std::min(plugin.flags.size(), reference.flags.size());
    for (size_t i = 0; i < common; ++i)
    {
        const auto& p = plugin.flags[i];
        const auto& r = reference.flags[i];
        const auto what = "flag " + std::to_string(i + 1);
        // A pair that differs in content is probably not the same event, so its times are not
        // compared and do not count towards the largest difference.
        if (p.target != r.target || p.delta != r.delta || p.action != r.action)
            differences.push_back(what + ": plug-in " + flagText(p) + ", tarn6-triage " + flagText(r));
        else
            checkStamp(what + " (" + r.target + " " + r.action + ")", p.bar, p.timeSec, r.bar, r.timeSec);
    }
    if (plugin.flags.size() != reference.flags.size())
    {
        std::string lists = std::to_string(plugin.flags.size()) + " flags in the plug-in's report, "
                            + std::to_string(reference.flags.size()) + " in tarn6-triage's\n  plug-in:";
        for (const auto& flag : plugin.flags)
            lists += "\n    " + flagText(flag);
        lists += "\n  tarn6-triage:";
        for (const auto& flag : reference.flags)
            lists += "\n    " + flagText(flag);
        differences.push_back(lists);
    }
    return result;
}

juce::String triageReport(const juce::AudioBuffer<float>& audio, double sampleRate, double bpm,
                          const juce::File& workFolder, juce::String& error)
{
    // Audio of equal rate and length shares these names, for example audio-48000-1000.wav, so a
    // later call replaces the earlier files.
    const auto name = "audio-" + juce::String(juce::roundToInt(sampleRate)) + "-" + juce::String(audio.getNumSamples());
    const auto wav = workFolder.getChildFile(name + ".wav");
    const auto report = workFolder.getChildFile(name + ".txt");
    if (!writeFloatWav(wav, audio, sampleRate))
    {
        error = "could not write " + wav.getFullPathName();
        return {};
    }
    // With any old report gone, a file found after the run must come from this run.
    report.deleteFile();
    juce::ChildProcess tool;
    const juce::StringArray command { TARN6_TRIAGE_TOOL,    "--bpm",
                                      juce::String(bpm),    "--quiet",
                                      "--report",           report.getFullPathName(),
                                      wav.getFullPathName() };
    if (!tool.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        error = "could not start " TARN6_TRIAGE_TOOL;
        return {};
    }
    // Reading to the end before waiting keeps the tool from blocking on a full pipe; the text is
    // used only in the error message.
    const auto output = tool.readAllProcessOutput();
    tool.waitForProcessToFinish(120000);
    wav.deleteFile();
    // 0 PASS, 1 WARN and 2 INIT are verdicts; anything else is a failure.
    if (tool.getExitCode() > 2 || !report.existsAsFile())
    {
        error = command.joinIntoString(" ") + " exited with " + juce::String(tool.getExitCode()) + ": " + output;
        return {};
    }
    return report.loadFileAsString();
}
} // namespace host
