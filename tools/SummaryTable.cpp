/*
 * Renders the outcomes of a run twice: as an aligned text table for reading and as CSV for other
 * programs. Both take one row per outcome in the given order and share the same test for whether a
 * row has measurements to show. Rows without them carry ERROR as the verdict, with the reason in
 * the last column.
 */
#include "SummaryTable.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace tarn6::triage
{
namespace
{
#if defined(__GNUC__)
// Lets the compiler check the arguments against the format string, which a variadic function
// otherwise leaves unchecked.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
std::string formatted(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

std::string duration(double seconds)
{
    // Clamped before rounding so that the conversion to an integer stays in range; a negative or
    // NaN length becomes 0. Minutes are not split into hours: 125.6 s gives "2:06" and 3725 s
    // gives "62:05".
    const long long s = std::llround(std::max(0.0, std::min(seconds, 1.0e9)));
    return formatted("%lld:%02lld", s / 60, s % 60);
}

std::string fileName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An outcome whose output could not be created still has its measurements, so it is shown as a
// normal row with the error added.
bool analysed(const FileOutcome& o)
{
    return o.error.empty() || o.status == exitCantCreate;
}

// "B001-B005", or "REF B002-B009" for bars of a reference recording.
std::string baselineBars(const FileOutcome& o)
{
    if (!o.hasBaseline)
        return "-";
    return formatted("%sB%03d-B%03d", o.baselineOrigin.empty() ? "" : "REF ", o.baselineStartBar, o.baselineEndBar);
}

std::string bandDrift(const FileOutcome& o)
{
    if (!o.bandDrift.valid)
        return "-";
    return formatted("%s %+.1f dB @ B%03d", o.bandDrift.target, static_cast<double>(o.bandDrift.value),
                     o.bandDrift.bar);
}

std::string widthDrift(const FileOutcome& o)
{
    if (!o.widthDrift.valid)
        return "-";
    return formatted("%+.0f%% @ B%03d", static_cast<double>(o.widthDrift.value), o.widthDrift.bar);
}

std::string csvField(const std::string& text)
{
    // Quotes only where a comma, quote or line break would split the field. Inner quotes are
    // doubled, so 5" mix, final becomes "5"" mix, final".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
    {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}
} // namespace

std::string summaryTable(const std::vector<FileOutcome>& outcomes)
{
    // Starts at the length of the heading "FILE" and grows with the longest name, up to 40 bytes.
    size_t nameWidth = 4;
    for (const auto& o : outcomes)
        nameWidth = std::max(nameWidth, std::min<size_t>(fileName(o.path).size(), 40));
    const int w = static_cast<int>(nameWidth);

    std::string out = formatted("%-*s  %8s  %6s  %2s  %-13s  %-7s  %5s  %-21s  %s\n", w, "FILE", "DURATION", "RATE",
                                "CH", "BASELINE", "VERDICT", "FLAGS", "LARGEST BAND DRIFT", "LARGEST WIDTH DRIFT");
    for (const auto& o : outcomes)
    {
        std::string name = fileName(o.path);
        // True only when the width has reached its cap of 40, so the subtraction cannot wrap: 37
        // bytes of the name remain, plus three dots.
        if (name.size() > nameWidth)
            name = name.substr(0, nameWidth - 3) + "...";
        if (!analysed(o))
        {
            out += formatted("%-*s  %8s  %6s  %2s  %-13s  %-7s  %5s  %s\n", w, name.c_str(), "-", "-", "-", "-",
                             "ERROR", "-", o.error.c_str());
            continue;
        }
        out += formatted("%-*s  %8s  %6.0f  %2d  %-13s  %-7s  %5zu  %-21s  %s", w, name.c_str(),
                         duration(o.durationSec).c_str(), o.sampleRate, o.channels, baselineBars(o).c_str(),
                         o.verdict.c_str(), o.flagCount, bandDrift(o).c_str(), widthDrift(o).c_str());
        // The measurements stand, so the error follows them instead of replacing the row.
        if (!o.error.empty())
            out += "  (" + o.error + ")";
        out += "\n";
    }
    return out;
}

std::string summaryCsv(const std::vector<FileOutcome>& outcomes)
{
    std::string out =
        "file,duration_s,sample_rate,channels,baseline_start_bar,baseline_end_bar,verdict,flags,"
        "band_drift_target,band_drift_db,band_drift_bar,width_drift_pct,width_drift_bar,baseline_reference,error\n";
    for (const auto& o : outcomes)
    {
        // The full path, unlike the table, so that inputs with the same file name in different
        // folders stay distinct.
        std::vector<std::string> fields { csvField(o.path) };
        if (analysed(o))
        {
            fields.push_back(formatted("%.3f", o.durationSec));
            fields.push_back(formatted("%.0f", o.sampleRate));
            fields.push_back(std::to_string(o.channels));
            // Absent values become empty cells, not zeros, so a measured drift of 0.0 can be told
            // from no measurement.
            fields.push_back(o.hasBaseline ? std::to_string(o.baselineStartBar) : "");
            fields.push_back(o.hasBaseline ? std::to_string(o.baselineEndBar) : "");
            fields.push_back(o.verdict);
            fields.push_back(std::to_string(o.flagCount));
            fields.push_back(o.bandDrift.valid ? o.bandDrift.target : "");
            fields.push_back(o.bandDrift.valid ? formatted("%.1f", static_cast<double>(o.bandDrift.value)) : "");
            fields.push_back(o.bandDrift.valid ? std::to_string(o.bandDrift.bar) : "");
            fields.push_back(o.widthDrift.valid ? formatted("%.0f", static_cast<double>(o.widthDrift.value)) : "");
            fields.push_back(o.widthDrift.valid ? std::to_string(o.widthDrift.bar) : "");
            fields.push_back(csvField(o.baselineOrigin));
        }
        else
        {
            // Thirteen cells, matching the thirteen pushed above, with ERROR in sixth place under
            // verdict. With the path and the error each row has the header's fifteen columns; a
            // new column needs a change in all three places.
            fields.insert(fields.end(), { "", "", "", "", "", "ERROR", "", "", "", "", "", "", "" });
        }
        fields.push_back(csvField(o.error));

        for (size_t i = 0; i < fields.size(); ++i)
            out += (i == 0 ? "" : ",") + fields[i];
        out += "\n";
    }
    return out;
}
} // namespace tarn6::triage
