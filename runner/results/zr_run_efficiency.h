// The project guarding its own efficiency: the expected instructions per timed frame of each
// scenario, kept by full renderer string in a file of their own (tests/pictures/
// instructions.json), checked and blessed with --metric instructions and --check or --bless.
#pragma once

#include <string>
#include <vector>

#include "runner/record/zr_run_record.h"

#define ZR_EFFICIENCY_TOLERANCE_PCT 1.0  // a rise above this fails the check

// 1 when text is an instruction expectations file (or empty: none yet), else 0 with error.
int zrReadEfficiencyExpectations(const std::string& text, std::string* error);
// Checks each scenario that ran against the expected count of its renderer, workload and meter:
// the median over its runs of the instructions per timed frame. report gets one line a
// scenario: passed or ROSE (the scenario, the old and new count and the change in per cent), or
// not compared and why. Returns the check's exit status: ZR_EXIT_FAILED where a count rose
// above the tolerance; else ZR_EXIT_REFUSED with error where the text is not an expectations
// file or a scenario has no fitting entry for a renderer the file knows (missing, another
// workload, no meter: to bless again); else ZR_EXIT_UNDECIDED with error where nothing of this
// machine can be compared (a renderer the file does not know, another meter: perf counts only
// inside the timed frames, callgrind between them too); else ZR_EXIT_OK.
int zrCheckEfficiency(const std::string& expected, const std::vector<ScenarioResult>& results,
                      double tolerancePct, std::string* report, std::string* error);
// The expectations text with the counts of the scenarios that ran put in (by their renderer:
// the median over the runs, with the meter), every other entry kept. expected may be empty (a new file). Returns 0 with error when it
// is not an expectations file.
int zrBlessEfficiency(const std::string& expected, const std::vector<ScenarioResult>& results,
                      std::string* updated, std::string* report, std::string* error);
