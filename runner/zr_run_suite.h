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
};
extern const Scenario suiteScenarios[];
extern const int suiteScenarioCount;
// A scenario as an arm of repeated runs: its size and keys, and the common options
// (--headless, --step, --warmup, --frames, --gpu-time; --png for its first run).
RunArm zrScenarioArm(const Scenario* scenario, const RunOptions* options);
// The runner's own command line for one scenario, writing its JSON and CSV to the given
// files; common options (--headless, --step, --warmup, --frames, --png) come from options.
std::vector<std::string> zrScenarioArguments(const Scenario* scenario, const RunOptions* options,
                                             const std::string& jsonPath,
                                             const std::string& csvPath);

// The picture file of one scenario beside the given name: shot.png -> shot-default.png.
std::string zrScenarioPngPath(const std::string& path, const char* name);
// Runs every scenario options->runs times (more with --until), each run in a process of its
// own, the scenarios interleaved round-robin, and reads back their results. Returns 0 when a
// scenario failed (skipped ones, where the visual lacks what they need, do not count).
int zrRunSuite(const RunOptions* options, RunSchedule* schedule,
               std::vector<ScenarioResult>* results, RepeatStop* stop);
