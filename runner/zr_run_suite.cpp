// The suite: a fixed table of named scenarios, each run in a process of its own.
//
// A fresh process per scenario gives each one exactly the state the demo starts with (options,
// ride, viewer, timer, every GL state and the window at its own size), as a person starting
// the demo anew would have it; resetting all of that in one process would have to be kept in
// step with every later option and could let one scenario leak into the next. Start-up costs
// a second or two per scenario and is never timed.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runner/zr_run_files.h"
#include "runner/zr_run_loop.h"
#include "runner/zr_run_messages.h"
#include "runner/zr_run_results.h"
#include "runner/zr_run_suite.h"

extern char** environ;

const Scenario suiteScenarios[] = {
    {"default", 320, 200, "", false},
    {"watch-20-cars", 320, 200, "<t*20>p", false},
    {"wireframe", 320, 200, "w", false},
    {"fog-off", 320, 200, "o", false},
    {"culling-off", 320, 200, "c", false},
    {"inset", 320, 200, "a", false},
    {"accumulation", 320, 200, "u", true},
    {"1024x768", 1024, 768, "", false},
    {"grand-loop", 320, 200, "", false, "grand_loop.trk"},  // every section type
    {"full-screen", 320, 200, "F", false},                  // the banner layout
};
const int suiteScenarioCount = sizeof suiteScenarios / sizeof suiteScenarios[0];

const Scenario* zrFindScenario(const std::string& name) {
    for (int i = 0; i < suiteScenarioCount; ++i) {
        if (name == suiteScenarios[i].name) return &suiteScenarios[i];
    }
    return nullptr;
}

namespace {

std::string stepText(double step) {
    char text[40];
    snprintf(text, sizeof text, "%.17g", step);
    return text;
}

// The last non-empty line of a child's messages: its reason for stopping.
std::string lastLine(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '\n') --end;
    const size_t start = text.rfind('\n', end ? end - 1 : 0);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// The runner's own last line among a child's messages, without its prefix (a refusal of bad
// input is followed by the usage); the last line when it printed none.
std::string reasonLine(const std::string& text) {
    const std::string prefix = "tarnwheel-bench: ";
    std::string found = lastLine(text);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, prefix.size(), prefix) == 0) found = text.substr(start, end - start);
        start = end + 1;
    }
    if (found.compare(0, prefix.size(), prefix) == 0) found.erase(0, prefix.size());
    return found;
}

// Runs the runner itself with arguments; its output goes to a file. Returns the exit status,
// or -1 when it could not be started or ended by a signal.
int runChild(const std::vector<std::string>& arguments, const std::string& outputPath) {
    std::vector<char*> argv;
    static char self[] = "/proc/self/exe";
    argv.push_back(self);
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string zrScenarioPngPath(const std::string& path, const char* name) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return path + "-" + name;
    }
    return path.substr(0, dot) + "-" + name + path.substr(dot);
}

std::vector<std::string> zrScenarioArguments(const Scenario* scenario, const RunOptions* options,
                                             const std::string& jsonPath,
                                             const std::string& csvPath) {
    std::vector<std::string> arguments = {
        "--size",   std::to_string(scenario->width) + "x" + std::to_string(scenario->height),
        "--keys",   scenario->keys,
        "--json",   jsonPath,
        "--csv",    csvPath,
        "--name",   scenario->name,
    };
    // Only those given: --check and --bless take the others from the expected pictures.
    if (options->stepGiven) arguments.insert(arguments.end(), {"--step", stepText(options->step)});
    if (options->warmupGiven) arguments.insert(arguments.end(), {"--warmup", std::to_string(options->warmup)});
    if (options->framesGiven) arguments.insert(arguments.end(), {"--frames", std::to_string(options->frames)});
    if (scenario->track) arguments.insert(arguments.end(), {"--track", scenario->track});
    const std::vector<std::string> pictures = zrPictureArguments(options);
    arguments.insert(arguments.end(), pictures.begin(), pictures.end());
    if (options->headless) arguments.push_back("--headless");
    if (!options->pngPath.empty()) {
        arguments.push_back("--png");
        arguments.push_back(zrScenarioPngPath(options->pngPath, scenario->name));
    }
    return arguments;
}

int zrRunSuite(const RunOptions* options, std::vector<ScenarioResult>* results) {
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnwheel-bench-XXXXXX";
    if (!mkdtemp(&folder[0])) {
        fprintf(stderr, "tarnwheel-bench: cannot make a temporary folder in %s\n", tmp ? tmp : "/tmp");
        return 0;
    }
    ProgressLine progress;
    progress.fd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
    bool allRan = true;
    for (int i = 0; i < suiteScenarioCount; ++i) {
        const Scenario* scenario = &suiteScenarios[i];
        // Between scenarios, not during one: the line is written before each child starts.
        progress.nextUpdateNs = 0;
        zrProgressUpdate(&progress, zrSteadyClockNs(), scenario->name, i + 1, suiteScenarioCount);
        const std::string base = folder + "/" + scenario->name;
        const int status = runChild(zrScenarioArguments(scenario, options, base + ".json", base + ".csv"),
                                    base + ".out");
        ScenarioResult result;
        result.name = scenario->name;
        std::string text, csv, output, error;
        zrReadFile(base + ".out", &output, &error);
        result.exitStatus = status;
        // A scenario whose pictures differ was measured all the same.
        if ((status == 0 || status == ZR_EXIT_PICTURES_DIFFER) && zrReadFile(base + ".json", &text, &error) &&
            zrReadRunJson(text, &result.run, &error) && zrReadFile(base + ".csv", &csv, &error) &&
            zrReadRunCsv(csv, &result.run, &error)) {
            result.outcome = ZR_SCENARIO_RAN;
        } else if (status == ZR_EXIT_REFUSED && scenario->needsAccum &&
                   reasonLine(output) == zrMsgNoAccumulation()) {
            // Any other refusal of this scenario is one of the suite's, not of the visual.
            result.outcome = ZR_SCENARIO_SKIPPED;
            result.note = reasonLine(output);
        } else {
            allRan = false;
            result.outcome = ZR_SCENARIO_FAILED;
            result.note = status == 0 ? error : "exit status " + std::to_string(status);
            zrProgressClear(&progress);
            if (status == ZR_EXIT_REFUSED) {
                // A refusal (a driver or expected pictures that do not fit) holds for the
                // rest too: the suite stops and the runner reports it.
                result.note = reasonLine(output);
            } else {
                fprintf(stderr, "tarnwheel-bench: scenario %s failed; its output:\n%s",
                        scenario->name, output.c_str());
            }
        }
        results->push_back(result);
        const char* leftovers[] = {".json", ".csv", ".out"};
        for (const char* ending : leftovers) unlink((base + ending).c_str());
        if (result.outcome == ZR_SCENARIO_FAILED && status == ZR_EXIT_REFUSED) break;
    }
    zrProgressClear(&progress);
    rmdir(folder.c_str());
    return allRan ? 1 : 0;
}
