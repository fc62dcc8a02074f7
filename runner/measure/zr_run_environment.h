// Reading what the machine and the build are while a run is measured (the record,
// RunEnvironment, is in runner/record/zr_run_record.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runner/record/zr_run_record.h"

// 1 for the variables the record keeps.
int zrRecordedVariable(const char* name);
// The variables the record keeps, from an environment list as environ holds it.
std::vector<std::pair<std::string, std::string>> zrRecordedVariables(const char* const* environment);
// The record at the start of a run (everything but loadEnd).
void zrEnvironmentAtStart(RunEnvironment* environment);
void zrEnvironmentAtEnd(RunEnvironment* environment);
// The 1-minute load average, or -1.
double zrLoadAverage();
