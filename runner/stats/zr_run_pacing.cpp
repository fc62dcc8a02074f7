// Frame pacing figures of one run.
#include <math.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "runner/stats/zr_run_pacing.h"

double zrLowFps(const double* frameMs, int count, double fraction) {
    if (count <= 0) return 0.0;
    // The small allowance keeps 1800 * 0.01 = 18.000000000000004 at 18 frames.
    long worst = (long)ceil((double)count * fraction - 1e-9);
    // The count is kept between 1 and count, so with 50 frames the 1 % low (0.5, ceil 1) still
    // averages one frame.
    worst = std::max(1L, std::min(worst, (long)count));
    std::vector<double> sorted(frameMs, frameMs + count);
    // nth_element brings the worst frames to the front, and only those are sorted.
    std::nth_element(sorted.begin(), sorted.begin() + (worst - 1), sorted.end(), std::greater<double>());
    std::sort(sorted.begin(), sorted.begin() + worst, std::greater<double>());
    double sum = 0;
    for (long i = worst - 1; i >= 0; --i) sum += sorted[(size_t)i];  // small to large
    const double meanMs = sum / (double)worst;
    return meanMs > 0 ? 1000.0 / meanMs : 0.0;
}

int zrStutterCount(const double* frameMs, int count) {
    const int window = std::min((int)ZR_STUTTER_WINDOW, count);
    const int half = ZR_STUTTER_WINDOW / 2;
    std::vector<double> around((size_t)window);
    int stutters = 0;
    for (int i = 0; i < count; ++i) {
        int first = std::max(0, i - half);
        // Near the ends the window moves inward: with 100 frames, frame 95 uses frames 69 to 99
        // rather than 80 to 110.
        if (first + window > count) first = count - window;
        around.assign(frameMs + first, frameMs + first + window);
        std::sort(around.begin(), around.end());
        // A run with an even number of frames under 31 has an even window, so the median is the
        // mean of the middle two.
        const double median = window % 2 ? around[(size_t)window / 2]
                                         : (around[(size_t)window / 2 - 1] + around[(size_t)window / 2]) / 2;
        if (frameMs[i] > 2.5 * median) ++stutters;
    }
    return stutters;
}

double zrRefreshPeriod(const double* frameMs, int count) {
    static const double ratesHz[] = {50, 60, 75, 90, 120, 144, 165, 240};
    if (count <= 0) return 0.0;
    // Rates are tried in the listed order, and the first that fits is returned. A 33.4 ms frame at
    // 60 Hz (period 16.67 ms) rounds to 2 periods and lies 0.07 ms off, within 3 % of 33.33 ms.
    for (double rate : ratesHz) {
        const double period = 1000.0 / rate;
        int near = 0;
        for (int i = 0; i < count; ++i) {
            const double multiple = floor(frameMs[i] / period + 0.5);
            if (multiple >= 1 && multiple <= 4 &&
                fabs(frameMs[i] - multiple * period) <= 0.03 * multiple * period) {
                ++near;
            }
        }
        // Whole numbers, so 75 % needs no floating point: 75 of 100 frames pass.
        if (near * 4 >= count * 3) return period;
    }
    return 0.0;
}

PacingStats zrPacingStats(const double* frameMs, int count) {
    PacingStats pacing;
    pacing.low1PercentFps = zrLowFps(frameMs, count, 0.01);
    pacing.low01PercentFps = zrLowFps(frameMs, count, 0.001);
    pacing.stutterFrames = zrStutterCount(frameMs, count);
    pacing.refreshPeriodMs = zrRefreshPeriod(frameMs, count);
    return pacing;
}
