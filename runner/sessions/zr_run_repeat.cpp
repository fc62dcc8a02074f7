// Repeated runs, interleaved round-robin, with the --until rule and its cap.
#include <stdio.h>

#include <algorithm>

#include "runner/record/zr_run_metric.h"
#include "runner/record/zr_run_request.h"
#include "runner/results/zr_run_messages.h"
#include "runner/sessions/zr_run_repeat.h"

namespace {

// Rounds to the given number of decimals, e.g. fixed(12.34, 1) gives "12.3".
std::string fixed(double value, int decimals) {
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Precision over the arms that ran; true when every one reaches 95 % and the goal.
bool precisionReached(const std::vector<ScenarioResult>& results, double goalPct, int metric,
                      RepeatStop* stop) {
    // Only arms that ran count: precisionPct ends as the widest of them and widestArm names it.
    // With no arm run, reached95 stays true but the result is false. Without a goal (goalPct 0) it
    // is never true.
    bool all = true;
    bool any = false;
    stop->precisionPct = -1;
    stop->reached95 = true;
    for (const ScenarioResult& r : results) {
        if (r.outcome != ZR_SCENARIO_RAN) continue;
        any = true;
        const MedianInterval interval = zrMetricInterval(r.runs, metric);
        const double precision = zrPrecisionPct(&interval);
        if (!zrReachesWanted(&interval)) stop->reached95 = false;
        if (precision > stop->precisionPct) {
            stop->precisionPct = precision;
            stop->widestArm = r.name;
        }
        all = all && zrReachesWanted(&interval) && goalPct > 0 && precision <= goalPct;
    }
    return any && all;
}

}  // namespace

std::string zrReasonLine(const std::string& text) {
    // The runner's own last line: a refusal of bad input is followed by the usage. Without one,
    // the last line.
    const std::string prefix = "tarnwheel-bench: ";
    // found keeps the last line that begins with the prefix; lastStart and lastEnd mark the last
    // non-empty line, so a trailing newline is passed over. E.g. "tarnwheel-bench: bad x\nusage:
    // ...\n" gives "bad x"; empty text gives an empty string.
    std::string found;
    size_t lastStart = 0, lastEnd = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            lastStart = start;
            lastEnd = end;
        }
        if (text.compare(start, prefix.size(), prefix) == 0) found = text.substr(start, end - start);
        // Past the last newline start goes beyond the text's size and the loop ends.
        start = end + 1;
    }
    if (found.empty()) found = text.substr(lastStart, lastEnd - lastStart);
    if (found.compare(0, prefix.size(), prefix) == 0) found.erase(0, prefix.size());
    return found;
}

RepeatRule zrRepeatRuleOf(const RunOptions* options) {
    RepeatRule rule;
    rule.runs = options->runs;
    rule.maxRuns = options->maxRuns;
    rule.untilPct = options->untilPct;
    rule.retries = options->retries;
    rule.metric = options->metric;
    return rule;
}

// Every other status counts, -1 and unknown exit codes included.
int zrRetriableStatus(int status) {
    return status != ZR_EXIT_OK && status != ZR_EXIT_PICTURES_DIFFER && status != ZR_EXIT_REFUSED;
}

RunFailure zrRunFailure(const std::string& arm, int run, int status, const std::string& output) {
    RunFailure failure;
    failure.arm = arm;
    failure.run = run;
    failure.status = status;
    failure.reason = zrReasonLine(output);
    // Only the last ZR_FAILURE_OUTPUT_BYTES bytes are kept, where the reason usually is.
    failure.output = output.size() > ZR_FAILURE_OUTPUT_BYTES
                         ? output.substr(output.size() - ZR_FAILURE_OUTPUT_BYTES)
                         : output;
    return failure;
}

MedianInterval zrMedianFrameTimeInterval(const std::vector<RunResult>& runs) {
    std::vector<double> medians;
    for (const RunResult& run : runs) medians.push_back(run.stats.medianMs);
    return zrMedianInterval(medians);
}

MedianInterval zrMetricInterval(const std::vector<RunResult>& runs, int metric) {
    std::vector<double> figures;
    for (const RunResult& run : runs) {
        const double figure = zrRunFigure(metric, &run);
        // A negative figure marks a run that lacks it.
        if (figure >= 0) figures.push_back(figure);
    }
    return zrMedianInterval(figures);
}

double zrPrecisionPct(const MedianInterval* interval) {
    // -1 when no figures or a median not above 0. E.g. median 10, low 9, high 10.5: below 1 beats
    // above 0.5, giving 10 %.
    if (interval->count == 0 || interval->median <= 0) return -1;
    const double below = interval->median - interval->low;
    const double above = interval->high - interval->median;
    return (below > above ? below : above) / interval->median * 100.0;
}

void zrRunTickets(RunSchedule* schedule, std::vector<RunTicket>* tickets, int* launched, int planned) {
    // The progress line is written as each run starts, without a rate: these are runs, not frames.
    auto announce = [&](const RunTicket& t) {
        ++*launched;
        // nextUpdateNs 0 makes the line be written at once; the total shown never falls below the
        // count started.
        schedule->progress.nextUpdateNs = 0;
        schedule->progress.lastDone = *launched;
        zrProgressUpdate(&schedule->progress, schedule->clock ? schedule->clock() : 0,
                         (t.label.empty() ? t.arm->name : t.label).c_str(), *launched,
                         planned > *launched ? planned : *launched);
    };
    const int jobs = schedule->jobs;
    // Without side-by-side jobs or without a starter and an awaiter, each ticket goes through
    // launch in turn.
    if (jobs <= 1 || !schedule->start || !schedule->await) {
        for (RunTicket& t : *tickets) {
            announce(t);
            t.status = schedule->launch(schedule->context, t.arm, t.runNumber, &t.result, &t.output);
        }
        return;
    }
    // Holds ticket indices, -1 for a free slot; a slot is reused only after its run was awaited,
    // so two running runs never share one.
    std::vector<int> inSlot((size_t)jobs, -1);  // the ticket each slot runs
    size_t next = 0;
    int running = 0;
    while (next < tickets->size() || running > 0) {
        // Free slots are filled with the next tickets in order. A ticket that cannot be started is
        // still announced and counted, gets status -1 and leaves its slot free for the next.
        for (size_t slot = 0; slot < inSlot.size() && next < tickets->size(); ++slot) {
            if (inSlot[slot] >= 0) continue;
            RunTicket& t = (*tickets)[next];
            announce(t);
            if (schedule->start(schedule->context, t.arm, t.runNumber, (int)slot, &t.output)) {
                inSlot[slot] = (int)next;
                ++running;
            } else {
                t.status = -1;
            }
            ++next;
        }
        // Only when no ticket could be started; the loop then ends once every ticket has been
        // tried.
        if (running == 0) continue;
        int status = -1;
        RunResult result;
        std::string output;
        const int slot = schedule->await(schedule->context, &status, &result, &output);
        // An awaiter that reports nothing, or a slot that holds no run, ends every run still held:
        // each gets status -1 and a line in its output.
        if (slot < 0 || slot >= jobs || inSlot[(size_t)slot] < 0) {
            // Nothing left to await although runs were started: each of them failed.
            for (int& held : inSlot) {
                if (held < 0) continue;
                (*tickets)[(size_t)held].status = -1;
                (*tickets)[(size_t)held].output += "tarnwheel-bench: the run's end could not be awaited\n";
                held = -1;
            }
            running = 0;
            continue;
        }
        // The slot maps back to its ticket, so results land in their own tickets whatever order
        // the runs end in.
        RunTicket& t = (*tickets)[(size_t)inSlot[(size_t)slot]];
        t.status = status;
        t.result = result;
        t.output = output;
        inSlot[(size_t)slot] = -1;
        --running;
    }
}

void zrPrimeCache(RunSchedule* schedule, const std::vector<const RunArm*>& arms,
                  const std::vector<std::string>& labels) {
    if (!schedule->primeCache) return;
    std::vector<RunTicket> tickets(arms.size());
    // Copies of the arms carry the priming arguments, leaving the caller's arms untouched; they
    // must live as long as the tickets point at them.
    std::vector<RunArm> priming(arms.size());
    for (size_t i = 0; i < arms.size(); ++i) {
        priming[i] = *arms[i];
        priming[i].arguments.insert(priming[i].arguments.end(), schedule->primeArguments.begin(),
                                    schedule->primeArguments.end());
        tickets[i].arm = &priming[i];
        tickets[i].runNumber = 0;
        tickets[i].label = "shader cache " + (i < labels.size() ? labels[i] : arms[i]->name);
    }
    int launched = 0;
    // A counter of its own, so the priming runs do not count in the session's progress; planned is
    // the number of arms.
    zrRunTickets(schedule, &tickets, &launched, (int)tickets.size());
    zrProgressClear(&schedule->progress);
    for (size_t i = 0; i < tickets.size(); ++i) {
        // Only failures worth measuring again are reported; a refusal or differing pictures pass
        // in silence.
        if (!zrRetriableStatus(tickets[i].status)) continue;
        fprintf(stderr, "tarnwheel-bench: the run of %s that fills the shader cache failed (%s); its "
                "counted runs compile their own shaders\n",
                (i < labels.size() ? labels[i] : arms[i]->name).c_str(), zrReasonLine(tickets[i].output).c_str());
    }
}

int zrRepeatRuns(const std::vector<RunArm>& arms, const RepeatRule* rule, RunSchedule* schedule,
                 std::vector<ScenarioResult>* results, RepeatStop* stop) {
    results->assign(arms.size(), ScenarioResult());
    for (size_t i = 0; i < arms.size(); ++i) (*results)[i].name = arms[i].name;
    std::vector<bool> active(arms.size(), true);
    bool allRan = true, refused = false;
    *stop = RepeatStop();
    std::vector<const RunArm*> primed;
    for (const RunArm& arm : arms) primed.push_back(&arm);
    // Every arm is primed once before any kept run, labelled by its own name.
    zrPrimeCache(schedule, primed, {});
    int launched = 0;
    // Side by side, the runs of every round up to --runs (later, one round) are made together
    // ahead and then taken in the order one at a time would have made them; what a failure or
    // a refusal leaves untaken is dropped.
    std::vector<RunTicket> ahead;
    // The rounds the current batch of tickets covers.
    int aheadFirst = 0, aheadLast = 0;
    std::vector<int> aheadIndex;  // by (round - aheadFirst) * arms + arm; -1: not made
    for (int round = 1; round <= rule->maxRuns; ++round) {
        bool anyActive = false;
        // The progress total: arms times the larger of this round and --runs, e.g. 3 arms, --runs
        // 5, round 7 gives 21.
        const int planned = (int)arms.size() * (round > rule->runs ? round : rule->runs);
        // Side by side, the first batch makes rounds 1 to --runs at once and each later round is a
        // batch of its own; e.g. --runs 5 makes rounds 1-5 at round 1, then only round 6 at round
        // 6.
        if (schedule->jobs > 1 && round > aheadLast) {
            aheadFirst = round;
            aheadLast = round < rule->runs ? rule->runs : round;
            ahead.clear();
            aheadIndex.assign((size_t)(aheadLast - aheadFirst + 1) * arms.size(), -1);
            for (int r = aheadFirst; r <= aheadLast; ++r) {
                for (size_t i = 0; i < arms.size(); ++i) {
                    // Only arms still active get tickets; their index stays -1 otherwise, and no
                    // active arm is ever looked up at -1.
                    if (!active[i]) continue;
                    aheadIndex[(size_t)(r - aheadFirst) * arms.size() + i] = (int)ahead.size();
                    RunTicket ticket;
                    ticket.arm = &arms[i];
                    ticket.runNumber = r;
                    ahead.push_back(ticket);
                }
            }
            zrRunTickets(schedule, &ahead, &launched, planned);
        }
        for (size_t i = 0; i < arms.size(); ++i) {
            if (!active[i]) continue;
            anyActive = true;
            RunResult run;
            std::string output;
            int status = -1;
            if (schedule->jobs > 1) {
                // Results are taken one arm at a time in round-robin order, just as the
                // one-at-a-time path would make them.
                RunTicket& made = ahead[(size_t)aheadIndex[(size_t)(round - aheadFirst) * arms.size() + i]];
                status = made.status;
                run = made.result;
                output = made.output;
            } else {
                // Between runs, never during one: the line is written before each run starts,
                // and without a rate, since these are runs and not frames.
                ++launched;
                schedule->progress.nextUpdateNs = 0;
                schedule->progress.lastDone = launched;
                zrProgressUpdate(&schedule->progress, schedule->clock ? schedule->clock() : 0,
                                 arms[i].name.c_str(), launched, planned);
                status = schedule->launch(schedule->context, &arms[i], round, &run, &output);
            }
            ScenarioResult* result = &(*results)[i];
            // A crash is a finding: it is reported and kept, and the run measured again while
            // the session has retries left.
            while (zrRetriableStatus(status) && stop->retried < rule->retries) {
                zrProgressClear(&schedule->progress);
                RunFailure failure = zrRunFailure(arms[i].name, round, status, output);
                failure.repeated = true;
                result->failures.push_back(failure);
                ++stop->retried;
                fprintf(stderr, "tarnwheel-bench: run %d of %s failed (%s); measured again (retry %d of %d); its output:\n%s",
                        round, arms[i].name.c_str(), failure.reason.c_str(), stop->retried,
                        rule->retries, output.c_str());
                // Cleared so a retry carries nothing of the failed attempt.
                run = RunResult();
                output.clear();
                status = schedule->launch(schedule->context, &arms[i], round, &run, &output);
            }
            // A run whose pictures differ from the expected ones was measured all the same.
            if (status == ZR_EXIT_OK || status == ZR_EXIT_PICTURES_DIFFER) {
                result->outcome = ZR_SCENARIO_RAN;
                // exitStatus keeps the larger status seen over the arm's runs; run is always the
                // arm's first kept run.
                result->exitStatus = std::max(result->exitStatus, status);
                result->runs.push_back(run);
                result->run = result->runs.front();
                continue;
            }
            active[i] = false;
            // Only the visual's missing accumulation buffer skips an arm; any other refusal (a
            // driver or expected pictures that do not fit) holds for the rest too, and stops.
            if (status == ZR_EXIT_REFUSED && arms[i].mayBeSkipped && result->runs.empty() &&
                zrReasonLine(output) == zrMsgNoAccumulation()) {
                result->outcome = ZR_SCENARIO_SKIPPED;
                result->note = zrReasonLine(output);
                continue;
            }
            // failedStatus records the first failure of the session only.
            if (allRan) stop->failedStatus = status;
            allRan = false;
            result->outcome = ZR_SCENARIO_FAILED;
            result->exitStatus = status;
            zrProgressClear(&schedule->progress);
            if (status == ZR_EXIT_REFUSED) {
                result->note = zrReasonLine(output);
                refused = true;
                // A refusal leaves the rest of this round unrun and ends the rounds below.
                break;
            }
            // -1 marks a run that could not be started or ended by a signal.
            result->note = status < 0 ? "could not be started, or was ended by a signal"
                                      : "exit status " + std::to_string(status);
            result->failures.push_back(zrRunFailure(arms[i].name, round, status, output));
            fprintf(stderr, "tarnwheel-bench: run %d of %s failed (%s); its output:\n%s", round,
                    arms[i].name.c_str(), result->note.c_str(), output.c_str());
        }
        if (refused) break;
        if (!anyActive) break;
        // The round counts and the precision is worked out before a failure stops the rounds, so
        // the stop line still has both. A failure otherwise stops only after the other arms of its
        // round ran; e.g. --runs 3 with --until 2 stops at round 3 when the widest precision is
        // 1.5 %, and the loop's bound is the cap.
        stop->rounds = round;
        const bool reached = precisionReached(*results, rule->untilPct, rule->metric, stop);
        if (!allRan) break;
        if (round < rule->runs) continue;
        if (rule->untilPct <= 0) break;
        if (reached) {
            stop->byPrecision = true;
            break;
        }
    }
    zrProgressClear(&schedule->progress);
    return allRan ? 1 : 0;
}

std::string zrStopLine(const RepeatRule* rule, const RepeatStop* stop) {
    // "no interval" when nothing ran; without a 95 % interval (reached95 false) the phrase gives
    // the [min, max] span instead.
    std::string precision =
        stop->precisionPct < 0 ? "no interval"
        : stop->reached95      ? "the 95 % interval of the " + std::string(zrMetricRow(rule->metric)->figure) +
                                    " lies within +-" +
                                    fixed(stop->precisionPct, 1) + " % of it"
                               : "fewer than 6 runs give no 95 % interval (the widest, [min, max], "
                                 "spans +-" + fixed(stop->precisionPct, 1) + " %)";
    // The widest arm is left out when empty or named "run".
    if (!stop->widestArm.empty() && stop->widestArm != "run") precision += " (widest: " + stop->widestArm + ")";
    if (stop->byPrecision) {
        return "until     stopped by the precision goal of +-" + fixed(rule->untilPct, 1) + " % after " +
               std::to_string(stop->rounds) + " runs: " + precision + "\n";
    }
    if (rule->untilPct > 0) {
        return "until     stopped by the cap of " + std::to_string(rule->maxRuns) +
               " runs before the goal of +-" + fixed(rule->untilPct, 1) + " %: " + precision + "\n";
    }
    // Without a precision goal there is no line.
    return "";
}
