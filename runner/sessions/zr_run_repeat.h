// Repeated runs: each arm (a scenario, one side of an A/B pair) run several times, each run a
// fresh process, the arms interleaved round-robin; with --until, more runs until the median
// frame time is known well enough, never past the cap.
#pragma once

#include <string>
#include <vector>

#include "runner/measure/zr_run_loop.h"
#include "runner/record/zr_run_record.h"
#include "runner/record/zr_run_request.h"
#include "runner/stats/zr_run_interval.h"

// Something measured repeatedly.
struct RunArm {
    std::string name;
    std::vector<std::string> arguments;          // the runner's options of one run, files aside
    std::vector<std::string> firstRunArguments;  // added to its first run only (--png)
    std::vector<std::string> variables;          // NAME=VALUE added to its environment
    bool mayBeSkipped = false;  // refused where the visual lacks what it needs (accumulation)
};

// Starts run `runNumber` (from 1) of an arm and reads its result back. Returns the run's exit
// status (ZR_EXIT_OK with result complete), or -1 when it could not be started or was ended by
// a signal; output is what the run printed, or why its result could not be read.
typedef int (*RunLauncher)(void* context, const RunArm* arm, int runNumber, RunResult* result,
                           std::string* output);

// Runs side by side: starts a run without waiting for it, in a slot (0 to jobs - 1) that no
// other running run holds, so that their files stay apart. Returns 0 with output saying why it
// could not be started.
typedef int (*RunStarter)(void* context, const RunArm* arm, int runNumber, int slot, std::string* output);
// Waits for any started run to end. Returns its slot, with its exit status, result and output
// as RunLauncher gives them; -1 when none is running.
typedef int (*RunAwaiter)(void* context, int* status, RunResult* result, std::string* output);

// How runs are started and timed: the real child processes and clock, or a test's.
struct RunSchedule {
    RunLauncher launch = nullptr;
    void* context = nullptr;
    RunClock clock = nullptr;  // for the progress line between runs
    ProgressLine progress;
    // With jobs above 1, start and await run that many side by side; launch one at a time
    // otherwise.
    int jobs = 1;
    RunStarter start = nullptr;
    RunAwaiter await = nullptr;
    // A counted session with a shader cache: before its first kept run, one run of each arm
    // that is not kept fills the cache, so that every kept run reads its shaders from it.
    bool primeCache = false;
    // Added to each run that fills the cache: the same ride, drawn as warm-up but for its
    // last frame, so that only one frame is counted (the cheap part under valgrind).
    std::vector<std::string> primeArguments;
};

// A run to be made: its arm and number, then its exit status, result and output.
struct RunTicket {
    const RunArm* arm = nullptr;
    int runNumber = 0;
    std::string label;  // for the progress line; the arm's name where empty
    int status = -1;
    RunResult result;
    std::string output;
};

// Makes the runs of tickets, schedule->jobs at a time (in the order given, each result in its
// own ticket whatever order they end in), and returns when all have ended. launched counts the
// runs started, planned those the session plans in all, for the progress line.
void zrRunTickets(RunSchedule* schedule, std::vector<RunTicket>* tickets, int* launched, int planned);
// With schedule->primeCache: one run of each arm (run number 0, so no first-run files), side
// by side, not kept; a failure is said in a line, and the session goes on.
void zrPrimeCache(RunSchedule* schedule, const std::vector<const RunArm*>& arms,
                  const std::vector<std::string>& labels);

struct RepeatRule {
    int runs = 1;         // runs of every arm at least
    int maxRuns = 1;      // and at most
    double untilPct = 0;  // precision goal of the metric's figure, per cent; 0: none
    int metric = 0;       // a RunMetric: what the intervals and the goal are of
    int retries = 0;      // failed runs of the session measured again, at most
};

struct RepeatStop {
    int rounds = 0;            // runs of each arm that ran
    bool byPrecision = false;  // the goal was reached before the cap
    double precisionPct = -1;  // widest relative half-width over the arms; -1 unknown
    bool reached95 = false;    // every arm's interval reaches 95 %
    std::string widestArm;     // the arm of precisionPct
    int failedStatus = 0;      // exit status of the first run that failed (-1: no status)
    int retried = 0;           // failed runs measured again
};

// Runs round-robin (arm 1, 2, ..., n, then 1, 2, ... again). A run that fails (a signal, a
// failure exit) is printed with its output and kept in its arm's failures; while the session has
// retries left it is measured again at once. Past them the arm fails and drops out of later
// rounds. An arm that is skipped drops out too; a refusal stops every arm at once, its reason in
// the arm's note. A run whose pictures differ from the expected ones
// counts as run (the arm's exitStatus says so). Results hold one entry per arm with every run.
// Returns 0 when a run failed or was refused.
int zrRepeatRuns(const std::vector<RunArm>& arms, const RepeatRule* rule, RunSchedule* schedule,
                 std::vector<ScenarioResult>* results, RepeatStop* stop);
// The interval of the median frame time over runs (each run's own median frame time).
MedianInterval zrMedianFrameTimeInterval(const std::vector<RunResult>& runs);
// The interval over runs of a metric's figure (zrRunFigure); runs without it are left out.
MedianInterval zrMetricInterval(const std::vector<RunResult>& runs, int metric);
// The larger of (median - low) and (high - median), in per cent of the median.
double zrPrecisionPct(const MedianInterval* interval);
// One line saying what stopped the runs and the precision reached.
std::string zrStopLine(const RepeatRule* rule, const RepeatStop* stop);
// The rule the command line asks for: runs, cap, --until, retries and metric.
RepeatRule zrRepeatRuleOf(const RunOptions* options);
// 1 when a run's exit status is a failure worth measuring again: a signal, a run that could not
// be started or whose result could not be read. A refusal (bad input, a driver or pictures that
// do not fit) would only be refused again.
int zrRetriableStatus(int status);
// The failure record of a run: its reason line and the end of its output.
RunFailure zrRunFailure(const std::string& arm, int run, int status, const std::string& output);
// Why a run stopped: the runner's own last line among its output (a refusal of bad input is
// followed by the usage), or else its last non-empty line, without the runner's prefix.
std::string zrReasonLine(const std::string& text);
