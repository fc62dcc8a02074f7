// The runner's entry: one run, repeated runs, the suite, A against B or a comparison, and the
// files asked for.
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "core/zr_file.h"

#include "runner/cli/zr_run_options.h"
#include "runner/cli/zr_runner.h"
#include "runner/files/zr_run_files.h"
#include "runner/measure/zr_run_measure.h"
#include "runner/pictures/zr_run_pictures.h"
#include "runner/record/zr_run_keys.h"
#include "runner/results/zr_run_compare.h"
#include "runner/results/zr_run_messages.h"
#include "runner/results/zr_run_plot.h"
#include "runner/results/zr_run_results.h"
#include "runner/results/zr_run_summary.h"
#include "runner/results/zr_run_table.h"
#include "runner/sessions/zr_run_ab.h"
#include "runner/sessions/zr_run_child.h"
#include "runner/sessions/zr_run_driver_table.h"
#include "runner/sessions/zr_run_suite.h"
#include "zr_build_info.h"

namespace {

// The printed table goes to the standard output, unless a result file does: a pipe then gets
// only the data, and the table goes to the standard error.
FILE* zrReportStream(const RunOptions* options) {
    const std::string* paths[] = {&options->jsonPath, &options->csvPath, &options->plotPath};
    for (const std::string* path : paths) {
        if (*path == ZR_STANDARD_OUTPUT) return stderr;
    }
    return stdout;
}

// Writes the files asked for; each is whole or, where it failed, as it was.
bool writeFiles(const RunOptions* options, const std::string& json, const std::string& csv,
                const std::vector<PlotSeries>& plot) {
    std::string error;
    bool ok = true;
    if (!options->jsonPath.empty() && !zrWriteResultFile(options->jsonPath, json, &error)) {
        zrRunFail(error);
        ok = false;
    }
    if (!options->csvPath.empty() && !zrWriteResultFile(options->csvPath, csv, &error)) {
        zrRunFail(error);
        ok = false;
    }
    if (!options->plotPath.empty() && !zrWriteResultFile(options->plotPath, zrPlotSvg(plot), &error)) {
        zrRunFail(error);
        ok = false;
    }
    return ok;
}

int runOnce(const RunOptions* options) {
    FILE* report = zrReportStream(options);
    RunResult run;
    RunPicture picture;
    PictureTask task;
    const int status = zrMeasureRun(options, &run, &picture, &task);
    if (status != ZR_EXIT_OK) return status;
    const int pictureStatus = zrFinishPictures(options, &run, &picture.checkpoints, &task);
    std::vector<ScenarioResult> rows(1);
    rows[0].name = options->name.empty() ? "run" : options->name;
    rows[0].run = run;
    fprintf(report, "%s%s%s%s%s%s%s", zrDriverLines(&run).c_str(), zrResultTable(rows, false).c_str(),
            zrRunLines(&run, options->printHash).c_str(), zrPacingLines(&run).c_str(),
            zrCheckpointLines(&run).c_str(), zrPictureCheckLines(rows[0].name, &run).c_str(),
            zrValidityLines({&run}).c_str());
    fflush(report);
    std::string error;
    bool ok = pictureStatus != ZR_EXIT_FAILED;
    if (!options->pngPath.empty() &&
        !zrWritePng(options->pngPath, picture.rgb.data(), picture.width, picture.height, &error)) {
        zrRunFail(error);
        ok = false;
    }
    char title[256];
    snprintf(title, sizeof title, "%dx%d, keys \"%s\": %s", run.width, run.height,
             run.keys.c_str(), run.renderer.c_str());
    ok = writeFiles(options, zrRunJson(&run), zrRunCsv(&run), {{title, &run}}) && ok;
    return ok ? pictureStatus : ZR_EXIT_FAILED;
}

// The runs of one arm, or of the suite's arms, as child processes.
int runArms(const RunOptions* options, std::vector<ScenarioResult>* results, RepeatStop* stop,
            const RunArm* single) {
    ChildRuns children;
    std::string error;
    if (!zrChildRunsOpen(&children, &error)) {
        zrRunFail(error);
        return 0;
    }
    RunSchedule schedule;
    schedule.launch = zrLaunchChildRun;
    schedule.context = &children;
    schedule.clock = zrSteadyClockNs;
    schedule.progress.fd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
    int allRan = 0;
    if (single) {
        RepeatRule rule;
        rule.runs = options->runs;
        rule.maxRuns = options->maxRuns;
        rule.untilPct = options->untilPct;
        allRan = zrRepeatRuns({*single}, &rule, &schedule, results, stop);
    } else {
        allRan = zrRunSuite(options, &schedule, results, stop);
    }
    zrChildRunsClose(&children);
    return allRan;
}

// The hash line of repeated runs: the pictures of one workload are the same in every run.
std::string hashLines(const std::vector<ScenarioResult>& results) {
    std::string out;
    for (const ScenarioResult& r : results) {
        if (r.outcome != ZR_SCENARIO_RAN) continue;
        bool same = true;
        for (const RunResult& run : r.runs) same = same && run.hash == r.run.hash;
        out += "hash      " + (results.size() > 1 ? r.name + " " : std::string()) + zrHashText(r.run.hash) +
               (same ? "" : " (the pictures differ between runs: the ride did not repeat)") + "\n";
    }
    return out;
}

std::vector<const RunResult*> everyRun(const std::vector<ScenarioResult>& results) {
    std::vector<const RunResult*> runs;
    for (const ScenarioResult& r : results) {
        for (const RunResult& run : r.runs) runs.push_back(&run);
    }
    return runs;
}

// The report and the files of repeated runs (one arm, or the suite, on one driver or several).
int reportRepeated(const RunOptions* options, const std::vector<ScenarioResult>& results,
                   const RepeatStop* stop, bool allRan, bool suite) {
    // A refusal (another driver than asked, expected pictures that do not fit) is the answer,
    // not a table.
    for (const ScenarioResult& r : results) {
        if (r.outcome == ZR_SCENARIO_FAILED && r.exitStatus == ZR_EXIT_REFUSED) {
            zrRunFail(r.name + ": " + r.note);
            return ZR_EXIT_REFUSED;
        }
    }
    FILE* report = zrReportStream(options);
    const ScenarioResult* first = nullptr;
    std::vector<PlotSeries> plot;
    bool repeated = false;
    for (const ScenarioResult& r : results) {
        if (r.outcome != ZR_SCENARIO_RAN) continue;
        if (!first) first = &r;
        repeated = repeated || r.runs.size() > 1;
        plot.push_back({r.name + " (" + std::to_string(r.run.width) + "x" + std::to_string(r.run.height) +
                            ", keys \"" + r.run.keys + "\"" + (r.runs.size() > 1 ? ", first run" : "") + ")",
                        &r.run});
    }
    if (!options->drivers.empty()) {
        // One driver line each, then the table of scenarios by driver.
        for (const std::string& driver : options->drivers) {
            for (const ScenarioResult& r : results) {
                if (r.outcome != ZR_SCENARIO_RAN || r.run.driver.asked != driver) continue;
                fprintf(report, "%s", zrDriverLines(&r.run).c_str());
                break;
            }
        }
        if (repeated) fprintf(report, "%s", zrIntervalLine(first ? (int)first->runs.size() : 0).c_str());
        fprintf(report, "%s", zrDriverTable(results, options->drivers).c_str());
    } else {
        if (first) fprintf(report, "%s", zrDriverLines(&first->run).c_str());
        if (repeated) {
            fprintf(report, "%s%s", zrIntervalLine(first ? (int)first->runs.size() : 0).c_str(),
                    zrRepeatTable(results).c_str());
        } else {
            fprintf(report, "%s", zrResultTable(results, options->printHash).c_str());
        }
    }
    RepeatRule rule;
    rule.runs = options->runs;
    rule.maxRuns = options->maxRuns;
    rule.untilPct = options->untilPct;
    fprintf(report, "%s", zrStopLine(&rule, stop).c_str());
    if (!suite && first) fprintf(report, "%s", zrRunLines(&first->run, false).c_str());
    if (options->printHash && repeated) fprintf(report, "%s", hashLines(results).c_str());
    int pictureStatus = ZR_EXIT_OK;
    for (const ScenarioResult& r : results) {
        if (r.outcome != ZR_SCENARIO_RAN) continue;
        fprintf(report, "%s", zrPictureCheckLines(r.name, &r.run).c_str());
        for (const RunResult& run : r.runs) {
            if (zrPictureStatus(&run) != ZR_EXIT_OK) pictureStatus = ZR_EXIT_PICTURES_DIFFER;
        }
    }
    fprintf(report, "%s", zrValidityLines(everyRun(results)).c_str());
    fflush(report);
    if (!allRan) {
        zrRunFail(suite ? "a scenario failed: no result files written" : "a run failed: no result files written");
        return ZR_EXIT_FAILED;
    }
    const std::string json = suite ? zrSuiteJson(results, ZR_VERSION) : zrRepeatedJson(&results[0], ZR_VERSION);
    const std::string csv = suite ? zrSuiteCsv(results) : zrRunsCsv(results[0].runs);
    return writeFiles(options, json, csv, plot) ? pictureStatus : ZR_EXIT_FAILED;
}

std::string stepText(double step) {
    char text[40];
    snprintf(text, sizeof text, "%.17g", step);
    return text;
}

// The command line's own scenario as an arm of repeated runs. --step, --warmup and --frames
// go along where given: a picture check takes the others from its expected pictures.
RunArm commandLineArm(const RunOptions* options) {
    RunArm arm;
    arm.name = options->name.empty() ? "run" : options->name;
    arm.arguments = {"--size", std::to_string(options->width) + "x" + std::to_string(options->height),
                     "--keys", zrKeyString(options->keyCodes)};
    if (options->stepGiven) arm.arguments.insert(arm.arguments.end(), {"--step", stepText(options->step)});
    if (options->warmupGiven) {
        arm.arguments.insert(arm.arguments.end(), {"--warmup", std::to_string(options->warmup)});
    }
    if (options->framesGiven) {
        arm.arguments.insert(arm.arguments.end(), {"--frames", std::to_string(options->frames)});
    }
    if (!options->name.empty()) arm.arguments.insert(arm.arguments.end(), {"--name", options->name});
    if (!options->track.empty()) arm.arguments.insert(arm.arguments.end(), {"--track", options->track});
    const std::vector<std::string> pictures = zrPictureArguments(options);
    arm.arguments.insert(arm.arguments.end(), pictures.begin(), pictures.end());
    if (options->headless) arm.arguments.push_back("--headless");
    if (options->gpuTime) arm.arguments.push_back("--gpu-time");
    if (!options->pngPath.empty()) arm.firstRunArguments = {"--png", options->pngPath};
    return arm;
}

int runRepeated(const RunOptions* options) {
    const RunArm arm = commandLineArm(options);
    std::vector<ScenarioResult> results;
    RepeatStop stop;
    const bool allRan = runArms(options, &results, &stop, &arm) != 0;
    return reportRepeated(options, results, &stop, allRan, false);
}

int runSuite(const RunOptions* options) {
    std::vector<ScenarioResult> results;
    RepeatStop stop;
    const bool allRan = runArms(options, &results, &stop, nullptr) != 0;
    return reportRepeated(options, results, &stop, allRan, true);
}

int runAb(const RunOptions* options) {
    FILE* report = zrReportStream(options);
    ChildRuns children;
    std::string error;
    if (!zrChildRunsOpen(&children, &error)) {
        zrRunFail(error);
        return ZR_EXIT_UNDECIDED;
    }
    RunSchedule schedule;
    schedule.launch = zrLaunchChildRun;
    schedule.context = &children;
    schedule.clock = zrSteadyClockNs;
    schedule.progress.fd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
    const RunArm arm = commandLineArm(options);
    AbOutcome outcome;
    zrRunAb(&arm, options, &schedule, &outcome);
    zrChildRunsClose(&children);
    const ScenarioResult& a = outcome.sides[0];
    if (!a.runs.empty()) fprintf(report, "%s", zrDriverLines(&a.runs[0]).c_str());
    fprintf(report, "%s", zrAbReport(&outcome, options).c_str());
    fprintf(report, "%s", zrValidityLines(everyRun(outcome.sides)).c_str());
    fflush(report);
    if (outcome.exitStatus == ZR_EXIT_REFUSED) {
        std::string differences;
        for (const std::string& d : outcome.workloadDifferences) differences += (differences.empty() ? "" : "; ") + d;
        zrRunFail("A and B measure different workloads: " + differences + " (--force compares them anyway)");
        return ZR_EXIT_REFUSED;
    }
    std::vector<PlotSeries> plot;
    for (const ScenarioResult& side : outcome.sides) {
        if (!side.runs.empty()) plot.push_back({side.name + ", first run", &side.runs[0]});
    }
    std::string csv = zrSuiteCsv(outcome.sides);
    csv.replace(0, csv.find(','), "side");  // the first column holds A or B
    if (!writeFiles(options, zrAbJson(&outcome, options, ZR_VERSION), csv, plot)) {
        return ZR_EXIT_UNDECIDED;
    }
    return outcome.exitStatus;
}

int compare(const RunOptions* options) {
    std::string a, b, report, warnings, error;
    CompareRequest request;
    request.thresholdPct = options->thresholdPct;
    request.force = options->force;
    int status = ZR_EXIT_OK;
    if (!zrReadFile(options->compareA, &a, &error) || !zrReadFile(options->compareB, &b, &error) ||
        !zrCompareResults(a, b, &request, &report, &warnings, &error, &status)) {
        zrRunFail(error);
        fprintf(stderr, "%s", zrRunUsage());
        return ZR_EXIT_REFUSED;
    }
    if (status == ZR_EXIT_REFUSED) {
        zrRunFail(error);
        return ZR_EXIT_REFUSED;
    }
    fprintf(stderr, "%s", warnings.c_str());
    printf("%s", report.c_str());
    return status;
}

void printVersion() {
    printf("tarnwheel-bench %s\nsource revision %s\nbuilt %s with %s%s\n", ZR_VERSION, ZR_REVISION,
           ZR_BUILD_TYPE, ZR_COMPILER,
           ZR_SANITIZED ? ", with AddressSanitizer and UndefinedBehaviorSanitizer" : "");
}

}  // namespace

int zrRunnerMain(int argc, char** argv) {
    zrIgnoreWriteSignals();
    // A parent may leave SIGCHLD ignored, and the children's ends could then not be awaited.
    signal(SIGCHLD, SIG_DFL);
    RunOptions options;
    std::string error;
    if (!zrParseRunOptions(argc, argv, &options, &error) ||
        (options.mode != ZR_MODE_COMPARE && !zrCheckResultPaths(&options, &error)) ||
        ((options.mode == ZR_MODE_RUN || options.mode == ZR_MODE_SUITE ||
          options.mode == ZR_MODE_AB) &&
         !zrCheckPictureInput(&options, &error))) {
        zrRunFail(error);
        fprintf(stderr, "%s", zrRunUsage());
        return ZR_EXIT_REFUSED;
    }
    switch (options.mode) {
    case ZR_MODE_HELP: printf("%s", zrRunUsage()); return ZR_EXIT_OK;
    case ZR_MODE_VERSION: printVersion(); return ZR_EXIT_OK;
    case ZR_MODE_SUITE: return runSuite(&options);
    case ZR_MODE_COMPARE: return compare(&options);
    case ZR_MODE_AB: return runAb(&options);
    default: return options.runs == 1 && options.untilPct == 0 ? runOnce(&options) : runRepeated(&options);
    }
}
