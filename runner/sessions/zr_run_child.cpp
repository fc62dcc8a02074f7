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
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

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

// A session folder's name: the prefix, the runner's process id in seven digits (Linux's
// largest is 4194304), and mkdtemp's six characters. Of one length whatever the id: the name
// goes into every run's arguments and environment, and a string function's count moves with
// where its strings lie.
const char folderPrefix[] = "tarnwheel-bench-";
const char ownerFile[] = "owner";

// Reads a small file of /proc, or one of ours by a descriptor; "" where it cannot.
std::string readSmall(int fd) {
    std::string text;
    char buffer[1024];
    for (ssize_t got; fd >= 0 && text.size() < 8192 && (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            return "";
        }
        text.append(buffer, (size_t)got);
    }
    return text;
}

std::string readProc(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string text = readSmall(fd);
    if (fd >= 0) close(fd);
    return text;
}

// This boot and this process's pid namespace: a process id means a process only within both.
std::string bootId() {
    std::string id = readProc("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

std::string pidNamespace() {
    char link[128];
    const ssize_t got = readlink("/proc/self/ns/pid", link, sizeof link - 1);
    return got > 0 ? std::string(link, (size_t)got) : "";
}

// A process's start time in clock ticks after boot (field 22 of /proc/PID/stat), which tells
// it from a later process given the same id. *missing: there is no such process.
bool startTimeOf(long pid, unsigned long long* start, bool* missing) {
    *missing = false;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT || errno == ESRCH;
        return false;
    }
    const std::string stat = readSmall(fd);
    close(fd);
    // The name in parentheses may hold anything, spaces and parentheses too: fields follow the last ')'.
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return false;
    const char* at = stat.c_str() + end + 1;
    for (int field = 3; field < 22; ++field) {
        while (*at == ' ') ++at;
        while (*at && *at != ' ') ++at;
    }
    char* after = nullptr;
    errno = 0;
    *start = strtoull(at, &after, 10);
    return after != at && errno == 0;
}

// The owner record, a file "owner" in the folder: a first line naming it, then "boot ID",
// "pid-namespace pid:[N]", "pid N" and "start TICKS", one a line.
struct OwnerRecord {
    std::string boot, pidNamespace;
    long pid = 0;
    unsigned long long start = 0;
};

std::string ownerText(const OwnerRecord* o) {
    return "tarnwheel-bench session folder\nboot " + o->boot + "\npid-namespace " + o->pidNamespace + "\npid " +
           std::to_string(o->pid) + "\nstart " + std::to_string(o->start) + "\n";
}

bool readOwner(const std::string& text, OwnerRecord* o) {
    *o = OwnerRecord();
    size_t at = 0;
    int fields = 0;
    bool known = text.compare(0, 31, "tarnwheel-bench session folder\n") == 0;
    while (known && at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        char* after = nullptr;
        if (key == "boot") {
            o->boot = value;
            ++fields;
        } else if (key == "pid-namespace") {
            o->pidNamespace = value;
            ++fields;
        } else if (key == "pid") {
            o->pid = strtol(value.c_str(), &after, 10);
            fields += after && *after == '\0' && o->pid > 0;
        } else if (key == "start") {
            o->start = strtoull(value.c_str(), &after, 10);
            fields += after && *after == '\0' && !value.empty();
        }
    }
    return known && fields == 4 && !o->boot.empty() && !o->pidNamespace.empty();
}

// The runner's process id in a session folder's name, or 0 where the name is not of that form.
long pidInName(const char* name) {
    const size_t prefix = sizeof folderPrefix - 1;
    if (strncmp(name, folderPrefix, prefix) != 0) return 0;
    const char* digits = name + prefix;
    char* end = nullptr;
    if (*digits < '0' || *digits > '9') return 0;
    const long pid = strtol(digits, &end, 10);
    if (end - digits > 10 || pid <= 0 || *end != '-' || strlen(end + 1) != 6) return 0;
    for (const char* c = end + 1; *c; ++c) {
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) return 0;
    }
    return pid;
}

// Whether the folder (open as fd, named name) is a session folder whose runner has provably
// ended: ours, its owner record ours and naming this boot, this pid namespace and the process
// of the name, and that process gone (no process of its id, or one started at another time).
bool ownerEnded(int fd, const char* name) {
    const long pid = pidInName(name);
    struct stat folder;
    if (pid <= 0 || fstat(fd, &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != geteuid()) return false;
    const int ownerFd = openat(fd, ownerFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (ownerFd < 0) return false;
    struct stat file;
    const bool regular = fstat(ownerFd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == geteuid();
    const std::string text = regular ? readSmall(ownerFd) : "";
    close(ownerFd);
    OwnerRecord owner;
    if (!readOwner(text, &owner) || owner.pid != pid || owner.boot != bootId() || owner.pidNamespace != pidNamespace()) {
        return false;
    }
    unsigned long long start = 0;
    bool missing = false;
    if (startTimeOf(pid, &start, &missing)) return start != owner.start;
    return missing;
}

}  // namespace

int zrClearEndedSessions(const std::string& base, std::vector<std::string>* cleared) {
    const int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return 0;
    std::vector<std::string> names;
    const int listFd = dup(baseFd);
    DIR* list = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!list && listFd >= 0) close(listFd);
    for (struct dirent* entry; list && (entry = readdir(list)) != nullptr;) {
        if (pidInName(entry->d_name) > 0) names.push_back(entry->d_name);
    }
    if (list) closedir(list);
    int count = 0;
    for (const std::string& name : names) {
        // Never a link: opened without following one, and only a folder.
        const int fd = openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (ownerEnded(fd, name.c_str())) {
            removeInside(fd, 0);
            if (unlinkat(baseFd, name.c_str(), AT_REMOVEDIR) == 0) {
                ++count;
                if (cleared) cleared->push_back(base + "/" + name);
            }
        }
        close(fd);
    }
    close(baseFd);
    return count;
}

int zrChildRunsOpen(ChildRuns* children, std::string* error) {
    const char* tmp = getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    // The folders of runners that ended without removing theirs (SIGKILL, a crash, a power
    // cut), and only those.
    std::vector<std::string> cleared;
    zrClearEndedSessions(base, &cleared);
    for (const std::string& c : cleared) {
        fprintf(stderr, "tarnwheel-bench: removed %s, the temporary folder of a runner that ended without removing "
                        "it\n", c.c_str());
    }
    char pid[32];
    snprintf(pid, sizeof pid, "%07ld", (long)getpid());
    std::string folder = base + "/" + folderPrefix + pid + "-XXXXXX";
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
    // Who owns the folder, so that a later session can tell that its runner has ended.
    OwnerRecord owner;
    owner.boot = bootId();
    owner.pidNamespace = pidNamespace();
    owner.pid = (long)getpid();
    bool missing = false;
    if (!owner.boot.empty() && !owner.pidNamespace.empty() && startTimeOf(owner.pid, &owner.start, &missing)) {
        const std::string text = ownerText(&owner);
        const int fd = open((folder + "/" + ownerFile).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const bool written = write(fd, text.data(), text.size()) == (ssize_t)text.size();
            close(fd);
            if (!written) unlink((folder + "/" + ownerFile).c_str());
        }
    }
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
            if ((size_t)slot < children->runnerVariables.size()) {
                result->environment.runnerVariables = children->runnerVariables[(size_t)slot];
            }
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

// Moves an open descriptor to the number wanted (without close-on-exec there); -1 on failure.
int moveTo(int fd, int wanted) {
    if (fd < 0) return -1;
    if (fd == wanted) return 0;
    const int moved = dup2(fd, wanted);
    const int failure = errno;
    close(fd);
    errno = failure;
    return moved < 0 ? -1 : 0;
}

// Starts a run: its input /dev/null, its output and errors into out, the given signal mask, and
// ended by SIGKILL when the runner ends, however it ends (a runner killed by SIGKILL has no
// handler to end its runs, and valgrind's would run on to their end). Called with the ending
// signals held. Returns 0 with the process id, or the error that kept it from starting.
int spawnRun(const char* program, char* const* argv, char* const* envp, const char* out, const sigset_t* mask,
             pid_t* pid) {
    // The child reports a failure to start through a pipe that its exec closes. Above the
    // standard descriptors, which the child replaces.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    for (int& end : report) {
        if (end > STDERR_FILENO) continue;
        const int moved = fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(end);
        end = moved;
    }
    if (report[0] < 0 || report[1] < 0) {
        const int failure = errno;
        for (int end : report) {
            if (end >= 0) close(end);
        }
        return failure;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls until the exec. The ending signals, still held, get their
        // default action back (the runner's handler is not the run's); an ignored one stays so.
        for (int i = 0; i < 3; ++i) {
            if (!handled[i]) continue;
            struct sigaction fallback = {};
            fallback.sa_handler = SIG_DFL;
            sigaction(endingSignals[i], &fallback, nullptr);
        }
        int failure = 0;
        if (moveTo(open("/dev/null", O_RDONLY), STDIN_FILENO) != 0 ||
            moveTo(open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO) != 0 ||
            dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
            failure = errno;
        } else {
            // A runner that ended before this call would never signal the run: then it ends here.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            sigprocmask(SIG_SETMASK, mask, nullptr);
            execve(program, argv, envp);
            failure = errno;
        }
        while (write(report[1], &failure, sizeof failure) < 0 && errno == EINTR) {
        }
        _exit(127);
    }
    const int forkError = child < 0 ? errno : 0;
    close(report[1]);
    int failure = forkError;
    if (child > 0) {
        ssize_t got;
        while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        if (got != (ssize_t)sizeof failure) {
            failure = 0;
        } else {
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    close(report[0]);
    if (failure == 0) *pid = child;
    return failure;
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
    if ((size_t)slot >= children->runnerVariables.size()) children->runnerVariables.resize((size_t)slot + 1);
    const std::string base = slotBase(children, slot);
    std::vector<std::string> arguments = arm->arguments;
    if (runNumber == 1) {
        arguments.insert(arguments.end(), arm->firstRunArguments.begin(), arm->firstRunArguments.end());
    }
    arguments.insert(arguments.end(), {"--runs", "1", "--json", base + ".json", "--csv", base + ".csv"});
    // The session's variables first; the arm's own (B's) replace any of the same name.
    std::vector<std::string> variables, runnerNames;
    for (const std::string& v : children->variables) {
        bool replaced = false;
        for (const std::string& own : arm->variables) {
            replaced = replaced || own.compare(0, own.find('=') + 1, v, 0, v.find('=') + 1) == 0;
        }
        if (replaced) continue;
        variables.push_back(v);
        const std::string name = v.substr(0, v.find('='));
        if (zrRecordedVariable(name.c_str())) runnerNames.push_back(name);
    }
    std::sort(runnerNames.begin(), runnerNames.end());
    children->runnerVariables[(size_t)slot] = runnerNames;
    variables.insert(variables.end(), arm->variables.begin(), arm->variables.end());
    // The same program in both: this process's own file, whatever its path names now.
    std::string program = children->program.empty() ? std::string("/proc/self/exe") : children->program;
    if (children->meter == ZR_METER_CALLGRIND) {
        // Under callgrind: instrumentation off until the run's first timed frame switches it
        // on, one dump after the last, no per-line or per-instruction detail (smaller dumps).
        // No gdbserver: its pipes in TMPDIR would outlive a run ended by SIGKILL.
        arguments.insert(arguments.begin(), {"--tool=callgrind", "-q", "--vgdb=no", "--instr-atstart=no",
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
    const std::string out = base + ".out";
    // The child is known to the signal handler from its start to its reaping: the ending
    // signals are held while either happens, and the child starts with the runner's own mask.
    const sigset_t ending = endingSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    pid_t pid = 0;
    const int spawned = spawnRun(program.c_str(), argv.data(), envp.data(), out.c_str(), &before, &pid);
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
