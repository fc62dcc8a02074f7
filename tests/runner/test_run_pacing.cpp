// Frame-pacing figures on small worked lists: 1 % and 0.1 % lows, stutters, and frame times
// that follow a display's refresh.
#include <gtest/gtest.h>

#include <vector>

#include "runner/stats/zr_run_pacing.h"

namespace {

PacingStats pacingOf(const std::vector<double>& ms) { return zrPacingStats(ms.data(), (int)ms.size()); }

}  // namespace

TEST(Pacing, LowsAreTheMeanOfTheWorstFrames) {
    // 1800 frames: 1790 of 2 ms, 8 of 10 ms, one of 20 and one of 30 ms. The worst 1 % are
    // ceil(18) = 18 frames: 30 + 20 + 8 x 10 + 8 x 2 = 146 ms, mean 146 / 18 ms, so
    // 1000 x 18 / 146 fps. The worst 0.1 % are ceil(1.8) = 2 frames, 30 and 20 ms: mean 25 ms,
    // 40 fps. The p99 (rank 1782) is 2 ms.
    std::vector<double> ms(1790, 2.0);
    ms.insert(ms.begin() + 400, 8, 10.0);
    ms.insert(ms.begin() + 1000, 20.0);
    ms.insert(ms.begin() + 1500, 30.0);
    const PacingStats p = pacingOf(ms);
    EXPECT_NEAR(p.low1PercentFps, 18000.0 / 146.0, 1e-9);
    EXPECT_NEAR(p.low01PercentFps, 40.0, 1e-12);
    // Fewer than 100 frames: the worst single frame for both.
    const std::vector<double> few = {4, 1, 2, 8, 3};
    EXPECT_NEAR(pacingOf(few).low1PercentFps, 125.0, 1e-12);
    EXPECT_NEAR(pacingOf(few).low01PercentFps, 125.0, 1e-12);
    EXPECT_EQ(zrLowFps(nullptr, 0, 0.01), 0.0);
}

TEST(Pacing, StuttersAgainstTheMedianAroundThem) {
    struct Case {
        const char* name;
        std::vector<double> ms;
        int stutters;
    };
    // 40 frames of 2 ms; 2.5 x 2 = 5 ms is the bar, and a frame must be above it.
    std::vector<double> spikes(40, 2.0);
    spikes[0] = 6.0;   // at the very start: its window is frames 0 to 30
    spikes[10] = 5.1;  // above the bar
    spikes[20] = 5.0;  // on it: not a stutter
    spikes[30] = 6.0;
    // A slower stretch is no stutter: from frame 50 on every frame takes 6 ms, and any window
    // that holds a 6 ms frame beyond the edge holds at least as many 6s as 2s around it.
    std::vector<double> step(100, 2.0);
    for (size_t i = 50; i < step.size(); ++i) step[i] = 6.0;
    const Case cases[] = {
        {"spikes", spikes, 3},
        {"slower stretch", step, 0},
        // Shorter than the window: the whole run is the window (median 1).
        {"five frames", {1, 1, 10, 1, 1}, 1},
        // Two frames: median 2, bar 5.
        {"two frames", {1, 3}, 0},
        {"none", {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zrStutterCount(c.ms.data(), (int)c.ms.size()), c.stutters) << c.name;
    }
}

TEST(Pacing, RefreshClusteringIsNoticed) {
    // A 60 Hz display: whole and double periods of 16.667 ms, within 3 %.
    std::vector<double> vsync;
    for (int i = 0; i < 100; ++i) vsync.push_back(i % 3 ? 16.6 : 33.5);
    EXPECT_NEAR(zrRefreshPeriod(vsync.data(), (int)vsync.size()), 1000.0 / 60.0, 1e-9);
    // Uncapped frames of 2 to 3 ms follow no display.
    std::vector<double> free;
    for (int i = 0; i < 100; ++i) free.push_back(2.0 + (i % 7) * 0.15);
    EXPECT_EQ(zrRefreshPeriod(free.data(), (int)free.size()), 0.0);
}
