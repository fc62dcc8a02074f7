// The suite: named scenarios, each run in a child process of the runner.
#pragma once

#include <string>
#include <vector>

#include "runner/zr_run_options.h"
#include "runner/zr_run_record.h"
#include "runner/zr_run_repeat.h"

// The suite: one named scenario per row.
struct Scenario {
    const char* name;
    int width, height;
    const char* keys;   // key string as for --keys
    bool needsAccum;    // skipped where the visual has no accumulation buffer
    const char* track = nullptr;  // track file (ZR_TRACK) it rides; null: as the environment says
};
extern const Scenario suiteScenarios[];
extern const int suiteScenarioCount;
// The scenario of that name, or null.
const Scenario* zrFindScenario(const std::string& name);
// A scenario as an arm of repeated runs: its size, keys, track and name, and the common
// options (--headless, --gpu-time, the picture and driver options, and --step, --warmup and
// --frames where given, since --check and --bless take them from the expected pictures
// otherwise; --png for its first run). With driver, the arm runs on that driver and is named
// SCENARIO@DRIVER.
RunArm zrScenarioArm(const Scenario* scenario, const RunOptions* options,
                     const std::string& driver);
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
