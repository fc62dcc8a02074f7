// The suite on several drivers (--drivers): one suite per driver, and one table of scenarios
// by driver.
#pragma once

#include <string>
#include <vector>

#include "runner/zr_run_options.h"
#include "runner/zr_run_record.h"

// Runs the suite once per driver of options->drivers; each result is named
// "SCENARIO@DRIVER". Returns 0 when a scenario failed; a refusal stops the rest.
int zrRunDriverSuites(const RunOptions* options, std::vector<ScenarioResult>* results);
// One row per scenario, for each driver its frames per second and median frame time, and
// how its pictures compared when they were checked.
std::string zrDriverTable(const std::vector<ScenarioResult>& results,
                          const std::vector<std::string>& drivers);
