#include "runner/history/zr_run_history_alert.h"

#include <math.h>

#include <algorithm>

namespace {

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
    const double observed = zrSplitStatistic(level.data(), m, first, last, &where);
    if (where < 0) return alert;
    uint64_t state = rule->test.seed;
    alert.index = alert.from + where;
    alert.pValue = zrSplitPValue(level, first, last, observed, rule->test.permutations, &state);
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
