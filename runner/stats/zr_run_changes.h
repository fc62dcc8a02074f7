// Change points of a series: where its level steps, by how much, and how sure that is.
#pragma once

#include <stdint.h>
#include <vector>

// The rule (binary segmentation with a permutation test). For a segment of n values and each
// split k (at least minSegment values on either side), the statistic is
//     T(k) = sqrt(k (n - k) / n) x |mean(x1..xk) - mean(xk+1..xn)|,
// the difference of the two means in units that do not grow with n. The split is the k with
// the largest T. Its p-value is (1 + the number of shuffles of the segment whose largest T is
// at least as large) / (permutations + 1): under "no change" every order of the values is
// equally likely, so this holds whatever their distribution. A split with p <= alpha is a
// change point; the two halves are searched again the same way. The shuffles come from a
// fixed seed, so the same series always gives the same answer.
struct ChangeRule {
    double alpha = 0.01;     // a split is kept when its p-value is at most this
    int permutations = 499;  // shuffles per test; the smallest p-value is 1 / (permutations + 1)
    int minSegment = 5;      // values on either side of a split, at least
    uint64_t seed = 1;
};

struct ChangePoint {
    int index = 0;         // the first value of the new level (0-based)
    double before = 0;     // mean of the segment before it, up to the previous change point
    double after = 0;      // mean of the segment after it, up to the next change point
    double changePct = 0;  // (after / before - 1) x 100
    double pValue = 1;     // of its permutation test
    double statistic = 0;  // T at the split
};

// The largest T(k) over the splits of values[0..count) with at least minSegment values on
// either side; where: the k (the first value after the split); -1 and 0 when count is too short.
double zrChangeStatistic(const double* values, int count, int minSegment, int* where);
// The same over the splits k from first to last (at least 1, at most count - 1).
double zrSplitStatistic(const double* values, int count, int first, int last, int* where);
// The permutation test of a split statistic over those splits: (1 + the shuffles of values whose
// largest T is at least `observed`) / (permutations + 1). The shuffles draw from *state (a
// splitmix64 sequence, the same on every machine), which they advance.
double zrSplitPValue(const std::vector<double>& values, int first, int last, double observed, int permutations,
                     uint64_t* state);
// Every change point of the series, by ascending index.
std::vector<ChangePoint> zrFindChanges(const std::vector<double>& values, const ChangeRule* rule);
