// Two result files side by side: every statistic of A and B and the ratio B / A.
#include <stdio.h>

#include "runner/zr_run_compare.h"
#include "runner/zr_run_results.h"
#include "runner/zr_run_table.h"

namespace {

// B / A as zrFixed writes it with three decimals; a zero A gives "-" rather than an infinite or
// NaN ratio, so a statistic of 0 in A still gets a row.
std::string ratio(double a, double b) { return a != 0 ? zrFixed(b / a, 3) : "-"; }

std::string sizeText(const RunResult* run) {
    return std::to_string(run->width) + "x" + std::to_string(run->height);
}

// What makes two runs' numbers incomparable, one warning line each.
void warnDifferences(const std::string& what, const RunResult* a, const RunResult* b,
                     std::string* warnings) {
    // Each compared property is reduced to text on both sides, so one string comparison judges
    // renderer, size, keys and step alike.
    struct Difference {
        const char* name;
        std::string left, right;
    };
    // The step is printed with %g before comparing, so two steps differ here only when their
    // printed forms differ.
    char stepA[32], stepB[32];
    snprintf(stepA, sizeof stepA, "%g s", a->step);
    snprintf(stepB, sizeof stepB, "%g s", b->step);
    const Difference differences[] = {
        {"renderer", a->renderer, b->renderer},
        {"size", sizeText(a), sizeText(b)},
        {"keys", "\"" + a->keys + "\"", "\"" + b->keys + "\""},
        {"step", stepA, stepB},
    };
    // One warning line per differing property; `what` is the scenario name with ": " in a suite
    // and empty for a single run.
    for (const Difference& d : differences) {
        if (d.left == d.right) continue;
        *warnings += "warning: " + what + "different " + d.name + " (A " + d.left + ", B " +
                     d.right + "): the numbers are not comparable\n";
    }
}

std::string sideBySide(const RunResult* a, const RunResult* b) {
    const FrameStats& x = a->stats;
    const FrameStats& y = b->stats;
    struct Statistic {
        const char* name;
        double a, b;
        int decimals;
    };
    // The last column of each row is its ratio, and `decimals` sets only how A and B are printed;
    // peak memory is turned from KiB into MiB.
    const Statistic statistics[] = {
        {"frames", (double)x.frames, (double)y.frames, 0},
        {"total s", x.totalSeconds, y.totalSeconds, 3},
        {"fps", x.framesPerSecond, y.framesPerSecond, 1},
        {"min ms", x.minMs, y.minMs, 3},
        {"mean ms", x.meanMs, y.meanMs, 3},
        {"median ms", x.medianMs, y.medianMs, 3},
        {"p95 ms", x.p95Ms, y.p95Ms, 3},
        {"p99 ms", x.p99Ms, y.p99Ms, 3},
        {"max ms", x.maxMs, y.maxMs, 3},
        {"sd ms", x.stddevMs, y.stddevMs, 3},
        {"peak MiB", a->peakRssEndKb / 1024.0, b->peakRssEndKb / 1024.0, 1},
    };
    // The header's first cell is empty because the first column holds the statistic names.
    std::vector<std::vector<std::string>> rows = {{"", "A", "B", "B/A"}};
    for (const Statistic& s : statistics) {
        rows.push_back({s.name, zrFixed(s.a, s.decimals), zrFixed(s.b, s.decimals), ratio(s.a, s.b)});
    }
    std::string out = "A: " + a->renderer + ", " + sizeText(a) + ", keys \"" + a->keys + "\"\n";
    out += "B: " + b->renderer + ", " + sizeText(b) + ", keys \"" + b->keys + "\"\n";
    return out + zrAlignedTable(rows);
}

// A linear search by name; the first match wins, and nullptr means the list has no such scenario.
const ScenarioResult* findScenario(const std::vector<ScenarioResult>& list, const std::string& name) {
    for (const ScenarioResult& s : list) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// A null s means the scenario is absent from that side; otherwise every outcome other than skipped
// is reported as failed.
std::string notMeasured(const char* side, const ScenarioResult* s) {
    if (!s) return std::string("not in ") + side;
    return std::string(s->outcome == ZR_SCENARIO_SKIPPED ? "skipped in " : "failed in ") + side +
           (s->note.empty() ? "" : " (" + s->note + ")");
}

}  // namespace

int zrCompareResults(const std::string& textA, const std::string& textB, std::string* report,
                     std::string* warnings, std::string* error) {
    std::vector<ScenarioResult> a, b;
    bool suiteA = false, suiteB = false;
    // zrReadResults fills *error, and the side's letter is put in front so the message names the
    // file.
    if (!zrReadResults(textA, &a, &suiteA, error)) {
        *error = "A: " + *error;
        return 0;
    }
    if (!zrReadResults(textB, &b, &suiteB, error)) {
        *error = "B: " + *error;
        return 0;
    }
    if (suiteA != suiteB) {
        *error = "one file holds a suite and the other a single run";
        return 0;
    }
    // The outputs are cleared only once both files have parsed, so on any early return they keep
    // what the caller had in them.
    report->clear();
    warnings->clear();
    // For single runs only the first result of each file is compared.
    if (!suiteA) {
        warnDifferences("", &a[0].run, &b[0].run, warnings);
        *report = sideBySide(&a[0].run, &b[0].run);
        return 1;
    }
    // A's order sets the order of the report; each of A's scenarios gets a section even when it
    // could not be compared.
    for (const ScenarioResult& left : a) {
        const ScenarioResult* right = findScenario(b, left.name);
        *report += "== " + left.name + "\n";
        // When A did not run, A's reason is given even if B lacks the scenario too; otherwise B's
        // reason, where a missing B reads "not in B".
        if (left.outcome != ZR_SCENARIO_RAN || !right || right->outcome != ZR_SCENARIO_RAN) {
            *report += left.outcome != ZR_SCENARIO_RAN ? notMeasured("A", &left)
                                                       : notMeasured("B", right);
            *report += "\n";
            continue;
        }
        warnDifferences(left.name + ": ", &left.run, &right->run, warnings);
        *report += sideBySide(&left.run, &right->run);
    }
    // Scenarios found only in B are appended after all of A's.
    for (const ScenarioResult& right : b) {
        if (!findScenario(a, right.name)) *report += "== " + right.name + "\nnot in A\n";
    }
    return 1;
}
