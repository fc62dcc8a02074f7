/*
 * Builds one self-contained HTML page from a run history: a header, per-metric lab tables, trend
 * plots with change points, the newest suite of each machine, A/B sessions and failed picture
 * checks, in that order. zrHistoryReportHtml fetches sessions and series keys, then fills a
 * SeriesChanges for each key through zrHistoryChanges, and keeps keys and results in two parallel
 * vectors indexed alike. Trend plots are grouped by scenario and metric; each group shares one
 * Scale from sharedScale, so its cards use the same value axis and, where possible, the same time
 * axis. Plots are inline SVG on a fixed 720 x 240 view box, and images are embedded as base64 data
 * URLs, so the page needs no other files.
 */
#include "runner/history/zr_run_history_report.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>

#include "runner/history/zr_run_history_axis.h"
#include "runner/record/zr_run_metric.h"
#include "runner/results/zr_run_plot.h"
#include "runner/results/zr_run_table.h"
#include "runner/results/zr_run_where.h"
#include "runner/stats/zr_run_interval.h"

namespace {

// Encodes raw bytes as base64 for a data URL: each full group of 3 bytes becomes 4 characters, and
// a tail of 1 or 2 bytes is padded with "=" to 4 characters. Example: 4 bytes give one full group
// plus a 1-byte tail, so 8 characters ending in "==".
std::string base64(const std::string& bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // `i + 2 < size` keeps the loop to whole triples; it also avoids the unsigned underflow that
    // `size - 2` would cause on 0 or 1 bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One byte left gives two characters and "=="; two bytes left give three characters and one
    // "=".
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Formats one double with a printf pattern into a 64-byte buffer; snprintf truncates longer output
// rather than overrunning. Every pattern passed in this file takes a single double.
std::string format(const char* pattern, double value) {
    char text[64];
    snprintf(text, sizeof text, pattern, value);
    return text;
}

// The page's only stylesheet, inlined in the head. The class names here (level, change, interval,
// worse, better, none and others) are the ones the functions below write into the SVG and the
// tables.
const char* const style =
    "body{font-family:system-ui,-apple-system,'Segoe UI',sans-serif;margin:0;background:#f5f6f8;color:#1d2330}"
    "header{background:#1d2330;color:#fff;padding:14px 28px}header h1{margin:0;font-size:20px}"
    "header p{margin:4px 0 0;color:#b9c0cf;font-size:13px}"
    "main{max-width:1180px;margin:0 auto;padding:8px 24px 40px}"
    "h2{font-size:17px;margin:26px 0 10px;border-bottom:1px solid #d5d9e0;padding-bottom:4px}"
    ".grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(540px,1fr));gap:14px}"
    ".card{background:#fff;border:1px solid #dde1e7;border-radius:6px;padding:10px 12px}"
    ".card h3{margin:0 0 4px;font-size:14px}.card p{margin:4px 0;font-size:12px;color:#4a5365}"
    "svg{width:100%;height:auto;display:block}svg text{font-size:11px;fill:#4a5365}"
    ".axis{stroke:#9aa3b2;stroke-width:1}.grid-line{stroke:#eceff3;stroke-width:1}"
    ".interval{stroke:#7d9bd1;stroke-width:1.5}.point{fill:#2457b5}"
    ".level{stroke:#2a9d55;stroke-width:2;stroke-dasharray:6 3}"
    ".change line{stroke:#d1344b;stroke-width:1.5;stroke-dasharray:4 3}.change text{fill:#d1344b;font-weight:600}"
    ".ratio{fill:#2457b5}.threshold{stroke:#d1344b;stroke-dasharray:5 3}.one{stroke:#9aa3b2}"
    "table{border-collapse:collapse;background:#fff;font-size:13px}"
    "th,td{border:1px solid #dde1e7;padding:4px 10px;text-align:right}th{background:#eef1f5}"
    "td:first-child,th:first-child{text-align:left}"
    ".pictures{display:flex;gap:10px;flex-wrap:wrap}.pictures figure{margin:0}"
    ".pictures img{max-width:320px;border:1px solid #dde1e7;image-rendering:pixelated}"
    "figcaption{font-size:12px;color:#4a5365}.none{color:#6b7385;font-style:italic}"
    ".group h3{font-size:15px;margin:18px 0 8px}"
    "table.lab{margin:0 0 14px}table.lab caption{text-align:left;font-size:13px;color:#4a5365;padding:4px 0}"
    "table.lab td{vertical-align:top}.renderer{display:block;font-size:11px;color:#6b7385}"
    ".cell .value{display:block;font-weight:600}.cell .change{display:block;font-size:11px;color:#4a5365}"
    ".cell.worse{background:#fbe9ec}.cell.worse .change{color:#b3263c}"
    ".cell.better{background:#e8f5ec}.cell.better .change{color:#1f7a42}"
    ".where p{margin:6px 0 4px}table.where{width:100%;font-size:12px}"
    "table.where td.name,table.where th:nth-child(2){text-align:left;word-break:break-all}";

// A plot area of the page's plots: 720 x 240 with margins for the axis labels.
const double plotWidth = 720, plotHeight = 240, left = 64, right = 16, top = 14, bottom = 34;
// Labelled values on a value axis, at most.
const int axisTicks = 6;

// Halves first, so that no difference of two finite values overflows; a value outside the
// range (or not finite) lands on the plot's edge, never outside the page or as "inf".
double scaleY(double value, double low, double high) {
    // Halving both ends before subtracting keeps the span finite even for low = -DBL_MAX and high
    // = DBL_MAX. Example: low 0, high 10, value 5: span 5, y = 14 + 192 × (1 − 2.5/5) = 110; value
    // 0 maps to 206 (the bottom of the plot area) and 10 maps to 14 (its top).
    const double span = high / 2 - low / 2;
    const double y = top + (plotHeight - top - bottom) * (1 - (value / 2 - low / 2) / span);
    // A zero span or a non-finite value makes y infinite or NaN; the point is then put on the top
    // or bottom edge, depending on whether it lies above low.
    if (!isfinite(y)) return value > low ? top : plotHeight - bottom;
    // Any remaining overshoot is clamped to the view box, 0 to 240.
    return std::min(std::max(y, 0.0), plotHeight);
}

// The y axis: a line and a label at each round tick.
std::string yAxis(const AxisTicks* ticks) {
    // Draws one horizontal grid line across the plot area for each tick, with its label
    // right-aligned just left of the axis. It expects `labels` to be as long as `values`.
    std::string svg;
    for (size_t i = 0; i < ticks->values.size(); ++i) {
        const double y = scaleY(ticks->values[i], ticks->low, ticks->high);
        svg += "<line class=\"grid-line\" x1=\"" + format("%.1f", left) + "\" x2=\"" +
               format("%.1f", plotWidth - right) + "\" y1=\"" + format("%.1f", y) + "\" y2=\"" +
               format("%.1f", y) + "\"/>";
        svg += "<text class=\"tick\" x=\"" + format("%.1f", left - 6) + "\" y=\"" + format("%.1f", y + 4) +
               "\" text-anchor=\"end\">" + zrEscapeXml(ticks->labels[i]) + "</text>";
    }
    svg += "<line class=\"axis\" x1=\"" + format("%.1f", left) + "\" x2=\"" + format("%.1f", left) +
           "\" y1=\"" + format("%.1f", top) + "\" y2=\"" + format("%.1f", plotHeight - bottom) + "\"/>";
    return svg;
}

// The round ticks of a plot's values, a little apart from its edges; every figure finite (a
// range with no finite value becomes 0 to 1).
AxisTicks valueAxis(double low, double high) {
    // If either end is not finite, the whole range falls back to 0 to 1. This covers the INFINITY
    // / -INFINITY start values that sharedScale leaves when no point was finite.
    if (!isfinite(low) || !isfinite(high)) {
        low = 0;
        high = 1;
    }
    // Pads by 10 % of the range on each side, computed from halves, so the pad itself cannot
    // overflow. Example: 10 to 20 gives a pad of 0.5, so the ticks are asked for 9.5 to 20.5. The
    // clamps then keep both ends finite.
    const double pad = (high / 2 - low / 2) * 0.1;
    return zrAxisTicks(std::max(low - pad, -DBL_MAX), std::min(high + pad, DBL_MAX), axisTicks);
}

// A session's start in seconds since 1970 (UTC), from its ISO 8601 text (YYYY-MM-DDTHH:MM:SSZ).
bool secondsOf(const std::string& utc, double* seconds) {
    // Accepts only seven fields ending in a literal 'Z'. A text with a time zone offset, or one
    // cut short, fails, and the caller then treats the session as having no start.
    struct tm t = {};
    char tail = 0;
    if (sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
               &t.tm_sec, &tail) != 7 ||
        tail != 'Z') {
        return false;
    }
    // struct tm counts years from 1900 and months from 0. timegm reads the fields as UTC, not
    // local time.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    *seconds = (double)timegm(&t);
    return true;
}

// What the plots of one scenario and metric share, one per machine and renderer: the value
// axis, and the time axis where every point has a start (else each plot spreads its own
// sessions evenly).
struct Scale {
    AxisTicks y;
    bool byTime = false;
    double first = 0, last = 0;  // the earliest and the newest start, seconds
    std::string firstLabel, lastLabel;
};

Scale sharedScale(const std::vector<const SeriesChanges*>& group) {
    // byTime starts true and is cleared by the first point of any series whose label does not
    // parse. first and last start at opposite infinities so that the first parsed time sets both.
    Scale scale;
    double low = INFINITY, high = -INFINITY;
    scale.byTime = true;
    scale.first = INFINITY;
    scale.last = -INFINITY;
    for (const SeriesChanges* series : group) {
        for (const TrendPoint& point : series->points) {
            const MedianInterval m = zrMedianInterval(point.values);
            // Only points whose median and interval ends are all finite widen the value range. If
            // none qualify, valueAxis receives the infinities and falls back to 0 to 1.
            if (isfinite(m.median) && isfinite(m.low) && isfinite(m.high)) {
                low = std::min(low, m.low);
                high = std::max(high, m.high);
            }
            double t = 0;
            if (!secondsOf(point.label, &t)) {
                scale.byTime = false;
                continue;
            }
            // The labels are compared before first and last are updated, so each label belongs to
            // the strictly earliest or newest time. On a tie, the label met first is kept.
            if (t < scale.first) scale.firstLabel = point.label;
            if (t > scale.last) scale.lastLabel = point.label;
            scale.first = std::min(scale.first, t);
            scale.last = std::max(scale.last, t);
        }
    }
    // If all starts are equal, the time span would be zero and the x positions would divide by
    // zero, so the plots fall back to even spacing.
    if (!(scale.last > scale.first)) scale.byTime = false;
    scale.y = valueAxis(low, high);
    return scale;
}

// Shows the metric as "figure, unit" when the metric table knows the name; otherwise the raw
// metric name is shown.
std::string metricTitle(const std::string& metric) {
    const int row = zrMetricByName(metric);
    return row >= 0 ? zrMetricRow(row)->figure + std::string(", ") + zrMetricRow(row)->unit : metric;
}

// Renders one series as a card: the shared y axis, an x axis labelled with its first and last
// dates, a green level for each segment between change points, a median dot with its interval for
// each session, and a red marker for each change. Text notes follow for undrawn sessions, missing
// change points, and each change.
std::string trendCard(const SeriesKey* key, const SeriesChanges* series, const ChangeRule* rule, const Scale* scale) {
    const std::string& scenario = key->scenario;
    const std::string& metric = key->metric;
    const int count = (int)series->points.size();
    const double low = scale->y.low, high = scale->y.high;
    std::vector<MedianInterval> intervals;
    std::vector<double> xs;
    int notFinite = 0;
    // Medians and intervals are computed once here and reused when drawing the dots. xs holds one
    // x for each point, in point order.
    for (int i = 0; i < count; ++i) {
        const TrendPoint& point = series->points[(size_t)i];
        intervals.push_back(zrMedianInterval(point.values));
        const MedianInterval& m = intervals.back();
        if (!isfinite(m.median) || !isfinite(m.low) || !isfinite(m.high)) ++notFinite;
        double t = 0;
        const double width = plotWidth - left - right;
        // When the scale is by time, every point parsed in sharedScale, so its x is proportional
        // to its start within first..last, across all plots of the group. Otherwise points are
        // evenly spaced: with 3 points over the 640-wide area, x is 64, 384 and 704, and a single
        // point sits at 384.
        if (scale->byTime && secondsOf(point.label, &t)) {
            xs.push_back(left + width * (t - scale->first) / (scale->last - scale->first));
        } else {
            xs.push_back(count <= 1 ? left + width / 2 : left + width * i / (count - 1));
        }
    }
    std::string svg = "<svg class=\"trend\" viewBox=\"0 0 720 240\" role=\"img\" aria-label=\"" +
                      zrEscapeXml(key->machine + ", " + scenario + ", " + metric) + "\">" + yAxis(&scale->y);
    // The x axis: the first and the last date (of every plot of the scenario where they share
    // the time axis).
    const double base = plotHeight - bottom;
    svg += "<line class=\"axis\" x1=\"" + format("%.1f", left) + "\" x2=\"" + format("%.1f", plotWidth - right) +
           "\" y1=\"" + format("%.1f", base) + "\" y2=\"" + format("%.1f", base) + "\"/>";
    if (count > 0) {
        // With a shared time axis, both end labels come from the whole group, not from this
        // series. The labels are cut to 16 characters, which keeps date, hour and minute.
        const std::string first = scale->byTime ? scale->firstLabel : series->points.front().label;
        const std::string last = scale->byTime ? scale->lastLabel : series->points.back().label;
        svg += "<text x=\"" + format("%.1f", left) + "\" y=\"" + format("%.1f", base + 16) + "\">" +
               zrEscapeXml(first.substr(0, 16)) + "</text>";
        svg += "<text x=\"" + format("%.1f", plotWidth - right) + "\" y=\"" + format("%.1f", base + 16) +
               "\" text-anchor=\"end\">" + zrEscapeXml(last.substr(0, 16)) + "</text>";
        svg += "<text x=\"" + format("%.1f", (left + plotWidth - right) / 2) + "\" y=\"" +
               format("%.1f", base + 16) + "\" text-anchor=\"middle\">" + std::to_string(count) +
               (scale->byTime ? " sessions, by time" : " sessions") + "</text>";
    }
    // The levels between change points.
    std::vector<int> bounds = {0};
    // bounds is 0, each change index, then count, so the pairs of neighbours delimit segments.
    // Example: count 10 with one change at 6 gives segments [0,6) and [6,10).
    for (const ChangePoint& c : series->changes) bounds.push_back(c.index);
    bounds.push_back(count);
    for (size_t b = 0; b + 1 < bounds.size() && count > 0; ++b) {
        double sum = 0;
        for (int i = bounds[b]; i < bounds[b + 1]; ++i) sum += series->medians[(size_t)i];
        // A segment's level is the mean of its points' medians. The max with 1 keeps an empty
        // segment from dividing by zero.
        const double level = sum / std::max(1, bounds[b + 1] - bounds[b]);
        const double y = scaleY(level, low, high);
        // x2 takes the segment's last point. The max with its first point keeps an empty segment
        // from reading xs[-1].
        svg += "<line class=\"level\" x1=\"" + format("%.1f", xs[(size_t)bounds[b]]) + "\" x2=\"" +
               format("%.1f", xs[(size_t)std::max(bounds[b], bounds[b + 1] - 1)]) + "\" y1=\"" + format("%.1f", y) +
               "\" y2=\"" + format("%.1f", y) + "\"/>";
    }
    for (int i = 0; i < count; ++i) {
        const MedianInterval& m = intervals[(size_t)i];
        const double x = xs[(size_t)i];
        // Sessions whose median or interval is not finite get no dot. They are counted in
        // notFinite and reported under the plot instead.
        if (!isfinite(m.median) || !isfinite(m.low) || !isfinite(m.high)) continue;
        // A single run has no interval, so only its dot is drawn.
        if (m.count > 1) {
            svg += "<line class=\"interval\" x1=\"" + format("%.1f", x) + "\" x2=\"" + format("%.1f", x) +
                   "\" y1=\"" + format("%.1f", scaleY(m.low, low, high)) + "\" y2=\"" +
                   format("%.1f", scaleY(m.high, low, high)) + "\"/>";
        }
        svg += "<circle class=\"point\" cx=\"" + format("%.1f", x) + "\" cy=\"" +
               format("%.1f", scaleY(m.median, low, high)) + "\" r=\"2.6\"><title>" +
               zrEscapeXml(series->points[(size_t)i].label) + ": " + format("%.4g", m.median) + " (" +
               std::to_string(m.count) + " runs)</title></circle>";
    }
    for (size_t c = 0; c < series->changes.size(); ++c) {
        const ChangePoint& change = series->changes[c];
        // The change marker sits halfway between the last point before the change and the first
        // point after it. This reads xs[index - 1], so it relies on every change index being at
        // least 1.
        const double x = (xs[(size_t)change.index - 1] + xs[(size_t)change.index]) / 2;
        const std::string label = format("%+.1f %% ", change.changePct) +
                                  zrChangeDirection(metric, change.changePct) + ", p " +
                                  format("%.3f", change.pValue);
        // Labels alternate in height so that neighbours do not cover each other.
        const double labelY = top + 10 + 13 * (double)(c % 3);
        // Past 70 % of the width (x > 504), the label is anchored at its end and drawn to the left
        // of the line, so it does not run off the plot.
        const bool leftSide = x > plotWidth * 0.7;
        svg += "<g class=\"change\"><line x1=\"" + format("%.1f", x) + "\" x2=\"" + format("%.1f", x) +
               "\" y1=\"" + format("%.1f", top) + "\" y2=\"" + format("%.1f", base) + "\"/><text x=\"" +
               format("%.1f", leftSide ? x - 4 : x + 4) + "\" y=\"" + format("%.1f", labelY) +
               "\" text-anchor=\"" + (leftSide ? "end" : "start") + "\">" + zrEscapeXml(label) + "</text></g>";
    }
    svg += "</svg>";
    std::string card = "<section class=\"card series\" data-machine=\"" + zrEscapeXml(key->machine) +
                       "\" data-scenario=\"" + zrEscapeXml(scenario) + "\" data-metric=\"" + zrEscapeXml(metric) +
                       "\"><h3>" + zrEscapeXml(key->machine.empty() ? "(unnamed machine)" : key->machine) +
                       "</h3><p>" + zrEscapeXml(scenario) + " &middot; " + zrEscapeXml(metricTitle(metric)) +
                       " &middot; " + zrEscapeXml(key->renderer) + "</p>" + svg;
    if (notFinite > 0) {
        card += "<p>" + std::to_string(notFinite) + " of the sessions are not drawn: the median of their runs is not a "
                "finite number (a value too large for a number).</p>";
    }
    if (series->changes.empty()) {
        // With fewer than 2 × minSegment sessions, the card says why no change point could be
        // found, rather than reporting a test that found none.
        card += count < 2 * rule->minSegment
                    ? "<p>No change point: at least " + std::to_string(2 * rule->minSegment) +
                          " sessions are needed to find one.</p>"
                    : "<p>No change point at p &le; " + format("%.3g", rule->alpha) + ".</p>";
    }
    for (const ChangePoint& change : series->changes) {
        card += "<p>Change at session " + std::to_string(series->points[(size_t)change.index].session) + " (" +
                zrEscapeXml(series->points[(size_t)change.index].label) + "): " + format("%.4g", change.before) +
                " &rarr; " + format("%.4g", change.after) + ", " + format("%+.2f %%", change.changePct) + " " +
                zrChangeDirection(metric, change.changePct) + ", p-value " + format("%.3f", change.pValue) + "</p>";
    }
    return card + "</section>";
}

// A value as a table shows it: four significant digits, whole numbers from 100,000 on
// (instructions per frame), and past 10^15 four digits again.
std::string valueText(double value) {
    // Example: 123456.7 prints as "123457", 0.5 as "0.5", and 2e15 as "2e+15"; the %.0f range
    // stops at 10^15 so long digit strings are avoided.
    return fabs(value) >= 1e5 && fabs(value) < 1e15 ? format("%.0f", value) : format("%.4g", value);
}

// The lab at once: for each metric, a table of machines (and renderers) by scenarios with
// each series' newest value and its newest change point, as the trends below find them.
std::string labTables(const std::vector<SeriesKey>& keys, const std::vector<SeriesChanges>& series,
                      const ChangeRule* rule) {
    // Metrics keep the order in which the keys first list them, while the scenarios and machines
    // within a metric are sorted. Each metric gets its own table.
    std::vector<std::string> metrics;
    for (const SeriesKey& key : keys) {
        if (std::find(metrics.begin(), metrics.end(), key.metric) == metrics.end()) metrics.push_back(key.metric);
    }
    std::string html;
    for (const std::string& metric : metrics) {
        std::vector<std::string> scenarios;
        std::vector<std::pair<std::string, std::string>> machines;
        for (const SeriesKey& key : keys) {
            if (key.metric != metric) continue;
            if (std::find(scenarios.begin(), scenarios.end(), key.scenario) == scenarios.end()) {
                scenarios.push_back(key.scenario);
            }
            const std::pair<std::string, std::string> machine(key.machine, key.renderer);
            if (std::find(machines.begin(), machines.end(), machine) == machines.end()) machines.push_back(machine);
        }
        std::sort(scenarios.begin(), scenarios.end());
        std::sort(machines.begin(), machines.end());
        html += "<table class=\"lab\" data-metric=\"" + zrEscapeXml(metric) + "\"><caption>" +
                zrEscapeXml(metricTitle(metric)) + ": the newest session's median, and the newest change point"
                "</caption><tr><th>machine</th>";
        for (const std::string& scenario : scenarios) html += "<th>" + zrEscapeXml(scenario) + "</th>";
        html += "</tr>";
        for (const auto& machine : machines) {
            html += "<tr><td>" + zrEscapeXml(machine.first.empty() ? "(unnamed machine)" : machine.first) +
                    "<span class=\"renderer\">" + zrEscapeXml(machine.second) + "</span></td>";
            for (const std::string& scenario : scenarios) {
                const SeriesChanges* found = nullptr;
                // keys and series must be parallel, series[k] belonging to keys[k]. If two keys
                // match, the later one wins.
                for (size_t k = 0; k < keys.size(); ++k) {
                    if (keys[k].metric == metric && keys[k].scenario == scenario && keys[k].machine == machine.first &&
                        keys[k].renderer == machine.second) {
                        found = &series[k];
                    }
                }
                // A machine with no series for a scenario, or one with no points, gets a dash
                // cell.
                if (!found || found->points.empty()) {
                    html += "<td class=\"none\">&ndash;</td>";
                    continue;
                }
                const TrendPoint& newest = found->points.back();
                std::string change, direction;
                if (!found->changes.empty()) {
                    const ChangePoint& c = found->changes.back();
                    direction = zrChangeDirection(metric, c.changePct);
                    change = format("%+.1f %% ", c.changePct) + direction + " at session " +
                             std::to_string(found->points[(size_t)c.index].session) + " (" +
                             zrEscapeXml(found->points[(size_t)c.index].label.substr(0, 10)) + ")";
                } else {
                    // Without a change point, direction stays empty, so the cell gets neither the
                    // worse nor the better colour.
                    change = (int)found->points.size() < 2 * rule->minSegment
                                 ? "too few sessions for a change point"
                                 : "no change point";
                }
                // "slower" and "more" are coloured worse, and "faster" and "less" better. The same
                // rule applies to every metric that is not "time", whatever that metric measures.
                const bool worse = direction == "slower" || direction == "more";
                html += "<td class=\"cell" + std::string(direction.empty() ? "" : worse ? " worse" : " better") +
                        "\" data-scenario=\"" + zrEscapeXml(scenario) + "\" title=\"newest: session " +
                        std::to_string(newest.session) + ", " + zrEscapeXml(newest.label) + "; " +
                        std::to_string(found->points.size()) + " sessions\"><span class=\"value\">" +
                        valueText(found->medians.back()) + "</span><span class=\"change\">" + change +
                        "</span></td>";
            }
            html += "</tr>";
        }
        html += "</table>";
    }
    return html;
}

// Lists one suite session as a table: for each scenario, the run count, the median, the interval
// and its level, and the outcome with any note. Values print with three decimals, and the unit
// stays blank for a metric the table does not know.
std::string suiteTable(const SuiteSession* suite) {
    const SessionRow& session = suite->session;
    const int metric = zrMetricByName(session.metric);
    const std::string figure = metric >= 0 ? zrMetricRow(metric)->figure : session.metric;
    const std::string unit = metric >= 0 ? zrMetricRow(metric)->unit : "";
    std::string html = "<p>" + zrEscapeXml(session.machine.empty() ? "(unnamed machine)" : session.machine) +
            ": session " + std::to_string(session.id) + ", " + zrEscapeXml(session.startedUtc) +
            ", exit status " + std::to_string(session.exitStatus) + ". Median of the runs' " + zrEscapeXml(figure) +
            ", with its interval (exact order statistics).</p>"
            "<table class=\"suite\"><tr><th>scenario</th><th>runs</th><th>median " + zrEscapeXml(unit) +
            "</th><th>interval " + zrEscapeXml(unit) + "</th><th>level</th><th>outcome</th></tr>";
    for (const SuiteRow& row : suite->rows) {
        const MedianInterval m = zrMedianInterval(row.values);
        // Zero runs leave the median blank, and fewer than two runs leave the interval blank.
        html += "<tr><td>" + zrEscapeXml(row.scenario) + "</td><td>" + std::to_string(m.count) + "</td><td>" +
                (m.count ? format("%.3f", m.median) : "") + "</td><td>" +
                (m.count > 1 ? format("%.3f", m.low) + " &ndash; " + format("%.3f", m.high) : "") + "</td><td>" +
                zrEscapeXml(zrLevelText(m.level)) + "</td><td>" + zrEscapeXml(row.outcome) +
                (row.note.empty() ? "" : ": " + zrEscapeXml(row.note)) + "</td></tr>";
    }
    return html + "</table>";
}

// Reports failure through *ok rather than its return value, so the caller must check *ok and drop
// the page; the text returned on failure is the same "no suite" note shown when there simply is
// none.
std::string suiteSection(History* history, std::string* error, bool* ok) {
    std::vector<SuiteSession> suites;
    *ok = zrHistoryNewestSuites(history, &suites, error) != 0;
    std::string html = "<h2>The newest suite of each machine</h2>";
    if (!*ok || suites.empty()) return html + "<p class=\"none\">No suite session in this history.</p>";
    for (const SuiteSession& suite : suites) html += suiteTable(&suite);
    return html;
}

// Where a counted session's change went, as the runner printed it under the verdict: the
// sentence of its "where" line, and the functions named as a table.
std::string whereBlock(const AbSessionRow* row) {
    // Draws nothing unless the session kept its "where" data.
    if (!row->whereKept) return "";
    const std::string lines = zrWhereLines(&row->where, row->whereMeter);
    // Takes the first line of the printed where-lines and drops everything up to the word "where"
    // and the spaces after it. What remains is the sentence itself.
    std::string sentence = lines.substr(0, lines.find('\n'));
    const size_t text = sentence.find_first_not_of(' ', sentence.find("where") + 5);
    sentence = text == std::string::npos ? "" : sentence.substr(text);
    std::string html = "<div class=\"where\"><p>Where the change went: " + zrEscapeXml(sentence) + "</p>";
    // An unknown breakdown, or one with no function lines, shows only the sentence.
    if (!row->where.known || row->where.lines.empty()) return html + "</div>";
    html += "<table class=\"where\"><tr><th>library</th><th>function</th><th>A per frame</th><th>B per frame</th>"
            "<th>change</th><th>share</th><th></th></tr>";
    for (const FunctionChange& c : row->where.lines) {
        const char* presence = c.presence == ZR_PRESENT_ADDED ? "added" : c.presence == ZR_PRESENT_REMOVED ? "removed" : "";
        html += "<tr class=\"function\"><td>" + zrEscapeXml(c.library) + "</td><td class=\"name\">" +
                zrEscapeXml(c.function) + "</td><td>" + zrFixed(c.a, 0) + "</td><td>" + zrFixed(c.b, 0) + "</td><td>" +
                format("%+.0f", c.change) + "</td><td>" + zrFixed(c.sharePct, 1) + " %</td><td>" + presence +
                "</td></tr>";
    }
    return html + "</table></div>";
}

// One --ab session: its block ratios against the threshold, the verdict, and, counted, where
// the change went.
std::string abCard(const AbSessionRow* row) {
    // The range always contains 1 and the threshold, so both reference lines fall inside the axis.
    // Example: thresholdPct 5 makes the threshold 1.05, and ratios 0.98 and 1.02 give a range of
    // 0.98 to 1.05 before padding.
    double low = 1, high = 1;
    const double threshold = 1 + row->thresholdPct / 100;
    high = std::max(high, threshold);
    for (double r : row->ratios) {
        // Non-finite ratios do not widen the range. They are still drawn below, where scaleY puts
        // them on an edge.
        if (!isfinite(r)) continue;
        low = std::min(low, r);
        high = std::max(high, r);
    }
    const AxisTicks ticks = valueAxis(low, high);
    // The plot maps values to the rounded tick range, not to the raw one, so the grid lines and
    // the dots agree.
    low = ticks.low;
    high = ticks.high;
    std::string svg = "<svg class=\"ab\" viewBox=\"0 0 720 240\" role=\"img\">" + yAxis(&ticks);
    const double base = plotHeight - bottom;
    svg += "<line class=\"one\" x1=\"" + format("%.1f", left) + "\" x2=\"" + format("%.1f", plotWidth - right) +
           "\" y1=\"" + format("%.1f", scaleY(1, low, high)) + "\" y2=\"" + format("%.1f", scaleY(1, low, high)) + "\"/>";
    svg += "<line class=\"threshold\" x1=\"" + format("%.1f", left) + "\" x2=\"" +
           format("%.1f", plotWidth - right) + "\" y1=\"" + format("%.1f", scaleY(threshold, low, high)) +
           "\" y2=\"" + format("%.1f", scaleY(threshold, low, high)) + "\"/>";
    svg += "<text x=\"" + format("%.1f", plotWidth - right - 4) + "\" y=\"" +
           format("%.1f", scaleY(threshold, low, high) - 4) + "\" text-anchor=\"end\">threshold " +
           format("%.3g", row->thresholdPct) + " %</text>";
    const int count = (int)row->ratios.size();
    const double width = plotWidth - left - right;
    for (int i = 0; i < count; ++i) {
        // Blocks are spaced evenly in order; a single block is centred.
        const double x = count <= 1 ? left + width / 2 : left + width * i / (count - 1);
        svg += "<circle class=\"ratio\" cx=\"" + format("%.1f", x) + "\" cy=\"" +
               format("%.1f", scaleY(row->ratios[(size_t)i], low, high)) + "\" r=\"3.5\"><title>block " +
               std::to_string(i + 1) + ": " + format("%.4f", row->ratios[(size_t)i]) + "</title></circle>";
    }
    const int metric = zrMetricByName(row->session.metric);
    const std::string figure = metric >= 0 ? zrMetricRow(metric)->figure : row->session.metric;
    svg += "<text x=\"" + format("%.1f", (left + plotWidth - right) / 2) + "\" y=\"" + format("%.1f", base + 16) +
           "\" text-anchor=\"middle\">" + std::to_string(count) + " A B B A blocks: B / A of " +
           zrEscapeXml(figure) + "</text></svg>";
    return "<section class=\"card abs\"><h3>" + zrEscapeXml(row->scenario) + " &middot; session " +
           std::to_string(row->session.id) + ", " + zrEscapeXml(row->session.startedUtc) + "</h3><p>" +
           zrEscapeXml(row->session.machine.empty() ? "(unnamed machine)" : row->session.machine) + "</p>" + svg + "<p>" +
           zrEscapeXml(row->session.verdict) + " (exit status " + std::to_string(row->session.exitStatus) + ")</p>" +
           whereBlock(row) + "</section>";
}

// One failed picture check: its pixel counts, a PSNR when known, notes, and then the obtained,
// reference and difference images. Each image is embedded as a PNG data URL.
std::string pictureCard(const PictureFailure* failure) {
    std::string html = "<section class=\"card failure\"><h3>" + zrEscapeXml(failure->scenario) + " on " +
                       zrEscapeXml(failure->family) + " &middot; session " + std::to_string(failure->session.id) +
                       ", frame " + std::to_string(failure->frame) + "</h3><p>" +
                       std::to_string(failure->differingPixels) + " of " + std::to_string(failure->pixels) +
                       " pixels differ" +
                       (failure->psnrDb >= 0 ? ", PSNR " + format("%.1f", failure->psnrDb) + " dB" : "") +
                       (failure->notes.empty() ? "" : "; " + zrEscapeXml(failure->notes)) + "</p><div class=\"pictures\">";
    const std::pair<const char*, const std::string*> pictures[] = {
        {"obtained", &failure->obtained}, {"reference", &failure->reference}, {"difference", &failure->difference}};
    for (const auto& picture : pictures) {
        html += "<figure>";
        // An empty byte string means the image was not stored, and a note takes its place.
        if (picture.second->empty()) {
            html += "<p class=\"none\">not kept</p>";
        } else {
            html += "<img class=\"" + std::string(picture.first) + "\" alt=\"" + picture.first +
                    "\" src=\"data:image/png;base64," + base64(*picture.second) + "\">";
        }
        html += "<figcaption>" + std::string(picture.first) + "</figcaption></figure>";
    }
    return html + "</div></section>";
}

}  // namespace

// "time" reads as slower or faster, and every other metric as more or less. A change of exactly 0
// reads as "faster" or "less".
const char* zrChangeDirection(const std::string& metric, double changePct) {
    if (metric == "time") return changePct > 0 ? "slower" : "faster";
    return changePct > 0 ? "more" : "less";
}

int zrHistoryChanges(History* history, const HistoryFilter* filter, const SeriesKey* key, const ChangeRule* rule,
                     SeriesChanges* series, std::string* error) {
    *series = SeriesChanges();
    if (!zrHistoryTrend(history, filter, key, "", &series->points, error)) return 0;
    // medians is parallel to points. Change points are searched on these medians, not on the
    // individual runs.
    for (const TrendPoint& point : series->points) series->medians.push_back(zrMedianInterval(point.values).median);
    series->changes = zrFindChanges(series->medians, rule);
    return 1;
}

// Returns 1 with the whole page in *html, or 0 with *error set by whichever query failed first. On
// failure *html is left untouched, since the page is built in a local string.
int zrHistoryReportHtml(History* history, int newest, const ChangeRule* rule, std::string* html,
                        std::string* error) {
    HistoryFilter filter;
    // The same filter, which limits to the newest sessions, applies to the session list, the
    // series, the trends, the A/B sessions and the picture failures. The suite section is queried
    // without it.
    filter.newest = newest;
    std::vector<SessionRow> sessions;
    std::vector<SeriesKey> names;
    if (!zrHistoryList(history, &filter, &sessions, error) || !zrHistorySeries(history, &filter, &names, error)) {
        return 0;
    }
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>tarnwheel-bench history</title><style>" + std::string(style) +
                       "</style></head><body><header><h1>tarnwheel-bench history</h1><p>" +
                       zrEscapeXml(history->path) + " &middot; " + std::to_string(sessions.size()) + " sessions";
    // The date range uses the first and last sessions as the list returns them.
    if (!sessions.empty()) {
        page += ", " + zrEscapeXml(sessions.front().startedUtc) + " to " + zrEscapeXml(sessions.back().startedUtc);
    }
    page += "</p></header><main>";
    // all[k] holds the changes of names[k]. Both the lab tables and the trend groups rely on this
    // pairing.
    std::vector<SeriesChanges> all(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        if (!zrHistoryChanges(history, &filter, &names[k], rule, &all[k], error)) return 0;
    }
    page += "<h2>The lab</h2><p>Each machine (and renderer) by scenario: the median of the newest session's runs, "
            "and the newest change point of the series with its size (as the trends below find them).</p>";
    page += names.empty() ? "<p class=\"none\">No measured series.</p>" : labTables(names, all, rule);
    page += "<h2>Trends</h2><p>Each point is one session: the median of its runs' values, "
            "with the interval of that median. Dashed red lines: change points (binary segmentation of the "
            "points' medians with a permutation test: docs/history.md, \"How a change point is found\"); green: the "
            "level between them. The machines of a scenario are drawn side by side on one scale of values and, where "
            "every session has its start, of time.</p>";
    if (names.empty()) page += "<p class=\"none\">No measured series.</p>";
    // One group per scenario and metric, its machines beside each other.
    std::vector<bool> drawn(names.size(), false);
    // Groups are built in the order of their first key. Each group takes every later key with the
    // same scenario and metric, and drawn stops a key from starting or joining a second group.
    for (size_t k = 0; k < names.size(); ++k) {
        if (drawn[k]) continue;
        std::vector<size_t> members;
        std::vector<const SeriesChanges*> group;
        for (size_t j = k; j < names.size(); ++j) {
            if (names[j].scenario == names[k].scenario && names[j].metric == names[k].metric) {
                members.push_back(j);
                group.push_back(&all[j]);
                drawn[j] = true;
            }
        }
        // One scale per group, so every machine of a scenario and metric shares one value axis
        // and, when every start parses, one time axis.
        const Scale scale = sharedScale(group);
        page += "<div class=\"group\" data-scenario=\"" + zrEscapeXml(names[k].scenario) + "\" data-metric=\"" +
                zrEscapeXml(names[k].metric) + "\"><h3>" + zrEscapeXml(names[k].scenario) + " &middot; " +
                zrEscapeXml(metricTitle(names[k].metric)) + "</h3><div class=\"grid\">";
        for (size_t j : members) page += trendCard(&names[j], &all[j], rule, &scale);
        page += "</div></div>";
    }
    bool ok = true;
    page += suiteSection(history, error, &ok);
    // A failed suite query aborts the whole page, even though suiteSection already wrote its
    // "none" text.
    if (!ok) return 0;
    std::vector<AbSessionRow> abs;
    if (!zrHistoryAbSessions(history, &filter, &abs, error)) return 0;
    page += "<h2>A against B</h2>";
    if (abs.empty()) page += "<p class=\"none\">No --ab session.</p>";
    page += "<div class=\"grid\">";
    for (const AbSessionRow& row : abs) page += abCard(&row);
    page += "</div>";
    std::vector<PictureFailure> failures;
    if (!zrHistoryPictureFailures(history, &filter, &failures, error)) return 0;
    page += "<h2>Failed picture checks</h2>";
    if (failures.empty()) page += "<p class=\"none\">No failed picture check.</p>";
    for (const PictureFailure& failure : failures) page += pictureCard(&failure);
    *html = page + "</main></body></html>\n";
    return 1;
}
