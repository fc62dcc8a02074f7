// The summary of repeated runs and its tables.
#include <stdio.h>

#include <algorithm>

#include "runner/record/zr_run_metric.h"
#include "runner/results/zr_run_summary.h"
#include "runner/results/zr_run_table.h"

namespace {

// Each accessor reads one per-run figure for the runStatistics table. These frame-time ones never
// return -1 themselves, but zrStatisticInterval still drops any negative value they give.
double fps(const RunResult* r) { return r->stats.framesPerSecond; }
double minMs(const RunResult* r) { return r->stats.minMs; }
double meanMs(const RunResult* r) { return r->stats.meanMs; }
double medianMs(const RunResult* r) { return r->stats.medianMs; }
double p95Ms(const RunResult* r) { return r->stats.p95Ms; }
double p99Ms(const RunResult* r) { return r->stats.p99Ms; }
double maxMs(const RunResult* r) { return r->stats.maxMs; }
double stddevMs(const RunResult* r) { return r->stats.stddevMs; }
// Gives -1 when pacing was not computed. zrStatisticInterval keeps only values >= 0, so such runs
// are left out of the median instead of pulling it toward zero, while a real stutter count of 0 is
// still kept.
double low1(const RunResult* r) { return r->pacingKnown ? r->pacing.low1PercentFps : -1; }
double low01(const RunResult* r) { return r->pacingKnown ? r->pacing.low01PercentFps : -1; }
double stutters(const RunResult* r) { return r->pacingKnown ? r->pacing.stutterFrames : -1; }
// Converts kilobytes to MiB, e.g. 524288 kB gives 512.0.
double peakMib(const RunResult* r) { return r->peakRssEndKb / 1024.0; }
// Returns the run's instructions-per-frame figure whatever metric ranked the runs. A negative
// result leaves the run out of the interval, like the other unknowns.
double instructionsPerFrame(const RunResult* r) { return zrRunFigure(ZR_METRIC_INSTRUCTIONS, r); }

// Builds one cell of the several-scenario table. It is "-" when no run had the figure, the bare
// median when the interval carries no level (level <= 0), and otherwise the median, then the low
// and high bounds in parentheses joined by a separator, each with the statistic's decimals.
std::string cell(const MedianInterval& interval, int decimals) {
    if (interval.count == 0) return "-";
    if (interval.level <= 0) return zrFixed(interval.median, decimals);
    return zrFixed(interval.median, decimals) + " (" + zrFixed(interval.low, decimals) + "\xe2\x80\x93" +
           zrFixed(interval.high, decimals) + ")";
}

}  // namespace

// Needs both CPU times known (non-negative) and at least one timed frame, so a run without them
// gives -1 rather than dividing by zero. For example, 1.2 s user plus 0.3 s system over 500 frames
// gives 1500 / 500 = 3.0 ms.
double zrCpuMsPerFrame(const RunResult* r) {
    if (r->cpuUserSeconds < 0 || r->cpuSystemSeconds < 0 || r->stats.frames <= 0) return -1;
    return (r->cpuUserSeconds + r->cpuSystemSeconds) * 1000.0 / r->stats.frames;
}

// Sorts a copy, so the run's per-frame order is kept. An odd count takes the middle value and an
// even count averages the two middle ones, e.g. {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives (2 +
// 3) / 2 = 2.5.
double zrGpuMedianMs(const RunResult* r) {
    if (r->gpuMs.empty()) return -1;
    std::vector<double> sorted = r->gpuMs;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// The order of these rows is the row order of zrRepeatTable's single-scenario table. Each key here
// must stay unique, because zrFindRunStatistic returns the first match.
const RunStatistic runStatistics[] = {
    {"fps", "fps", 1, fps},
    {"min_ms", "min ms", 3, minMs},
    {"mean_ms", "mean ms", 3, meanMs},
    {"median_ms", "median ms", 3, medianMs},
    {"p95_ms", "p95 ms", 3, p95Ms},
    {"p99_ms", "p99 ms", 3, p99Ms},
    {"max_ms", "max ms", 3, maxMs},
    {"stddev_ms", "sd ms", 3, stddevMs},
    {"low_1pct_fps", "1% low fps", 1, low1},
    {"low_0_1pct_fps", "0.1% low fps", 1, low01},
    {"stutter_frames", "stutters", 0, stutters},
    {"cpu_ms_per_frame", "CPU ms/frame", 3, zrCpuMsPerFrame},
    {"gpu_median_ms", "GPU median ms", 3, zrGpuMedianMs},
    {"peak_resident_mib", "peak MiB", 1, peakMib},
    {"instructions_per_frame", "instructions/frame", 0, instructionsPerFrame},
};
// The element count is computed at compile time, so adding a row updates it.
const int runStatisticCount = sizeof runStatistics / sizeof runStatistics[0];

// Compares key against each row in order and returns nullptr for an unknown key. Every key that
// zrRepeatTable looks up must therefore match a row above, because it uses the result without a
// check.
const RunStatistic* zrFindRunStatistic(const char* key) {
    for (const RunStatistic& s : runStatistics) {
        if (std::string(key) == s.key) return &s;
    }
    return nullptr;
}

// Collects the statistic from each run and drops negatives, which mean the run lacks the figure.
// zrMedianInterval works only on the remaining values, so two runs with pacing out of five give an
// interval over two.
MedianInterval zrStatisticInterval(const std::vector<RunResult>& runs, const RunStatistic* statistic) {
    std::vector<double> values;
    for (const RunResult& run : runs) {
        const double value = statistic->of(&run);
        if (value >= 0) values.push_back(value);
    }
    return zrMedianInterval(values);
}

// Probes zrMedianInterval with zeros, since only the rank and level it picks for this run count
// are needed, not the values. The bounds are symmetric order statistics, e.g. rank 2 of 10 runs
// prints [x(2), x(9)].
std::string zrIntervalLine(int runs) {
    const MedianInterval probe = zrMedianInterval(std::vector<double>((size_t)runs, 0.0));
    std::string out = "interval  median over " + std::to_string(runs) + " runs with its exact order-statistic interval [x(" +
                      std::to_string(probe.rank) + "), x(" + std::to_string(runs + 1 - probe.rank) + ")]: ";
    // With a single run there is no interval, so no level is printed.
    if (runs < 2) return out + "no interval from one run\n";
    char level[32];
    snprintf(level, sizeof level, "%.1f %%", probe.level * 100.0);
    out += std::string("covers the true median with ") + level;
    // zrReachesWanted decides whether the probed level falls short, and the message puts the
    // shortfall down to the run count.
    if (!zrReachesWanted(&probe)) out += " (fewer than 6 runs cannot reach 95 %)";
    return out + "\n";
}

// Chooses between two layouts. A single scenario that ran gets one row per statistic (median,
// bounds, level) followed by each run's median frame time. Anything else, including one scenario
// that did not run, gets one row per scenario over a fixed set of statistics.
std::string zrRepeatTable(const std::vector<ScenarioResult>& results, int metric) {
    std::vector<std::vector<std::string>> rows;
    if (results.size() == 1 && results[0].outcome == ZR_SCENARIO_RAN) {
        const std::vector<RunResult>& runs = results[0].runs;
        rows.push_back({"statistic", "median", "low", "high", "level"});
        for (const RunStatistic& s : runStatistics) {
            const MedianInterval interval = zrStatisticInterval(runs, &s);
            // Statistics that no run has, such as GPU time where nothing was measured, are left
            // out rather than printed as empty rows.
            if (interval.count == 0) continue;
            rows.push_back({s.label, zrFixed(interval.median, s.decimals),
                            zrFixed(interval.low, s.decimals), zrFixed(interval.high, s.decimals),
                            zrLevelText(interval.level)});
        }
        std::string out = zrAlignedTable(rows) + "median ms by run:";
        for (const RunResult& run : runs) out += " " + zrFixed(run.stats.medianMs, 3);
        // Under the instructions metric, each run's count is listed as well.
        if (metric == ZR_METRIC_INSTRUCTIONS) {
            out += "\ninstructions per frame by run:";
            for (const RunResult& run : runs) out += " " + zrFixed(zrRunFigure(metric, &run), 0);
        }
        return out + "\n";
    }
    // The metric ranked by comes first.
    std::vector<const char*> shown = {"fps", "median_ms", "p99_ms", "low_1pct_fps", "stutter_frames"};
    if (metric == ZR_METRIC_INSTRUCTIONS) shown = {"instructions_per_frame", "median_ms", "fps"};
    std::vector<std::string> header = {"scenario", "runs", "level"};
    for (const char* key : shown) header.push_back(zrFindRunStatistic(key)->label);
    rows.push_back(header);
    for (const ScenarioResult& r : results) {
        // A scenario that did not run becomes a single-cell row, which zrAlignedTable writes as it
        // is without widening any column.
        if (r.outcome != ZR_SCENARIO_RAN) {
            rows.push_back({r.name + "  " + zrOutcomeName(r.outcome) + ": " + r.note});
            continue;
        }
        // The level depends only on the run count, so it is probed with zeros, as zrIntervalLine
        // does.
        std::vector<std::string> row = {r.name, std::to_string(r.runs.size()),
                                        zrLevelText(zrMedianInterval(std::vector<double>(r.runs.size(), 0.0)).level)};
        for (const char* key : shown) {
            const RunStatistic* s = zrFindRunStatistic(key);
            row.push_back(cell(zrStatisticInterval(r.runs, s), s->decimals));
        }
        rows.push_back(row);
    }
    return zrAlignedTable(rows);
}

// Returns an empty string when no meter was recorded, so callers can append it unconditionally.
// The text also says whether the meter gave each frame or only the total.
std::string zrCountedLine(const RunResult* run) {
    if (run->meter.empty()) return "";
    return "counted   " + zrFixed(zrRunFigure(ZR_METRIC_INSTRUCTIONS, run), 0) +
           " instructions per timed frame, " + zrFixed(run->instructions, 0) + " over " +
           std::to_string(run->stats.frames) + " frames (meter: " + run->meter +
           (run->frameInstructions.empty() ? ", the total only" : ", each frame") + ")\n";
}

// Each line appears only when its figure is known: pacing when computed, CPU time when
// zrCpuMsPerFrame is non-negative, the counted line when a meter ran. For GL time it prints the
// median when frames were timed, and otherwise the note saying why they were not.
std::string zrPacingLines(const RunResult* run) {
    std::string out;
    if (run->pacingKnown) {
        out += "pacing    1 % low " + zrFixed(run->pacing.low1PercentFps, 1) + " fps, 0.1 % low " +
               zrFixed(run->pacing.low01PercentFps, 1) + " fps, " + std::to_string(run->pacing.stutterFrames) +
               " stutter" + (run->pacing.stutterFrames == 1 ? "" : "s") + "\n";
    }
    const double cpu = zrCpuMsPerFrame(run);
    if (cpu >= 0) {
        out += "CPU time  " + zrFixed(cpu, 3) + " ms per frame (user " + zrFixed(run->cpuUserSeconds, 3) +
               " s, system " + zrFixed(run->cpuSystemSeconds, 3) + " s over the timed frames)\n";
    }
    out += zrCountedLine(run);
    if (!run->gpuMs.empty()) {
        out += "GPU time  median " + zrFixed(zrGpuMedianMs(run), 3) + " ms per frame (GL timer queries)\n";
    } else if (!run->gpuTimeNote.empty()) {
        out += "GPU time  " + run->gpuTimeNote + "\n";
    }
    return out;
}
