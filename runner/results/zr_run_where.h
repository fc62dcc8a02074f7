// Where a counted change went, as people and programs read it: the arms' profiles merged from
// their runs, and the lines under a verdict that name the functions whose instructions per
// frame changed most.
#pragma once

#include <string>
#include <vector>

#include "runner/profiles/zr_run_attribution.h"
#include "runner/record/zr_run_record.h"

// Each arm's profile, merged over the runs it measured that have one.
void zrMergeArmProfiles(std::vector<ScenarioResult>* results);
// The attribution of B against A, from their merged profiles.
Attribution zrAttributeArms(const ScenarioResult* a, const ScenarioResult* b);
// The "where" lines: the net change and the changes above the noise up, down and in all (the
// gross change), then one line a function (library and function, A's and B's instructions per
// frame, the change and its share of the gross change, added or removed), or
// that no function changed by more than the noise, or why no function can be named (meter:
// the meter that counted, "perf" counting no functions).
std::string zrWhereLines(const Attribution* attribution, const std::string& meter);
