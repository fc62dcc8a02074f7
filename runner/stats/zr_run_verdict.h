// The verdict on B against A from ratios B / A of their median frame times, one ratio per
// independent pair of measurements (an A B B A block, or two runs compared).
#pragma once

#include <string>
#include <vector>

#include "runner/stats/zr_run_interval.h"

// Exit statuses of a verdict, for `git bisect run`.
enum {
    ZR_EXIT_NOT_SLOWER = 0,  // B is not slower than the threshold
    ZR_EXIT_SLOWER = 1,      // B is slower than the threshold
    ZR_EXIT_UNDECIDED = 125, // a run failed, or the interval is still too wide
};

// What the interval of the ratios allows a script to conclude.
enum {
    ZR_DECISION_SLOWER,       // lower bound above the threshold
    ZR_DECISION_NOT_SLOWER,   // upper bound below the threshold
    ZR_DECISION_OPEN,         // the interval spans the threshold, or is short of its level
};

// The median ratio and its interval (exact order statistics), in per cent of A: (r - 1) x 100.
struct Verdict {
    MedianInterval ratio;  // of the ratios B / A
    double changePct = 0;  // (median ratio - 1) x 100
    double lowPct = 0;     // (low - 1) x 100
    double highPct = 0;    // (high - 1) x 100
};

// The interval is asked to reach `wanted`: 95 % for one look at the ratios, more when the
// verdict is looked at several times (zrLookLevel).
Verdict zrVerdict(const std::vector<double>& ratios, double wanted = 0.95);
// "B is slower by 4.1 % (95 % CI 2.9–5.3 %)", "B is faster by ...", "no difference detected
// (95 % CI −1.2 to +1.4 %)"; the true level where it is below the wanted one; without an
// interval (one ratio), "no verdict: ...".
std::string zrVerdictLine(const Verdict* verdict);
// Slower when the interval's lower bound is above the threshold, not slower when its upper
// bound is below it, both only at the wanted level; otherwise open.
int zrDecide(const Verdict* verdict, double thresholdPct);
// The level each look must reach so that a verdict looked at `looks` times, stopping at the
// first decision, is wrong with a chance of at most 5 % in all (Bonferroni: 5 % / looks).
double zrLookLevel(int looks);
