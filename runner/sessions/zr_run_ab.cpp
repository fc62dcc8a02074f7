// A against B: A B B A blocks, their ratios, the verdict and the exit status.
#include <math.h>
#include <stdio.h>

#include "runner/record/zr_run_metric.h"
#include "runner/record/zr_run_workload.h"
#include "runner/results/zr_run_explain.h"
#include "runner/results/zr_run_messages.h"
#include "runner/results/zr_run_table.h"
#include "runner/results/zr_run_where.h"
#include "runner/sessions/zr_run_ab.h"

// The order of runs within one block. Because A's runs surround B's, a slow drift of the machine
// during a block weighs on both sides about equally.
const char zrAbOrder[4] = {'A', 'B', 'B', 'A'};

// Takes its arguments in block order A1, B1, B2, A2, and returns B's summed figure over A's. For
// example, A at 10.0 and 10.4 ms with B at 11.0 and 11.2 ms gives 22.2 / 20.4, about 1.088. The 0
// returned for a bad input is what makes zrRunAb stop, as undecided, with "gave no ratio".
double zrBlockRatio(double a1, double b1, double b2, double a2) {
    // A run without a positive time (0, NaN) is no measurement: its block gives no ratio.
    for (double x : {a1, b1, b2, a2}) {
        if (!std::isfinite(x) || x <= 0) return 0.0;
    }
    return (b1 + b2) / (a1 + a2);
}

namespace {

// The verdict is looked at only at the block counts of the plan, where it can decide; each
// look asks for more than 95 %, so that stopping at the first decision keeps the chance of a
// wrong one at 5 %. The verdict of every block is kept for the report.
void judge(AbOutcome* outcome, const RunOptions* options) {
    // Both verdicts are recomputed over all blocks so far on every call: the chosen metric's
    // ratios and the fps ratios, each with the plan's level and the rule from options.
    std::vector<double> ratios, fpsRatios;
    for (const AbBlock& b : outcome->blocks) {
        ratios.push_back(b.ratio);
        fpsRatios.push_back(b.fpsRatio);
    }
    outcome->frameTime = zrVerdict(ratios, outcome->plan.level, options->verdictRule);
    outcome->fps = zrVerdict(fpsRatios, outcome->plan.level, options->verdictRule);
}

std::string blocksText(int count) { return std::to_string(count) + (count == 1 ? " block" : " blocks"); }

// Retries are for a rare crash that can hit either side. Runs that failed on one side only are
// a finding about that side, and the verdict rests on the runs that survived there: a
// selection. Returns why, or "" where both sides failed or neither did.
std::string oneSidedFailures(const AbOutcome* outcome) {
    int count[2] = {0, 0};
    // Counts failures per arm label, with any label other than "A" counted as B. It returns ""
    // when both counts are zero or both are non-zero.
    for (const RunFailure& f : outcome->failures) ++count[f.arm == "A" ? 0 : 1];
    if ((count[0] > 0) == (count[1] > 0)) return "";
    const int side = count[0] > 0 ? 0 : 1;
    return std::to_string(count[side]) + (count[side] == 1 ? " run" : " runs") + " failed in " +
           (side == 0 ? "A" : "B") + " and none in " + (side == 0 ? "B" : "A") +
           ": a failure on one side only is a finding about that side, and the verdict rests on the runs "
           "that survived it";
}

}  // namespace

int zrRunAb(const RunArm* a, const RunOptions* options, RunSchedule* schedule, AbOutcome* outcome) {
    // B is a copy of A with the A/B variables appended after A's own, so the two arms differ only
    // in those variables and in the first-run arguments cleared below.
    RunArm b = *a;
    b.variables.insert(b.variables.end(), options->abVariables.begin(), options->abVariables.end());
    b.firstRunArguments.clear();  // the picture is A's
    const RunArm* arms[2] = {a, &b};
    outcome->sides.assign(2, ScenarioResult());
    outcome->sides[0].name = "A";
    outcome->sides[1].name = "B";
    // runs and maxRuns count blocks here, and each block is four runs, hence the 4 * runs used as
    // the progress total.
    outcome->plan = zrLookPlan(options->runs, options->maxRuns, options->verdictRule);
    zrPrimeCache(schedule, {a, &b}, {"A", "B"});
    const int totalRuns = 4 * options->runs;
    int launched = 0;
    // Side by side, the four runs of each block (with more than four jobs, of the blocks up to
    // the next look) are made together ahead; each block is then taken in its A B B A order and
    // its ratio pairs its own runs. A retried block drops what was made after it.
    std::vector<RunTicket> ahead;
    // aheadFirst and aheadLast are the range of blocks whose tickets are in ahead, four per block
    // in block order. Block b, step k is therefore at index 4 * (b - aheadFirst) + k.
    int aheadFirst = 0, aheadLast = 0;
    for (int block = 1; block <= options->maxRuns; ++block) {
        // A block's ratio needs its four runs together: a failed run, while retries are left,
        // throws away the runs of its block so far and the whole block is measured again.
        bool blockMeasured = false;
        while (!blockMeasured) {
            const size_t keptA = outcome->sides[0].runs.size(), keptB = outcome->sides[1].runs.size();
            // A new batch is made only with several jobs, and only once the current batch is used
            // up or has been cleared by a retry.
            if (schedule->jobs > 1 && (block > aheadLast || ahead.empty())) {
                // (jobs + 3) / 4 is jobs / 4 rounded up, e.g. 6 jobs give 2 blocks, so last is
                // block + 1. The batch is then cut at the next look, so that no run is made past a
                // block count at which the verdict might decide. It is also capped at maxRuns.
                int last = block + (schedule->jobs + 3) / 4 - 1;
                for (int look : outcome->plan.looks) {
                    if (look >= block) {
                        if (look < last) last = look;
                        break;
                    }
                }
                if (last > options->maxRuns) last = options->maxRuns;
                aheadFirst = block;
                aheadLast = last;
                ahead.clear();
                for (int b = block; b <= last; ++b) {
                    const int before = b - block;
                    // Run numbers continue each side's kept count, two per block for each side.
                    // For example, with 4 runs kept per side, the first block of a batch gets A 5,
                    // B 5, B 6, A 6, and the next gets A 7, B 7, B 8, A 8.
                    const int numbers[4] = {(int)keptA + 2 * before + 1, (int)keptB + 2 * before + 1,
                                            (int)keptB + 2 * before + 2, (int)keptA + 2 * before + 2};
                    for (int k = 0; k < 4; ++k) {
                        RunTicket ticket;
                        ticket.arm = arms[zrAbOrder[k] == 'A' ? 0 : 1];
                        ticket.runNumber = numbers[k];
                        ticket.label = std::string(1, zrAbOrder[k]);
                        ahead.push_back(ticket);
                    }
                }
                // Makes the whole batch before any of its blocks is read. launched advances with
                // it, for the progress line.
                zrRunTickets(schedule, &ahead, &launched, totalRuns);
            }
            blockMeasured = true;
            for (int k = 0; k < 4; ++k) {
                const char side = zrAbOrder[k];
                const int index = side == 'A' ? 0 : 1;
                ScenarioResult* result = &outcome->sides[(size_t)index];
                RunResult run;
                std::string output;
                // This is the side's next number. In the batched path it equals the ticket's
                // number, because each side gains exactly two runs per block.
                const int runNumber = (int)result->runs.size() + 1;
                int status = -1;
                if (schedule->jobs > 1) {
                    RunTicket& made = ahead[(size_t)(4 * (block - aheadFirst) + k)];
                    status = made.status;
                    run = made.result;
                    output = made.output;
                } else {
                    schedule->progress.nextUpdateNs = 0;
                    ++launched;
                    schedule->progress.lastDone = launched;  // runs, not frames: no rate
                    zrProgressUpdate(&schedule->progress, schedule->clock ? schedule->clock() : 0,
                                     side == 'A' ? "A" : "B", launched, launched > totalRuns ? launched : totalRuns);
                    status = schedule->launch(schedule->context, arms[index], runNumber, &run, &output);
                }
                if (status == ZR_EXIT_OK) {
                    result->runs.push_back(run);
                    // result->run is always the side's first run.
                    result->run = result->runs.front();
                    continue;
                }
                zrProgressClear(&schedule->progress);
                RunFailure failure = zrRunFailure(std::string(1, side), runNumber, status, output);
                failure.block = block;
                // A block is retried only for a retriable status while retries remain. The failure
                // is still recorded, marked repeated. Both sides are cut back to their size before
                // this block, and ahead is cleared, so the block is made again from its first run
                // and any batched blocks after it are made again too.
                if (zrRetriableStatus(status) && outcome->retried < options->retries) {
                    failure.repeated = true;
                    outcome->failures.push_back(failure);
                    ++outcome->retried;
                    fprintf(stderr, "tarnwheel-bench: run %d of %c failed (%s); block %d measured again "
                            "(retry %d of %d); its output:\n%s", runNumber, side, failure.reason.c_str(),
                            block, outcome->retried, options->retries, output.c_str());
                    outcome->sides[0].runs.resize(keptA);
                    outcome->sides[1].runs.resize(keptB);
                    ahead.clear();
                    blockMeasured = false;
                    break;
                }
                // Otherwise the whole comparison ends undecided. The failure goes into both the
                // outcome and that side, and the blocks finished so far are judged so the report
                // can show them.
                outcome->failures.push_back(failure);
                result->failures.push_back(failure);
                result->outcome = ZR_SCENARIO_FAILED;
                result->note = status < 0 ? "could not be started, or was ended by a signal"
                                          : "exit status " + std::to_string(status);
                fprintf(stderr, "tarnwheel-bench: run %d of %c failed (%s); its output:\n%s",
                        runNumber, side, result->note.c_str(), output.c_str());
                judge(outcome, options);
                outcome->stopped = "run " + std::to_string(runNumber) + " of " + side + " failed";
                if (options->retries > 0) outcome->stopped += " after " + std::to_string(outcome->retried) + (outcome->retried == 1 ? " retry" : " retries");
                outcome->exitStatus = ZR_EXIT_UNDECIDED;
                return outcome->exitStatus;
            }
        }
        const std::vector<RunResult>& runsA = outcome->sides[0].runs;
        const std::vector<RunResult>& runsB = outcome->sides[1].runs;
        if (block == 1) {
            // Workloads are compared only once, between each side's first run. Differing workloads
            // end the comparison undecided unless it is forced.
            outcome->workloadDifferences = zrWorkloadDifferences(&runsA[0], &runsB[0]);
            if (!outcome->workloadDifferences.empty() && !options->force) {
                zrProgressClear(&schedule->progress);
                // Not bad input: this B cannot be judged against A (git bisect: skip).
                outcome->stopped = "A and B measure different workloads";
                outcome->exitStatus = ZR_EXIT_UNDECIDED;
                return outcome->exitStatus;
            }
        }
        // Each side has exactly two more runs after every block, so the block's runs are the last
        // two on each side, and runsA and runsB have the same size here.
        const size_t first = runsA.size() - 2;
        AbBlock b;
        // The chosen metric's figure of each run: median frame time, or instructions per frame.
        b.a1Ms = zrRunFigure(options->metric, &runsA[first]);
        b.a2Ms = zrRunFigure(options->metric, &runsA[first + 1]);
        b.b1Ms = zrRunFigure(options->metric, &runsB[first]);
        b.b2Ms = zrRunFigure(options->metric, &runsB[first + 1]);
        b.ratio = zrBlockRatio(b.a1Ms, b.b1Ms, b.b2Ms, b.a2Ms);
        // The fps ratio is also B over A, so for fps a ratio above 1 means B ran faster, the
        // opposite sense from frame time.
        b.fpsRatio = zrBlockRatio(runsA[first].stats.framesPerSecond, runsB[first].stats.framesPerSecond,
                                  runsB[first + 1].stats.framesPerSecond,
                                  runsA[first + 1].stats.framesPerSecond);
        outcome->blocks.push_back(b);
        judge(outcome, options);
        // Only the chosen metric's verdict can stop the comparison here. An fps block without a
        // ratio does not stop it.
        if (outcome->frameTime.invalid > 0) {
            zrProgressClear(&schedule->progress);
            outcome->stopped = "block " + std::to_string(block) + " gave no ratio (a median of 0 or not a number)";
            outcome->exitStatus = ZR_EXIT_UNDECIDED;
            return outcome->exitStatus;
        }
        // Blocks between looks are only collected. Deciding only at the planned counts keeps the 5
        // % chance of a wrong verdict shared among the looks.
        if (!zrIsLook(&outcome->plan, block)) continue;
        const int decision = zrDecide(&outcome->frameTime, options->thresholdPct);
        if (decision == ZR_DECISION_SLOWER || decision == ZR_DECISION_NOT_SLOWER) {
            zrProgressClear(&schedule->progress);
            outcome->exitStatus = decision == ZR_DECISION_SLOWER ? ZR_EXIT_SLOWER : ZR_EXIT_NOT_SLOWER;
            outcome->stopped = "decided after " + blocksText(block);
            // A decision is turned into undecided when runs failed on one side only. The message
            // still says which way B looked.
            const std::string oneSided = oneSidedFailures(outcome);
            if (!oneSided.empty()) {
                outcome->exitStatus = ZR_EXIT_UNDECIDED;
                outcome->stopped = std::string("B looked ") + (decision == ZR_DECISION_SLOWER ? "slower" : "not slower") +
                                   " after " + blocksText(block) + ", but " + oneSided;
            }
            return outcome->exitStatus;
        }
        // Past the last look no block can decide: stop there rather than at the cap.
        if (block == outcome->plan.looks.back() && block < options->maxRuns) {
            zrProgressClear(&schedule->progress);
            outcome->stopped = "undecided at the last look, after " + blocksText(block) + "; more, up to the cap of " +
                               std::to_string(options->maxRuns) + ", could not decide";
            outcome->exitStatus = ZR_EXIT_UNDECIDED;
            return outcome->exitStatus;
        }
    }
    // Reached only when every block up to maxRuns ran without a decision.
    zrProgressClear(&schedule->progress);
    outcome->stopped = "undecided at the cap of " + blocksText(options->maxRuns);
    outcome->exitStatus = ZR_EXIT_UNDECIDED;
    return outcome->exitStatus;
}

std::string zrLooksLine(const LookPlan* plan) {
    if (plan->looks.empty()) return "looks     none: no block count in reach can decide at 95 %\n";
    std::string at;
    for (size_t i = 0; i < plan->looks.size(); ++i) {
        // Joins the counts with commas and "and", e.g. looks {4, 8, 12} give "after 4, 8 and 12
        // blocks". "block" is singular only for a single look at 1.
        at += (i == 0 ? "" : i + 1 == plan->looks.size() ? " and " : ", ") + std::to_string(plan->looks[i]);
    }
    const int count = (int)plan->looks.size();
    return "looks     " + std::to_string(count) + (count == 1 ? " look" : " looks") + " that can decide, after " + at +
           (count == 1 && plan->looks[0] == 1 ? " block" : " blocks") + ", each at " + zrLevelText(plan->level, plan->level) +
           " (5 % shared among them)\n";
}

// Builds the report in a fixed order: what A and B are, the metric, the block table, and, once a
// block exists, the ratio table, the verdict and the where lines. After those come the looks, the
// failures, the decision line and, when both sides have a run, the environment difference.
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
    // Column names and decimals follow the metric: counted instructions print with no decimals and
    // their ratio with five, while times print with three decimals and their ratio with three.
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
        // Prints one row for the chosen metric's verdict and one for fps, each with its median
        // ratio, bounds and level.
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
        // The where lines appear only for counted runs, using the meter of A's first run.
        if (counted && !outcome->sides.empty() && !outcome->sides[0].runs.empty()) {
            out += zrWhereLines(&outcome->where, outcome->sides[0].runs[0].meter);
        }
    }
    char threshold[96];
    if (counted) {
        snprintf(threshold, sizeof threshold, "%g %% of %s", options->thresholdPct, metric->figure);
    } else {
        snprintf(threshold, sizeof threshold, "%g %%", options->thresholdPct);
    }
    out += zrLooksLine(&outcome->plan);
    out += zrFailureLines(outcome->failures);
    // The meaning follows from the exit status. An undecided status reads as "cannot be judged
    // (skip)" only when it came from differing workloads without force.
    const char* meaning = outcome->exitStatus == ZR_EXIT_SLOWER      ? "B is slower than the threshold of "
                          : outcome->exitStatus == ZR_EXIT_NOT_SLOWER ? "B is not slower than the threshold of "
                          : !outcome->workloadDifferences.empty() && !options->force
                              ? "cannot be judged (skip); threshold "
                              : "undecided at the threshold of ";
    out += "decision  exit " + std::to_string(outcome->exitStatus) + ": " + meaning + threshold + " (" +
           outcome->stopped + ")\n";
    // Both sides need a run for this line, which a failure in the first block can leave missing.
    if (outcome->sides.size() == 2 && !outcome->sides[0].runs.empty() && !outcome->sides[1].runs.empty()) {
        out += zrEnvironmentDifferenceLine(&outcome->sides[0].runs[0], &outcome->sides[1].runs[0]);
    }
    return out;
}
