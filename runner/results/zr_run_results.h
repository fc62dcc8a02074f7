// Result files: a run or a suite as JSON and CSV, and both read back.
#pragma once

#include <string>
#include <vector>

#include "runner/record/zr_run_record.h"

// A run's JSON carries "schema_version" (2); a file without one is version 1 and still reads.
// Fields are added in later versions, never renamed.
std::string zrRunJson(const RunResult* run);
// A run's result file: the run's JSON with what it measured, its scenario and metric (a
// RunMetric), beside it, so that a reader keeps them (version 5).
std::string zrRunFileJson(const RunResult* run, const std::string& scenario, int metric);
// Every run of one scenario, and their summary (the median of each statistic and its
// interval), with the scenario's name and the metric.
std::string zrRepeatedJson(const ScenarioResult* result, const std::string& version, int metric = 0);
std::string zrSuiteJson(const std::vector<ScenarioResult>& scenarios, const std::string& version, int metric = 0);
// An A/B result: the blocks, the ratios with their intervals, the verdict and exit status, and
// every run of both sides.
struct AbOutcome;
struct RunOptions;
std::string zrAbJson(const AbOutcome* outcome, const RunOptions* options, const std::string& version);
// One row per timed frame: run (from 1), frame (from 0), frame_ms, param, and gpu_ms where GL
// time was measured.
std::string zrRunCsv(const RunResult* run);
std::string zrRunsCsv(const std::vector<RunResult>& runs);
std::string zrSuiteCsv(const std::vector<ScenarioResult>& scenarios);
// Reads a run's JSON text back (everything but the per-frame lists). 0 and the problem when
// it is not a run written by this program.
int zrReadRunJson(const std::string& text, RunResult* run, std::string* error);
// Reads a result file of any kind: a run or repeated runs (one entry, named by the file's
// "scenario", else "run") or a suite, with the runs that failed ("failed_runs"). Repeated runs
// of which none was measured ("runs": []) are one entry that failed, with no run.
int zrReadResults(const std::string& text, std::vector<ScenarioResult>* results, bool* isSuite,
                  std::string* error);
// The same with what the file measured: its metric and, for each scenario, the runs that
// failed ("failed_runs").
struct ResultFile {
    std::vector<ScenarioResult> results;
    bool isSuite = false;
    // "time" or "instructions": as the file names it; in a file written before files named it,
    // "instructions" where its runs were counted, else "time".
    std::string metric;
};
int zrReadResultFile(const std::string& text, ResultFile* file, std::string* error);
// The attribution as the JSON of an A/B result and of --compare writes it.
struct Attribution;
std::string zrAttributionJson(const Attribution* attribution);
// Reads the per-frame rows of a run's CSV back (with or without the run column).
int zrReadRunCsv(const std::string& text, RunResult* run, std::string* error);
