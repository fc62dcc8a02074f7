// The project guarding its own efficiency: the expected instructions per timed frame of each
// scenario, kept by full renderer string in a file of their own (tests/pictures/
// instructions.json), checked and blessed with --metric instructions and --check or --bless.
#pragma once

#include <string>
#include <vector>

#include "runner/record/zr_run_record.h"

#define ZR_EFFICIENCY_TOLERANCE_PCT 1.0  // a rise above this fails the check

// Checks each scenario that ran against the expected count of its renderer and workload.
// report gets one line a scenario: passed, risen (the scenario, the old and new count and the
// change in per cent), or skipped (an unknown renderer or another workload). Returns the
// number of scenarios whose count rose above the tolerance, or -1 with error when the text is
// not an expectations file.
int zrCheckEfficiency(const std::string& expected, const std::vector<ScenarioResult>& results,
                      double tolerancePct, std::string* report, std::string* error);
// The expectations text with the counts of the scenarios that ran put in (by their renderer),
// every other entry kept. expected may be empty (a new file). Returns 0 with error when it
// is not an expectations file.
int zrBlessEfficiency(const std::string& expected, const std::vector<ScenarioResult>& results,
                      std::string* updated, std::string* report, std::string* error);
