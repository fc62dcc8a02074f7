// Frame-time statistics on hand-made lists, and the nearest-rank rule against its definition.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runner/stats/zr_run_stats.h"

namespace {

FrameStats statsOf(const std::vector<double>& times) {
    return zrFrameStats(times.data(), (int)times.size());
}

}  // namespace

TEST(FrameStatistics, WorkedLists) {
    struct Case {
        const char* name;
        std::vector<double> times;  // ms, in any order
        double min, mean, median, p95, p99, max, stddev;
    };
    std::vector<double> hundred, twenty;
    for (int i = 100; i >= 1; --i) hundred.push_back(i);
    for (int i = 1; i <= 20; ++i) twenty.push_back(i);
    const Case cases[] = {
        {"one frame", {5}, 5, 5, 5, 5, 5, 5, 0},
        // The classic list with mean 5 and population standard deviation 2.
        {"mean 5 sd 2", {9, 2, 4, 4, 5, 4, 5, 7}, 2, 5, 4.5, 9, 9, 9, 2},
        {"odd count", {3, 1, 2}, 1, 2, 2, 3, 3, 3, sqrt(2.0 / 3.0)},
        // 1..10: rank ceil(9.5) = 10 for p95 and ceil(9.9) = 10 for p99.
        {"one to ten", {10, 1, 9, 2, 8, 3, 7, 4, 6, 5}, 1, 5.5, 5.5, 10, 10, 10, sqrt(8.25)},
        // 1..20: p95 at rank 19 exactly, p99 at ceil(19.8) = 20.
        {"one to twenty", twenty, 1, 10.5, 10.5, 19, 20, 20, sqrt(33.25)},
        // 1..100 backwards: p95 and p99 at ranks 95 and 99 exactly.
        {"one to hundred", hundred, 1, 50.5, 50.5, 95, 99, 100, sqrt(833.25)},
        {"one slow frame", {1, 1, 1, 1, 1, 1, 1, 1, 1, 51}, 1, 6, 1, 51, 51, 51, 15},
    };
    for (const Case& c : cases) {
        const FrameStats s = statsOf(c.times);
        EXPECT_EQ(s.frames, (int)c.times.size()) << c.name;
        EXPECT_DOUBLE_EQ(s.minMs, c.min) << c.name;
        EXPECT_NEAR(s.meanMs, c.mean, 1e-12) << c.name;
        EXPECT_DOUBLE_EQ(s.medianMs, c.median) << c.name;
        EXPECT_DOUBLE_EQ(s.p95Ms, c.p95) << c.name;
        EXPECT_DOUBLE_EQ(s.p99Ms, c.p99) << c.name;
        EXPECT_DOUBLE_EQ(s.maxMs, c.max) << c.name;
        EXPECT_NEAR(s.stddevMs, c.stddev, 1e-12) << c.name;
        EXPECT_NEAR(s.totalSeconds, c.mean * (double)c.times.size() / 1000.0, 1e-12) << c.name;
        EXPECT_NEAR(s.framesPerSecond, 1000.0 / c.mean, 1e-9) << c.name;
    }
}

TEST(FrameStatistics, NoFramesGiveZeros) {
    const FrameStats s = zrFrameStats(nullptr, 0);
    EXPECT_EQ(s.frames, 0);
    EXPECT_EQ(s.framesPerSecond, 0.0);
    EXPECT_EQ(s.maxMs, 0.0);
}

// The nearest-rank percentile is the smallest listed value with at least p percent of the
// list at or below it: checked by counting on random lists with many repeats.
TEST(FrameStatistics, NearestRankMatchesItsDefinition) {
    std::mt19937 random(12345);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 1 + (int)(random() % 250);
        std::vector<double> list;
        for (int i = 0; i < n; ++i) list.push_back((double)(random() % 40) * 0.25);
        std::sort(list.begin(), list.end());
        for (double p : {1.0, 25.0, 50.0, 90.0, 95.0, 99.0, 100.0}) {
            const double value = zrNearestRank(list, p);
            const double atOrBelow = (double)std::count_if(list.begin(), list.end(),
                                                           [&](double t) { return t <= value; });
            const double below = (double)std::count_if(list.begin(), list.end(),
                                                       [&](double t) { return t < value; });
            EXPECT_TRUE(std::binary_search(list.begin(), list.end(), value));
            EXPECT_GE(atOrBelow * 100.0, p * n - 1e-6) << "n " << n << " p " << p;
            EXPECT_LT(below * 100.0, p * n - 1e-6) << "n " << n << " p " << p;
        }
    }
}
