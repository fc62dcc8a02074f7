// Frame-time statistics of a run (rules in zr_run_stats.h).
#include <math.h>

#include <algorithm>

#include "runner/stats/zr_run_stats.h"

double zrNearestRank(const std::vector<double>& sorted, double percent) {
    if (sorted.empty()) return 0.0;
    const double n = (double)sorted.size();
    // The small allowance keeps a product like 0.95 * 100 = 95.00000000000001 at rank 95.
    long rank = (long)ceil(percent / 100.0 * n - 1e-9);
    if (rank < 1) rank = 1;
    if (rank > (long)sorted.size()) rank = (long)sorted.size();
    return sorted[(size_t)rank - 1];
}

FrameStats zrFrameStats(const double* frameMs, int count) {
    FrameStats stats;
    stats.frames = count;
    if (count <= 0) return stats;
    std::vector<double> sorted(frameMs, frameMs + count);
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double t : sorted) sum += t;  // ascending: the small times are not lost in a big sum
    const double mean = sum / count;
    double squares = 0;
    for (double t : sorted) squares += (t - mean) * (t - mean);
    stats.totalSeconds = sum / 1000.0;
    stats.framesPerSecond = stats.totalSeconds > 0 ? count / stats.totalSeconds : 0.0;
    stats.minMs = sorted.front();
    stats.maxMs = sorted.back();
    stats.meanMs = mean;
    const size_t middle = sorted.size() / 2;
    stats.medianMs = sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    stats.p95Ms = zrNearestRank(sorted, 95.0);
    stats.p99Ms = zrNearestRank(sorted, 99.0);
    stats.stddevMs = sqrt(squares / count);
    return stats;
}
