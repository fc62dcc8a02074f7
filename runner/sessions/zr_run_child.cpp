// Runs as child processes of the runner itself.
//
// A fresh process per run gives each run exactly the state the demo starts with (options,
// ride, viewer, timer, every GL state and the window at its own size), as a person starting
// the demo anew would have it, and its own start-up and warm-up: runs are then independent
// samples of what a start of the demo measures. Start-up is never timed.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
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

namespace {

// A session ended by SIGTERM, SIGINT or SIGHUP ends its running children and removes its
// folder before it ends by that signal itself. The handler reads only these, written while the
// signals are blocked, and calls only async-signal-safe functions.
const int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};
char sessionFolder[4096];
volatile sig_atomic_t runningChildren[ZR_RUN_MAX_JOBS];  // by slot; 0: none
struct sigaction earlier[3];
bool handled[3];

sigset_t endingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : endingSignals) sigaddset(&set, s);
    return set;
}

// Everything in the folder is the runs' own: result files, callgrind's dumps and the shader
// cache's folders. Read with getdents64 rather than readdir, which may allocate; read again
// from the start until nothing is left, since removing entries while reading may skip some. A
// folder inside is emptied the same way (never a link followed: unlinkat removes a link).
void removeInside(int fd, int depth) {
    for (int pass = 0; fd >= 0 && pass < 16; ++pass) {
        bool removed = false;
        lseek(fd, 0, SEEK_SET);
        alignas(struct dirent64) char buffer[4096];
        for (ssize_t got; (got = getdents64(fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const struct dirent64* entry = (const struct dirent64*)(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                if (entry->d_type == DT_DIR && depth < 8) {
                    const int inside = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (inside >= 0) {
                        removeInside(inside, depth + 1);
                        close(inside);
                    }
                    removed = unlinkat(fd, name, AT_REMOVEDIR) == 0 || removed;
                } else {
                    removed = unlinkat(fd, name, 0) == 0 || removed;
                }
            }
        }
        if (!removed) break;
    }
}

void removeFolder(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        removeInside(fd, 0);
        close(fd);
    }
    rmdir(folder);
}

void onEndingSignal(int signalNumber) {
    for (int slot = 0; slot < ZR_RUN_MAX_JOBS; ++slot) {
        const pid_t child = runningChildren[slot];
        // The run ends as its own handler ends it; its files are written or abandoned by then.
        if (child > 0) kill(child, signalNumber);
    }
    for (int slot = 0; slot < ZR_RUN_MAX_JOBS; ++slot) {
        const pid_t child = runningChildren[slot];
        if (child <= 0) continue;
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (sessionFolder[0]) removeFolder(sessionFolder);
    // Ended by the signal, as without the handler: it is blocked here and comes on return.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

int zrChildRunsOpen(ChildRuns* children, std::string* error) {
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnwheel-bench-XXXXXX";
    if (folder.size() >= sizeof sessionFolder) {
        *error = "the temporary folder's name is too long: set TMPDIR to a shorter one";
        return 0;
    }
    const sigset_t ending = endingSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    if (!mkdtemp(&folder[0])) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        *error = "cannot make a temporary folder in " + std::string(tmp && *tmp ? tmp : "/tmp");
        return 0;
    }
    memcpy(sessionFolder, folder.c_str(), folder.size() + 1);
    // A signal ignored when the runner started (nohup, a background job) stays ignored.
    for (int i = 0; i < 3; ++i) {
        sigaction(endingSignals[i], nullptr, &earlier[i]);
        handled[i] = earlier[i].sa_handler != SIG_IGN;
        if (!handled[i]) continue;
        struct sigaction action = {};
        action.sa_handler = onEndingSignal;
        action.sa_mask = ending;
        sigaction(endingSignals[i], &action, nullptr);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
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
    // With the signals held: a signal that came meanwhile ends the runner after the folder is gone.
    const sigset_t ending = endingSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    removeFolder(children->folder.c_str());
    for (int i = 0; i < 3; ++i) {
        if (handled[i]) sigaction(endingSignals[i], &earlier[i], nullptr);
    }
    sessionFolder[0] = '\0';
    sigprocmask(SIG_SETMASK, &before, nullptr);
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
    // The child is known to the signal handler from its start to its reaping: the ending
    // signals are held while either happens, and the child starts with the runner's own mask.
    const sigset_t ending = endingSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &before);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0 && slot < ZR_RUN_MAX_JOBS) runningChildren[slot] = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);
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
        // Waited for without reaping, so that the signal handler never signals a reaped (and
        // perhaps reused) process id; then reaped with the signals held. Only an interruption
        // is waited out again; any other failure (ECHILD where SIGCHLD is ignored and the
        // children reaped unseen) ends the first run still held as failed.
        siginfo_t ended = {};
        const int seen = waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT);
        const int seenError = seen < 0 ? errno : 0;
        if (seen < 0 && seenError == EINTR) continue;
        int wait = 0;
        const sigset_t ending = endingSet();
        sigset_t before;
        sigprocmask(SIG_BLOCK, &ending, &before);
        const pid_t waited = seen == 0 && ended.si_pid > 0 ? waitpid(ended.si_pid, &wait, 0) : -1;
        const int waitError = waited >= 0 ? 0 : seenError ? seenError : errno ? errno : ECHILD;
        for (size_t slot = 0; slot < children->running.size() && waited > 0; ++slot) {
            if (children->running[slot] == waited && slot < (size_t)ZR_RUN_MAX_JOBS) runningChildren[slot] = 0;
        }
        if (waited < 0) {
            for (int slot = 0; slot < ZR_RUN_MAX_JOBS; ++slot) runningChildren[slot] = 0;
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (waited < 0) {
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
