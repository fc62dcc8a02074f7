// Two result files side by side: every statistic of A and B, the ratio B / A, and a verdict
// where both hold several runs.
#include <stdio.h>

#include "runner/record/zr_run_metric.h"
#include "runner/record/zr_run_request.h"
#include "runner/record/zr_run_workload.h"
#include "runner/results/zr_run_compare.h"
#include "runner/results/zr_run_where.h"
#include "runner/results/zr_run_explain.h"
#include "runner/results/zr_run_messages.h"
#include "runner/results/zr_run_results.h"
#include "runner/results/zr_run_summary.h"
#include "runner/results/zr_run_table.h"
#include "runner/stats/zr_run_verdict.h"

namespace {

std::string ratio(double a, double b) { return a != 0 ? zrFixed(b / a, 3) : "-"; }

std::string describe(const ScenarioResult* s) {
    const RunResult* run = &s->run;
    std::string out = run->renderer + ", " + std::to_string(run->width) + "x" + std::to_string(run->height) +
                      ", keys \"" + run->keys + "\"";
    if (s->runs.size() > 1) out += ", median of " + std::to_string(s->runs.size()) + " runs";
    return out;
}

// The representative value of a statistic: the median over the runs (the run's own for one).
double middle(const ScenarioResult* s, const RunStatistic* statistic) {
    return zrStatisticInterval(s->runs, statistic).median;
}

std::string sideBySide(const ScenarioResult* a, const ScenarioResult* b) {
    std::vector<std::vector<std::string>> rows = {{"", "A", "B", "B/A"}};
    rows.push_back({"frames", std::to_string(a->run.stats.frames), std::to_string(b->run.stats.frames),
                    ratio(a->run.stats.frames, b->run.stats.frames)});
    for (int i = 0; i < runStatisticCount; ++i) {
        const RunStatistic* s = &runStatistics[i];
        if (zrStatisticInterval(a->runs, s).count == 0 || zrStatisticInterval(b->runs, s).count == 0) continue;
        const double x = middle(a, s), y = middle(b, s);
        rows.push_back({s->label, zrFixed(x, s->decimals), zrFixed(y, s->decimals), ratio(x, y)});
    }
    return "A: " + describe(a) + "\nB: " + describe(b) + "\n" + zrAlignedTable(rows);
}

size_t pairsOf(const ScenarioResult* a, const ScenarioResult* b) {
    return a->runs.size() < b->runs.size() ? a->runs.size() : b->runs.size();
}

// The verdict on paired runs, the i-th run of B against the i-th run of A, at the scenario's
// level: its share of the 5 %.
std::string verdictOf(const ScenarioResult* a, const ScenarioResult* b, const CompareRequest* request,
                      double level, int* status) {
    const size_t pairs = pairsOf(a, b);
    if (pairs < 2) {
        *status = ZR_EXIT_UNDECIDED;  // nothing was decided: never "good" to a bisection
        return "verdict   none possible: A holds " + std::to_string(a->runs.size()) + " run(s) and B " +
               std::to_string(b->runs.size()) +
               "; one run each gives no interval, so the ratios above may be noise (repeat with --runs)\n";
    }
    std::vector<double> frameTime, fps;
    for (size_t i = 0; i < pairs; ++i) {
        const FrameStats& x = a->runs[i].stats;
        const FrameStats& y = b->runs[i].stats;
        // The chosen metric's figure; a run without it gives ratio 0, which leaves it undecided.
        const double figureA = zrRunFigure(request->metric, &a->runs[i]);
        const double figureB = zrRunFigure(request->metric, &b->runs[i]);
        frameTime.push_back(figureA > 0 && figureB >= 0 ? figureB / figureA : 0.0);
        fps.push_back(x.framesPerSecond > 0 ? y.framesPerSecond / x.framesPerSecond : 0.0);
    }
    const Verdict v = zrVerdict(frameTime, level, request->rule);
    const Verdict f = zrVerdict(fps, level, request->rule);
    std::vector<std::vector<std::string>> rows = {{"paired runs: " + std::to_string(pairs), "B/A", "low", "high", "level"}};
    rows.push_back({zrMetricRow(request->metric)->figure, zrFixed(v.ratio.median, 3), zrFixed(v.ratio.low, 3),
                    zrFixed(v.ratio.high, 3), zrLevelText(v.ratio.level, v.ratio.wanted)});
    rows.push_back({"fps", zrFixed(f.ratio.median, 3), zrFixed(f.ratio.low, 3), zrFixed(f.ratio.high, 3),
                    zrLevelText(f.ratio.level, f.ratio.wanted)});
    const int decision = zrDecide(&v, request->thresholdPct);
    *status = decision == ZR_DECISION_SLOWER       ? ZR_EXIT_SLOWER
              : decision == ZR_DECISION_NOT_SLOWER ? ZR_EXIT_NOT_SLOWER
                                                   : ZR_EXIT_UNDECIDED;
    const std::string named = request->metric == ZR_METRIC_TIME ? "" : std::string(zrMetricRow(request->metric)->figure) + ": ";
    return zrAlignedTable(rows) + "verdict   " + named + zrVerdictLine(&v) + "\n";
}

const ScenarioResult* findScenario(const std::vector<ScenarioResult>& list, const std::string& name) {
    for (const ScenarioResult& s : list) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

std::string notMeasured(const char* side, const ScenarioResult* s) {
    if (!s) return std::string("not in ") + side;
    return std::string(s->outcome == ZR_SCENARIO_SKIPPED ? "skipped in " : "failed in ") + side +
           (s->note.empty() ? "" : " (" + s->note + ")");
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
    return out;
}

// The meter that counted a side's runs: "" where none was counted, "mixed" where they differ.
std::string meterOf(const ScenarioResult* s) {
    std::string meter;
    for (const RunResult& run : s->runs) {
        if (run.meter.empty()) continue;
        if (!meter.empty() && meter != run.meter) return "mixed";
        meter = run.meter;
    }
    return meter;
}

bool ran(const ScenarioResult* s) { return s && s->outcome == ZR_SCENARIO_RAN; }

int notRepeated(const ScenarioResult* s) {
    int count = 0;
    for (const RunFailure& f : s->failures) count += f.repeated ? 0 : 1;
    return count;
}

std::string runsText(int count) { return std::to_string(count) + (count == 1 ? " run" : " runs"); }

// Why the failures of its sessions leave a pair undecided, or "" where they do not: a side that
// measured nothing, a session that failed (a run not measured again), or runs that failed on
// one side only. Retries are for a rare crash that can hit either side; a failure on one side
// only is a finding about that side, and the runs that survived it are a selection.
std::string failedSessions(const ScenarioResult* a, const ScenarioResult* b) {
    std::vector<std::string> reasons;
    const ScenarioResult* sides[] = {a, b};
    const char* names[] = {"A", "B"};
    for (int i = 0; i < 2; ++i) {
        const ScenarioResult* s = sides[i];
        if (!s || s->runs.empty()) {
            reasons.push_back(std::string(names[i]) + " holds no measured run");
        } else if (notRepeated(s) > 0) {
            reasons.push_back(std::string(names[i]) + "'s session failed (" + runsText(notRepeated(s)) +
                              " not measured again)");
        }
    }
    if (reasons.empty() && a->failures.empty() != b->failures.empty()) {
        const bool inB = a->failures.empty();
        reasons.push_back(runsText((int)(inB ? b : a)->failures.size()) + " failed in " + (inB ? "B" : "A") +
                          " and none in " + (inB ? "A" : "B") +
                          ": a failure on one side only is a finding about that side");
    }
    std::string out;
    for (size_t i = 0; i < reasons.size(); ++i) out += (i ? "; " : "") + reasons[i];
    return out;
}

// The failed runs of both sides, a line each: "failed    B: run 7 of run: ...".
std::string failureLines(const ScenarioResult* a, const ScenarioResult* b) {
    std::string out;
    const ScenarioResult* sides[] = {a, b};
    const char* names[] = {"A", "B"};
    for (int i = 0; i < 2; ++i) {
        if (!sides[i]) continue;
        const std::string lines = zrFailureLines(sides[i]->failures);
        for (size_t start = 0; start < lines.size();) {
            const size_t end = lines.find('\n', start);
            const std::string line = lines.substr(start, end - start);
            out += "failed    " + std::string(names[i]) + ": " + line.substr(line.find("run ")) + "\n";
            start = end == std::string::npos ? lines.size() : end + 1;
        }
    }
    return out;
}

// 0 with error when the workloads differ and force is off.
int comparePair(const std::string& what, const ScenarioResult* a, const ScenarioResult* b,
                const CompareRequest* request, double level, std::string* report, std::string* warnings,
                std::string* error, int* status) {
    if (request->metric == ZR_METRIC_INSTRUCTIONS) {
        const std::string meterA = meterOf(a), meterB = meterOf(b);
        if (meterA == "mixed" || meterB == "mixed" || (!meterA.empty() && !meterB.empty() && meterA != meterB)) {
            *error = what + "A was counted by " + meterA + " and B by " + meterB +
                     ": counts of different meters are not comparable (perf counts inside the timed frames, "
                     "callgrind between them too); count both on one machine, with one meter";
            return 0;
        }
    }
    const std::vector<std::string> differences = zrWorkloadDifferences(&a->run, &b->run);
    if (!differences.empty()) {
        if (!request->force) {
            *error = what + "the workloads differ: " + joined(differences) +
                     "; the numbers are not comparable (--force compares them anyway)";
            return 0;
        }
        *warnings += "warning: " + what + "different workloads: " + joined(differences) +
                     ": the numbers are not comparable\n";
    }
    for (const ScenarioResult* side : {a, b}) {
        if (side->run.workloadHash.empty()) {
            *warnings += "warning: " + what + (side == a ? "A" : "B") +
                         " was written by an older runner: its track and textures are not known\n";
        }
    }
    *report += sideBySide(a, b);
    *report += verdictOf(a, b, request, level, status);
    // Counted: where the change went, from the profiles the result files keep.
    if (request->metric == ZR_METRIC_INSTRUCTIONS) {
        const Attribution where = zrAttributeArms(a, b);
        *report += zrWhereLines(&where, a->run.meter);
    }
    *report += zrEnvironmentDifferenceLine(&a->run, &b->run);
    return 1;
}

// The last line: the exit status and the threshold it was decided at.
std::string decisionLine(int status, const CompareRequest* request, int verdicts, double level,
                         const std::string& because = "") {
    char threshold[32];
    snprintf(threshold, sizeof threshold, "%g %%", request->thresholdPct);
    std::string out = "decision  exit " + std::to_string(status) + ": " +
                      (status == ZR_EXIT_SLOWER       ? "B is slower than the threshold of "
                       : status == ZR_EXIT_UNDECIDED  ? "undecided at the threshold of "
                                                      : "B is not slower than the threshold of ") +
                      threshold;
    if (verdicts > 1) {
        out += " (" + std::to_string(verdicts) + " scenarios with a verdict, each at " + zrLevelText(level, level) +
               ": its share of 5 %)";
    }
    if (!because.empty()) out += ": " + because;
    return out + "\n";
}

// Slower beats undecided beats not slower.
int worse(int left, int right) {
    if (left == ZR_EXIT_SLOWER || right == ZR_EXIT_SLOWER) return ZR_EXIT_SLOWER;
    if (left == ZR_EXIT_UNDECIDED || right == ZR_EXIT_UNDECIDED) return ZR_EXIT_UNDECIDED;
    return ZR_EXIT_NOT_SLOWER;
}

}  // namespace

int zrCompareResults(const std::string& textA, const std::string& textB, const CompareRequest* request,
                     std::string* report, std::string* warnings, std::string* error, int* status) {
    std::vector<ScenarioResult> a, b;
    bool suiteA = false, suiteB = false;
    if (!zrReadResults(textA, &a, &suiteA, error)) {
        *error = "A: " + *error;
        return 0;
    }
    if (!zrReadResults(textB, &b, &suiteB, error)) {
        *error = "B: " + *error;
        return 0;
    }
    if (suiteA != suiteB) {
        *error = "one file holds a suite and the other a single scenario";
        return 0;
    }
    report->clear();
    warnings->clear();
    *status = ZR_EXIT_NOT_SLOWER;
    if (!suiteA) {
        const std::string failed = failedSessions(&a[0], &b[0]);
        if (!a[0].runs.empty() && !b[0].runs.empty() &&
            !comparePair("", &a[0], &b[0], request, zrLookLevel(1), report, warnings, error, status)) {
            *status = ZR_EXIT_REFUSED;
            return 1;
        }
        *report += failureLines(&a[0], &b[0]);
        if (!failed.empty()) {
            *status = ZR_EXIT_UNDECIDED;
            *report += decisionLine(*status, request, 1, zrLookLevel(1), failed);
        } else if (pairsOf(&a[0], &b[0]) >= 2) {
            *report += decisionLine(*status, request, 1, zrLookLevel(1));
        }
        return 1;
    }
    // Every scenario with a verdict is one more chance of a wrong one: each gets 5 % / m.
    int verdicts = 0;
    for (const ScenarioResult& left : a) {
        const ScenarioResult* right = findScenario(b, left.name);
        if (ran(&left) && ran(right) && pairsOf(&left, right) >= 2) ++verdicts;
    }
    const double level = zrLookLevel(verdicts);
    // A scenario measured on one side only (failed, missing, skipped on one) decides nothing,
    // and neither do suites with no scenario measured on both sides.
    int compared = 0;
    for (const ScenarioResult& left : a) {
        const ScenarioResult* right = findScenario(b, left.name);
        *report += "== " + left.name + "\n";
        if (!ran(&left) || !ran(right)) {
            *report += left.outcome != ZR_SCENARIO_RAN ? notMeasured("A", &left)
                                                       : notMeasured("B", right);
            *report += "\n" + failureLines(&left, right);
            const bool skippedInBoth = left.outcome == ZR_SCENARIO_SKIPPED && right &&
                                       right->outcome == ZR_SCENARIO_SKIPPED;
            if (!skippedInBoth) *status = worse(*status, ZR_EXIT_UNDECIDED);
            continue;
        }
        ++compared;
        int pairStatus = ZR_EXIT_NOT_SLOWER;
        if (!comparePair(left.name + ": ", &left, right, request, level, report, warnings, error, &pairStatus)) {
            *status = ZR_EXIT_REFUSED;
            return 1;
        }
        *report += failureLines(&left, right);
        const std::string failed = failedSessions(&left, right);
        if (!failed.empty()) {
            pairStatus = ZR_EXIT_UNDECIDED;
            *report += "undecided " + failed + "\n";
        }
        *status = worse(*status, pairStatus);
    }
    for (const ScenarioResult& right : b) {
        if (findScenario(a, right.name)) continue;
        *report += "== " + right.name + "\nnot in A\n";
        *status = worse(*status, ZR_EXIT_UNDECIDED);
    }
    if (verdicts > 0) *report += decisionLine(*status, request, verdicts, level);
    if (compared == 0) *status = ZR_EXIT_UNDECIDED;
    return 1;
}
