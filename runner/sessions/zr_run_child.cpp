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

namespace {

// A session ended by SIGTERM, SIGINT or SIGHUP ends its running child and removes its folder
// before it ends by that signal itself. The handler reads only these, written while the
// signals are blocked, and calls only async-signal-safe functions.
const int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};
char sessionFolder[4096];
volatile sig_atomic_t runningChild = 0;
struct sigaction earlier[3];
bool handled[3];

sigset_t endingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : endingSignals) sigaddset(&set, s);
    return set;
}

// Everything in the folder is the runs' own: result files and callgrind's dumps. Read with
// getdents64 rather than readdir, which may allocate; read again from the start until nothing
// is left, since removing entries while reading may skip some.
void removeFolder(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
                removed = unlinkat(fd, entry->d_name, 0) == 0 || removed;
            }
        }
        if (!removed) break;
    }
    if (fd >= 0) close(fd);
    rmdir(folder);
}

void onEndingSignal(int signalNumber) {
    const pid_t child = runningChild;
    if (child > 0) {
        // The run ends as its own handler ends it; its files are written or abandoned by then.
        kill(child, signalNumber);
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
    return 1;
}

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
    if (spawned == 0) runningChild = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    int status = -1, signalNumber = 0, waitError = 0;
    if (spawned == 0) {
        // Waited for without reaping it, so that the handler never signals a reaped (and
        // perhaps reused) process id. Only an interruption is waited out again; any other
        // failure (ECHILD where SIGCHLD is ignored and the child reaped unseen) ends the wait
        // with the run failed.
        siginfo_t ended;
        int waited = -1;
        do {
            waited = waitid(P_PID, (id_t)pid, &ended, WEXITED | WNOWAIT);
        } while (waited < 0 && errno == EINTR);
        sigprocmask(SIG_BLOCK, &ending, nullptr);
        int wait = 0;
        if (waited < 0) {
            waitError = errno;
        } else if (waitpid(pid, &wait, 0) < 0) {
            waitError = errno;
        } else {
            status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
            if (WIFSIGNALED(wait)) signalNumber = WTERMSIG(wait);
        }
        runningChild = 0;
        sigprocmask(SIG_SETMASK, &before, nullptr);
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
