/*
 * Turns the command line into a TriageOptions or one error message. parseArguments walks the
 * arguments once and checks each value as it is met; which options go together is tested only
 * after the walk, so their order makes no difference there. Numbers pass through parseNumber,
 * mostly by way of checkedRange, and pairs through parsePair. Thresholds and the width tolerance
 * are then snapped to a step, while the window and mode are stored as indices. An empty error
 * string means success throughout.
 */
#include "TriageOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarn6::triage
{
namespace
{
// Takes the text only if strtod uses all of it: "3.5" gives 3.5, while "3.5dB" is refused because
// end stops at the d. strtod also reads "inf" and "nan", which isfinite turns away.
std::optional<double> parseNumber(const std::string& text)
{
    // Without this test empty text would pass as 0: strtod uses nothing, and end then equals the
    // end of the empty string.
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Values are snapped to the parameter's step, as the plug-in's knobs hold them.
float snapToStep(double value, double step)
{
    // With a step of 0.1, 3.14 becomes 31.4 steps, rounds to 31 and gives 3.1. Callers check the
    // range first; as their limits are whole steps, rounding cannot leave it: 8.96 goes to 9.0 at
    // most.
    return static_cast<float>(std::round(value / step) * step);
}

// Returns an empty string on success, both limits included. Only then may a caller rely on out: it
// is empty after text that is no number, and still holds the refused value after a range error.
std::string checkedRange(const std::string& option, const std::string& text, double lo, double hi,
                         std::optional<double>& out)
{
    out = parseNumber(text);
    if (!out)
        return option + ": '" + text + "' is not a number";
    if (*out < lo || *out > hi)
    {
        char range[64];
        // %g drops needless zeros, so 1.0 and 9.0 read "1 to 9". A limit of a million or more
        // would switch to exponent form.
        std::snprintf(range, sizeof(range), "%g to %g", lo, hi);
        return option + ": " + text + " is outside " + range;
    }
    return {};
}

// "A-B" or "WxH": two whole positive numbers around a separator.
std::optional<std::pair<int, int>> parsePair(const std::string& text, char separator)
{
    // "1600x900" splits at position 4 into 1600 and 900; "x900" and "1600x" are refused for a
    // missing side. A second separator ends up in the second part and fails the digit test. Zero
    // does pass, so callers must check their own lower limits.
    const auto at = text.find(separator);
    if (at == std::string::npos || at == 0 || at + 1 >= text.size())
        return std::nullopt;
    const std::string first = text.substr(0, at), second = text.substr(at + 1);
    auto whole = [](const std::string& part) -> std::optional<int> {
        // Nine digits at most keep the value, up to 999999999, within an int; std::stoi would
        // throw beyond that. A sign is not a digit, so "-5" fails too. The unsigned char matters
        // because isdigit is undefined for negative values.
        if (part.size() > 9 || !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        return std::stoi(part);
    };
    const auto a = whole(first), b = whole(second);
    if (!a || !b)
        return std::nullopt;
    return std::make_pair(*a, *b);
}

// Case is ignored, so "mud" finds MUD. The result is the position in bandTable, which the caller
// also uses as the index into bandOverride, so the two must keep the same order; -1 means no
// match.
int bandIndex(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    for (size_t b = 0; b < bandTable.size(); ++b)
        if (name == bandTable[b].name)
            return static_cast<int>(b);
    return -1;
}
} // namespace

// The ranges and defaults are written out by hand here, while the checks in parseArguments decide
// what is accepted. A changed limit has to be changed in both.
std::string usageText()
{
    return "Usage: tarn6-triage [options] FILE...\n"
           "       tarn6-triage --demo [options]\n"
           "\n"
           "Plays audio files (WAV, AIFF, FLAC, Ogg Vorbis) through the Tarn6 analysis engine as a\n"
           "host would, in 16 ms blocks. One file: prints its triage report. Several files: prints a\n"
           "summary table, one row per file, and analyses them in parallel.\n"
           "\n"
           "Options (the plug-in's parameters and their ranges):\n"
           "  --threshold DB      global EQ threshold, 1 to 9 dB (default 3)\n"
           "  --override BAND=DB  band threshold, BAND one of SUB MUD MID PRES AIR, 0 to 9 dB;\n"
           "                      below 0.95 the band inherits the global threshold (repeatable)\n"
           "  --width-tol PCT     stereo width tolerance, 5 to 40 % (default 15)\n"
           "  --window BARS       analysis window: 1, 2, 4, 8 or 16 bars (default 4)\n"
           "  --mode MODE         tilt (default) or absolute\n"
           "  --bpm BPM           tempo the file is played at, 40 to 240 (default 120)\n"
           "  --baseline-at BAR   request a locked baseline when bar BAR starts\n"
           "  --reference REF     judge against a baseline taken from the recording REF instead of the\n"
           "                      file's own opening (REF is played with the same options)\n"
           "  --reference-bars A-B  take that baseline over bars A to B of REF (default: all of REF)\n"
           "  --report FILE       also write the report as the plug-in exports it (UTF-8, CR LF)\n"
           "  --json FILE         write the final analysis state (snapshot, history, flags) as JSON\n"
           "  --plot FILE.png     draw the drift over song time as a PNG picture\n"
           "  --plot-size WxH     size of the pictures, 400x300 to 8000x8000 (default 1600x900)\n"
           "  --out-dir DIR       write NAME.txt (report) and NAME.json for every file into DIR; NAME is\n"
           "                      the file name without its extension, and a NAME already taken by an\n"
           "                      earlier file on the command line gets -2, -3, ... appended\n"
           "  --plots             with --out-dir, also draw NAME.png for every file\n"
           "  --summary FILE.csv  write the summary table as CSV\n"
           "  --jobs N            files analysed at once, 1 to 256 (default: one per core)\n"
           "  --demo              analyse a built-in demo mix with a drifting chorus instead of a file\n"
           "  --quiet             do not print the report (with several files: the summary table)\n"
           "  --help, --version\n"
           "\n"
           "Exit status:\n"
           "  0  PASS  a baseline was captured and nothing drifted\n"
           "  1  WARN  a drift was flagged during the file or the mix ends drifted\n"
           "  2  INIT  no baseline could be captured (file shorter than the window, or silent)\n"
           "  64 invalid command line, or an output that names an input or another output\n"
           "  66 input missing, unreadable or unsupported    73 an output file could not be written\n"
           "  With several files: the worst status over all files (an unreadable file counts as 66).\n"
           "\n"
           "Outputs are written to a temporary file beside the target and renamed over it when\n"
           "complete; an input file is never overwritten.\n";
}

// Stops at the first error. The result then still carries the options read so far, so a caller
// must test error before using them. An option given twice keeps its last value, except that input
// files add up and overrides are kept per band.
ParseResult parseArguments(const std::vector<std::string>& args)
{
    ParseResult result;
    auto& o = result.options;
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };

    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        // Moves the loop's own index on, so the value is not seen again as an argument. It is
        // taken even when it starts with a dash, which lets "--threshold -2" reach the range check
        // and be answered with "-2 is outside 1 to 9".
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string text;
        std::optional<double> number;

        if (arg == "--help" || arg == "-h")
            o.showHelp = true;
        else if (arg == "--version")
            o.showVersion = true;
        else if (arg == "--demo")
            o.demo = true;
        else if (arg == "--quiet" || arg == "-q")
            o.quiet = true;
        else if (arg == "--plots")
            o.plotsInOutDir = true;
        else if (arg == "--threshold" || arg == "--width-tol" || arg == "--window" || arg == "--mode" || arg == "--bpm"
                 || arg == "--baseline-at" || arg == "--override" || arg == "--report" || arg == "--json"
                 || arg == "--out-dir" || arg == "--summary" || arg == "--plot" || arg == "--plot-size"
                 || arg == "--jobs" || arg == "--reference" || arg == "--reference-bars")
        {
            if (!value(text))
                return fail(arg + " needs a value");

            if (arg == "--threshold")
            {
                if (auto e = checkedRange(arg, text, 1.0, 9.0, number); !e.empty())
                    return fail(e);
                o.parameters.thresholdDb = snapToStep(*number, 0.1);
            }
            else if (arg == "--width-tol")
            {
                if (auto e = checkedRange(arg, text, 5.0, 40.0, number); !e.empty())
                    return fail(e);
                // Whole per cents only: 12.4 is held as 12.
                o.parameters.widthTolerance = snapToStep(*number, 1.0);
            }
            else if (arg == "--window")
            {
                // Only a number in range is turned into an int.
                const auto bars = parseNumber(text);
                const bool plausible = bars && *bars >= 1.0 && *bars <= 16.0 && *bars == std::floor(*bars);
                // -1 stands for text that is no whole number from 1 to 16 and matches no choice,
                // so 2.5 is refused that way. 3 gets through as a number but is not in the list.
                const auto choice = std::find(windowBarsChoices.begin(), windowBarsChoices.end(),
                                              plausible ? static_cast<int>(*bars) : -1);
                if (choice == windowBarsChoices.end())
                    return fail("--window: " + text + " is not one of 1, 2, 4, 8, 16");
                // The parameter holds the position in the list, not the number of bars: with the
                // choices 1, 2, 4, 8, 16, a window of 8 is stored as 3.
                o.parameters.windowBarsIndex = static_cast<float>(choice - windowBarsChoices.begin());
            }
            else if (arg == "--mode")
            {
                if (text != "tilt" && text != "absolute")
                    return fail("--mode: '" + text + "' is neither tilt nor absolute");
                // Held as a float index like the window: 0 for tilt, 1 for absolute.
                o.parameters.refModeIndex = text == "absolute" ? 1.0f : 0.0f;
            }
            else if (arg == "--bpm")
            {
                if (auto e = checkedRange(arg, text, 40.0, 240.0, number); !e.empty())
                    return fail(e);
                // Kept outside the parameters and not snapped, so 127.35 stays as typed. Left
                // unset when not given, so that run() can choose between the demo's tempo and 120.
                o.bpm = *number;
            }
            else if (arg == "--baseline-at")
            {
                if (auto e = checkedRange(arg, text, 1.0, 100000.0, number); !e.empty())
                    return fail(e);
                // A fraction such as 12.5 is refused, not rounded. The range test has already
                // bounded the value, so the cast below fits an int.
                if (*number != std::floor(*number))
                    return fail("--baseline-at: " + text + " is not a whole bar number");
                o.baselineAtBar = static_cast<int>(*number);
            }
            else if (arg == "--override")
            {
                const auto eq = text.find('=');
                // Text without "=" gets -1 at once. Past the check below, eq is therefore a real
                // position and eq + 1 is the start of the value.
                const int band = eq == std::string::npos ? -1 : bandIndex(text.substr(0, eq));
                if (band < 0)
                    return fail("--override: '" + text + "' is not BAND=DB with BAND one of SUB MUD MID PRES AIR");
                if (auto e = checkedRange(arg, text.substr(eq + 1), 0.0, 9.0, number); !e.empty())
                    return fail(e);
                // Only the named band changes, so "MUD=2" followed by "AIR=4" sets both, and a
                // second MUD replaces the first.
                o.parameters.bandOverride[static_cast<size_t>(band)] = snapToStep(*number, 0.1);
            }
            else if (arg == "--jobs")
            {
                if (auto e = checkedRange(arg, text, 1.0, 256.0, number); !e.empty())
                    return fail(e);
                if (*number != std::floor(*number))
                    return fail("--jobs: " + text + " is not a whole number");
                // 0 is the default and means one per core, which is why the range above starts at
                // 1.
                o.jobs = static_cast<int>(*number);
            }
            else if (arg == "--plot-size")
            {
                const auto size = parsePair(text, 'x');
                // Width comes first, so 400x300 is the smallest size and 300x400 is refused.
                if (!size || size->first < 400 || size->second < 300 || size->first > 8000 || size->second > 8000)
                    return fail("--plot-size: '" + text + "' is not WxH within 400x300 to 8000x8000");
                o.plotWidth = size->first;
                o.plotHeight = size->second;
            }
            else if (arg == "--reference-bars")
            {
                const auto bars = parsePair(text, '-');
                // 5-5 is valid and means a single bar; 8-5 is refused.
                if (!bars || bars->first < 1 || bars->second < bars->first)
                    return fail("--reference-bars: '" + text + "' is not A-B with 1 <= A <= B");
                o.referenceBars = bars;
            }
            else if (text.empty())
                return fail(arg + " needs a non-empty value");
            else if (arg == "--report")
                o.reportPath = text;
            else if (arg == "--json")
                o.jsonPath = text;
            else if (arg == "--out-dir")
                o.outDir = text;
            else if (arg == "--summary")
                o.summaryPath = text;
            else if (arg == "--plot")
                o.plotPath = text;
            else
                o.referencePath = text;
        }
        else if (!arg.empty() && arg[0] == '-' && arg != "-")
            return fail("unknown option " + arg);
        else
            o.inputPaths.push_back(arg);
    }

    // Leaves before the checks on combinations, so --help works without an input file. A bad value
    // elsewhere on the line has already failed during the walk.
    if (o.showHelp || o.showVersion)
        return result;
    // run() looks at demo before the paths, so files named beside it would go unanalysed without a
    // word.
    if (o.demo && !o.inputPaths.empty())
        return fail("give either input files or --demo, not both");
    if (!o.demo && o.inputPaths.empty())
        return fail("no input file given (try --demo, or --help)");
    // The demo has no paths and so may use all three options, just like a single file.
    if (o.inputPaths.size() > 1 && (!o.reportPath.empty() || !o.jsonPath.empty() || !o.plotPath.empty()))
        return fail("--report, --json and --plot name one file; with several input files use --out-dir DIR"
                    " (and --plots)");
    // Without a folder, run() would still ask for a picture on the strength of --plots alone.
    if (o.plotsInOutDir && o.outDir.empty())
        return fail("--plots needs --out-dir DIR");
    if (o.referenceBars && o.referencePath.empty())
        return fail("--reference-bars needs --reference REF");
    // Both decide the baseline: runTriage would adopt the reference before the first block and
    // then request another baseline at the given bar.
    if (!o.referencePath.empty() && o.baselineAtBar)
        return fail("give either --reference or --baseline-at, not both");
    return result;
}
} // namespace tarn6::triage
