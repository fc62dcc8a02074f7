// Frame time against frame index as an SVG picture, one panel per run, with the median and
// the 99th percentile marked: stutter that a mean hides shows as spikes above the p99 line.
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "runner/results/zr_run_plot.h"

namespace {

const double pictureWidth = 960;
const double panelHeight = 300;
const double marginLeft = 72, marginRight = 110, marginTop = 46, marginBottom = 48;

std::string number(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string milliseconds(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.2f ms", value);
    return text;
}

std::string label(double value) {
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

// A step of 1, 2 or 5 times a power of ten that cuts span into about `parts` pieces.
double niceStep(double span, int parts) {
    if (!(span > 0)) return 1;
    const double rough = span / parts;
    const double power = pow(10.0, floor(log10(rough)));
    const double scaled = rough / power;
    const double step = scaled <= 1 ? 1 : scaled <= 2 ? 2 : scaled <= 5 ? 5 : 10;
    return step * power;
}

// A dashed line across the panel, its text at the right end, above or below the line so
// that two marks close together stay readable.
void horizontalMark(std::string* svg, double x0, double x1, double y, const char* colour,
                    const std::string& text, bool textAbove) {
    *svg += "<line x1=\"" + number(x0) + "\" y1=\"" + number(y) + "\" x2=\"" + number(x1) +
            "\" y2=\"" + number(y) + "\" stroke=\"" + colour +
            "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n";
    *svg += "<text x=\"" + number(x1 + 6) + "\" y=\"" + number(textAbove ? y - 3 : y + 12) + "\" fill=\"" + colour +
            "\">" + zrEscapeXml(text) + "</text>\n";
}

void panel(std::string* svg, const PlotSeries& series, double top) {
    const RunResult* run = series.run;
    const std::vector<double>& times = run->frameMs;
    const double left = marginLeft, right = pictureWidth - marginRight;
    const double plotTop = top + marginTop, plotBottom = top + panelHeight - marginBottom;
    const size_t n = times.size();
    const double maxMs = n ? *std::max_element(times.begin(), times.end()) : 1.0;
    const double yStep = niceStep(maxMs, 5);
    const double yMax = std::max(yStep, ceil(maxMs / yStep) * yStep);
    const double xMax = n > 1 ? (double)(n - 1) : 1.0;
    auto xOf = [&](double index) { return left + (right - left) * index / xMax; };
    auto yOf = [&](double ms) { return plotBottom - (plotBottom - plotTop) * ms / yMax; };

    *svg += "<text x=\"" + number(left) + "\" y=\"" + number(top + 24) +
            "\" font-size=\"15\" font-weight=\"bold\">" + zrEscapeXml(series.title) + "</text>\n";
    // Grid and tick labels.
    for (double ms = 0; ms <= yMax + yStep / 2; ms += yStep) {
        const std::string y = number(yOf(ms));
        *svg += "<line x1=\"" + number(left) + "\" y1=\"" + y + "\" x2=\"" + number(right) +
                "\" y2=\"" + y + "\" stroke=\"#ddd\"/>\n";
        *svg += "<text x=\"" + number(left - 6) + "\" y=\"" + number(yOf(ms) + 4) +
                "\" text-anchor=\"end\">" + label(ms) + "</text>\n";
    }
    const double xStep = std::max(1.0, niceStep(xMax, 8));  // frames are whole
    for (double index = 0; index <= xMax + 1e-9; index += xStep) {
        *svg += "<text x=\"" + number(xOf(index)) + "\" y=\"" + number(plotBottom + 18) +
                "\" text-anchor=\"middle\">" + label(index) + "</text>\n";
    }
    *svg += "<rect x=\"" + number(left) + "\" y=\"" + number(plotTop) + "\" width=\"" +
            number(right - left) + "\" height=\"" + number(plotBottom - plotTop) +
            "\" fill=\"none\" stroke=\"#333\"/>\n";
    *svg += "<text x=\"" + number((left + right) / 2) + "\" y=\"" + number(plotBottom + 38) +
            "\" text-anchor=\"middle\">frame index</text>\n";
    const double middle = (plotTop + plotBottom) / 2;
    *svg += "<text transform=\"translate(" + number(left - 48) + " " + number(middle) +
            ") rotate(-90)\" text-anchor=\"middle\">frame time (ms)</text>\n";

    // The times: every frame as a point of a line while there are few; otherwise each pixel
    // column spans its lowest to its highest time, so no single spike is averaged away, and
    // reaches back to the last time of the column before it, so the trace stays unbroken.
    std::string path;
    const double columns = right - left;
    if (n <= (size_t)columns) {
        for (size_t i = 0; i < n; ++i) {
            path += (i ? " L" : "M") + number(xOf((double)i)) + " " + number(yOf(times[i]));
        }
    } else {
        for (int c = 0; c < (int)columns; ++c) {
            const size_t first = (size_t)((double)c / columns * (double)n);
            const size_t last = std::max(first + 1, (size_t)((double)(c + 1) / columns * (double)n));
            const size_t from = first > 0 ? first - 1 : 0;
            const auto range = std::minmax_element(times.begin() + from, times.begin() + last);
            path += "M" + number(left + c + 0.5) + " " + number(yOf(*range.first)) + " V" +
                    number(std::min(yOf(*range.second), yOf(*range.first) - 0.5)) + " ";
        }
    }
    *svg += "<path d=\"" + path + "\" fill=\"none\" stroke=\"#2a6f2a\" stroke-width=\"1\"/>\n";
    horizontalMark(svg, left, right, yOf(run->stats.medianMs), "#1f4fbf",
                   "median " + milliseconds(run->stats.medianMs), false);
    horizontalMark(svg, left, right, yOf(run->stats.p99Ms), "#c0202a",
                   "p99 " + milliseconds(run->stats.p99Ms), true);
}

}  // namespace

std::string zrPlotSvg(const std::vector<PlotSeries>& series) {
    const double height = std::max<size_t>(series.size(), 1) * panelHeight;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(pictureWidth) +
                      "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(pictureWidth) +
                      " " + number(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n"
                      "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    for (size_t i = 0; i < series.size(); ++i) panel(&svg, series[i], (double)i * panelHeight);
    svg += "</svg>\n";
    return svg;
}

std::string zrEscapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}
