// The median of runs and its exact order-statistic interval, and the verdict built on it, on
// hand-made lists. Expected values are worked by hand from binomial coefficients, not with the
// runner's formula: P(Bin(n, 1/2) <= j) = (C(n,0) + ... + C(n,j)) / 2^n.
#include <gtest/gtest.h>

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
