// The median of a few runs and its distribution-free interval.
#pragma once

#include <string>
#include <vector>

// The exact order-statistic interval of a median: with the n values sorted, [x(k), x(n+1-k)]
// for the largest k whose coverage 1 - 2 P(Bin(n, 1/2) <= k - 1) is at least the wanted level,
// 95 % unless a caller asks for more. It holds whatever the values' distribution, as long as
// they are independent runs, and needs no seed. From 6 values on it reaches 95 %; with 2 to 5
// it is [min, max] at its true, lower level (50 %, 75 %, 87.5 %, 93.75 %), and one value has
// no interval at all (level 0).
struct MedianInterval {
    int count = 0;      // values
    double median = 0;  // the middle value, or the mean of the two middle ones
    double low = 0;     // x(k)
    double high = 0;    // x(n + 1 - k)
    int rank = 0;       // k, 1-based; 0 without values
    double level = 0;   // coverage of [low, high]; 0 for one value
    double wanted = 0.95;  // the level the interval was asked to reach
};

// P(Bin(n, 1/2) = i) = C(n, i) / 2^n, through logarithms.
double zrBinomialHalfTerm(int n, int i);
// P(Bin(n, 1/2) <= k): the terms for i = 0 to k summed in that order.
double zrBinomialHalfCdf(int n, int k);
// The rank k of n values' interval at the wanted level (1 where even [min, max] falls short),
// in time that grows with k, and the coverage of [x(k), x(n+1-k)]:
// 1 - 2 P(Bin(n, 1/2) <= k - 1), 0 for one value.
int zrMedianRank(int n, double wanted);
double zrMedianLevel(int n, int k);
MedianInterval zrMedianInterval(std::vector<double> values, double wanted = 0.95);
// The level claimed: one that reaches the wanted level is written as the wanted level
// ("95 %", "99.3 %"), a lower one as it is ("93.8 %", "75 %"), none as "no".
std::string zrLevelText(double level, double wanted = 0.95);
// 1 when the interval reaches the level it was asked for.
int zrReachesWanted(const MedianInterval* interval);
