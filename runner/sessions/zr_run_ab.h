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

// The rule of one block: (b1 + b2) / (a1 + a2); 0, which no verdict takes, where a run's
// figure is not a positive number.
double zrBlockRatio(double a1, double b1, double b2, double a2);

// A is arm a, B the same arm with options->abVariables added. Runs options->runs blocks, then
// more, one at a time, while the verdict is open, up to options->maxRuns blocks or the plan's
// last look (zrLookPlan with options->verdictRule), looking only at the plan's block counts.
// Exit status: 1 slower than the threshold, 0 not slower, 125 undecided (a run failed past the
// retries, runs failed on one side only even where retries measured them again, a block gave
// no ratio, the interval still spans the threshold at the last look) or not to be judged (A's
// and B's workloads differ, without --force; workloadDifferences says how).
int zrRunAb(const RunArm* a, const RunOptions* options, RunSchedule* schedule, AbOutcome* outcome);
// "looks     3 looks that can decide, after 9, 11 and 14 blocks, each at 98.3 % (...)".
std::string zrLooksLine(const LookPlan* plan);
// The printed report: the blocks, the ratios with their intervals, the verdict, the decision
// and what differs between A's and B's environments.
std::string zrAbReport(const AbOutcome* outcome, const RunOptions* options);
