// What the history tells: the change points of a series, and the report page.
#pragma once

#include <string>
#include <vector>

#include "runner/history/zr_run_history.h"
#include "runner/stats/zr_run_changes.h"

// A series with its change points: the median of each point's runs, searched by the rule of
// runner/stats/zr_run_changes.h.
struct SeriesChanges {
    std::vector<TrendPoint> points;
    std::vector<double> medians;
    std::vector<ChangePoint> changes;
};
int zrHistoryChanges(History* history, const HistoryFilter* filter, const SeriesKey* key, const ChangeRule* rule,
                     SeriesChanges* series, std::string* error);
// What a change means for the metric: "slower" or "faster" for time, "more" or "less" else.
const char* zrChangeDirection(const std::string& metric, double changePct);
// The page: one trend plot per series (machine, scenario, metric and renderer) with its change
// points, the newest suite of each machine with its intervals, each --ab session's block ratios against its threshold, each failed
// picture check with its three pictures. Sessions: the newest N (0: all). Self-contained:
// inline SVG and CSS, pictures as data: URIs, nothing fetched.
int zrHistoryReportHtml(History* history, int newest, const ChangeRule* rule, std::string* html,
                        std::string* error);
