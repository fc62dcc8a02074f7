// The suite: named scenarios, each run in a child process of the runner.
#pragma once

#include <string>
#include <vector>

#include "runner/zr_run_options.h"
#include "runner/zr_run_record.h"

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
// The runner's own command line for one scenario, writing its JSON and CSV to the given
// files; common options (--headless, --step, --warmup, --frames, --png) come from options.
std::vector<std::string> zrScenarioArguments(const Scenario* scenario, const RunOptions* options,
                                             const std::string& jsonPath,
                                             const std::string& csvPath);

// The picture file of one scenario beside the given name: shot.png -> shot-default.png.
std::string zrScenarioPngPath(const std::string& path, const char* name);
// Runs every scenario in a process of its own and reads back its results. Returns 0 when a
// scenario failed (skipped ones, where the visual lacks what they need, do not count).
int zrRunSuite(const RunOptions* options, std::vector<ScenarioResult>* results);
