// The table of the suite on several drivers (--drivers), scenario by driver.
#pragma once

#include <string>
#include <vector>

#include "runner/record/zr_run_record.h"
#include "runner/record/zr_run_request.h"

// One row per scenario, for each driver (results named SCENARIO@DRIVER) the medians over its
// runs of the frames per second and of the median frame time, and how its pictures compared
// when they were checked.
std::string zrDriverTable(const std::vector<ScenarioResult>& results,
                          const std::vector<std::string>& drivers);
