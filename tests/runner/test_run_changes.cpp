// The change-point search on made-up series whose steps are known by construction, and its
// statistic and p-value against a brute-force computation written out here.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runner/stats/zr_run_changes.h"

namespace {

// Levels given as (first index, level); each value gets 1 % Gaussian noise.
std::vector<double> series(int count, const std::vector<std::pair<int, double>>& levels, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        double level = 0;
        for (const auto& l : levels) {
            if (i >= l.first) level = l.second;
        }
        values.push_back(level * (1 + noise(random)));
    }
    return values;
}

// T(k) for one split, straight from its definition: two sums, two means.
double bruteStatistic(const std::vector<double>& v, int k) {
    const int n = (int)v.size();
    double a = 0, b = 0;
    for (int i = 0; i < k; ++i) a += v[(size_t)i];
    for (int i = k; i < n; ++i) b += v[(size_t)i];
    return sqrt((double)k * (n - k) / n) * fabs(a / k - b / (n - k));
}

double bruteMax(const std::vector<double>& v, int minSegment, int* where) {
    double best = -1;
    for (int k = minSegment; k <= (int)v.size() - minSegment; ++k) {
        if (bruteStatistic(v, k) > best) {
            best = bruteStatistic(v, k);
            *where = k;
        }
    }
    return best;
}

}  // namespace

struct StepCase {
    const char* name;
    int count;
    std::vector<std::pair<int, double>> levels;
    std::vector<int> steps;       // where the level changes, by construction
    std::vector<double> sizesPct; // and by how much
};

TEST(Changes, FindsTheStepsThatWereMadeAndNoOthers) {
    const StepCase cases[] = {
        {"3 % up at point 40 of 80", 80, {{0, 10.0}, {40, 10.3}}, {40}, {3.0}},
        {"3 % up at 30, 4 % down at 60 of 90", 90, {{0, 10.0}, {30, 10.3}, {60, 10.3 * 0.96}}, {30, 60}, {3.0, -4.0}},
    };
    ChangeRule rule;
    for (const StepCase& c : cases) {
        // Several noise draws each: the answer must not hang on one lucky series.
        for (unsigned seed = 1; seed <= 10; ++seed) {
            const std::vector<double> values = series(c.count, c.levels, seed);
            const std::vector<ChangePoint> found = zrFindChanges(values, &rule);
            ASSERT_EQ(found.size(), c.steps.size()) << c.name << ", seed " << seed << ", first at "
                                                    << (found.empty() ? -1 : found[0].index);
            for (size_t i = 0; i < found.size(); ++i) {
                // A step of 3 noise widths is placed within a few points: a run of noisy values
                // beside it may look like either level.
                EXPECT_NEAR(found[i].index, c.steps[i], 3) << c.name << ", seed " << seed;
                // The mean of 30 or more values with 1 % noise is within 0.2 % of its level
                // (one standard error); 0.8 % is four of them.
                EXPECT_NEAR(found[i].changePct, c.sizesPct[i], 0.8) << c.name << ", seed " << seed;
                EXPECT_LE(found[i].pValue, rule.alpha);
            }
        }
    }
}

// Without a step, a change is a false alarm: the first test of a series raises one with a
// chance of at most alpha (1 %), and each search of a half adds a little. Of 200 series of
// pure noise, 7 or more with a false alarm would be a rate above 3.5 %.
TEST(Changes, PureNoiseRarelyRaisesAnAlarm) {
    ChangeRule rule;
    int alarms = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        if (!zrFindChanges(series(80, {{0, 10.0}}, 1000 + seed), &rule).empty()) ++alarms;
    }
    EXPECT_LE(alarms, 6);
    // And a series with the same value throughout has no change at all.
    EXPECT_TRUE(zrFindChanges(std::vector<double>(80, 3.0), &rule).empty());
}

TEST(Changes, StatisticIsTheLargestSplitOfTheMeans) {
    const std::vector<double> values = series(40, {{0, 5.0}, {13, 5.4}}, 7);
    for (int minSegment : {1, 5, 12}) {
        int where = -1, bruteWhere = -1;
        const double t = zrChangeStatistic(values.data(), (int)values.size(), minSegment, &where);
        EXPECT_NEAR(t, bruteMax(values, minSegment, &bruteWhere), 1e-9);
        EXPECT_EQ(where, bruteWhere);
    }
    int where = 0;
    EXPECT_EQ(zrChangeStatistic(values.data(), 9, 5, &where), 0);  // no split leaves 5 a side
    EXPECT_EQ(where, -1);
}

// With 8 values every one of the 8! orders can be tried: the exact p-value, which the
// search's shuffles must come near.
TEST(Changes, PermutationPValueComesNearTheExactOne) {
    const std::vector<double> values = {1.00, 1.02, 0.99, 1.01, 1.04, 1.05, 1.03, 1.06};
    int where = 0;
    const double observed = bruteMax(values, 2, &where);
    std::vector<double> order = values;
    std::sort(order.begin(), order.end());
    long atLeast = 0, all = 0;
    do {
        int ignored = 0;
        if (bruteMax(order, 2, &ignored) >= observed * (1 - 1e-12)) ++atLeast;
        ++all;
    } while (std::next_permutation(order.begin(), order.end()));
    const double exact = (double)atLeast / all;
    ChangeRule rule;
    rule.minSegment = 2;
    rule.permutations = 1999;
    rule.alpha = 1;  // keep the first split whatever its p-value, to read it
    const std::vector<ChangePoint> found = zrFindChanges(values, &rule);
    ASSERT_FALSE(found.empty());
    // found is sorted; the first search's split is the one at `where`.
    const ChangePoint* first = nullptr;
    for (const ChangePoint& c : found) {
        if (c.index == where) first = &c;
    }
    ASSERT_NE(first, nullptr);
    // 2000 shuffles: the standard error of the estimate is at most 0.011.
    EXPECT_NEAR(first->pValue, exact, 0.035) << "exact " << exact;
}
