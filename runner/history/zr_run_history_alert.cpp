#include "runner/history/zr_run_history_alert.h"

#include <math.h>

#include <algorithm>

namespace {

// splitmix64, as the change search uses: the same shuffles on every machine.
uint64_t nextRandom(uint64_t* state) {
    uint64_t z = (*state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The largest T over the splits [first, last] of values; where: its k.
double largest(const std::vector<double>& values, int first, int last, int* where) {
    const int m = (int)values.size();
    double total = 0;
    for (double v : values) total += v;
    double left = 0, best = -1;
    *where = -1;
    for (int k = 1; k <= last; ++k) {
        left += values[(size_t)k - 1];
        if (k < first) continue;
        const double t = sqrt((double)k * (m - k) / m) * fabs(left / k - (total - left) / (m - k));
        if (t > best) {
            best = t;
            *where = k;
        }
    }
    return best;
}

double mean(const std::vector<double>& values, int begin, int end) {
    double sum = 0;
    for (int i = begin; i < end; ++i) sum += values[(size_t)i];
    return end > begin ? sum / (end - begin) : 0;
}

}  // namespace

Alert zrRecentChange(const std::vector<double>& values, const AlertRule* rule) {
    Alert alert;
    const int n = (int)values.size();
    alert.needed = rule->before + rule->after + 1;
    // The level compared begins at the newest change point found before the window (searched
    // there alone, so that the change the alert is about cannot be taken for an older one).
    if (n > rule->window) {
        const std::vector<double> older(values.begin(), values.end() - rule->window);
        for (const ChangePoint& c : zrFindChanges(older, &rule->test)) alert.from = std::max(alert.from, c.index);
    }
    alert.needed += alert.from;
    const std::vector<double> level(values.begin() + alert.from, values.end());
    const int m = (int)level.size();
    // Every split with enough values on both sides is tried, so that a change older than the
    // window is found where it is (and raises nothing), not mistaken for one inside it.
    const int first = rule->before, last = m - rule->after - 1;
    if (first < 1 || first > last || last < m - rule->window) return alert;
    int where = -1;
    const double observed = largest(level, first, last, &where);
    if (where < 0) return alert;
    std::vector<double> shuffled(level);
    uint64_t state = rule->test.seed;
    int atLeast = 0;
    for (int p = 0; p < rule->test.permutations; ++p) {
        for (size_t i = shuffled.size(); i > 1; --i) std::swap(shuffled[i - 1], shuffled[(size_t)(nextRandom(&state) % i)]);
        int ignored = 0;
        // A tiny tolerance, so that a shuffle giving the same statistic by rounding counts.
        if (largest(shuffled, first, last, &ignored) >= observed * (1 - 1e-12)) ++atLeast;
    }
    alert.index = alert.from + where;
    alert.pValue = (1.0 + atLeast) / (rule->test.permutations + 1.0);
    alert.before = mean(level, 0, where);
    alert.after = mean(level, where, m);
    alert.changePct = alert.before != 0 ? (alert.after / alert.before - 1) * 100 : 0;
    const double middle = (alert.before + alert.after) / 2;
    alert.holds = alert.after != alert.before;
    for (int i = where; i < m; ++i) {
        alert.holds = alert.holds && (alert.after > alert.before ? level[(size_t)i] > middle : level[(size_t)i] < middle);
    }
    alert.inWindow = where >= m - rule->window;
    alert.outcome = alert.inWindow && alert.pValue <= rule->test.alpha && fabs(alert.changePct) >= rule->thresholdPct &&
                            alert.holds
                        ? ZR_ALERT_RAISED
                        : ZR_ALERT_NONE;
    return alert;
}
