// The median of a few runs and its exact order-statistic interval.
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "runner/zr_run_interval.h"

static const double wantedLevel = 0.95;

double zrBinomialHalfCdf(int n, int k) {
    if (k < 0) return 0.0;
    if (k >= n) return 1.0;
    // Each term C(n, i) / 2^n through logarithms, so that no factor overflows for large n.
    double sum = 0;
    for (int i = 0; i <= k; ++i) {
        sum += exp(lgamma(n + 1.0) - lgamma(i + 1.0) - lgamma(n - i + 1.0) - n * log(2.0));
    }
    return std::min(sum, 1.0);
}

MedianInterval zrMedianInterval(std::vector<double> values) {
    MedianInterval result;
    const int n = (int)values.size();
    result.count = n;
    if (n == 0) return result;
    std::sort(values.begin(), values.end());
    result.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    // The widest interval, [min, max], has k = 1; a larger k narrows it as long as the
    // coverage stays at 95 %.
    int k = 1;
    while (k + 1 <= (n + 1) / 2 && 1.0 - 2.0 * zrBinomialHalfCdf(n, k) >= wantedLevel) ++k;
    result.rank = k;
    result.level = std::max(0.0, 1.0 - 2.0 * zrBinomialHalfCdf(n, k - 1));
    result.low = values[(size_t)k - 1];
    result.high = values[(size_t)(n - k)];
    return result;
}

std::string zrLevelText(double level) {
    if (level >= wantedLevel) return "95 %";
    if (level <= 0) return "no";
    char text[32];
    snprintf(text, sizeof text, "%.1f", level * 100.0);
    std::string out = text;
    if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
    return out + " %";
}

int zrReaches95(const MedianInterval* interval) { return interval->level >= wantedLevel ? 1 : 0; }
