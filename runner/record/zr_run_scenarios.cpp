// The suite's scenarios: each a size, keys and a track, named.
#include "runner/record/zr_run_scenarios.h"

const Scenario suiteScenarios[] = {
    {"default", 320, 200, "", false},
    {"watch-20-cars", 320, 200, "<t*20>p", false},
    {"wireframe", 320, 200, "w", false},
    {"fog-off", 320, 200, "o", false},
    {"culling-off", 320, 200, "c", false},
    {"inset", 320, 200, "a", false},
    {"accumulation", 320, 200, "u", true},
    {"1024x768", 1024, 768, "", false},
    {"grand-loop", 320, 200, "", false, "grand_loop.trk"},  // every section type
    {"full-screen", 320, 200, "F", false},                  // the banner layout
};
const int suiteScenarioCount = sizeof suiteScenarios / sizeof suiteScenarios[0];

const Scenario* zrFindScenario(const std::string& name) {
    for (int i = 0; i < suiteScenarioCount; ++i) {
        if (name == suiteScenarios[i].name) return &suiteScenarios[i];
    }
    return nullptr;
}
