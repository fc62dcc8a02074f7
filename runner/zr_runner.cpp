// The runner's entry: one run, the suite or a comparison, and the files asked for.
#include <stdio.h>

#include "runner/zr_run_compare.h"
#include "runner/zr_run_driver_table.h"
#include "runner/zr_run_files.h"
#include "runner/zr_run_measure.h"
#include "runner/zr_run_messages.h"
#include "runner/zr_run_options.h"
#include "runner/zr_run_pictures.h"
#include "runner/zr_run_plot.h"
#include "runner/zr_run_results.h"
#include "runner/zr_run_suite.h"
#include "runner/zr_run_table.h"
#include "runner/zr_runner.h"
#include "zr_build_info.h"

namespace {

// Writes the files asked for; each is whole or absent.
bool writeFiles(const RunOptions* options, const std::string& json, const std::string& csv,
                const std::vector<PlotSeries>& plot) {
    std::string error;
    bool ok = true;
    // Each file is attempted even after an earlier one failed, so one bad path does not keep the
    // others from being written; every failure is reported through zrRunFail and folds into the
    // one false result.
    if (!options->jsonPath.empty() && !zrWriteFileAtomic(options->jsonPath, json, &error)) {
        zrRunFail(error);
        ok = false;
    }
    if (!options->csvPath.empty() && !zrWriteFileAtomic(options->csvPath, csv, &error)) {
        zrRunFail(error);
        ok = false;
    }
    if (!options->plotPath.empty() && !zrWriteFileAtomic(options->plotPath, zrPlotSvg(plot), &error)) {
        zrRunFail(error);
        ok = false;
    }
    return ok;
}

int runOnce(const RunOptions* options) {
    RunResult run;
    RunPicture picture;
    PictureTask task;
    const int status = zrMeasureRun(options, &run, &picture, &task);
    // A run that could not be measured returns its status at once, so nothing is printed or
    // written for it.
    if (status != ZR_EXIT_OK) return status;
    // Differing pictures do not stop the output: this status is kept and becomes the exit status
    // once the PNG and result files are written.
    const int pictureStatus = zrFinishPictures(options, &run, &picture.checkpoints, &task);
    std::vector<ScenarioResult> rows(1);
    // A run without --name appears as "run" in its table and picture lines, the same name a run's
    // result file is read back under.
    rows[0].name = options->name.empty() ? "run" : options->name;
    rows[0].run = run;
    printf("%s%s%s%s%s", zrDriverLines(&run).c_str(), zrResultTable(rows, false).c_str(),
           zrRunLines(&run, options->printHash).c_str(), zrCheckpointLines(&run).c_str(),
           zrPictureCheckLines(options->name.empty() ? "run" : options->name, &run).c_str());
    fflush(stdout);
    std::string error;
    // Only ZR_EXIT_FAILED from the pictures counts as failure here; a difference stays in
    // pictureStatus.
    bool ok = pictureStatus != ZR_EXIT_FAILED;
    if (!options->pngPath.empty() &&
        !zrWritePng(options->pngPath, picture.rgb.data(), picture.width, picture.height, &error)) {
        zrRunFail(error);
        ok = false;
    }
    char title[256];
    snprintf(title, sizeof title, "%dx%d, keys \"%s\": %s", run.width, run.height,
             run.keys.c_str(), run.renderer.c_str());
    // writeFiles comes first in the && so the result files are still written when the PNG failed.
    ok = writeFiles(options, zrRunJson(&run), zrRunCsv(&run), {{title, &run}}) && ok;
    return ok ? pictureStatus : ZR_EXIT_FAILED;
}

int runSuite(const RunOptions* options) {
    std::vector<ScenarioResult> results;
    // With --drivers the scenarios run on each driver through zrRunDriverSuites; otherwise
    // zrRunSuite runs the scenario table once.
    const bool allRan = options->drivers.empty() ? zrRunSuite(options, &results) != 0
                                                 : zrRunDriverSuites(options, &results) != 0;
    // A refusal (another driver than asked, expected pictures that do not fit) is the
    // answer, not a table.
    for (const ScenarioResult& r : results) {
        if (r.outcome == ZR_SCENARIO_FAILED && r.exitStatus == ZR_EXIT_REFUSED) {
            zrRunFail(r.name + ": " + r.note);
            return ZR_EXIT_REFUSED;
        }
    }
    // first is the first scenario that ran, whose driver lines head the single-driver table;
    // skipped and failed scenarios stay in the table but are left out of the plot.
    const ScenarioResult* first = nullptr;
    std::vector<PlotSeries> plot;
    for (const ScenarioResult& r : results) {
        if (r.outcome != ZR_SCENARIO_RAN) continue;
        if (!first) first = &r;
        plot.push_back({r.name + " (" + std::to_string(r.run.width) + "x" +
                            std::to_string(r.run.height) + ", keys \"" + r.run.keys + "\")",
                        &r.run});
    }
    if (options->drivers.empty()) {
        if (first) printf("%s", zrDriverLines(&first->run).c_str());
        printf("%s", zrResultTable(results, options->printHash).c_str());
    } else {
        // For each driver in the order asked, the driver lines of its first scenario that ran; a
        // driver none ran on prints nothing.
        for (const std::string& driver : options->drivers) {
            for (const ScenarioResult& r : results) {
                if (r.outcome != ZR_SCENARIO_RAN || r.run.driver.asked != driver) continue;
                printf("%s", zrDriverLines(&r.run).c_str());
                break;
            }
        }
        printf("%s", zrDriverTable(results, options->drivers).c_str());
    }
    int pictureStatus = ZR_EXIT_OK;
    // Any scenario whose pictures differ makes the exit status ZR_EXIT_PICTURES_DIFFER, unless
    // writing the files then fails.
    for (const ScenarioResult& r : results) {
        printf("%s", zrPictureCheckLines(r.name, &r.run).c_str());
        if (zrPictureStatus(&r.run) != ZR_EXIT_OK) pictureStatus = ZR_EXIT_PICTURES_DIFFER;
    }
    fflush(stdout);
    // The tables are already printed, so the scenarios that ran still show; an incomplete suite
    // writes no result files.
    if (!allRan) {
        zrRunFail("a scenario failed: no result files written");
        return ZR_EXIT_FAILED;
    }
    return writeFiles(options, zrSuiteJson(results, ZR_VERSION), zrSuiteCsv(results), plot)
               ? pictureStatus
               : ZR_EXIT_FAILED;
}

int compare(const RunOptions* options) {
    std::string a, b, report, warnings, error;
    // An unreadable file and a comparison that refuses the results get the same refusal with the
    // usage; warnings are printed only when the comparison succeeds.
    if (!zrReadFile(options->compareA, &a, &error) || !zrReadFile(options->compareB, &b, &error) ||
        !zrCompareResults(a, b, &report, &warnings, &error)) {
        zrRunFail(error);
        fprintf(stderr, "%s", zrRunUsage());
        return ZR_EXIT_REFUSED;
    }
    fprintf(stderr, "%s", warnings.c_str());
    printf("%s", report.c_str());
    return ZR_EXIT_OK;
}

}  // namespace

int zrRunnerMain(int argc, char** argv) {
    RunOptions options;
    std::string error;
    // Compare mode only reads files, so result paths are checked for the other modes, and picture
    // input only for the modes that render.
    if (!zrParseRunOptions(argc, argv, &options, &error) ||
        (options.mode != ZR_MODE_COMPARE && !zrCheckResultPaths(&options, &error)) ||
        ((options.mode == ZR_MODE_RUN || options.mode == ZR_MODE_SUITE) &&
         !zrCheckPictureInput(&options, &error))) {
        zrRunFail(error);
        fprintf(stderr, "%s", zrRunUsage());
        return ZR_EXIT_REFUSED;
    }
    switch (options.mode) {
    case ZR_MODE_HELP: printf("%s", zrRunUsage()); return ZR_EXIT_OK;
    case ZR_MODE_SUITE: return runSuite(&options);
    case ZR_MODE_COMPARE: return compare(&options);
    // ZR_MODE_RUN, and any mode not named above, measures one run in this process.
    default: return runOnce(&options);
    }
}
