// The summary of repeated runs: every statistic as the median over the runs with its exact
// order-statistic interval, as the JSON and the printed tables give it.
#pragma once

#include <string>
#include <vector>

#include "runner/record/zr_run_record.h"
#include "runner/stats/zr_run_interval.h"

// A per-run figure summarised over runs.
struct RunStatistic {
    const char* key;    // JSON name, carrying its unit
    const char* label;  // printed name
    int decimals;
    double (*of)(const RunResult* run);  // negative where the run does not have it
};
extern const RunStatistic runStatistics[];
extern const int runStatisticCount;
const RunStatistic* zrFindRunStatistic(const char* key);

// The interval over the runs that have the figure; count 0 when none has it.
MedianInterval zrStatisticInterval(const std::vector<RunResult>& runs, const RunStatistic* statistic);
// CPU time (user + system) per timed frame, ms; -1 unknown.
double zrCpuMsPerFrame(const RunResult* run);
// The median of the GL times of the frames, ms; -1 not measured.
double zrGpuMedianMs(const RunResult* run);
// The printed report of repeated runs: for one scenario every statistic with its interval and
// the median frame time of each run; for several, one row per scenario.
std::string zrRepeatTable(const std::vector<ScenarioResult>& results, int metric = 0);
// "interval  ..." line: the rule and the level the run count reaches.
std::string zrIntervalLine(int runs);
// Lines under a single run's table: the frame-pacing figures, and CPU and GL time per frame.
std::string zrPacingLines(const RunResult* run);
// "counted   N instructions per timed frame, ..." with the meter; empty when not counted.
std::string zrCountedLine(const RunResult* run);
