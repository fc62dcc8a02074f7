// The suite: every scenario of the table (runner/record/zr_run_scenarios.cpp), each run in a
// process of its own.
//
// A fresh process per run (zr_run_child.cpp) gives each scenario exactly the state the demo
// starts with; resetting all of that in one process would have to be kept in step with every
// later option and could let one scenario leak into the next. Start-up costs a second or two
// per run and is never timed.
#include <stdio.h>

#include "runner/pictures/zr_run_checkpoints.h"
#include "runner/record/zr_run_metric.h"
#include "runner/sessions/zr_run_suite.h"

namespace {

std::string stepText(double step) {
    char text[40];
    snprintf(text, sizeof text, "%.17g", step);
    return text;
}

}  // namespace

// The name goes before the extension, and a dot counts only after the last slash: "shot.png" with
// "default" gives "shot-default.png", "shot" gives "shot-default", and "out.d/shot" gives
// "out.d/shot-default" rather than splitting the directory name.
std::string zrScenarioPngPath(const std::string& path, const char* name) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return path + "-" + name;
    }
    return path.substr(0, dot) + "-" + name + path.substr(dot);
}

RunArm zrScenarioArm(const Scenario* scenario, const RunOptions* options,
                     const std::string& driver) {
    RunArm arm;
    // Only a named driver adds "@driver", so a run without --drivers keeps the plain scenario
    // names.
    arm.name = driver.empty() ? scenario->name : std::string(scenario->name) + "@" + driver;
    arm.arguments = {
        "--size", std::to_string(scenario->width) + "x" + std::to_string(scenario->height),
        "--keys", scenario->keys,
        "--name", scenario->name,
    };
    // Each of these is passed only when given on the runner's own command line; the step goes
    // through stepText so its value is not rounded on the way.
    if (options->stepGiven) arm.arguments.insert(arm.arguments.end(), {"--step", stepText(options->step)});
    if (options->warmupGiven) {
        arm.arguments.insert(arm.arguments.end(), {"--warmup", std::to_string(options->warmup)});
    }
    if (options->framesGiven) {
        arm.arguments.insert(arm.arguments.end(), {"--frames", std::to_string(options->frames)});
    }
    if (scenario->track) arm.arguments.insert(arm.arguments.end(), {"--track", scenario->track});
    // A copy, so that setting this arm's driver leaves the caller's options as they are;
    // zrPictureArguments then writes that driver as --driver.
    RunOptions pictureOptions = *options;
    if (!driver.empty()) pictureOptions.driver = driver;
    const std::vector<std::string> pictures = zrPictureArguments(&pictureOptions);
    arm.arguments.insert(arm.arguments.end(), pictures.begin(), pictures.end());
    if (options->headless) arm.arguments.push_back("--headless");
    if (options->gpuTime) arm.arguments.push_back("--gpu-time");
    if (options->metric != ZR_METRIC_TIME) {
        arm.arguments.insert(arm.arguments.end(), {"--metric", zrMetricRow(options->metric)->name});
    }
    if (!options->pngPath.empty()) {
        // shot.png: shot-default.png, or with drivers shot-llvmpipe-default.png.
        const std::string png =
            driver.empty() ? options->pngPath : zrScenarioPngPath(options->pngPath, driver.c_str());
        // The driver is added to the path before the scenario name, and --png goes into
        // firstRunArguments, kept apart from the arguments every run of the arm gets.
        arm.firstRunArguments = {"--png", zrScenarioPngPath(png, scenario->name)};
    }
    arm.mayBeSkipped = scenario->needsAccum;
    return arm;
}

std::vector<std::string> zrScenarioArguments(const Scenario* scenario, const RunOptions* options,
                                             const std::string& jsonPath,
                                             const std::string& csvPath) {
    // The single-run line takes no driver from here and appends the arm's first-run arguments, so
    // it gets --png too, with the result files last.
    const RunArm arm = zrScenarioArm(scenario, options, "");
    std::vector<std::string> arguments = arm.arguments;
    arguments.insert(arguments.end(), arm.firstRunArguments.begin(), arm.firstRunArguments.end());
    arguments.insert(arguments.end(), {"--json", jsonPath, "--csv", csvPath});
    return arguments;
}

int zrRunSuite(const RunOptions* options, RunSchedule* schedule,
               std::vector<ScenarioResult>* results, RepeatStop* stop) {
    std::vector<RunArm> arms;
    // An empty --drivers list becomes one empty driver, so the loop still builds one arm per
    // scenario, with no "@" suffix.
    const std::vector<std::string> drivers =
        options->drivers.empty() ? std::vector<std::string>{""} : options->drivers;
    // Arms are ordered driver by driver: with drivers A and B and scenarios s and t, the list is
    // s@A, t@A, s@B, t@B.
    for (const std::string& driver : drivers) {
        for (int i = 0; i < suiteScenarioCount; ++i) {
            arms.push_back(zrScenarioArm(&suiteScenarios[i], options, driver));
        }
    }
    const RepeatRule rule = zrRepeatRuleOf(options);
    // The repeat rule comes from the same options, and the suite returns whatever zrRepeatRuns
    // returns for the whole arm list.
    return zrRepeatRuns(arms, &rule, schedule, results, stop);
}

std::vector<std::string> zrPictureArguments(const RunOptions* options) {
    std::vector<std::string> arguments;
    // A checkpoint count of 0 and an empty checkpoint list add nothing.
    if (options->checkpointCount) {
        arguments.insert(arguments.end(), {"--checkpoints", std::to_string(options->checkpointCount)});
    }
    if (!options->checkpointList.empty()) {
        arguments.insert(arguments.end(),
                         {"--checkpoint-frames", zrCheckpointListText(options->checkpointList)});
    }
    // --differences goes with --check or --bless even when its path is empty, while --expectations
    // is left out when empty.
    if (options->pictureMode != ZR_PICTURES_OFF) {
        arguments.push_back(options->pictureMode == ZR_PICTURES_CHECK ? "--check" : "--bless");
        if (!options->expectationsPath.empty()) {
            arguments.insert(arguments.end(), {"--expectations", options->expectationsPath});
        }
        arguments.insert(arguments.end(), {"--differences", options->differencesPath});
    }
    // Only an inexact tolerance is passed, as two %.17g numbers joined by a comma so both read
    // back unchanged; 80 bytes hold them.
    if (!options->tolerance.exact) {
        char text[80];
        snprintf(text, sizeof text, "%.17g,%.17g", options->tolerance.minPsnrDb,
                 options->tolerance.maxDifferingPercent);
        arguments.insert(arguments.end(), {"--tolerance", text});
    }
    if (!options->against.empty()) arguments.insert(arguments.end(), {"--against", options->against});
    if (!options->driver.empty()) arguments.insert(arguments.end(), {"--driver", options->driver});
    return arguments;
}
