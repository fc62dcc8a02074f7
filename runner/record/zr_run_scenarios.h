// The suite's scenarios: a constant table of named workloads.
#pragma once

#include <string>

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
