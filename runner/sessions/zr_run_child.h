// Runs as child processes: the runner itself, started anew for each run with the run's own
// options and environment, its result files read back.
#pragma once

#include <string>

#include "runner/sessions/zr_run_repeat.h"

// Where the children write their result files: a temporary folder of its own.
struct ChildRuns {
    std::string folder;
    double sessionLoad = -1;  // the load average before the first run
    // With --metric instructions and no hardware counters, each run goes under valgrind's
    // callgrind (ZR_METER_CALLGRIND, zr_run_meter.h), found at this path.
    int meter = 0;
    std::string valgrind;
};

// Makes the temporary folder; 0 with the problem when it cannot. Until zrChildRunsClose, a
// SIGTERM, SIGINT or SIGHUP (one not ignored when the runner started) is passed on to the
// running child, whose end is awaited; the folder is removed and the runner ends by the signal.
int zrChildRunsOpen(ChildRuns* children, std::string* error);
// Removes the folder and anything left in it, and gives the signals back their handling.
void zrChildRunsClose(ChildRuns* children);
// The launcher of RunSchedule: context is a ChildRuns.
int zrLaunchChildRun(void* context, const RunArm* arm, int runNumber, RunResult* result,
                     std::string* output);
