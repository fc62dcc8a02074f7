// Frame pacing: the worst frames of a run, stutters, and frame times that follow a display's
// refresh.
#pragma once

// "1 % low" and "0.1 % low" are frame rates: 1000 divided by the mean of the worst (longest)
// ceil(n / 100) and ceil(n / 1000) frame times in ms. They are not percentiles: the 99th
// percentile is one frame time, the 1 % low the mean of the worst ceil(n / 100): with 1800
// frames ranks 1783 to 1800, all beyond the p99 at rank 1782.
// A stutter is a frame longer than 2.5 times the median of the 31 frames around it: itself
// and 15 on each side, the window moved inward at the ends of the run so that it always
// holds min(31, n) frames.
struct PacingStats {
    double low1PercentFps = 0;
    double low01PercentFps = 0;
    int stutterFrames = 0;
    // A display refresh period the frame times cluster at (ms), or 0: at least 75 % of the
    // frames lie within 3 % of 1 to 4 times one of the usual periods (1000 / 50, 60, 75, 90,
    // 120, 144, 165 or 240 Hz).
    double refreshPeriodMs = 0;
};

enum { ZR_STUTTER_WINDOW = 31 };

PacingStats zrPacingStats(const double* frameMs, int count);
// 1000 / mean of the worst ceil(count * fraction) frame times; 0 without frames.
double zrLowFps(const double* frameMs, int count, double fraction);
int zrStutterCount(const double* frameMs, int count);
double zrRefreshPeriod(const double* frameMs, int count);
