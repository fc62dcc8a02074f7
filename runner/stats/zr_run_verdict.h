// The verdict on B against A from ratios B / A of a metric, one ratio per independent pair of
// measurements (an A B B A block, or two runs compared), and the looks a sequential verdict
// may take at them.
#pragma once

#include <string>
#include <vector>

#include "runner/stats/zr_run_interval.h"

// Exit statuses of a verdict, for `git bisect run`.
enum {
    ZR_EXIT_NOT_SLOWER = 0,  // B is not slower than the threshold
    ZR_EXIT_SLOWER = 1,      // B is slower than the threshold
    ZR_EXIT_UNDECIDED = 125, // a run failed, the interval is still too wide, or A and B cannot
                             // be judged against each other ("skip" to git bisect)
};

// What the interval of the ratios allows a script to conclude.
enum {
    ZR_DECISION_SLOWER,       // lower bound above the threshold
    ZR_DECISION_NOT_SLOWER,   // upper bound below the threshold
    ZR_DECISION_OPEN,         // the interval spans the threshold, is short of its level, or a
                              // ratio is not a positive number
};

// The rule a metric asks for; the metric chooses it, never the data.
enum {
    ZR_RULE_ORDER,    // the exact order-statistic interval of the median ratio, whatever the
                      // ratios' distribution: for times, whose runs may be wild
    ZR_RULE_COUNTED,  // a t interval on the log ratios while their spread shows them near
                      // constant (zrNearConstantSpread), else the order-statistic one: for counts
};

// Which interval a verdict rests on.
enum { ZR_INTERVAL_NONE, ZR_INTERVAL_ORDER, ZR_INTERVAL_T };

// The largest standard deviation of the log ratios (about their coefficient of variation) at
// which ZR_RULE_COUNTED takes the t interval: 1 %. Counted metrics vary by about 0.05 %,
// times by 7 % or more, so a list past it is not the near-constant one the t interval assumes.
extern const double zrNearConstantSpread;

// The verdict: B / A with its interval, in per cent of A as (r - 1) x 100 too.
struct Verdict {
    MedianInterval ratio;  // the ratios' count, centre (`median`: the median for the
                           // order-statistic interval, exp of the mean log for the t interval),
                           // low, high, level reached and wanted; rank 0 for the t interval
    int interval = ZR_INTERVAL_NONE;
    int invalid = 0;        // ratios that are zero, negative, infinite or NaN: no verdict
    double logSpread = 0;   // sample standard deviation of the log ratios; 0 below two ratios
    double changePct = 0;   // (centre - 1) x 100
    double lowPct = 0;      // (low - 1) x 100
    double highPct = 0;     // (high - 1) x 100
};

// The interval is asked to reach `wanted`: 95 % for one look at the ratios, more when the
// verdict is looked at several times or shares the 5 % with other scenarios (zrLookPlan).
// ZR_RULE_COUNTED takes the t interval from 3 ratios on while logSpread <= zrNearConstantSpread.
// A ratio that is not a positive finite number leaves the verdict without an interval.
Verdict zrVerdict(const std::vector<double>& ratios, double wanted = 0.95, int rule = ZR_RULE_ORDER);
// "B is slower by 4.1 % (95 % CI 2.9–5.3 %)", "B is faster by ...", "no difference detected
// (95 % CI −1.2 to +1.4 %)", with ", t interval" where the t interval was taken; the true level
// where it is below the wanted one; without an interval, "no verdict: ...".
std::string zrVerdictLine(const Verdict* verdict);
// Slower when the interval's lower bound is above 1 + thresholdPct / 100, not slower when its
// upper bound is below it, both only at the wanted level; otherwise open. The ratios
// themselves are compared, so that a bound exactly at the threshold decides nothing.
int zrDecide(const Verdict* verdict, double thresholdPct);
// The level each look must reach so that a verdict looked at `looks` times, stopping at the
// first decision, is wrong with a chance of at most errorRate in all (Bonferroni).
double zrLookLevel(int looks, double errorRate = 0.05);

// Where a sequential verdict over firstBlock..lastBlock ratios looks, and at what level.
struct LookPlan {
    std::vector<int> looks;  // the block counts looked at, ascending; empty: none can decide
    double level = 0.95;     // each look's level, 1 - errorRate / m with m >= looks.size()
};

// Only looks that can decide are paid for. The order-statistic interval [x(k), x(n+1-k)] of
// n + 1 ratios is at least as wide as that of n when the rank k stays, so a look can decide
// only at the first block count whose interval reaches the level and where k then grows;
// the level is 1 - errorRate / m for the smallest m that many such looks need (9 to 15 blocks:
// 3 looks, at 9, 11 and 14, each at 98.3 %). ZR_RULE_COUNTED looks at every count from 3 on,
// where the t interval can narrow.
LookPlan zrLookPlan(int firstBlock, int lastBlock, int rule, double errorRate = 0.05);
// 1 when `blocks` is one of the plan's looks.
int zrIsLook(const LookPlan* plan, int blocks);
