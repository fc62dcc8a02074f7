// Result files: a run or a suite as JSON and CSV, and both read back.
#pragma once

#include <string>
#include <vector>

#include "runner/zr_run_record.h"

std::string zrRunJson(const RunResult* run);
std::string zrSuiteJson(const std::vector<ScenarioResult>& scenarios, const std::string& version);
std::string zrRunCsv(const RunResult* run);
std::string zrSuiteCsv(const std::vector<ScenarioResult>& scenarios);
// Reads a run's JSON text back (everything but the per-frame lists). 0 and the problem when
// it is not a run written by this program.
int zrReadRunJson(const std::string& text, RunResult* run, std::string* error);
// Reads a result file of either kind: a run (one entry, named "run") or a suite.
int zrReadResults(const std::string& text, std::vector<ScenarioResult>* results, bool* isSuite,
                  std::string* error);
// Reads the per-frame rows of a run's CSV back.
int zrReadRunCsv(const std::string& text, RunResult* run, std::string* error);
