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
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runner/files/zr_run_files.h"
#include "runner/measure/zr_run_environment.h"
#include "runner/meters/zr_run_callgrind.h"
#include "runner/meters/zr_run_meter.h"
#include "runner/profiles/zr_run_profile.h"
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
    // Not /proc/self/exe: valgrind would read its own there.
    children->program = "/proc/" + std::to_string((long)getpid()) + "/exe";
    return 1;
}

int zrChildRunsPrepareCounting(ChildRuns* children) {
    if (children->meter == ZR_METER_CALLGRIND && !getenv("LP_NUM_THREADS")) {
        children->variables.push_back("LP_NUM_THREADS=0");
    }
    const char* disable = getenv("MESA_SHADER_CACHE_DISABLE");
    if (disable && (strcasecmp(disable, "true") == 0 || strcmp(disable, "1") == 0 || strcasecmp(disable, "yes") == 0)) {
        return 0;
    }
    if (!getenv("MESA_SHADER_CACHE_DIR")) {
        children->variables.push_back("MESA_SHADER_CACHE_DIR=" + children->folder + "/shader-cache");
    }
    return 1;
}

namespace {

// Removes a folder and everything in it, links as links; never follows one.
void removeTree(const std::string& path) {
    DIR* folder = opendir(path.c_str());
    while (folder) {
        const struct dirent* entry = readdir(folder);
        if (!entry) break;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        const std::string inside = path + "/" + entry->d_name;
        struct stat node;
        if (lstat(inside.c_str(), &node) == 0 && S_ISDIR(node.st_mode)) {
            removeTree(inside);
        } else {
            unlink(inside.c_str());
        }
    }
    if (folder) closedir(folder);
    rmdir(path.c_str());
}

// Every slot's names are as long as every other's: the paths go into the run's environment and
// arguments, and a string function's count moves with where its strings lie (17 instructions a
// frame between "run" and "run-1").
std::string slotBase(const ChildRuns* children, int slot) {
    char name[16];
    snprintf(name, sizeof name, "/run-%03d", slot % 1000);
    return children->folder + name;
}

// The run's own output, what became of its process, and its result files read back; its
// files removed. Returns the run's status.
int finishRun(const ChildRuns* children, int slot, int status, int signalNumber, int spawnError,
              int waitError, RunResult* result, std::string* output) {
    const std::string base = slotBase(children, slot);
    std::string error, json, csv;
    output->clear();
    zrReadFile(base + ".out", output, &error);
    if (spawnError) {
        *output += "tarnwheel-bench: the run could not be started: " + std::string(strerror(spawnError)) + "\n";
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
        // Where callgrind's count went: its dump of the timed frames, function by function. A
        // profile that cannot be read leaves the count standing, without its functions.
        std::string dump;
        if (status == ZR_EXIT_OK && children->meter == ZR_METER_CALLGRIND && zrReadFile(base + ".cg.1", &dump, &error) &&
            !zrReadCallgrindProfile(dump, &result->profile, &error)) {
            *output += "tarnwheel-bench: callgrind's profile of the run could not be read: " + error + "\n";
            result->profile = RunProfile();
        }
    }
    const char* endings[] = {".json", ".csv", ".out", ".cg", ".cg.1"};
    for (const char* ending : endings) unlink((base + ending).c_str());
    return status;
}

}  // namespace

void zrChildRunsClose(ChildRuns* children) {
    if (children->folder.empty()) return;
    // Everything in it is the runs' own: result files, callgrind's dumps, the shader cache.
    removeTree(children->folder);
    children->folder.clear();
}

int zrStartChildRun(void* context, const RunArm* arm, int runNumber, int slot, std::string* output) {
    ChildRuns* children = (ChildRuns*)context;
    if (slot < 0) return 0;
    if ((size_t)slot >= children->running.size()) {
        children->running.resize((size_t)slot + 1, 0);
        children->runNumbers.resize((size_t)slot + 1, 0);
    }
    const std::string base = slotBase(children, slot);
    std::vector<std::string> arguments = arm->arguments;
    if (runNumber == 1) {
        arguments.insert(arguments.end(), arm->firstRunArguments.begin(), arm->firstRunArguments.end());
    }
    arguments.insert(arguments.end(), {"--runs", "1", "--json", base + ".json", "--csv", base + ".csv"});
    // The session's variables first; the arm's own (B's) replace any of the same name.
    std::vector<std::string> variables;
    for (const std::string& v : children->variables) {
        bool replaced = false;
        for (const std::string& own : arm->variables) {
            replaced = replaced || own.compare(0, own.find('=') + 1, v, 0, v.find('=') + 1) == 0;
        }
        if (!replaced) variables.push_back(v);
    }
    variables.insert(variables.end(), arm->variables.begin(), arm->variables.end());
    // The same program in both: this process's own file, whatever its path names now.
    std::string program = children->program.empty() ? std::string("/proc/self/exe") : children->program;
    if (children->meter == ZR_METER_CALLGRIND) {
        // Under callgrind: instrumentation off until the run's first timed frame switches it
        // on, one dump after the last, no per-line or per-instruction detail (smaller dumps).
        arguments.insert(arguments.begin(), {"--tool=callgrind", "-q", "--instr-atstart=no",
                                             zrCallgrindOutFileOption(base + ".cg"),
                                             "--dump-instr=no", "--dump-line=no", program});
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
    if (spawned != 0) {
        RunResult unused;
        finishRun(children, slot, -1, 0, spawned, 0, &unused, output);
        return 0;
    }
    children->running[(size_t)slot] = pid;
    children->runNumbers[(size_t)slot] = runNumber;
    return 1;
}

int zrAwaitChildRun(void* context, int* status, RunResult* result, std::string* output) {
    ChildRuns* children = (ChildRuns*)context;
    bool any = false;
    for (pid_t pid : children->running) any = any || pid > 0;
    if (!any) return -1;
    for (;;) {
        int wait = 0;
        // Only an interruption is waited out again; any other failure (ECHILD where SIGCHLD
        // is ignored and the children reaped unseen) ends the first run still held as failed.
        const pid_t waited = waitpid(-1, &wait, 0);
        if (waited < 0 && errno == EINTR) continue;
        if (waited < 0) {
            const int waitError = errno;
            for (size_t slot = 0; slot < children->running.size(); ++slot) {
                if (children->running[slot] <= 0) continue;
                children->running[slot] = 0;
                *status = finishRun(children, (int)slot, -1, 0, 0, waitError, result, output);
                return (int)slot;
            }
            return -1;
        }
        for (size_t slot = 0; slot < children->running.size(); ++slot) {
            if (children->running[slot] != waited) continue;
            children->running[slot] = 0;
            const int exitStatus = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
            const int signalNumber = WIFSIGNALED(wait) ? WTERMSIG(wait) : 0;
            *status = finishRun(children, (int)slot, exitStatus, signalNumber, 0, 0, result, output);
            return (int)slot;
        }
        // Not one of the runs (nothing else of the runner's is a child): waited for again.
    }
}

int zrLaunchChildRun(void* context, const RunArm* arm, int runNumber, RunResult* result,
                     std::string* output) {
    if (!zrStartChildRun(context, arm, runNumber, 0, output)) return -1;
    int status = -1;
    zrAwaitChildRun(context, &status, result, output);
    return status;
}
