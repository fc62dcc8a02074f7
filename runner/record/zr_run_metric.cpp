// The metrics table.
#include "runner/record/zr_run_metric.h"
#include "runner/record/zr_run_request.h"

namespace {

double medianFrameTime(const RunResult* run) { return run->stats.medianMs; }

// The mean over the timed frames: their total work, which a median per frame would not be.
double instructionsPerFrame(const RunResult* run) {
    if (run->instructions < 0 || run->stats.frames <= 0) return -1;
    return run->instructions / run->stats.frames;
}

// Time: 9 to 15 blocks, whose three looks that can decide (9, 11, 14) each reach 98.3 %.
// Instructions: a count varies by hundredths of a per cent, so the t interval decides from 3
// blocks; 10 at most, since a count that still spans the threshold there is not near constant.
const MetricRow metricTable[ZR_METRIC_COUNT] = {
    {ZR_METRIC_TIME, "time", "median frame time", "ms", 2.0, medianFrameTime, ZR_RULE_ORDER,
     ZR_AB_DEFAULT_BLOCKS, ZR_AB_DEFAULT_MAX_BLOCKS},
    {ZR_METRIC_INSTRUCTIONS, "instructions", "instructions per frame", "instructions", 0.5,
     instructionsPerFrame, ZR_RULE_COUNTED, 3, 10},
};

}  // namespace

const MetricRow* zrMetricRow(int metric) {
    return metric >= 0 && metric < ZR_METRIC_COUNT ? &metricTable[metric] : &metricTable[0];
}

int zrMetricByName(const std::string& name) {
    for (const MetricRow& row : metricTable) {
        if (name == row.name) return row.metric;
    }
    return -1;
}

std::string zrMetricNames() {
    std::string names;
    for (const MetricRow& row : metricTable) names += (names.empty() ? "" : "|") + std::string(row.name);
    return names;
}

double zrRunFigure(int metric, const RunResult* run) { return zrMetricRow(metric)->runFigure(run); }
