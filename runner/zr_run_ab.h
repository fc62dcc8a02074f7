// A against B in one command: the same scenario in the current environment (A) and with some
// variables added (B), run in A B B A blocks until a verdict is reached or the cap.
#pragma once

#include <string>
#include <vector>

#include "runner/zr_run_options.h"
#include "runner/zr_run_repeat.h"
#include "runner/zr_run_verdict.h"

// The runs' order within a block: a load that drifts linearly over the block adds as much to
// A as to B and cancels in the block's ratio.
extern const char zrAbOrder[4];

struct AbBlock {
    double a1Ms = 0, b1Ms = 0, b2Ms = 0, a2Ms = 0;  // the runs' median frame times
    double ratio = 0;     // (b1 + b2) / (a1 + a2)
    double fpsRatio = 0;  // the same of the runs' frame rates
};

// The rule of one block: (b1 + b2) / (a1 + a2).
double zrBlockRatio(double a1, double b1, double b2, double a2);

struct AbOutcome {
    std::vector<ScenarioResult> sides;  // "A" and "B", every run in the order it ran
    std::vector<AbBlock> blocks;
    Verdict frameTime;                  // over the blocks' ratios of median frame time
    Verdict fps;                        // and of frame rate
    int exitStatus = ZR_EXIT_UNDECIDED;
    std::string stopped;                // what ended the blocks
    std::vector<std::string> workloadDifferences;  // between A's and B's first runs
};

// A is arm a, B the same arm with options->abVariables added. Runs options->runs blocks, then
// more, one at a time, while the interval leaves the verdict open, up to options->maxRuns
// blocks. Exit status: 1 slower than the threshold, 0 not slower, 125 undecided (a run failed,
// or the interval still spans the threshold at the cap), 2 when A's and B's workloads differ
// (without --force).
int zrRunAb(const RunArm* a, const RunOptions* options, RunSchedule* schedule, AbOutcome* outcome);
// The printed report: the blocks, the ratios with their intervals, the verdict, the decision
// and what differs between A's and B's environments.
std::string zrAbReport(const AbOutcome* outcome, const RunOptions* options);
