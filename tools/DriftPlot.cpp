/*
 * Draws the drift over time as a picture and returns it as PNG bytes. renderDriftPlot makes the
 * image, a PlotPainter works out the layout and the value range once in its constructor, and paint
 * then draws the layers from back to front. x() and y() turn seconds and decibels into pixels, so
 * curves, threshold lines and flags share one scale. The trace must be in time order and the
 * alerts newest first. Drawing is serialised by a mutex, while the encoding can run in parallel.
 */
#include "DriftPlot.h"

#include "TriageSession.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tarn6::triage
{
namespace
{
// The plug-in timeline's palette.
const juce::Colour background { 0xff07090d };
const juce::Colour panel { 0xff0d1118 };
const juce::Colour axisColour { 0xff313c54 };
const juce::Colour zeroLine { 0xff2e3950 };
const juce::Colour gridColour { juce::Colour::fromRGBA(52, 65, 92, 90) };
const juce::Colour tickLabel { 0xff7582a1 };
const juce::Colour dbLabel { 0xff6b7896 };
const juce::Colour textMain { 0xffedf1fc };
const juce::Colour textDim { 0xff8c96b2 };
const juce::Colour magenta { 0xffff2a85 };
const juce::Colour cyan { 0xff00e5ff };
const juce::Colour mint { 0xff2de2a8 };
// Indexed by trace number: the bands in bandTable order, then the width at widthTrace. Another
// band would need a colour here and a higher widthTrace, or the width would take over that band's
// index.
const juce::Colour traceColours[] = { juce::Colour(0xffff2a85), juce::Colour(0xffff9f1c), juce::Colour(0xffa78bfa),
                                      juce::Colour(0xff00e5ff), juce::Colour(0xff67e8f9), juce::Colour(0xfff4f7ff) };
constexpr int widthTrace = 5;

juce::Font uiFont(float height, bool bold = false)
{
    return juce::Font(juce::FontOptions("DejaVu Sans", height, bold ? juce::Font::bold : juce::Font::plain));
}

// Anything that is not a band name counts as the width, so an unknown target lands on that trace
// instead of failing.
int traceIndexOf(const std::string& target)
{
    for (size_t b = 0; b < bandTable.size(); ++b)
        if (target == bandTable[b].name)
            return static_cast<int>(b);
    return widthTrace;
}

// A round step for about `count` divisions of `span`.
double niceStep(double span, int count)
{
    // Example: 14 dB in 4 divisions gives raw 3.5 and magnitude 1, so 5 is the first step that is
    // large enough. The span must be above zero for the logarithm.
    const double raw = span / std::max(1, count);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : { 1.0, 2.0, 5.0, 10.0 })
        if (raw <= m * magnitude)
            return m * magnitude;
    // Reached only if rounding in log10 or pow leaves raw just above ten magnitudes.
    return 10.0 * magnitude;
}

// Cuts fractions off and lets minutes run past an hour: 125.9 s gives 2:05 and 3725 s gives 62:05.
// Negative times show as 0:00.
juce::String clockText(double seconds)
{
    const int s = static_cast<int>(std::max(0.0, std::floor(seconds)));
    return juce::String::formatted("%d:%02d", s / 60, s % 60);
}

// Paints one plot. It keeps a reference to the input, which must outlive the painter, and fixes
// scale, plot area, time span and dB range in the constructor; the paint methods only read them.
class PlotPainter
{
public:
    PlotPainter(const PlotInput& in, int w, int h) : input(in), width(w), height(h)
    {
        // Margins, fonts and strokes are given for a 1600 x 900 picture and multiplied by this.
        // The smaller ratio wins, so 800 x 900 gives 0.5 and the text still fits the width.
        scale = std::min(width / 1600.0f, height / 900.0f);
        // The margins leave room for the dB labels on the left, the title, legend and flag lane at
        // the top, the width labels on the right and the bar labels below. At 1600 x 900 the plot
        // runs from 86 to 1524 across and from 112 to 822 down.
        plot = juce::Rectangle<float>(86.0f * scale, 112.0f * scale, 0.0f, 0.0f)
                   .withRight(static_cast<float>(width) - 76.0f * scale)
                   .withBottom(static_cast<float>(height) - 78.0f * scale);
        bpm = in.analyzer.snapshot.bpm;
        globalThreshold = std::clamp(in.settings.globalThresholdDb, 1.0f, 9.0f);
        // At least 1 s, so x() cannot divide by zero, and at least up to the last trace point, so
        // that the curves end inside the plot.
        timeSpan = std::max({ in.durationSec, 1.0, in.trace.empty() ? 0.0 : in.trace.back().timeSec });

        // The range must hold the thresholds as well as the curves, or a file with little drift
        // would push its threshold lines off the plot. scaledWidth reads globalThreshold, so that
        // has to be set before this point.
        float largest = globalThreshold;
        for (size_t b = 0; b < bandTable.size(); ++b)
            largest = std::max(largest, std::clamp(in.settings.bandThresholdDb[b], 1.0f, 9.0f));
        for (const auto& point : in.trace)
        {
            for (const float d : point.deltaDb)
                largest = std::max(largest, std::abs(d));
            largest = std::max(largest, std::abs(scaledWidth(point.widthDeltaPct)));
        }
        // Adds 15 % headroom, caps at 24 dB and rounds up to an even number: 6 dB gives 6.9, then
        // 8. Larger drifts do not widen the axis; the clip in paintTraces cuts them off at the
        // plot's edge.
        dbRange = static_cast<float>(std::ceil(std::min(largest * 1.15f, 24.0f) / 2.0f) * 2.0f);
    }

    void paint(juce::Graphics& g)
    {
        g.fillAll(background);
        g.setColour(panel);
        g.fillRoundedRectangle(plot.expanded(12.0f * scale, 10.0f * scale), 6.0f * scale);
        // The order matters: the grid and the baseline shading must come before the curves, and
        // the flags last, so that their markers stay visible on top.
        paintHeader(g);
        paintLegend(g);
        paintGrid(g);
        paintBaseline(g);
        paintThresholds(g);
        if (input.trace.empty())
        {
            g.setColour(juce::Colour(0xff606d88));
            g.setFont(uiFont(18.0f * scale));
            g.drawText(input.analyzer.hasBaseline
                           ? "NO DRIFT MEASURED AFTER THE BASELINE"
                           : "NO BASELINE CAPTURED: THE FILE IS SHORTER THAN THE WINDOW, OR SILENT",
                       plot, juce::Justification::centred);
        }
        else
            paintTraces(g);
        paintFlags(g);
    }

private:
    float x(double t) const { return plot.getX() + static_cast<float>(t / timeSpan) * plot.getWidth(); }
    // Pixels grow downwards, hence the minus: +dbRange lands on the top edge, 0 in the middle and
    // -dbRange on the bottom edge.
    float y(float db) const { return plot.getCentreY() - db / dbRange * plot.getHeight() * 0.5f; }

    // The width trace shares the dB axis: a change equal to the tolerance
    // touches the global threshold line, as in the plug-in's timeline.
    float scaledWidth(float pct) const
    {
        // Example: with a tolerance of 20 % and a threshold of 3 dB, -58 % is drawn at -8.7 dB.
        // The lower limit of 1 avoids a division by zero.
        return pct / std::max(1.0f, input.settings.widthTolerancePct) * globalThreshold;
    }

    void paintHeader(juce::Graphics& g)
    {
        const auto& a = input.analyzer;
        const auto& s = input.settings;
        // The panel reaches 12 units past the plot on each side, so the title lines up with the
        // panel's edge, not the plot's.
        const float left = plot.getX() - 12.0f * scale;
        g.setColour(textMain);
        g.setFont(uiFont(26.0f * scale, true));
        g.drawText("TARN6 DRIFT TRIAGE  " + juce::String(input.fileName),
                   juce::Rectangle<float>(left, 18.0f * scale, plot.getWidth() * 0.62f, 34.0f * scale),
                   juce::Justification::centredLeft, true);

        juce::String details;
        details << juce::String(bpm, 1) << " BPM   |   Window " << s.windowBars << " bars   |   "
                << (s.refMode == 1 ? "ABSOLUTE dB" : "TONAL TILT") << "   |   Threshold +/-"
                << juce::String(s.globalThresholdDb, 1) << " dB   |   Width tol +/-"
                << juce::String(juce::roundToInt(s.widthTolerancePct)) << "%   |   " << clockText(input.durationSec);
        g.setColour(textDim);
        g.setFont(uiFont(16.0f * scale));
        g.drawText(details, juce::Rectangle<float>(left, 54.0f * scale, plot.getWidth() * 0.75f, 24.0f * scale),
                   juce::Justification::centredLeft, true);

        const juce::Colour verdictColour = input.verdict == StatusText::warn   ? magenta
                                           : input.verdict == StatusText::pass ? mint
                                                                               : textDim;
        // The count covers the whole alert list, recoveries included.
        const juce::String verdictText =
            juce::String(input.verdict) + "  " + juce::String(static_cast<int>(a.alerts.size())) + " FLAGS";
        auto badge = juce::Rectangle<float>(0.0f, 0.0f, 210.0f * scale, 40.0f * scale)
                         .withPosition(plot.getRight() + 12.0f * scale - 210.0f * scale, 16.0f * scale);
        g.setColour(verdictColour.withAlpha(0.16f));
        g.fillRoundedRectangle(badge, 5.0f * scale);
        g.setColour(verdictColour);
        g.drawRoundedRectangle(badge, 5.0f * scale, 1.5f * scale);
        g.setFont(uiFont(20.0f * scale, true));
        g.drawText(verdictText, badge, juce::Justification::centred);
    }

    void paintLegend(juce::Graphics& g)
    {
        // Laid out from the right edge leftwards, so the loop runs backwards to make the entries
        // read in trace order with WIDTH last. An entry takes 58 + 22 + 4 + 10 = 94 units.
        float right = plot.getRight() + 12.0f * scale;
        const float top = 64.0f * scale;
        g.setFont(uiFont(14.0f * scale, true));
        for (int i = widthTrace; i >= 0; --i)
        {
            const juce::String name = i == widthTrace ? "WIDTH" : bandTable[static_cast<size_t>(i)].name;
            const float textWidth = 58.0f * scale;
            const float chip = 22.0f * scale;
            right -= textWidth;
            g.setColour(traceColours[i]);
            g.drawText(name, juce::Rectangle<float>(right, top, textWidth, 20.0f * scale),
                       juce::Justification::centredLeft);
            right -= chip + 4.0f * scale;
            const float mid = top + 10.0f * scale;
            juce::Path line;
            line.startNewSubPath(right, mid);
            line.lineTo(right + chip, mid);
            // The sample goes through strokeTrace, as the curves do, so dashes and line widths
            // match.
            strokeTrace(g, line, i);
            right -= 10.0f * scale;
        }
    }

    void strokeTrace(juce::Graphics& g, const juce::Path& path, int trace)
    {
        g.setColour(traceColours[trace]);
        if (trace == widthTrace)
        {
            const float dashes[] = { 4.0f * scale, 3.0f * scale };
            juce::Path dashed;
            // createDashedStroke yields the outline of the dashes, not a centre line, so the
            // result is filled instead of stroked.
            juce::PathStrokeType(1.8f * scale).createDashedStroke(dashed, path, dashes, 2);
            g.fillPath(dashed);
        }
        else
            g.strokePath(path, juce::PathStrokeType(2.2f * scale, juce::PathStrokeType::curved));
    }

    void dashedLine(juce::Graphics& g, float y0, juce::Colour colour, float thickness)
    {
        juce::Path line;
        line.startNewSubPath(plot.getX(), y0);
        line.lineTo(plot.getRight(), y0);
        const float dashes[] = { 5.0f * scale, 4.0f * scale };
        juce::Path dashed;
        juce::PathStrokeType(thickness * scale).createDashedStroke(dashed, line, dashes, 2);
        g.setColour(colour);
        g.fillPath(dashed);
    }

    void paintGrid(juce::Graphics& g)
    {
        // dB axis
        const double dbStep = niceStep(dbRange, 4);
        g.setFont(uiFont(13.0f * scale, true));
        // Starts at a whole multiple of the step so that one line falls on zero: a range of 14
        // with step 5 gives -10, -5, 0, 5 and 10. The small margin keeps the last line when the
        // sums round up, and zero is tested with a tolerance for the same reason.
        for (double v = -std::floor(dbRange / dbStep) * dbStep; v <= dbRange + 1e-6; v += dbStep)
        {
            const float yy = y(static_cast<float>(v));
            const bool zero = std::abs(v) < 1e-6;
            g.setColour(zero ? zeroLine : gridColour);
            g.drawLine(plot.getX(), yy, plot.getRight(), yy, (zero ? 1.4f : 0.8f) * scale);
            g.setColour(zero ? juce::Colour(0xff98a6c4) : dbLabel);
            const juce::String label = zero ? juce::String("0dB") : (v > 0 ? "+" : "") + juce::String(v, 1);
            g.drawText(label,
                       juce::Rectangle<float>(0.0f, yy - 9.0f * scale, plot.getX() - 10.0f * scale, 18.0f * scale),
                       juce::Justification::centredRight);

            // The width trace's own scale on the right.
            const double pct = v / globalThreshold * std::max(1.0f, input.settings.widthTolerancePct);
            // pct is scaledWidth turned round, so both scales share the grid lines: with 20 % and
            // 3 dB, the line at 6 dB reads +40%.
            g.setColour(traceColours[widthTrace].withAlpha(0.6f));
            g.drawText(zero ? juce::String("0%") : (pct > 0 ? "+" : "") + juce::String(juce::roundToInt(pct)) + "%",
                       juce::Rectangle<float>(plot.getRight() + 14.0f * scale, yy - 9.0f * scale, 60.0f * scale,
                                              18.0f * scale),
                       juce::Justification::centredLeft);
        }

        // Time axis, labelled in bars with the clock below
        const double barSeconds = 240.0 / bpm;
        const double totalBars = timeSpan / barSeconds;
        // Never below one bar, so the lines fall on bar starts: 56 s at 120 BPM is 28 bars, a raw
        // step of 2.33, which gives one line every 5 bars.
        const double barStep = std::max(1.0, niceStep(totalBars, 12));
        for (double barIndex = 0.0; barIndex * barSeconds <= timeSpan + 1e-9; barIndex += barStep)
        {
            const double t = barIndex * barSeconds;
            const float xx = x(t);
            g.setColour(gridColour);
            g.drawLine(xx, plot.getY(), xx, plot.getBottom(), 0.8f * scale);
            g.setColour(axisColour);
            g.drawLine(xx, plot.getBottom(), xx, plot.getBottom() + 5.0f * scale, 1.0f * scale);
            g.setColour(tickLabel);
            g.setFont(uiFont(13.0f * scale, true));
            const int bar = hostBarAt(t, bpm);
            g.drawText(juce::String::formatted("B%03d", bar),
                       juce::Rectangle<float>(xx - 40.0f * scale, plot.getBottom() + 8.0f * scale, 80.0f * scale,
                                              16.0f * scale),
                       juce::Justification::centred);
            g.setColour(dbLabel);
            g.setFont(uiFont(11.0f * scale));
            g.drawText(clockText(t),
                       juce::Rectangle<float>(xx - 40.0f * scale, plot.getBottom() + 25.0f * scale, 80.0f * scale,
                                              14.0f * scale),
                       juce::Justification::centred);
        }
        g.setColour(tickLabel);
        g.setFont(uiFont(12.0f * scale));
        g.drawText(
            "BAR / SONG TIME",
            juce::Rectangle<float>(plot.getX(), plot.getBottom() + 44.0f * scale, plot.getWidth(), 16.0f * scale),
            juce::Justification::centred);

        // Drawn after the grid so that the axes cover the grid lines at the edges.
        g.setColour(axisColour);
        g.drawLine(plot.getX(), plot.getY(), plot.getX(), plot.getBottom(), 1.2f * scale);
        g.drawLine(plot.getX(), plot.getBottom(), plot.getRight(), plot.getBottom(), 1.2f * scale);
    }

    void paintBaseline(juce::Graphics& g)
    {
        const auto& a = input.analyzer;
        if (!a.hasBaseline)
            return;
        g.setFont(uiFont(13.0f * scale, true));
        // A baseline with an origin gets a text label only; its bars are not placed on this time
        // axis.
        if (!a.baselineOrigin.empty())
        {
            g.setColour(mint);
            g.drawText(juce::String::formatted("BASELINE: REFERENCE %s B%03d-B%03d", a.baselineOrigin.c_str(),
                                               a.baselineStartBar, a.baselineEndBar),
                       plot.reduced(8.0f * scale).withHeight(18.0f * scale), juce::Justification::centredLeft, true);
            return;
        }
        // The captured window reaches back one frame before its first frame's time.
        const float x0 = x(std::max(0.0, a.baselineStartTime));
        // At least 2 pixels wide, so a very short window stays visible at small picture sizes.
        const float x1 = std::max(x0 + 2.0f, x(a.baselineEndTime));
        const auto shade = juce::Rectangle<float>(x0, plot.getY(), x1 - x0, plot.getHeight());
        g.setColour(mint.withAlpha(0.10f));
        g.fillRect(shade);
        g.setColour(mint.withAlpha(0.55f));
        g.drawLine(x0, plot.getY(), x0, plot.getBottom(), 1.0f * scale);
        g.drawLine(x1, plot.getY(), x1, plot.getBottom(), 1.0f * scale);
        g.setColour(mint);
        g.drawText(a.baselineLocked ? "LOCKED BASELINE" : "BASELINE",
                   juce::Rectangle<float>(x0 + 6.0f * scale, plot.getY() + 6.0f * scale, 200.0f * scale, 18.0f * scale),
                   juce::Justification::centredLeft);
    }

    void paintThresholds(juce::Graphics& g)
    {
        const auto& s = input.settings;
        dashedLine(g, y(globalThreshold), juce::Colour::fromRGBA(255, 42, 133, 184), 1.5f);
        dashedLine(g, y(-globalThreshold), juce::Colour::fromRGBA(0, 229, 255, 184), 1.5f);
        g.setFont(uiFont(12.0f * scale, true));
        const auto labelArea = [&](float yy) {
            return juce::Rectangle<float>(plot.getRight() - 220.0f * scale, yy, 214.0f * scale, 16.0f * scale);
        };
        // The upper label sits above its line and the lower one below, which keeps the space
        // between the thresholds free for the curves.
        g.setColour(magenta);
        g.drawText("GLOBAL +" + juce::String(globalThreshold, 1) + "dB", labelArea(y(globalThreshold) - 18.0f * scale),
                   juce::Justification::centredRight);
        g.setColour(cyan);
        g.drawText("GLOBAL -" + juce::String(globalThreshold, 1) + "dB", labelArea(y(-globalThreshold) + 2.0f * scale),
                   juce::Justification::centredRight);

        // Overridden bands: their own lines, in the band's colour.
        int shown = 0;
        for (size_t b = 0; b < bandTable.size(); ++b)
        {
            if (!s.bandOverridden[b])
                continue;
            const float thr = std::clamp(s.bandThresholdDb[b], 1.0f, 9.0f);
            const auto colour = traceColours[b].withAlpha(0.75f);
            dashedLine(g, y(thr), colour, 1.2f);
            dashedLine(g, y(-thr), colour, 1.2f);
            g.setColour(traceColours[b]);
            const juce::String label = juce::String(bandTable[b].name) + " +/-" + juce::String(thr, 1) + "dB";
            // Each label moves 130 units right of the one before, so bands with equal thresholds
            // do not print over each other; the third starts at 8 + 260 = 268.
            g.drawText(label,
                       juce::Rectangle<float>(plot.getX() + 8.0f * scale + shown * 130.0f * scale,
                                              y(thr) - 18.0f * scale, 126.0f * scale, 16.0f * scale),
                       juce::Justification::centredLeft);
            ++shown;
        }
    }

    void paintTraces(juce::Graphics& g)
    {
        // Restores the clip on return. paintFlags runs next and draws above the plot, where this
        // clip would hide its markers.
        juce::Graphics::ScopedSaveState clip(g);
        g.reduceClipRegion(plot.toNearestInt());
        for (int i = 0; i <= widthTrace; ++i)
        {
            juce::Path path;
            bool started = false;
            double lastTime = 0.0;
            for (const auto& point : input.trace)
            {
                const float value =
                    i == widthTrace ? scaledWidth(point.widthDeltaPct) : point.deltaDb[static_cast<size_t>(i)];
                // A jump from 10.0 s to 12.5 s starts a new piece, while exactly 2 s still joins.
                const float px = x(point.timeSec), py = y(value);
                // A gap of silence (no analysed frames) breaks the line.
                if (!started || point.timeSec - lastTime > 2.0)
                    path.startNewSubPath(px, py);
                else
                    path.lineTo(px, py);
                started = true;
                lastTime = point.timeSec;
            }
            strokeTrace(g, path, i);
        }
    }

    // Flags as markers on a lane above the plot and on their trace, each
    // labelled with its bar where there is room.
    void paintFlags(juce::Graphics& g)
    {
        const auto& alerts = input.analyzer.alerts;
        const float lane = plot.getY() - 8.0f * scale;
        float lastLabelRight = -1.0e9f;
        g.setFont(uiFont(11.0f * scale, true));
        // The list is newest first, so walking it backwards goes from left to right, which the
        // single lastLabelRight test depends on.
        for (auto it = alerts.rbegin(); it != alerts.rend(); ++it)
        {
            const auto& flag = *it;
            const int trace = traceIndexOf(flag.target);
            const bool recovery = flag.action == StatusText::recovered;
            const float px = x(flag.timeSec);
            const auto colour = traceColours[trace];

            juce::Path marker;
            const float r = 6.0f * scale;
            marker.addTriangle(px - r, lane - r * 1.4f, px + r, lane - r * 1.4f, px, lane);
            g.setColour(recovery ? mint : colour);
            if (recovery)
                g.strokePath(marker, juce::PathStrokeType(1.4f * scale));
            else
                g.fillPath(marker);

            const float value = valueAt(flag.timeSec, trace);
            g.setColour(colour.withAlpha(0.35f));
            g.drawLine(px, lane, px, y(value), 0.8f * scale);
            const float dot = 4.5f * scale;
            g.setColour(recovery ? mint : colour);
            g.drawEllipse(px - dot, y(value) - dot, dot * 2.0f, dot * 2.0f, 1.6f * scale);

            const juce::String label =
                juce::String::formatted("B%03d %s", flag.bar, recovery ? "OK" : flag.target.c_str());
            const float labelWidth = 70.0f * scale;
            // At scale 1 labels are 70 wide with a gap of 4, so a flag within 74 pixels of the
            // last labelled one gets its marker but no text. lastLabelRight moves only when a
            // label is drawn, so skipped flags do not hold back later ones.
            if (px - labelWidth * 0.5f > lastLabelRight + 4.0f * scale)
            {
                g.setColour(recovery ? mint : colour);
                g.drawText(label,
                           juce::Rectangle<float>(px - labelWidth * 0.5f, lane - r * 1.4f - 16.0f * scale, labelWidth,
                                                  14.0f * scale),
                           juce::Justification::centred);
                lastLabelRight = px + labelWidth * 0.5f;
            }
        }
    }

    float valueAt(double timeSec, int trace) const
    {
        const auto& points = input.trace;
        if (points.empty())
            return 0.0f;
        // The search needs the trace in time order. It takes the first point at or after the flag,
        // without interpolation: with points at 10.0 and 10.1 s, a flag at 10.04 s reads the one
        // at 10.1. A flag past the end takes the last point.
        const auto it = std::lower_bound(points.begin(), points.end(), timeSec,
                                         [](const TracePoint& p, double t) { return p.timeSec < t; });
        const auto& p = it == points.end() ? points.back() : *it;
        return trace == widthTrace ? scaledWidth(p.widthDeltaPct) : p.deltaDb[static_cast<size_t>(trace)];
    }

    const PlotInput& input;
    int width, height;
    float scale = 1.0f;
    juce::Rectangle<float> plot;
    // Replaced by the analyzer's tempo in the constructor; it must be above zero, as paintGrid
    // divides by it.
    double bpm = 120.0;
    float globalThreshold = 3.0f;
    double timeSpan = 1.0;
    float dbRange = 6.0f;
};
} // namespace

juce::MemoryBlock renderDriftPlot(const PlotInput& input, int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    {
        // Typeface loading and caching are shared between threads; drawing
        // one picture at a time keeps parallel jobs clear of it. Encoding
        // the finished image needs no lock.
        static std::mutex drawing;
        std::lock_guard<std::mutex> lock(drawing);
        // g is destroyed before the lock, in reverse order of declaration, so whatever it does at
        // the end still happens under the mutex and the image is finished before it is encoded.
        juce::Graphics g(image);
        PlotPainter(input, width, height).paint(g);
    }
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(image, png);
    return png.getMemoryBlock();
}
} // namespace tarn6::triage
