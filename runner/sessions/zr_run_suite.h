// The suite: named scenarios, each run in a child process of the runner.
#pragma once

#include <string>
#include <vector>

#include "runner/record/zr_run_record.h"
#include "runner/record/zr_run_request.h"
#include "runner/record/zr_run_scenarios.h"
#include "runner/sessions/zr_run_repeat.h"

// A scenario as an arm of repeated runs: its size, keys, track and name, and the common
// options (--headless, --gpu-time, the picture and driver options, and --step, --warmup and
// --frames where given, since --check and --bless take them from the expected pictures
// otherwise; --png for its first run). With driver, the arm runs on that driver and is named
// SCENARIO@DRIVER.
RunArm zrScenarioArm(const Scenario* scenario, const RunOptions* options,
                     const std::string& driver);
// The picture and driver options as the runner's own arguments, for a scenario's process.
std::vector<std::string> zrPictureArguments(const RunOptions* options);
// The runner's own command line for one run of a scenario, writing its JSON and CSV to the
// given files.
std::vector<std::string> zrScenarioArguments(const Scenario* scenario, const RunOptions* options,
                                             const std::string& jsonPath,
                                             const std::string& csvPath);

// The picture file of one scenario beside the given name: shot.png -> shot-default.png.
std::string zrScenarioPngPath(const std::string& path, const char* name);
// Runs every scenario (on every driver of --drivers) options->runs times (more with --until),
// each run in a process of its own, the scenarios interleaved round-robin, and reads back
// their results. Returns 0 when a scenario failed or was refused (skipped ones, where the
// visual lacks what they need, do not count).
int zrRunSuite(const RunOptions* options, RunSchedule* schedule,
               std::vector<ScenarioResult>* results, RepeatStop* stop);
