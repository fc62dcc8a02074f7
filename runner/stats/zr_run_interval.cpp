// The median of a few runs and its exact order-statistic interval.
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "runner/stats/zr_run_interval.h"

double zrBinomialHalfTerm(int n, int i) {
    return exp(lgamma(n + 1.0) - lgamma(i + 1.0) - lgamma(n - i + 1.0) - n * log(2.0));
}

double zrBinomialHalfCdf(int n, int k) {
    if (k < 0) return 0.0;
    if (k >= n) return 1.0;
    // Each term C(n, i) / 2^n through logarithms, so that no factor overflows for large n.
    double sum = 0;
    for (int i = 0; i <= k; ++i) sum += zrBinomialHalfTerm(n, i);
    return std::min(sum, 1.0);
}

int zrMedianRank(int n, double wanted) {
    // The widest interval, [min, max], has k = 1; a larger k narrows it as long as the
    // coverage stays at the wanted level. The tail P(Bin(n, 1/2) <= k) grows by one term per
    // step, summed in the order zrBinomialHalfCdf sums it, so that both give the same bits.
    int k = 1;
    double tail = n > 1 ? zrBinomialHalfTerm(n, 0) : 0.0;
    while (k + 1 <= (n + 1) / 2) {
        tail += zrBinomialHalfTerm(n, k);
        if (1.0 - 2.0 * std::min(tail, 1.0) < wanted) break;
        ++k;
    }
    return k;
}

double zrMedianLevel(int n, int k) { return std::max(0.0, 1.0 - 2.0 * zrBinomialHalfCdf(n, k - 1)); }

MedianInterval zrMedianInterval(std::vector<double> values, double wanted) {
    MedianInterval result;
    result.wanted = wanted;
    const int n = (int)values.size();
    result.count = n;
    if (n == 0) return result;
    std::sort(values.begin(), values.end());
    result.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    const int k = zrMedianRank(n, wanted);
    result.rank = k;
    result.level = zrMedianLevel(n, k);
    result.low = values[(size_t)k - 1];
    result.high = values[(size_t)(n - k)];
    return result;
}

namespace {

std::string percentText(double percent, int decimals) {
    char text[32];
    snprintf(text, sizeof text, "%.*f", decimals, percent);
    std::string out = text;
    if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
    return out + " %";
}

}  // namespace

namespace {

// The level in per cent with `decimals` decimals, cut (never rounded up).
double cut(double level, int decimals) {
    const double scale = pow(10.0, decimals + 2);
    return floor(level * scale + 1e-9) / scale * 100.0;
}

}  // namespace

std::string zrLevelText(double level, double wanted) {
    if (level <= 0) return "no";
    // The wanted level is cut to one decimal, so that "99.2 %" never claims more than was asked for.
    const std::string wantedText = percentText(cut(wanted, 1), 1);
    if (level >= wanted) return wantedText;
    // A level short of the wanted one is rounded where that leaves it below the wanted one as
    // written ("93.8 %" against "95 %"); otherwise it is cut, with as many decimals as it takes
    // to read lower than the wanted one (99.951 % against 99.97 %: "99.95 %", never "100 %").
    if (floor(level * 1000.0 + 0.5) / 10.0 < cut(wanted, 1) - 1e-9) return percentText(level * 100.0, 1);
    for (int decimals = 1; decimals < 6; ++decimals) {
        if (cut(level, decimals) < cut(wanted, decimals) - 1e-9) return percentText(cut(level, decimals), decimals);
    }
    return percentText(cut(level, 6), 6);
}

int zrReachesWanted(const MedianInterval* interval) { return interval->level >= interval->wanted ? 1 : 0; }
