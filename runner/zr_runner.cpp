// The runner's entry: one run, the suite or a comparison, and the files asked for.
#include <stdio.h>

#include "runner/zr_run_compare.h"
#include "runner/zr_run_files.h"
#include "runner/zr_run_measure.h"
#include "runner/zr_run_messages.h"
#include "runner/zr_run_options.h"
#include "runner/zr_run_plot.h"
#include "runner/zr_run_results.h"
#include "runner/zr_run_suite.h"
#include "runner/zr_run_table.h"
#include "runner/zr_runner.h"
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
    RunResult run;
    RunPicture picture;
    const int status = zrMeasureRun(options, &run, &picture);
    if (status != ZR_EXIT_OK) return status;
    std::vector<ScenarioResult> rows(1);
    rows[0].name = "run";
    rows[0].run = run;
    FILE* report = zrReportStream(options);
    fprintf(report, "%s%s%s", zrDriverLines(&run).c_str(), zrResultTable(rows, false).c_str(),
            zrRunLines(&run, options->printHash).c_str());
    fflush(report);
    std::string error;
    bool ok = true;
    if (!options->pngPath.empty() &&
        !zrWritePng(options->pngPath, picture.rgb.data(), picture.width, picture.height, &error)) {
        zrRunFail(error);
        ok = false;
    }
    char title[256];
    snprintf(title, sizeof title, "%dx%d, keys \"%s\": %s", run.width, run.height,
             run.keys.c_str(), run.renderer.c_str());
    ok = writeFiles(options, zrRunJson(&run), zrRunCsv(&run), {{title, &run}}) && ok;
    return ok ? ZR_EXIT_OK : ZR_EXIT_FAILED;
}

int runSuite(const RunOptions* options) {
    std::vector<ScenarioResult> results;
    const bool allRan = zrRunSuite(options, &results) != 0;
    const ScenarioResult* first = nullptr;
    std::vector<PlotSeries> plot;
    for (const ScenarioResult& r : results) {
        if (r.outcome != ZR_SCENARIO_RAN) continue;
        if (!first) first = &r;
        plot.push_back({r.name + " (" + std::to_string(r.run.width) + "x" +
                            std::to_string(r.run.height) + ", keys \"" + r.run.keys + "\")",
                        &r.run});
    }
    FILE* report = zrReportStream(options);
    if (first) fprintf(report, "%s", zrDriverLines(&first->run).c_str());
    fprintf(report, "%s", zrResultTable(results, options->printHash).c_str());
    fflush(report);
    if (!allRan) {
        zrRunFail("a scenario failed: no result files written");
        return ZR_EXIT_FAILED;
    }
    return writeFiles(options, zrSuiteJson(results, ZR_VERSION), zrSuiteCsv(results), plot)
               ? ZR_EXIT_OK
               : ZR_EXIT_FAILED;
}

// What was built: the version, the source revision at configure time, how it was compiled.
void printVersion() {
    printf("tarnwheel-bench %s\nsource revision %s\nbuilt %s with %s%s\n", ZR_VERSION, ZR_REVISION,
           ZR_BUILD_TYPE, ZR_COMPILER,
           ZR_SANITIZED ? ", AddressSanitizer and UndefinedBehaviorSanitizer" : "");
}

int compare(const RunOptions* options) {
    std::string a, b, report, warnings, error;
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
    if (!zrParseRunOptions(argc, argv, &options, &error) ||
        (options.mode != ZR_MODE_COMPARE && !zrCheckResultPaths(&options, &error))) {
        zrRunFail(error);
        fprintf(stderr, "%s", zrRunUsage());
        return ZR_EXIT_REFUSED;
    }
    switch (options.mode) {
    case ZR_MODE_HELP: printf("%s", zrRunUsage()); return ZR_EXIT_OK;
    case ZR_MODE_VERSION: printVersion(); return ZR_EXIT_OK;
    case ZR_MODE_SUITE: return runSuite(&options);
    case ZR_MODE_COMPARE: return compare(&options);
    default: return runOnce(&options);
    }
}
