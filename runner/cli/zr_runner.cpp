// The runner's entry: one run, repeated runs, the suite, A against B or a comparison, and the
// files asked for.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/zr_file.h"

#include "runner/cli/zr_run_options.h"
#include "runner/cli/zr_runner.h"
#include "runner/files/zr_run_files.h"
#include "runner/cli/zr_history_command.h"
#include "runner/history/zr_run_history.h"
#include "runner/history/zr_run_history_spool.h"
#include "runner/measure/zr_run_environment.h"
#include "runner/measure/zr_run_measure.h"
#include "runner/meters/zr_run_callgrind.h"
#include "runner/meters/zr_run_meter.h"
#include "runner/pictures/zr_run_pictures.h"
#include "runner/record/zr_run_keys.h"
#include "runner/record/zr_run_metric.h"
#include "runner/results/zr_run_compare.h"
#include "runner/results/zr_run_efficiency.h"
#include "runner/results/zr_run_messages.h"
#include "runner/results/zr_run_plot.h"
#include "runner/results/zr_run_results.h"
#include "runner/results/zr_run_summary.h"
#include "runner/results/zr_run_table.h"
#include "runner/results/zr_run_where.h"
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

// The content hash of the result JSON this session wrote (as history import hashes a file),
// so that the history knows the file for this session's; empty where none was written.
std::string writtenJsonHash;

// Writes the files asked for; each is whole or, where it failed, as it was.
bool writeFiles(const RunOptions* options, const std::string& json, const std::string& csv,
                const std::vector<PlotSeries>& plot) {
    std::string error;
    bool ok = true;
    if (!options->jsonPath.empty()) {
        writtenJsonHash = zrHashText(zrHashBytes((const unsigned char*)json.data(), json.size()));
    }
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

int runOnce(const RunOptions* options, ScenarioResult* measured) {
    FILE* report = zrReportStream(options);
    RunResult run;
    RunPicture picture;
    PictureTask task;
    measured->name = options->name.empty() ? "run" : options->name;
    const int status = zrMeasureRun(options, &run, &picture, &task);
    if (status != ZR_EXIT_OK) {
        measured->outcome = ZR_SCENARIO_FAILED;
        measured->exitStatus = status;
        measured->note = "the run failed";
        return status;
    }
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
    ok = writeFiles(options, zrRunFileJson(&run, rows[0].name, options->metric), zrRunCsv(&run), {{title, &run}}) && ok;
    measured->run = run;
    measured->runs = {run};
    return ok ? pictureStatus : ZR_EXIT_FAILED;
}

// The children's folder, and with --metric instructions the meter their runs will use.
// Returns an exit status: ZR_EXIT_REFUSED where nothing can count, with its line printed.
int openChildRuns(const RunOptions* options, ChildRuns* children) {
    std::string error;
    if (options->metric == ZR_METRIC_INSTRUCTIONS) {
        children->meter = zrChooseSessionMeter(&children->valgrind, &error);
        if (children->meter == ZR_METER_NONE) {
            zrRunFail(error);
            return ZR_EXIT_REFUSED;
        }
    }
    if (!zrChildRunsOpen(children, &error)) {
        zrRunFail(error);
        return ZR_EXIT_FAILED;
    }
    return ZR_EXIT_OK;
}

// The children's schedule: counted runs side by side (--jobs; under valgrind, which runs one
// thread at a time, one per core; with hardware counters a run already uses every core),
// timed runs one at a time.
RunSchedule childSchedule(const RunOptions* options, ChildRuns* children) {
    RunSchedule schedule;
    schedule.launch = zrLaunchChildRun;
    schedule.start = zrStartChildRun;
    schedule.await = zrAwaitChildRun;
    schedule.context = children;
    schedule.clock = zrSteadyClockNs;
    schedule.progress.fd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    schedule.jobs = options->metric != ZR_METRIC_INSTRUCTIONS ? 1
                    : options->jobs > 0                      ? options->jobs
                    : children->meter == ZR_METER_CALLGRIND  ? (int)(cores > 0 ? cores : 1)
                                                             : 1;
    // A counted session's runs share a shader cache, filled before the first kept run: a run
    // that compiles its shaders leaves the heap in another state than one that reads them, and
    // malloc then costs its counted frames 0.16 % more or less (docs/counted-work.md).
    if (options->metric == ZR_METRIC_INSTRUCTIONS) schedule.primeCache = zrChildRunsPrepareCounting(children) != 0;
    // The run that fills the cache draws the same frames, all but the last uncounted. Not where
    // pictures are read back: their frames are of the timed ride (and a check takes its ride
    // from the expected pictures).
    if (schedule.primeCache && options->pictureMode == ZR_PICTURES_OFF && options->checkpointCount == 0 &&
        options->checkpointList.empty()) {
        schedule.primeArguments = {"--warmup", std::to_string(options->warmup + options->frames - 1), "--frames", "1"};
    }
    return schedule;
}

// The runs of one arm, or of the suite's arms, as child processes.
int runArms(const RunOptions* options, std::vector<ScenarioResult>* results, RepeatStop* stop,
            const RunArm* single) {
    ChildRuns children;
    if (openChildRuns(options, &children) != ZR_EXIT_OK) return 0;
    RunSchedule schedule = childSchedule(options, &children);
    int allRan = 0;
    if (single) {
        const RepeatRule rule = zrRepeatRuleOf(options);
        allRan = zrRepeatRuns({*single}, &rule, &schedule, results, stop);
    } else {
        allRan = zrRunSuite(options, &schedule, results, stop);
    }
    zrChildRunsClose(&children);
    zrMergeArmProfiles(results);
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
                    zrRepeatTable(results, options->metric).c_str());
        } else {
            fprintf(report, "%s", zrResultTable(results, options->printHash).c_str());
        }
    }
    const RepeatRule rule = zrRepeatRuleOf(options);
    fprintf(report, "%s", zrStopLine(&rule, stop).c_str());
    if (!suite && first) fprintf(report, "%s", zrRunLines(&first->run, false).c_str());
    if (!suite && first && !first->run.meter.empty()) {
        fprintf(report, "%s", zrCountedLine(&first->run).c_str());
    }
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
    for (const ScenarioResult& r : results) fprintf(report, "%s", zrFailureLines(r.failures).c_str());
    fflush(report);
    // Every run measured is written, with the failed ones listed, even when the session failed.
    const std::string json = suite ? zrSuiteJson(results, ZR_VERSION, options->metric)
                                   : zrRepeatedJson(&results[0], ZR_VERSION, options->metric);
    const std::string csv = suite ? zrSuiteCsv(results) : zrRunsCsv(results[0].runs);
    const bool written = writeFiles(options, json, csv, plot);
    if (!allRan) {
        zrRunFail(suite ? "a scenario failed" : "a run failed");
        return ZR_EXIT_FAILED;
    }
    return written ? pictureStatus : ZR_EXIT_FAILED;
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
    if (options->metric != ZR_METRIC_TIME) {
        arm.arguments.insert(arm.arguments.end(), {"--metric", zrMetricRow(options->metric)->name});
    }
    if (!options->pngPath.empty()) arm.firstRunArguments = {"--png", options->pngPath};
    return arm;
}

// With --metric instructions, --check and --bless are of the expected instructions per
// frame (their own file), not of the pictures: the runs themselves read back no pictures.
bool checksEfficiency(const RunOptions* options) {
    return options->metric == ZR_METRIC_INSTRUCTIONS && options->pictureMode != ZR_PICTURES_OFF;
}

// Without --expectations: pictures/instructions.json beside the program, as the expected
// pictures are found (the build links that folder to the repository's tests/pictures).
std::string instructionsFile(const RunOptions* options) {
    if (!options->expectationsPath.empty()) return options->expectationsPath;
    return zrBesideProgram("pictures/instructions.json");
}

// The expected instructions, read and understood before anything is measured, as the expected
// pictures are (a bless: a file that may still be missing, and can be written). 0 with the
// problem otherwise.
int checkEfficiencyInput(const RunOptions* options, std::string* error) {
    const std::string path = instructionsFile(options);
    struct stat folder;
    const std::string folderPath = path.substr(0, path.rfind('/') + 1) + ".";
    if (options->expectationsPath.empty() && (stat(folderPath.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))) {
        *error = "no expected instructions beside the program (" + path + "): name the file with --expectations FILE";
        return 0;
    }
    std::string text, problem;
    const bool bless = options->pictureMode == ZR_PICTURES_BLESS;
    struct stat file;
    if (bless && stat(path.c_str(), &file) != 0 && errno == ENOENT) return zrCheckWritable(path, error);
    if (!zrReadFile(path, &text, error)) {
        if (!bless) *error += ": to make it, run the same command with --bless instead of --check";
        return 0;
    }
    if (text.empty() || !zrReadEfficiencyExpectations(text, &problem)) {
        *error = path + ": " + (text.empty() ? std::string("an empty file, not an instruction expectations file") : problem);
        return 0;
    }
    return bless ? zrCheckWritable(path, error) : 1;
}

// The check's status: 1 only where a count rose. A session that failed otherwise (a run that
// failed, a result file not written) compares what it counted and decides nothing (125, as an
// A/B session that failed), never 1; a refusal stays 2.
int checkEfficiency(const RunOptions* options, const std::vector<ScenarioResult>& results, int status) {
    if (status == ZR_EXIT_REFUSED) return status;
    const bool bless = options->pictureMode == ZR_PICTURES_BLESS;
    if (bless && status != ZR_EXIT_OK) return status;
    const std::string path = instructionsFile(options);
    std::string text, error, report, updated;
    if (!zrReadFile(path, &text, &error) && !bless) {
        zrRunFail(error);
        return ZR_EXIT_REFUSED;
    }
    if (bless) {
        if (!zrBlessEfficiency(text, results, &updated, &report, &error) ||
            !zrWriteResultFile(path, updated, &error)) {
            zrRunFail(path + ": " + error);
            return ZR_EXIT_FAILED;
        }
        printf("%s", report.c_str());
        return ZR_EXIT_OK;
    }
    const int checked = zrCheckEfficiency(text, results, ZR_EFFICIENCY_TOLERANCE_PCT, &report, &error);
    printf("%s", report.c_str());
    fflush(stdout);
    if (checked == ZR_EXIT_REFUSED || checked == ZR_EXIT_UNDECIDED) zrRunFail(path + ": " + error);
    if (checked == ZR_EXIT_OK && status != ZR_EXIT_OK) {
        zrRunFail(path + ": the counts compared passed, but the session failed (above); the check decides "
                  "nothing (exit 125)");
        return ZR_EXIT_UNDECIDED;
    }
    return checked;
}

// The scenario and checkpoints asked for; the expected pictures only where they are checked.
int checkPictureInput(RunOptions* options, std::string* error) {
    const int mode = options->pictureMode;
    if (checksEfficiency(options)) options->pictureMode = ZR_PICTURES_OFF;
    const int ok = zrCheckPictureInput(options, error);
    options->pictureMode = mode;
    return ok && (!checksEfficiency(options) || checkEfficiencyInput(options, error));
}

int runRepeated(const RunOptions* options, std::vector<ScenarioResult>* results) {
    RunOptions runs = *options;
    if (checksEfficiency(options)) runs.pictureMode = ZR_PICTURES_OFF;
    const RunArm arm = commandLineArm(&runs);
    RepeatStop stop;
    const bool allRan = runArms(&runs, results, &stop, &arm) != 0;
    const int status = reportRepeated(&runs, *results, &stop, allRan, false);
    return checksEfficiency(options) ? checkEfficiency(options, *results, status) : status;
}

int runSuite(const RunOptions* options, std::vector<ScenarioResult>* results) {
    RunOptions runs = *options;
    if (checksEfficiency(options)) runs.pictureMode = ZR_PICTURES_OFF;
    RepeatStop stop;
    const bool allRan = runArms(&runs, results, &stop, nullptr) != 0;
    const int status = reportRepeated(&runs, *results, &stop, allRan, true);
    return checksEfficiency(options) ? checkEfficiency(options, *results, status) : status;
}

int runAb(const RunOptions* options, AbOutcome* out) {
    FILE* report = zrReportStream(options);
    ChildRuns children;
    const int opened = openChildRuns(options, &children);
    if (opened != ZR_EXIT_OK) return opened == ZR_EXIT_REFUSED ? (int)ZR_EXIT_REFUSED : (int)ZR_EXIT_UNDECIDED;
    RunSchedule schedule = childSchedule(options, &children);
    const RunArm arm = commandLineArm(options);
    AbOutcome& outcome = *out;
    zrRunAb(&arm, options, &schedule, &outcome);
    zrChildRunsClose(&children);
    zrMergeArmProfiles(&outcome.sides);
    if (outcome.sides.size() == 2) outcome.where = zrAttributeArms(&outcome.sides[0], &outcome.sides[1]);
    const ScenarioResult& a = outcome.sides[0];
    if (!a.runs.empty()) fprintf(report, "%s", zrDriverLines(&a.runs[0]).c_str());
    fprintf(report, "%s", zrAbReport(&outcome, options).c_str());
    fprintf(report, "%s", zrValidityLines(everyRun(outcome.sides)).c_str());
    fflush(report);
    if (!outcome.workloadDifferences.empty() && !options->force) {
        // Not bad input but a B that cannot be judged against A: 125, which git bisect skips.
        std::string differences;
        for (const std::string& d : outcome.workloadDifferences) differences += (differences.empty() ? "" : "; ") + d;
        zrRunFail("A and B measure different workloads: " + differences +
                  "; B cannot be judged against A (exit 125, skip; --force compares them anyway)");
        return ZR_EXIT_UNDECIDED;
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
    request.metric = options->metric;
    request.rule = zrMetricRow(options->metric)->verdictRule;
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

// Records the session in the history, after its result files, whatever its outcome (a server
// that cannot take it: in its spool, named on a line). A history that could not be written is
// said, and turns a success into a failure.
int endSession(History* history, const RunOptions* options, const char* kind,
               const std::vector<ScenarioResult>& results, const AbOutcome* ab, int status) {
    if (options->historyPath.empty() || (!history->store.handle && !history->away)) return status;
    SessionRecord session;
    session.uid = zrNewSessionUid();
    RunEnvironment here;
    zrEnvironmentAtStart(&here);
    session.machine = zrMachineOf(&here, options->machine);
    session.kind = kind;
    session.version = ZR_VERSION;
    session.exitStatus = status;
    session.tags = options->tags;
    session.resultHash = writtenJsonHash;
    session.metric = zrMetricRow(options->metric)->name;
    for (const ScenarioResult& r : results) {
        session.scenarios.push_back(&r);
        session.sides.push_back(ab ? r.name : "");
        // Of A against B, the outcome lists every failure (a side only those that ended it).
        if (!ab) session.failures.insert(session.failures.end(), r.failures.begin(), r.failures.end());
    }
    if (ab) session.failures = ab->failures;
    if (ab) {
        session.abScenario = commandLineArm(options).name;
        session.blocks = ab->blocks;
        session.thresholdPct = options->thresholdPct;
        if (!ab->blocks.empty()) session.verdict = zrVerdictLine(&ab->frameTime);
        // Counted: where the change went, as the JSON keeps it.
        if (options->metric == ZR_METRIC_INSTRUCTIONS) {
            session.where = &ab->where;
            if (!ab->sides.empty() && !ab->sides[0].runs.empty()) session.whereMeter = ab->sides[0].runs[0].meter;
        }
    }
    std::string error;
    std::vector<std::string> notes;
    const int kept = zrHistoryKeep(history, options->historyPath, &session, &notes, &error);
    zrHistoryClose(history);
    for (const std::string& note : notes) fprintf(stderr, "tarnwheel-bench: %s\n", note.c_str());
    if (kept) return status;
    zrRunFail(error + "; the session is not in the history");
    return ab ? ZR_EXIT_UNDECIDED : status == ZR_EXIT_OK ? ZR_EXIT_FAILED : status;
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
    if (argc > 1 && strcmp(argv[1], "history") == 0) return zrHistoryMain(argc - 1, argv + 1);
    RunOptions options;
    std::string error;
    if (!zrParseRunOptions(argc, argv, &options, &error) ||
        (options.mode != ZR_MODE_COMPARE && !zrCheckResultPaths(&options, &error)) ||
        ((options.mode == ZR_MODE_RUN || options.mode == ZR_MODE_SUITE ||
          options.mode == ZR_MODE_AB) &&
         !checkPictureInput(&options, &error))) {
        zrRunFail(error);
        fprintf(stderr, "%s", zrRunUsage());
        return ZR_EXIT_REFUSED;
    }
    // Nothing counts here: refused before anything runs.
    const bool measures = options.mode == ZR_MODE_RUN || options.mode == ZR_MODE_SUITE || options.mode == ZR_MODE_AB;
    int meter = ZR_METER_NONE;
    if (measures && options.metric == ZR_METRIC_INSTRUCTIONS && !zrOnValgrind()) {
        std::string valgrind, why;
        meter = zrChooseSessionMeter(&valgrind, &why);
        if (meter == ZR_METER_NONE) {
            zrRunFail(why);
            return ZR_EXIT_REFUSED;
        }
    }
    // The history is opened before anything is measured, so that one it refuses costs no run.
    const char* variable = getenv("ZR_HISTORY");
    if (measures && options.historyPath.empty() && variable) options.historyPath = variable;
    // The session is recorded by this process alone, not by each run it starts.
    unsetenv("ZR_HISTORY");
    History history;
    if (measures && options.historyPath.empty() && (!options.tags.empty() || !options.machine.empty())) {
        zrRunFail(std::string(options.tags.empty() ? "--machine" : "--tag") + " goes with --history FILE (or ZR_HISTORY)");
        return ZR_EXIT_REFUSED;
    }
    if (measures && !options.historyPath.empty() && !zrHistoryOpen(options.historyPath, &history, &error)) {
        if (!history.away) {
            zrRunFail(error + "; nothing was measured");
            return ZR_EXIT_REFUSED;
        }
        // A server away costs no session: it is measured, and kept in the spool if the server
        // is still away at its end. The spool must take it, then.
        std::string spoolError;
        const std::string spoolPath = zrHistorySpoolPath(options.historyPath, &spoolError);
        History spool;
        if (spoolPath.empty() || !zrSpoolOpen(spoolPath, &spool, &spoolError)) {
            zrRunFail(error + ", and its spool cannot be written: " + spoolError + "; nothing was measured");
            return ZR_EXIT_REFUSED;
        }
        zrHistoryClose(&spool);
        fprintf(stderr, "tarnwheel-bench: %s; the session is measured and will be kept in the spool %s if the "
                        "server is still away at its end\n", error.c_str(), spoolPath.c_str());
    }
    const char* kind = options.pictureMode == ZR_PICTURES_CHECK ? "check" : options.runs == 1 && options.untilPct == 0 ? "run" : "runs";
    std::vector<ScenarioResult> results;
    AbOutcome ab;
    int status = ZR_EXIT_OK;
    switch (options.mode) {
    case ZR_MODE_HELP: printf("%s", zrRunUsage()); return ZR_EXIT_OK;
    case ZR_MODE_VERSION: printVersion(); return ZR_EXIT_OK;
    case ZR_MODE_COMPARE: return compare(&options);
    case ZR_MODE_SUITE:
        status = runSuite(&options, &results);
        return endSession(&history, &options, "suite", results, nullptr, status);
    case ZR_MODE_AB:
        status = runAb(&options, &ab);
        return endSession(&history, &options, "ab", ab.sides, &ab, status);
    default:
        break;
    }
    // One run counted by callgrind is still a child: only the runner starts it under valgrind.
    const bool single = options.runs == 1 && options.untilPct == 0;
    if (single && meter != ZR_METER_CALLGRIND && !checksEfficiency(&options)) {
        results.resize(1);
        status = runOnce(&options, &results[0]);
    } else {
        status = runRepeated(&options, &results);
    }
    return endSession(&history, &options, kind, results, nullptr, status);
}
