// Runs as child processes: the runner itself, started anew for each run with the run's own
// options and environment, its result files read back. Several may run side by side, each in a
// slot of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "runner/sessions/zr_run_repeat.h"

// Where the children write their result files: a temporary folder of its own.
struct ChildRuns {
    std::string folder;
    double sessionLoad = -1;  // the load average before the first run
    // With --metric instructions and no hardware counters, each run goes under valgrind's
    // callgrind (ZR_METER_CALLGRIND, zr_run_meter.h), found at this path.
    int meter = 0;
    std::string valgrind;
    // The runner's own program as /proc/PID/exe: the file this process was started from, even
    // when a rebuild has replaced the file at its path since.
    std::string program;
    // Added to every run's environment before the arm's own (which replace them): a counted
    // session's private shader cache.
    std::vector<std::string> variables;
    std::vector<pid_t> running;         // by slot; 0: free
    std::vector<int> runNumbers;        // of the run in each slot
    // By slot: the names of the recorded variables the run got from the session's own (not
    // replaced by its arm's), which its result records as set by the runner.
    std::vector<std::vector<std::string>> runnerVariables;
};

// Makes the temporary folder, TMPDIR/tarnwheel-bench-PID-XXXXXX (or in /tmp), with a record
// of its owner (this boot, pid namespace, process id and the process's start time), after
// clearing the folders there whose runners have ended (zrClearEndedSessions); 0 with the
// problem when it cannot. Until zrChildRunsClose, a SIGTERM, SIGINT or SIGHUP (one not ignored
// when the runner started) is passed on to the running children, whose ends are awaited; the
// folder is removed and the runner ends by the signal. A run ends by SIGKILL when the runner
// ends in any other way (PR_SET_PDEATHSIG).
int zrChildRunsOpen(ChildRuns* children, std::string* error);
// Removes the session folders in base whose runner has provably ended: folders (never a link)
// of this user, named as zrChildRunsOpen names them, whose owner record is a regular file of
// this user naming the process of the name in this boot and pid namespace, and no process of
// that id runs, or one that started at another time. A folder of another user, a live runner,
// an older runner (no record) or another machine or container is left alone. Returns how many
// it removed, with their paths in cleared.
int zrClearEndedSessions(const std::string& base, std::vector<std::string>* cleared);
// A counted session's runs share a shader cache of the session's own, in its folder (unless
// the environment already names one). Under callgrind, llvmpipe rasterizes on the calling
// thread (LP_NUM_THREADS=0, unless the environment sets it): valgrind runs one thread at a
// time anyway, and with rasterizer threads the work itself depended on how its scheduler
// interleaved them (how often each thread took up a tile), which moved a run's count by up to
// 0.12 %; on one thread six runs counted the same to the instruction. Returns 1 when the runs
// will keep a shader cache, 0 where the environment turns it off (MESA_SHADER_CACHE_DISABLE
// true): every run then compiles anew.
int zrChildRunsPrepareCounting(ChildRuns* children);
// Removes the folder and anything left in it, and gives the signals back their handling.
void zrChildRunsClose(ChildRuns* children);
// The launcher of RunSchedule: context is a ChildRuns. Starts the run in slot 0 and waits.
int zrLaunchChildRun(void* context, const RunArm* arm, int runNumber, RunResult* result,
                     std::string* output);
// The starter and awaiter of RunSchedule (runs side by side): context is a ChildRuns.
int zrStartChildRun(void* context, const RunArm* arm, int runNumber, int slot, std::string* output);
int zrAwaitChildRun(void* context, int* status, RunResult* result, std::string* output);
