// A against B: A B B A blocks, their ratios, the verdict and the exit status.
#include <stdio.h>

#include "runner/record/zr_run_metric.h"
#include "runner/record/zr_run_workload.h"
#include "runner/results/zr_run_explain.h"
#include "runner/results/zr_run_table.h"
#include "runner/sessions/zr_run_ab.h"

const char zrAbOrder[4] = {'A', 'B', 'B', 'A'};

double zrBlockRatio(double a1, double b1, double b2, double a2) {
    return a1 + a2 > 0 ? (b1 + b2) / (a1 + a2) : 0.0;
}

namespace {

// The verdict is looked at after every block from --runs to --max-runs, and the first
// decision stops the runs; each look therefore asks for a higher level than 95 %.
void judge(AbOutcome* outcome, const RunOptions* options) {
    const int looks = options->maxRuns - options->runs + 1;
    std::vector<double> ratios, fpsRatios;
    for (const AbBlock& b : outcome->blocks) {
        ratios.push_back(b.ratio);
        fpsRatios.push_back(b.fpsRatio);
    }
    outcome->frameTime = zrVerdict(ratios, zrLookLevel(looks));
    outcome->fps = zrVerdict(fpsRatios, zrLookLevel(looks));
}

std::string blocksText(int count) { return std::to_string(count) + (count == 1 ? " block" : " blocks"); }

}  // namespace

int zrRunAb(const RunArm* a, const RunOptions* options, RunSchedule* schedule, AbOutcome* outcome) {
    RunArm b = *a;
    b.variables.insert(b.variables.end(), options->abVariables.begin(), options->abVariables.end());
    b.firstRunArguments.clear();  // the picture is A's
    const RunArm* arms[2] = {a, &b};
    outcome->sides.assign(2, ScenarioResult());
    outcome->sides[0].name = "A";
    outcome->sides[1].name = "B";
    const int totalRuns = 4 * options->runs;
    int launched = 0;
    for (int block = 1; block <= options->maxRuns; ++block) {
        for (char side : zrAbOrder) {
            const int index = side == 'A' ? 0 : 1;
            ScenarioResult* result = &outcome->sides[(size_t)index];
            schedule->progress.nextUpdateNs = 0;
            ++launched;
            schedule->progress.lastDone = launched;  // runs, not frames: no rate
            zrProgressUpdate(&schedule->progress, schedule->clock ? schedule->clock() : 0,
                             side == 'A' ? "A" : "B", launched, launched > totalRuns ? launched : totalRuns);
            RunResult run;
            std::string output;
            const int runNumber = (int)result->runs.size() + 1;
            const int status = schedule->launch(schedule->context, arms[index], runNumber, &run, &output);
            if (status != ZR_EXIT_OK) {
                zrProgressClear(&schedule->progress);
                result->outcome = ZR_SCENARIO_FAILED;
                result->note = status < 0 ? "could not be started, or was ended by a signal"
                                          : "exit status " + std::to_string(status);
                fprintf(stderr, "tarnwheel-bench: run %d of %c failed (%s); its output:\n%s",
                        runNumber, side, result->note.c_str(), output.c_str());
                judge(outcome, options);
                outcome->stopped = "run " + std::to_string(runNumber) + " of " + side + " failed";
                outcome->exitStatus = ZR_EXIT_UNDECIDED;
                return outcome->exitStatus;
            }
            result->runs.push_back(run);
            result->run = result->runs.front();
        }
        const std::vector<RunResult>& runsA = outcome->sides[0].runs;
        const std::vector<RunResult>& runsB = outcome->sides[1].runs;
        if (block == 1) {
            outcome->workloadDifferences = zrWorkloadDifferences(&runsA[0], &runsB[0]);
            if (!outcome->workloadDifferences.empty() && !options->force) {
                zrProgressClear(&schedule->progress);
                outcome->stopped = "A and B measure different workloads";
                outcome->exitStatus = ZR_EXIT_REFUSED;
                return outcome->exitStatus;
            }
        }
        const size_t first = runsA.size() - 2;
        AbBlock b;
        // The chosen metric's figure of each run: median frame time, or instructions per frame.
        b.a1Ms = zrRunFigure(options->metric, &runsA[first]);
        b.a2Ms = zrRunFigure(options->metric, &runsA[first + 1]);
        b.b1Ms = zrRunFigure(options->metric, &runsB[first]);
        b.b2Ms = zrRunFigure(options->metric, &runsB[first + 1]);
        b.ratio = zrBlockRatio(b.a1Ms, b.b1Ms, b.b2Ms, b.a2Ms);
        b.fpsRatio = zrBlockRatio(runsA[first].stats.framesPerSecond, runsB[first].stats.framesPerSecond,
                                  runsB[first + 1].stats.framesPerSecond,
                                  runsA[first + 1].stats.framesPerSecond);
        outcome->blocks.push_back(b);
        judge(outcome, options);
        if (block < options->runs) continue;
        const int decision = zrDecide(&outcome->frameTime, options->thresholdPct);
        if (decision == ZR_DECISION_SLOWER || decision == ZR_DECISION_NOT_SLOWER) {
            zrProgressClear(&schedule->progress);
            outcome->exitStatus = decision == ZR_DECISION_SLOWER ? ZR_EXIT_SLOWER : ZR_EXIT_NOT_SLOWER;
            outcome->stopped = "decided after " + blocksText(block);
            return outcome->exitStatus;
        }
    }
    zrProgressClear(&schedule->progress);
    outcome->stopped = "undecided at the cap of " + blocksText(options->maxRuns);
    outcome->exitStatus = ZR_EXIT_UNDECIDED;
    return outcome->exitStatus;
}

std::string zrAbReport(const AbOutcome* outcome, const RunOptions* options) {
    std::string variables;
    for (const std::string& v : options->abVariables) variables += " " + v;
    std::string out = "A         the current environment\n";
    out += "B         the current environment" + (variables.empty() ? std::string(" (the same as A)") : " plus" + variables) + "\n";
    const MetricRow* metric = zrMetricRow(options->metric);
    const bool counted = options->metric == ZR_METRIC_INSTRUCTIONS;
    out += std::string("metric    ") + metric->figure + " (" + metric->unit + ")";
    if (counted && !outcome->sides.empty() && !outcome->sides[0].runs.empty()) {
        out += ", meter " + outcome->sides[0].runs[0].meter;
    }
    out += "\n";
    const std::string a = counted ? "A instr" : "A ms", bName = counted ? "B instr" : "B ms";
    std::vector<std::vector<std::string>> rows = {{"block", a, bName, bName, a, "B/A"}};
    const int decimals = counted ? 0 : 3;
    for (size_t i = 0; i < outcome->blocks.size(); ++i) {
        const AbBlock& b = outcome->blocks[i];
        rows.push_back({std::to_string(i + 1), zrFixed(b.a1Ms, decimals), zrFixed(b.b1Ms, decimals),
                        zrFixed(b.b2Ms, decimals), zrFixed(b.a2Ms, decimals), zrFixed(b.ratio, counted ? 5 : 3)});
    }
    out += zrAlignedTable(rows);
    if (!outcome->blocks.empty()) {
        std::vector<std::vector<std::string>> ratios = {{"", "B/A", "low", "high", "level"}};
        const Verdict* verdicts[] = {&outcome->frameTime, &outcome->fps};
        const char* names[] = {metric->figure, "fps"};
        for (int i = 0; i < 2; ++i) {
            const MedianInterval& r = verdicts[i]->ratio;
            ratios.push_back({names[i], zrFixed(r.median, 3), zrFixed(r.low, 3), zrFixed(r.high, 3),
                              zrLevelText(r.level, r.wanted)});
        }
        out += zrAlignedTable(ratios);
        out += "verdict   " + (counted ? std::string(metric->figure) + ": " : std::string()) +
               zrVerdictLine(&outcome->frameTime) + "\n";
    }
    char threshold[96];
    if (counted) {
        snprintf(threshold, sizeof threshold, "%g %% of %s", options->thresholdPct, metric->figure);
    } else {
        snprintf(threshold, sizeof threshold, "%g %%", options->thresholdPct);
    }
    const char* meaning = outcome->exitStatus == ZR_EXIT_SLOWER      ? "B is slower than the threshold of "
                          : outcome->exitStatus == ZR_EXIT_NOT_SLOWER ? "B is not slower than the threshold of "
                          : outcome->exitStatus == ZR_EXIT_REFUSED    ? "refused; threshold "
                                                                      : "undecided at the threshold of ";
    out += "decision  exit " + std::to_string(outcome->exitStatus) + ": " + meaning + threshold + " (" +
           outcome->stopped + ")\n";
    if (outcome->sides.size() == 2 && !outcome->sides[0].runs.empty() && !outcome->sides[1].runs.empty()) {
        out += zrEnvironmentDifferenceLine(&outcome->sides[0].runs[0], &outcome->sides[1].runs[0]);
    }
    return out;
}
