// The alert a CI job acts on: has a series' level changed among its newest sessions, by at
// least a given size, and held since? Free of I/O, tested on worked lists.
#pragma once

#include <vector>

#include "runner/stats/zr_run_changes.h"

struct AlertRule {
    int window = 5;           // the newest N sessions a change must land among
    double thresholdPct = 2;  // its size, at least (either way)
    int before = 5;           // sessions of the level before it, at least
    int after = 2;            // sessions after the change's own, at least, all on its new side
    ChangeRule test;          // the permutation test's shuffles, alpha and seed
};

enum { ZR_ALERT_NONE, ZR_ALERT_RAISED, ZR_ALERT_TOO_SHORT };

struct Alert {
    int outcome = ZR_ALERT_TOO_SHORT;
    int index = -1;        // the first value of the new level; -1 where no split could be tried
    int from = 0;          // where the level before it begins (after an older change point)
    double before = 0;     // the mean of the level before and of the values from the change on
    double after = 0;
    double changePct = 0;  // (after / before - 1) x 100
    double pValue = 1;
    bool holds = false;    // every value from the change on is past the midpoint of the levels
    bool inWindow = false; // the change lands among the newest `window` values
    int needed = 0;        // values a series needs for a split to be tried
};

// The rule. A change point of the values before the window (zrFindChanges of them alone) starts
// the level that is compared; within what follows, each split k that leaves at least `before`
// values before it and its own value and `after` more is tried, and the one with the largest
//     T(k) = sqrt(k (m - k) / m) x |mean before - mean after|
// is taken. Its p-value is that of a permutation test over the same splits (the largest T of
// each shuffle of the values). RAISED when that split lands among the newest `window` values,
// p <= alpha, |size| >= thresholdPct and the change holds; NONE otherwise; TOO_SHORT when no
// split among the newest `window` can be tried.
Alert zrRecentChange(const std::vector<double>& values, const AlertRule* rule);
