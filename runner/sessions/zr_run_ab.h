// A against B in one command: the same scenario in the current environment (A) and with some
// variables added (B), run in A B B A blocks until a verdict is reached or the cap.
#pragma once

#include <string>
#include <vector>

#include "runner/record/zr_run_ab_record.h"
#include "runner/record/zr_run_request.h"
#include "runner/sessions/zr_run_repeat.h"

// The runs' order within a block: a load that drifts linearly over the block adds as much to
// A as to B and cancels in the block's ratio.
extern const char zrAbOrder[4];

// The rule of one block: (b1 + b2) / (a1 + a2).
double zrBlockRatio(double a1, double b1, double b2, double a2);

// A is arm a, B the same arm with options->abVariables added. Runs options->runs blocks, then
// more, one at a time, while the interval leaves the verdict open, up to options->maxRuns
// blocks. Exit status: 1 slower than the threshold, 0 not slower, 125 undecided (a run failed,
// or the interval still spans the threshold at the cap), 2 when A's and B's workloads differ
// (without --force).
int zrRunAb(const RunArm* a, const RunOptions* options, RunSchedule* schedule, AbOutcome* outcome);
// The printed report: the blocks, the ratios with their intervals, the verdict, the decision
// and what differs between A's and B's environments.
std::string zrAbReport(const AbOutcome* outcome, const RunOptions* options);
