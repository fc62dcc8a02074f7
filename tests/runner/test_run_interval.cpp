// The median of runs and its exact order-statistic interval, and the verdict built on it, on
// hand-made lists. Expected values are worked by hand from binomial coefficients, not with the
// runner's formula: P(Bin(n, 1/2) <= j) = (C(n,0) + ... + C(n,j)) / 2^n.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "runner/stats/zr_run_interval.h"
#include "runner/stats/zr_run_verdict.h"

TEST(MedianInterval, BinomialSumsWorkedByHand) {
    struct Case {
        int n, k;
        double expected;
    };
    const Case cases[] = {
        {1, 0, 1.0 / 2},
        {5, 0, 1.0 / 32},
        {6, 0, 1.0 / 64},
        {6, 1, 7.0 / 64},                // 1 + 6
        {10, 1, 11.0 / 1024},            // 1 + 10
        {10, 2, 56.0 / 1024},            // 1 + 10 + 45
        {20, 5, 21700.0 / 1048576},      // 1 + 20 + 190 + 1140 + 4845 + 15504
        {20, 6, 60460.0 / 1048576},      // ... + 38760
        {7, 7, 1.0},
        {7, -1, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(zrBinomialHalfCdf(c.n, c.k), c.expected, 1e-14) << c.n << " " << c.k;
    }
}

TEST(MedianInterval, HandMadeRunLists) {
    struct Case {
        const char* name;
        std::vector<double> values;
        double median, low, high, level;
        int rank;
        const char* levelText;
    };
    const Case cases[] = {
        // One run: a median and no interval at all.
        {"one run", {4.2}, 4.2, 4.2, 4.2, 0.0, 1, "no"},
        // Two runs: [min, max] covers the median with 1 - 2/4.
        {"two runs", {3, 1}, 2, 1, 3, 0.5, 1, "50 %"},
        {"three runs", {2, 9, 4}, 4, 2, 9, 0.75, 1, "75 %"},
        {"four runs", {4, 1, 3, 2}, 2.5, 1, 4, 0.875, 1, "87.5 %"},
        {"five runs", {5, 1, 4, 2, 3}, 3, 1, 5, 1 - 2.0 / 32, 1, "93.8 %"},
        // Six runs are the fewest to reach 95 %: k = 1 gives 1 - 2/64; k = 2 only 1 - 14/64.
        {"six runs", {60, 10, 50, 20, 40, 30}, 35, 10, 60, 1 - 2.0 / 64, 1, "95 %"},
        // Ten runs with one wild one (9.0): k = 2 (1 - 22/1024 = 97.9 %; k = 3 would be 89.1 %),
        // so the interval [x(2), x(9)] leaves the wild run out.
        {"one wild run", {1.50, 1.52, 1.49, 1.51, 9.0, 1.50, 1.53, 1.48, 1.52, 1.50},
         1.505, 1.49, 1.53, 1 - 22.0 / 1024, 2, "95 %"},
        // Twenty runs 1..20: k = 6 (1 - 43400/1048576 = 95.9 %; k = 7 would be 88.5 %).
        {"twenty runs", {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         10.5, 6, 15, 1 - 43400.0 / 1048576, 6, "95 %"},
    };
    for (const Case& c : cases) {
        const MedianInterval m = zrMedianInterval(c.values);
        EXPECT_EQ(m.count, (int)c.values.size()) << c.name;
        EXPECT_DOUBLE_EQ(m.median, c.median) << c.name;
        EXPECT_DOUBLE_EQ(m.low, c.low) << c.name;
        EXPECT_DOUBLE_EQ(m.high, c.high) << c.name;
        EXPECT_NEAR(m.level, c.level, 1e-12) << c.name;
        EXPECT_EQ(m.rank, c.rank) << c.name;
        EXPECT_EQ(zrLevelText(m.level), c.levelText) << c.name;
        EXPECT_EQ(zrReachesWanted(&m), c.level >= 0.95 ? 1 : 0) << c.name;
    }
    EXPECT_EQ(zrMedianInterval({}).count, 0);
}

// Verdict lines and decisions on block ratios B / A. Per cent changes worked by hand:
// (ratio - 1) x 100.
TEST(Verdict, LinesAndDecisions) {
    struct Case {
        const char* name;
        std::vector<double> ratios;
        double threshold;
        const char* line;
        int decision;
        int looks = 1;
    };
    const Case cases[] = {
        {"slower", {1.041, 1.029, 1.053, 1.041, 1.035, 1.047}, 2,
         "B is slower by 4.1 % (95 % CI 2.9\xe2\x80\x93" "5.3 %)", ZR_DECISION_SLOWER},
        // Slower, but not beyond a 5 % threshold, and not surely below it either.
        {"slower within threshold", {1.041, 1.029, 1.053, 1.041, 1.035, 1.047}, 5,
         "B is slower by 4.1 % (95 % CI 2.9\xe2\x80\x93" "5.3 %)", ZR_DECISION_OPEN},
        {"faster", {0.95, 0.94, 0.96, 0.95, 0.93, 0.97}, 2,
         "B is faster by 5.0 % (95 % CI 3.0\xe2\x80\x93" "7.0 %)", ZR_DECISION_NOT_SLOWER},
        {"no difference", {0.988, 1.014, 1.0, 1.002, 0.995, 1.006}, 2,
         "no difference detected (95 % CI \xe2\x88\x92" "1.2 to +1.4 %)", ZR_DECISION_NOT_SLOWER},
        // Five blocks reach only 93.8 %: the line says so, and nothing is decided.
        {"five blocks", {1.10, 1.11, 1.09, 1.10, 1.12}, 2,
         "B is slower by 10.0 % (93.8 % CI 9.0\xe2\x80\x93" "12.0 %)", ZR_DECISION_OPEN},
        {"one block", {1.10}, 2, "no verdict: one pair of measurements gives no interval (B is +10.0 % against A)",
         ZR_DECISION_OPEN},
        // Looked at ten times, each look asks for 99.5 %: six blocks (96.9 %) decide nothing,
        // nine (1 - 2/512 = 99.6 %) do.
        {"six blocks, ten looks", {1.10, 1.11, 1.09, 1.10, 1.12, 1.08}, 2,
         "B is slower by 10.0 % (96.9 % CI 8.0\xe2\x80\x93" "12.0 %)", ZR_DECISION_OPEN, 10},
        {"nine blocks, ten looks", {1.10, 1.11, 1.09, 1.10, 1.12, 1.08, 1.10, 1.09, 1.11}, 2,
         "B is slower by 10.0 % (99.5 % CI 8.0\xe2\x80\x93" "12.0 %)", ZR_DECISION_SLOWER, 10},
    };
    for (const Case& c : cases) {
        const Verdict v = zrVerdict(c.ratios, zrLookLevel(c.looks));
        EXPECT_EQ(zrVerdictLine(&v), c.line) << c.name;
        EXPECT_EQ(zrDecide(&v, c.threshold), c.decision) << c.name;
    }
}

// The level a look asks for, 5 % shared among the looks, and how a level is written: never more
// than was asked for, and never reading as the wanted level when short of it.
TEST(Verdict, LevelsOfSeveralLooks) {
    EXPECT_DOUBLE_EQ(zrLookLevel(1), 0.95);
    EXPECT_DOUBLE_EQ(zrLookLevel(7), 1 - 0.05 / 7);
    EXPECT_DOUBLE_EQ(zrLookLevel(10), 0.995);
    struct Case {
        double level, wanted;
        const char* text;
    };
    const Case cases[] = {
        {1 - 2.0 / 64, 0.95, "95 %"},
        {1 - 2.0 / 32, 0.95, "93.8 %"},
        {0.0, 0.995, "no"},
        {1 - 2.0 / 512, 1 - 0.05 / 7, "99.2 %"},   // 99.61 % reached, 99.29 % asked: the asked, rounded down
        {1 - 2.0 / 64, 0.995, "96.9 %"},
        {1 - 2.0 / 512, 1 - 0.05 / 14, "99.60 %"},  // 99.61 % short of 99.64 %: not "99.6 %"
    };
    for (const Case& c : cases) EXPECT_EQ(zrLevelText(c.level, c.wanted), c.text) << c.level << " " << c.wanted;
}

// Mends of the verdict: a bound exactly at the threshold decides nothing (1.02 against 2 %, where
// (1.02 - 1) x 100 is 2.0000000000000018), and a ratio of 0 or NaN leaves it without an interval.
TEST(Verdict, BoundAtTheThresholdAndRatiosThatAreNoMeasurement) {
    const Verdict atThreshold = zrVerdict({1.02, 1.02, 1.02, 1.02, 1.02, 1.02});
    EXPECT_EQ(zrDecide(&atThreshold, 2.0), ZR_DECISION_OPEN) << "the bound must lie above the threshold";
    const Verdict belowThreshold = zrVerdict({0.98, 0.98, 0.98, 0.98, 0.98, 0.98});
    EXPECT_EQ(zrDecide(&belowThreshold, -2.0), ZR_DECISION_OPEN) << "nor below it";
    struct Case {
        const char* name;
        std::vector<double> ratios;
        const char* line;
    };
    const Case cases[] = {
        {"zero", {1.10, 1.11, 0.0, 1.10, 1.12, 1.08},
         "no verdict: 1 of 6 ratios are zero or not a number (a median of 0 in a result?)"},
        {"NaN", {1.10, NAN, 1.09, 1.10, NAN, 1.08},
         "no verdict: 2 of 6 ratios are zero or not a number (a median of 0 in a result?)"},
        {"infinite", {1.10, 1.11, 1.09, INFINITY, 1.12, 1.08},
         "no verdict: 1 of 6 ratios are zero or not a number (a median of 0 in a result?)"},
    };
    for (const Case& c : cases) {
        for (int rule : {ZR_RULE_ORDER, ZR_RULE_COUNTED}) {
            const Verdict v = zrVerdict(c.ratios, 0.95, rule);
            EXPECT_EQ(zrVerdictLine(&v), c.line) << c.name;
            EXPECT_EQ(zrDecide(&v, 2.0), ZR_DECISION_OPEN) << c.name;
            EXPECT_EQ(zrDecide(&v, -50.0), ZR_DECISION_OPEN) << c.name;
        }
    }
}

// A level short of the one asked for never reads as high as it: 99.951 % against 99.97 %
// (12 blocks, 200 looks) is "99.95 %", not "100 %"; 99.26 % against 99.29 % not "99.3 %".
TEST(Verdict, ShortLevelsNeverReadAsTheAskedOne) {
    struct Case {
        double level, wanted;
        const char* text;
    };
    const Case cases[] = {
        {0.99951, 0.9997, "99.95 %"},
        {1 - 2.0 / 4096, 1 - 0.05 / 189, "99.95 %"},  // 12 blocks, [min, max]; 12..200: 189 looks
        {0.9926, 1 - 0.05 / 7, "99.26 %"},
        {0.99971, 0.99975, "99.971 %"},
        {1 - 2.0 / 32, 0.95, "93.8 %"},                     // rounding stays below 95 %
    };
    for (const Case& c : cases) EXPECT_EQ(zrLevelText(c.level, c.wanted), c.text) << c.level << " " << c.wanted;
}

// The looks that can decide, worked by hand from the binomial sums. At 98.33 % (m = 3): 9 blocks
// reach it with [min, max] (1 - 2/512); k = 2 first at 11 (1 - 24/2048 = 98.83 %; 10 give
// 1 - 22/1024 = 97.85 %); k = 3 first at 14 (1 - 212/16384 = 98.71 %; 13 give 97.75 %), and 15
// keep k = 3 (k = 4: 96.5 %): looks at 9, 11, 14. With m = 1 or 2 they would be more than m
// (95 %: 9, 12, 15; 97.5 %: 9, 10, 13). 6 to 10 at 97.5 %: 7 (1 - 2/128 = 98.4 %; 6 give 96.9 %)
// and 10 (k = 2).
TEST(Verdict, OnlyLooksThatCanDecideArePaidFor) {
    struct Case {
        int first, last, rule;
        std::vector<int> looks;
        double level;
    };
    const Case cases[] = {
        {9, 15, ZR_RULE_ORDER, {9, 11, 14}, 1 - 0.05 / 3},
        {6, 10, ZR_RULE_ORDER, {7, 10}, 1 - 0.05 / 2},
        {6, 6, ZR_RULE_ORDER, {6}, 0.95},
        {5, 5, ZR_RULE_ORDER, {}, 0.95},  // 5 values reach 93.75 % at most
        {9, 15, ZR_RULE_COUNTED, {9, 10, 11, 12, 13, 14, 15}, 1 - 0.05 / 7},
        {1, 4, ZR_RULE_COUNTED, {3, 4}, 1 - 0.05 / 2},  // the t interval from 3 ratios on
    };
    for (const Case& c : cases) {
        const LookPlan plan = zrLookPlan(c.first, c.last, c.rule);
        EXPECT_EQ(plan.looks, c.looks) << c.first << ".." << c.last;
        EXPECT_NEAR(plan.level, c.level, 1e-12) << c.first << ".." << c.last;
    }
    // A scenario's share of 5 % among ten, one look: 99.5 %.
    EXPECT_NEAR(zrLookPlan(9, 9, ZR_RULE_ORDER, 0.005).level, 0.995, 1e-12);
}

namespace {

// The plan by its definition, rank by rank: each rank searched anew from [min, max] with the
// whole binomial tail summed for every step, for every block count and every number of looks.
// Slow (about n^4) and plainly right; the runner's plan must give the same looks and level.
int rankByDefinition(int n, double wanted) {
    int k = 1;
    while (k + 1 <= (n + 1) / 2 && 1.0 - 2.0 * zrBinomialHalfCdf(n, k) >= wanted) ++k;
    return k;
}

std::vector<int> looksByDefinition(int first, int last, double level) {
    std::vector<int> looks;
    for (int n = first; n <= last; ++n) {
        const int k = rankByDefinition(n, level);
        if (zrMedianLevel(n, k) < level) continue;
        const bool before = n > first && zrMedianLevel(n - 1, rankByDefinition(n - 1, level)) >= level;
        if (!before || k > rankByDefinition(n - 1, level)) looks.push_back(n);
    }
    return looks;
}

LookPlan planByDefinition(int first, int last, double errorRate = 0.05) {
    LookPlan plan;
    if (first < 1) first = 1;
    for (int m = 1; m <= last - first + 1; ++m) {
        plan.level = zrLookLevel(m, errorRate);
        plan.looks = looksByDefinition(first, last, plan.level);
        if ((int)plan.looks.size() <= m) return plan;
    }
    plan.level = zrLookLevel(last - first + 1, errorRate);
    plan.looks = looksByDefinition(first, last, plan.level);
    return plan;
}

}  // namespace

// The ranks and the plan, worked out fast, are the definition's exactly (the same level bits,
// not only nearly), over every first and last block count the sessions use and well past them.
TEST(Verdict, FastRanksAndPlansAreTheDefinitions) {
    for (double wanted : {0.5, 0.9, 0.95, 0.975, 1 - 0.05 / 3, 1 - 0.05 / 7, 0.995, 0.9999}) {
        for (int n = 0; n <= 400; ++n) {
            ASSERT_EQ(zrMedianRank(n, wanted), rankByDefinition(n, wanted)) << n << " values at " << wanted;
        }
    }
    struct Range {
        int first, last;
    };
    std::vector<Range> ranges;
    for (int first : {0, 1, 2, 3, 5, 6, 7, 9, 10, 15}) {
        for (int last = first; last <= 40; ++last) ranges.push_back({first, last});
    }
    for (Range r : std::vector<Range>{{1, 100}, {9, 120}, {30, 90}, {5, 3}}) ranges.push_back(r);
    for (const Range& r : ranges) {
        const LookPlan fast = zrLookPlan(r.first, r.last, ZR_RULE_ORDER);
        const LookPlan slow = planByDefinition(r.first, r.last);
        EXPECT_EQ(fast.looks, slow.looks) << r.first << ".." << r.last;
        EXPECT_EQ(fast.level, slow.level) << r.first << ".." << r.last;
    }
    // A scenario's share among ten.
    EXPECT_EQ(zrLookPlan(9, 30, ZR_RULE_ORDER, 0.005).looks, planByDefinition(9, 30, 0.005).looks);
}

// The rule of a counted metric on worked lists. Expected bounds by hand: the mean m and sample
// standard deviation s of the logs, exp(m -+ t s / sqrt(n)) with t from a printed table
// (t(5, 0.975) = 2.570582, t(4, 0.975) = 2.776445).
TEST(Verdict, CountedMetricTakesTheTIntervalWhileNearConstant) {
    // A against A: s = 0.000306, [0.999695, 1.000338].
    const Verdict same = zrVerdict({1.0003, 0.9996, 1.0001, 0.9998, 1.0004, 0.9999}, 0.95, ZR_RULE_COUNTED);
    EXPECT_EQ(same.interval, ZR_INTERVAL_T);
    EXPECT_NEAR(same.ratio.low, 0.9996955, 2e-7);
    EXPECT_NEAR(same.ratio.high, 1.0003379, 2e-7);
    EXPECT_EQ(zrDecide(&same, 0.5), ZR_DECISION_NOT_SLOWER);
    EXPECT_EQ(zrVerdictLine(&same), "no difference detected (95 % CI 0.0 to 0.0 %, t interval)");
    // 1 % more: centre 1.0100000, [1.009683, 1.010317].
    const Verdict rise = zrVerdict({1.0102, 1.0098, 1.0100, 1.0097, 1.0103}, 0.95, ZR_RULE_COUNTED);
    EXPECT_EQ(rise.interval, ZR_INTERVAL_T);
    EXPECT_NEAR(rise.ratio.median, 1.0100000, 2e-7);
    EXPECT_NEAR(rise.ratio.low, 1.0096835, 2e-7);
    EXPECT_NEAR(rise.ratio.high, 1.0103166, 2e-7);
    EXPECT_EQ(zrDecide(&rise, 0.5), ZR_DECISION_SLOWER);
    EXPECT_EQ(zrDecide(&rise, 1.0), ZR_DECISION_OPEN);
    EXPECT_EQ(zrVerdictLine(&rise), "B is slower by 1.0 % (95 % CI 1.0\xe2\x80\x93" "1.0 %, t interval)");
    // The same five under the order rule: [min, max] at 93.75 %, no decision.
    const Verdict ordered = zrVerdict({1.0102, 1.0098, 1.0100, 1.0097, 1.0103}, 0.95, ZR_RULE_ORDER);
    EXPECT_EQ(ordered.interval, ZR_INTERVAL_ORDER);
    EXPECT_EQ(zrDecide(&ordered, 0.5), ZR_DECISION_OPEN);
    // Noisy (s of the logs about 7 %): the counted rule falls back to the order statistics,
    // [x(1), x(6)] at 96.9 %, the same as the order rule.
    const std::vector<double> noisy = {1.10, 0.95, 1.02, 0.90, 1.08, 1.00};
    const Verdict fallback = zrVerdict(noisy, 0.95, ZR_RULE_COUNTED);
    EXPECT_EQ(fallback.interval, ZR_INTERVAL_ORDER);
    EXPECT_DOUBLE_EQ(fallback.ratio.low, 0.90);
    EXPECT_DOUBLE_EQ(fallback.ratio.high, 1.10);
    EXPECT_NEAR(fallback.ratio.level, 1 - 2.0 / 64, 1e-12);
    // Two ratios: too few for the t interval, whatever their spread.
    EXPECT_EQ(zrVerdict({1.0101, 1.0099}, 0.95, ZR_RULE_COUNTED).interval, ZR_INTERVAL_ORDER);
}
