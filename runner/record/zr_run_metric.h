// What a session ranks runs by: the metrics, each with its unit, its default threshold and the
// figure one run gives for it. One table, read by the options, the intervals, --ab, --compare
// and the suite table.
#pragma once

#include <string>

#include "runner/record/zr_run_record.h"
#include "runner/stats/zr_run_verdict.h"

enum RunMetric {
    ZR_METRIC_TIME,          // the run's median frame time, ms
    ZR_METRIC_INSTRUCTIONS,  // instructions per timed frame, counted (docs/counted-work.md)
    ZR_METRIC_COUNT,
};

struct MetricRow {
    int metric;
    const char* name;                // as --metric takes it and the JSON writes it
    const char* figure;              // what one run's figure is, for tables and verdict lines
    const char* unit;                // of the figure
    double defaultThresholdPct;      // --threshold when not given: fit for the metric's precision
    // One run's figure; negative where the run does not have it.
    double (*runFigure)(const RunResult* run);
    int verdictRule;                 // ZR_RULE_ORDER whatever the spread; ZR_RULE_COUNTED: a t
                                     // interval while the log ratios are near constant
    int abBlocks, abMaxBlocks;       // --ab's blocks, at least and at most, when not given
};

// The row of a metric; the time row for an unknown one.
const MetricRow* zrMetricRow(int metric);
// The metric named, or -1.
int zrMetricByName(const std::string& name);
// The names, as "time|instructions", for usage and errors.
std::string zrMetricNames();
// One run's figure of a metric; negative where the run does not have it.
double zrRunFigure(int metric, const RunResult* run);
