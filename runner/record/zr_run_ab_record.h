// The record of A against B: the blocks, their ratios, the verdicts and how the session ended.
#pragma once

#include <string>
#include <vector>

#include "runner/profiles/zr_run_attribution.h"
#include "runner/record/zr_run_record.h"
#include "runner/record/zr_run_request.h"
#include "runner/stats/zr_run_verdict.h"

// One A B B A block.
struct AbBlock {
    double a1Ms = 0, b1Ms = 0, b2Ms = 0, a2Ms = 0;  // the runs' figures of the metric (median frame time by default)
    double ratio = 0;     // (b1 + b2) / (a1 + a2)
    double fpsRatio = 0;  // the same of the runs' frame rates
};

// A whole session: both sides' runs, the blocks and where they led.
struct AbOutcome {
    std::vector<ScenarioResult> sides;  // "A" and "B", every run in the order it ran
    std::vector<AbBlock> blocks;
    Verdict frameTime;                  // over the blocks' ratios of median frame time
    Verdict fps;                        // and of frame rate
    LookPlan plan;                      // the block counts looked at and their level
    int exitStatus = ZR_EXIT_UNDECIDED;
    std::string stopped;                // what ended the blocks
    std::vector<std::string> workloadDifferences;  // between A's and B's first runs
    std::vector<RunFailure> failures;   // every run that failed, in the order they ran
    int retried = 0;                    // blocks measured again after a failed run
    Attribution where;                  // counted: where B's change went, by function
};
