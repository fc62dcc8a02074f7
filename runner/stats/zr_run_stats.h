// Frame-time statistics of one run.
#pragma once

#include <vector>

// Frame-time statistics. Percentiles by nearest rank: the p-th percentile of n sorted times
// is the one at rank ceil(p / 100 * n) (1-based), a time that really occurred. The median is
// the middle time, or the mean of the two middle ones for an even count. The standard
// deviation is the population one (divided by n): the frames are the whole run.
struct FrameStats {
    int frames = 0;
    double totalSeconds = 0;     // sum of the frame times
    double framesPerSecond = 0;  // frames / totalSeconds
    double minMs = 0;
    double meanMs = 0;
    double medianMs = 0;
    double p95Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
    double stddevMs = 0;
};

FrameStats zrFrameStats(const double* frameMs, int count);
// The nearest-rank percentile of an ascending list; percent in (0, 100].
double zrNearestRank(const std::vector<double>& sorted, double percent);
