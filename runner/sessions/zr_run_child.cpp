// Runs as child processes of the runner itself.
//
// A fresh process per run gives each run exactly the state the demo starts with (options,
// ride, viewer, timer, every GL state and the window at its own size), as a person starting
// the demo anew would have it, and its own start-up and warm-up: runs are then independent
// samples of what a start of the demo measures. Start-up is never timed.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runner/files/zr_run_files.h"
#include "runner/measure/zr_run_environment.h"
#include "runner/meters/zr_run_callgrind.h"
#include "runner/meters/zr_run_meter.h"
#include "runner/record/zr_run_request.h"
#include "runner/results/zr_run_messages.h"
#include "runner/results/zr_run_results.h"
#include "runner/sessions/zr_run_child.h"
#include "runner/sessions/zr_run_variables.h"

extern char** environ;

int zrChildRunsOpen(ChildRuns* children, std::string* error) {
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnwheel-bench-XXXXXX";
    if (!mkdtemp(&folder[0])) {
        *error = "cannot make a temporary folder in " + std::string(tmp && *tmp ? tmp : "/tmp");
        return 0;
    }
    children->folder = folder;
    children->sessionLoad = zrLoadAverage();
    return 1;
}

void zrChildRunsClose(ChildRuns* children) {
    if (children->folder.empty()) return;
    // Everything in it is the runs' own: result files and callgrind's dumps.
    DIR* folder = opendir(children->folder.c_str());
    while (folder) {
        const struct dirent* entry = readdir(folder);
        if (!entry) break;
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            unlink((children->folder + "/" + entry->d_name).c_str());
        }
    }
    if (folder) closedir(folder);
    rmdir(children->folder.c_str());
    children->folder.clear();
}

int zrLaunchChildRun(void* context, const RunArm* arm, int runNumber, RunResult* result,
                     std::string* output) {
    const ChildRuns* children = (const ChildRuns*)context;
    const std::string base = children->folder + "/run";
    std::vector<std::string> arguments = arm->arguments;
    if (runNumber == 1) {
        arguments.insert(arguments.end(), arm->firstRunArguments.begin(), arm->firstRunArguments.end());
    }
    arguments.insert(arguments.end(), {"--runs", "1", "--json", base + ".json", "--csv", base + ".csv"});
    std::vector<std::string> variables = arm->variables;
    // Under callgrind: instrumentation off until the run's first timed frame switches it on,
    // one dump per timed frame, no per-line or per-instruction detail (smaller dumps).
    std::string program = "/proc/self/exe";
    if (children->meter == ZR_METER_CALLGRIND) {
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        self[length > 0 ? length : 0] = '\0';
        arguments.insert(arguments.begin(), {"--tool=callgrind", "-q", "--instr-atstart=no",
                                             "--callgrind-out-file=" + base + ".cg",
                                             "--dump-instr=no", "--dump-line=no", self});
        variables.insert(variables.begin(), std::string(ZR_CALLGRIND_OUT_VARIABLE "=") + base + ".cg");
        program = children->valgrind;
    }
    std::vector<std::string> environment = zrEnvironmentWith(environ, variables);

    std::vector<char*> argv = {&program[0]}, envp;
    for (std::string& a : arguments) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (base + ".out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = -1, signalNumber = 0, waitError = 0;
    if (spawned == 0) {
        int wait = 0;
        // Only an interruption is waited out again; any other failure (ECHILD where SIGCHLD
        // is ignored and the child reaped unseen) ends the wait with the run failed.
        pid_t waited = -1;
        do {
            waited = waitpid(pid, &wait, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited < 0) {
            waitError = errno;
        } else {
            status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
            if (WIFSIGNALED(wait)) signalNumber = WTERMSIG(wait);
        }
    }
    std::string error, json, csv;
    output->clear();
    zrReadFile(base + ".out", output, &error);
    if (spawned != 0) {
        *output += "tarnwheel-bench: the run could not be started: " + std::string(strerror(spawned)) + "\n";
    } else if (waitError) {
        *output += "tarnwheel-bench: the run's end could not be awaited: " +
                   std::string(strerror(waitError)) + "\n";
    } else if (signalNumber) {
        // A crash names its signal, so that a driver's fault can be told from a refusal.
        *output += "tarnwheel-bench: the run was ended by signal " + std::to_string(signalNumber) + " (" +
                   strsignal(signalNumber) + ")\n";
    }
    if (status == ZR_EXIT_OK || status == ZR_EXIT_PICTURES_DIFFER) {
        if (!zrReadFile(base + ".json", &json, &error) || !zrReadRunJson(json, result, &error) ||
            !zrReadFile(base + ".csv", &csv, &error) || !zrReadRunCsv(csv, result, &error)) {
            *output += "tarnwheel-bench: its result could not be read: " + error + "\n";
            status = ZR_EXIT_FAILED;
        } else {
            zrSetSessionLoad(result, children->sessionLoad);
        }
    }
    const char* endings[] = {".json", ".csv", ".out", ".cg"};
    for (const char* ending : endings) unlink((base + ending).c_str());
    return status;
}
