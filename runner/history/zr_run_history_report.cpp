#include "runner/history/zr_run_history_report.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "runner/results/zr_run_plot.h"
#include "runner/stats/zr_run_interval.h"

namespace {

std::string base64(const std::string& bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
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

std::string format(const char* pattern, double value) {
    char text[64];
    snprintf(text, sizeof text, pattern, value);
    return text;
}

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
    "figcaption{font-size:12px;color:#4a5365}.none{color:#6b7385;font-style:italic}";

// A plot area of the page's plots: 720 x 240 with margins for the axis labels.
const double plotWidth = 720, plotHeight = 240, left = 64, right = 16, top = 14, bottom = 34;

double scaleX(int index, int count) {
    return count <= 1 ? left + (plotWidth - left - right) / 2
                      : left + (plotWidth - left - right) * index / (count - 1);
}
double scaleY(double value, double low, double high) {
    return top + (plotHeight - top - bottom) * (1 - (value - low) / (high - low));
}

// The y axis: five labelled lines over [low, high].
std::string yAxis(double low, double high, const char* pattern) {
    std::string svg;
    for (int i = 0; i <= 4; ++i) {
        const double value = low + (high - low) * i / 4;
        const double y = scaleY(value, low, high);
        svg += "<line class=\"grid-line\" x1=\"" + format("%.1f", left) + "\" x2=\"" +
               format("%.1f", plotWidth - right) + "\" y1=\"" + format("%.1f", y) + "\" y2=\"" +
               format("%.1f", y) + "\"/>";
        svg += "<text x=\"" + format("%.1f", left - 6) + "\" y=\"" + format("%.1f", y + 4) +
               "\" text-anchor=\"end\">" + format(pattern, value) + "</text>";
    }
    svg += "<line class=\"axis\" x1=\"" + format("%.1f", left) + "\" x2=\"" + format("%.1f", left) +
           "\" y1=\"" + format("%.1f", top) + "\" y2=\"" + format("%.1f", plotHeight - bottom) + "\"/>";
    return svg;
}

void widen(double* low, double* high) {
    if (*high <= *low) {
        const double pad = *low != 0 ? fabs(*low) * 0.01 : 1;
        *low -= pad;
        *high += pad;
    }
    const double pad = (*high - *low) * 0.08;
    *low -= pad;
    *high += pad;
}

std::string trendCard(const std::string& scenario, const std::string& metric, const SeriesChanges* series,
                      const ChangeRule* rule) {
    const int count = (int)series->points.size();
    std::vector<MedianInterval> intervals;
    double low = INFINITY, high = -INFINITY;
    for (const TrendPoint& point : series->points) {
        intervals.push_back(zrMedianInterval(point.values));
        low = std::min(low, intervals.back().low);
        high = std::max(high, intervals.back().high);
    }
    widen(&low, &high);
    std::string svg = "<svg class=\"trend\" viewBox=\"0 0 720 240\" role=\"img\" aria-label=\"" +
                      zrEscapeXml(scenario + ", " + metric) + "\">" + yAxis(low, high, "%.3g");
    // The x axis: the first and the last point's dates.
    const double base = plotHeight - bottom;
    svg += "<line class=\"axis\" x1=\"" + format("%.1f", left) + "\" x2=\"" + format("%.1f", plotWidth - right) +
           "\" y1=\"" + format("%.1f", base) + "\" y2=\"" + format("%.1f", base) + "\"/>";
    if (count > 0) {
        svg += "<text x=\"" + format("%.1f", left) + "\" y=\"" + format("%.1f", base + 16) + "\">" +
               zrEscapeXml(series->points.front().label.substr(0, 16)) + "</text>";
        svg += "<text x=\"" + format("%.1f", plotWidth - right) + "\" y=\"" + format("%.1f", base + 16) +
               "\" text-anchor=\"end\">" + zrEscapeXml(series->points.back().label.substr(0, 16)) + "</text>";
        svg += "<text x=\"" + format("%.1f", (left + plotWidth - right) / 2) + "\" y=\"" +
               format("%.1f", base + 16) + "\" text-anchor=\"middle\">" + std::to_string(count) +
               " sessions</text>";
    }
    // The levels between change points.
    std::vector<int> bounds = {0};
    for (const ChangePoint& c : series->changes) bounds.push_back(c.index);
    bounds.push_back(count);
    for (size_t b = 0; b + 1 < bounds.size() && count > 0; ++b) {
        double sum = 0;
        for (int i = bounds[b]; i < bounds[b + 1]; ++i) sum += series->medians[(size_t)i];
        const double level = sum / std::max(1, bounds[b + 1] - bounds[b]);
        const double y = scaleY(level, low, high);
        svg += "<line class=\"level\" x1=\"" + format("%.1f", scaleX(bounds[b], count)) + "\" x2=\"" +
               format("%.1f", scaleX(bounds[b + 1] - 1, count)) + "\" y1=\"" + format("%.1f", y) +
               "\" y2=\"" + format("%.1f", y) + "\"/>";
    }
    for (int i = 0; i < count; ++i) {
        const MedianInterval& m = intervals[(size_t)i];
        const double x = scaleX(i, count);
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
        const double x = (scaleX(change.index - 1, count) + scaleX(change.index, count)) / 2;
        const std::string label = format("%+.1f %% ", change.changePct) +
                                  zrChangeDirection(metric, change.changePct) + ", p " +
                                  format("%.3f", change.pValue);
        // Labels alternate in height so that neighbours do not cover each other.
        const double labelY = top + 10 + 13 * (double)(c % 3);
        const bool leftSide = x > plotWidth * 0.7;
        svg += "<g class=\"change\"><line x1=\"" + format("%.1f", x) + "\" x2=\"" + format("%.1f", x) +
               "\" y1=\"" + format("%.1f", top) + "\" y2=\"" + format("%.1f", base) + "\"/><text x=\"" +
               format("%.1f", leftSide ? x - 4 : x + 4) + "\" y=\"" + format("%.1f", labelY) +
               "\" text-anchor=\"" + (leftSide ? "end" : "start") + "\">" + zrEscapeXml(label) + "</text></g>";
    }
    svg += "</svg>";
    std::string card = "<section class=\"card series\" data-scenario=\"" + zrEscapeXml(scenario) +
                       "\" data-metric=\"" + zrEscapeXml(metric) + "\"><h3>" + zrEscapeXml(scenario) + " &middot; " +
                       zrEscapeXml(metric) + (metric == "time" ? " (median frame time, ms)" : "") + "</h3>" + svg;
    if (series->changes.empty()) {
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

std::string suiteSection(History* history, std::string* error, bool* ok) {
    SessionRow session;
    std::vector<SuiteRow> rows;
    *ok = zrHistoryNewestSuite(history, &session, &rows, error) != 0;
    std::string html = "<h2>The newest suite</h2>";
    if (!*ok || session.id == 0) return html + "<p class=\"none\">No suite session in this history.</p>";
    html += "<p>Session " + std::to_string(session.id) + ", " + zrEscapeXml(session.startedUtc) +
            ", exit status " + std::to_string(session.exitStatus) +
            ". Median of the runs' median frame times, with its interval (exact order statistics).</p>"
            "<table class=\"suite\"><tr><th>scenario</th><th>runs</th><th>median ms</th><th>interval ms</th>"
            "<th>level</th><th>outcome</th></tr>";
    for (const SuiteRow& row : rows) {
        const MedianInterval m = zrMedianInterval(row.values);
        html += "<tr><td>" + zrEscapeXml(row.scenario) + "</td><td>" + std::to_string(m.count) + "</td><td>" +
                (m.count ? format("%.3f", m.median) : "") + "</td><td>" +
                (m.count > 1 ? format("%.3f", m.low) + " &ndash; " + format("%.3f", m.high) : "") + "</td><td>" +
                zrEscapeXml(zrLevelText(m.level)) + "</td><td>" + zrEscapeXml(row.outcome) +
                (row.note.empty() ? "" : ": " + zrEscapeXml(row.note)) + "</td></tr>";
    }
    return html + "</table>";
}

std::string abCard(const AbSessionRow* row) {
    double low = 1, high = 1;
    const double threshold = 1 + row->thresholdPct / 100;
    high = std::max(high, threshold);
    for (double r : row->ratios) {
        low = std::min(low, r);
        high = std::max(high, r);
    }
    widen(&low, &high);
    std::string svg = "<svg class=\"ab\" viewBox=\"0 0 720 240\" role=\"img\">" + yAxis(low, high, "%.3f");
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
    for (int i = 0; i < count; ++i) {
        svg += "<circle class=\"ratio\" cx=\"" + format("%.1f", scaleX(i, count)) + "\" cy=\"" +
               format("%.1f", scaleY(row->ratios[(size_t)i], low, high)) + "\" r=\"3.5\"><title>block " +
               std::to_string(i + 1) + ": " + format("%.4f", row->ratios[(size_t)i]) + "</title></circle>";
    }
    svg += "<text x=\"" + format("%.1f", (left + plotWidth - right) / 2) + "\" y=\"" + format("%.1f", base + 16) +
           "\" text-anchor=\"middle\">" + std::to_string(count) + " A B B A blocks: B / A of median frame time</text></svg>";
    return "<section class=\"card abs\"><h3>" + zrEscapeXml(row->scenario) + " &middot; session " +
           std::to_string(row->session.id) + ", " + zrEscapeXml(row->session.startedUtc) + "</h3>" + svg + "<p>" +
           zrEscapeXml(row->session.verdict) + " (exit status " + std::to_string(row->session.exitStatus) + ")</p></section>";
}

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

const char* zrChangeDirection(const std::string& metric, double changePct) {
    if (metric == "time") return changePct > 0 ? "slower" : "faster";
    return changePct > 0 ? "more" : "less";
}

int zrHistoryChanges(History* history, const HistoryFilter* filter, const ChangeRule* rule,
                     SeriesChanges* series, std::string* error) {
    *series = SeriesChanges();
    if (!zrHistoryTrend(history, filter, "", &series->points, error)) return 0;
    for (const TrendPoint& point : series->points) series->medians.push_back(zrMedianInterval(point.values).median);
    series->changes = zrFindChanges(series->medians, rule);
    return 1;
}

int zrHistoryReportHtml(History* history, int newest, const ChangeRule* rule, std::string* html,
                        std::string* error) {
    HistoryFilter filter;
    filter.newest = newest;
    std::vector<SessionRow> sessions;
    std::vector<std::pair<std::string, std::string>> names;
    if (!zrHistoryList(history, &filter, &sessions, error) || !zrHistorySeriesNames(history, &filter, &names, error)) {
        return 0;
    }
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>tarnwheel-bench history</title><style>" + std::string(style) +
                       "</style></head><body><header><h1>tarnwheel-bench history</h1><p>" +
                       zrEscapeXml(history->path) + " &middot; " + std::to_string(sessions.size()) + " sessions";
    if (!sessions.empty()) {
        page += ", " + zrEscapeXml(sessions.front().startedUtc) + " to " + zrEscapeXml(sessions.back().startedUtc);
    }
    page += "</p></header><main><h2>Trends</h2><p>Each point is one session: the median of its runs' values, "
            "with the interval of that median. Dashed red lines: change points (binary segmentation of the "
            "points' medians with a permutation test: docs/history.md, \"How a change point is found\"); green: the level between them.</p>"
            "<div class=\"grid\">";
    for (const auto& name : names) {
        HistoryFilter series = filter;
        series.scenario = name.first;
        series.metric = name.second;
        SeriesChanges changes;
        if (!zrHistoryChanges(history, &series, rule, &changes, error)) return 0;
        page += trendCard(name.first, name.second, &changes, rule);
    }
    if (names.empty()) page += "<p class=\"none\">No measured series.</p>";
    page += "</div>";
    bool ok = true;
    page += suiteSection(history, error, &ok);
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
