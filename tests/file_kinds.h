// The kinds of place a program may be asked to write a file to, made in a temporary folder,
// and what must hold after the write: the table shared by the tests of the write routine, of
// the demo's picture save and of the runner's result files.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace filekinds {

// How the write must end.
enum Ending { WRITTEN, NOT_OPENED, NOT_WRITTEN };

// What was there before the write, where there was a file to replace.
const char* const earlier = "earlier content\n";

// An owner and group the test gives an existing file (as root), so that keeping them shows.
const uid_t otherOwner = 4321;
const gid_t otherGroup = 4322;

inline bool isRoot() { return geteuid() == 0; }

// The user a case's write is done as where permissions must bind, which they do not for root:
// nobody, who owns nothing here.
const uid_t plainUser = 65534;
const gid_t plainGroup = 65534;

// Drops to the plain user, for good: only in a child process.
inline bool becomePlainUser() {
    return setgroups(0, nullptr) == 0 && setgid(plainGroup) == 0 && setuid(plainUser) == 0;
}

// Runs what in a child process as the plain user; returns its two numbers (an outcome and an
// errno value), or {-1, -1} when the child could not do it.
template <typename What>
std::pair<int, int> asPlainUser(What what) {
    int ends[2];
    if (pipe(ends) != 0) return {-1, -1};
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        int answer[2] = {-1, -1};
        if (becomePlainUser()) {
            const std::pair<int, int> got = what();
            answer[0] = got.first;
            answer[1] = got.second;
        }
        if (write(ends[1], answer, sizeof answer) != (ssize_t)sizeof answer) _exit(1);
        _exit(0);
    }
    close(ends[1]);
    int answer[2] = {-1, -1};
    if (pid < 0 || read(ends[0], answer, sizeof answer) != (ssize_t)sizeof answer) answer[0] = answer[1] = -1;
    close(ends[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return {answer[0], answer[1]};
}

inline std::string contentOf(const std::string& path) {
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return "(missing)";
    char block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    fclose(file);
    return text;
}

inline void put(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file) {
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
}

inline std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

inline mode_t kindOf(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

inline std::string linkOf(const std::string& path) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length < 0 ? "" : std::string(target, (size_t)length);
}

// Who reads a case's FIFO while the program writes.
enum FifoReading { NO_READER = 0, READS_ALL = 1, STOPS_EARLY = 2 };
// The bytes a reader that stops early takes before it closes its end.
const size_t earlyStop = 10;

// Collects what is written into a FIFO while a program writes to it. Opened before the
// writer, so the writer finds a reader; reads until the writer has closed its end, or, when
// it stops early, closes its own end after earlyStop bytes: the pipe is made as small as it
// may be (a page), so a longer write finds no reader any more (EPIPE).
class FifoReader {
public:
    void start(const std::string& path, int reading = READS_ALL) {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // the writer must not hold a reader
        if (fd < 0) return;
        if (reading == STOPS_EARLY) {
            fcntl(fd, F_SETPIPE_SZ, 4096);
            reader = std::thread([this] {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                char block[earlyStop];
                while (received.size() < earlyStop && !stopRequested &&
                       std::chrono::steady_clock::now() < deadline) {
                    pollfd wait = {fd, POLLIN, 0};
                    poll(&wait, 1, 20);
                    const ssize_t got = read(fd, block, earlyStop - received.size());
                    if (got > 0) received.append(block, (size_t)got);
                }
                close(fd);
                fd = -1;
            });
            return;
        }
        reader = std::thread([this] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            char block[65536];
            bool writerSeen = false;
            while (std::chrono::steady_clock::now() < deadline) {
                pollfd wait = {fd, POLLIN, 0};
                poll(&wait, 1, 20);
                const ssize_t got = read(fd, block, sizeof block);
                if (got > 0) {
                    received.append(block, (size_t)got);
                    writerSeen = true;
                } else if (got == 0 && writerSeen) {
                    break;  // the writer wrote and closed
                } else if (got == 0 && stopRequested) {
                    break;  // no writer came
                }
            }
        });
    }
    // Waits for the writer's end (or, with stop, for no writer at all); returns the bytes.
    std::string finish(bool stop) {
        stopRequested = stop;
        if (reader.joinable()) reader.join();
        if (fd >= 0) close(fd);
        fd = -1;
        return received;
    }
    ~FifoReader() { finish(true); }

private:
    int fd = -1;
    std::thread reader;
    std::string received;
    volatile bool stopRequested = false;
};

// One kind of place. make() builds it in folder and returns the name the program is given;
// landed is where the written bytes can be read back ("" for nowhere: a device); check()
// returns "" or what is wrong with the folder after the write (links, kinds, modes, owners,
// leftovers).
struct Case {
    const char* what;
    bool needsRoot;     // mknod, owners that only root may give, and the plain user
    int fifoReader;     // a reader is on the FIFO "fifo" while the program writes (FifoReading)
    Ending ending;
    int error;          // errno of a write that did not end written
    int runnerStatus;   // the runner's exit status with this place as --json
    std::string (*make)(const std::string& folder);
    const char* landed;
    std::string (*check)(const std::string& folder);
    bool plainUser = false;  // the write is done as the plain user, where permissions bind
};

inline std::string expectEntries(const std::string& folder, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    const std::vector<std::string> found = entries(folder);
    if (found == names) return "";
    std::string text = "folder holds:";
    for (const std::string& name : found) text += " " + name;
    return text;
}

// A name near the limit of one name (255 bytes): legal, though a suffix would pass it.
inline const char* longName() {
    static const std::string name(250, 'n');
    return name.c_str();
}

inline const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"a new file", false, false, WRITTEN, 0, 0,
         [](const std::string& f) { return f + "/new.out"; }, "new.out",
         [](const std::string& f) -> std::string {
             struct stat info;
             stat((f + "/new.out").c_str(), &info);
             if ((info.st_mode & 07777) != 0644) return "mode is not 0644 under umask 022";
             return expectEntries(f, {"new.out"});
         }},
        {"a file of mode 0600 with another owner", false, false, WRITTEN, 0, 0,
         [](const std::string& f) {
             put(f + "/own.out", earlier);
             chmod((f + "/own.out").c_str(), 0600);
             if (isRoot() && chown((f + "/own.out").c_str(), otherOwner, otherGroup) != 0) {
                 return std::string("(chown failed)");
             }
             return f + "/own.out";
         },
         "own.out",
         [](const std::string& f) -> std::string {
             struct stat info;
             stat((f + "/own.out").c_str(), &info);
             if ((info.st_mode & 07777) != 0600) return "mode is no longer 0600";
             if (isRoot() && (info.st_uid != otherOwner || info.st_gid != otherGroup)) {
                 return "owner or group changed";
             }
             return expectEntries(f, {"own.out"});
         }},
        {"a link to a file", false, false, WRITTEN, 0, 0,
         [](const std::string& f) {
             put(f + "/real.out", earlier);
             symlink("real.out", (f + "/link.out").c_str());
             return f + "/link.out";
         },
         "real.out",
         [](const std::string& f) -> std::string {
             if (kindOf(f + "/link.out") != S_IFLNK || linkOf(f + "/link.out") != "real.out") {
                 return "the link is no longer the link";
             }
             return expectEntries(f, {"link.out", "real.out"});
         }},
        {"a dangling link", false, false, WRITTEN, 0, 0,
         [](const std::string& f) {
             symlink("made.out", (f + "/link.out").c_str());
             return f + "/link.out";
         },
         "made.out",
         [](const std::string& f) -> std::string {
             if (kindOf(f + "/link.out") != S_IFLNK) return "the link is no longer a link";
             if (kindOf(f + "/made.out") != S_IFREG) return "the link's target was not made";
             return expectEntries(f, {"link.out", "made.out"});
         }},
        {"a link to a link", false, false, WRITTEN, 0, 0,
         [](const std::string& f) {
             put(f + "/real.out", earlier);
             symlink("real.out", (f + "/second.out").c_str());
             symlink("second.out", (f + "/first.out").c_str());
             return f + "/first.out";
         },
         "real.out",
         [](const std::string& f) -> std::string {
             if (kindOf(f + "/first.out") != S_IFLNK || kindOf(f + "/second.out") != S_IFLNK) {
                 return "a link is no longer a link";
             }
             return expectEntries(f, {"first.out", "real.out", "second.out"});
         }},
        {"a relative link in another folder", false, false, WRITTEN, 0, 0,
         [](const std::string& f) {
             put(f + "/real.out", earlier);
             mkdir((f + "/sub").c_str(), 0755);
             symlink("../real.out", (f + "/sub/link.out").c_str());
             return f + "/sub/link.out";
         },
         "real.out",
         [](const std::string& f) -> std::string {
             if (linkOf(f + "/sub/link.out") != "../real.out") return "the link changed";
             if (entries(f + "/sub") != std::vector<std::string>{"link.out"}) {
                 return "something was left in the link's folder";
             }
             return expectEntries(f, {"real.out", "sub"});
         }},
        {"a loop of links", false, false, NOT_OPENED, ELOOP, 2,
         [](const std::string& f) {
             symlink("two.out", (f + "/one.out").c_str());
             symlink("one.out", (f + "/two.out").c_str());
             return f + "/one.out";
         },
         "",
         [](const std::string& f) -> std::string { return expectEntries(f, {"one.out", "two.out"}); }},
        {"a character device", true, false, WRITTEN, 0, 0,
         [](const std::string& f) {
             mknod((f + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3));
             return f + "/null";
         },
         "",
         [](const std::string& f) -> std::string {
             if (kindOf(f + "/null") != S_IFCHR) return "the device was replaced";
             return expectEntries(f, {"null"});
         }},
        {"a FIFO with a reader", false, true, WRITTEN, 0, 0,
         [](const std::string& f) {
             mkfifo((f + "/fifo").c_str(), 0644);
             return f + "/fifo";
         },
         "fifo",
         [](const std::string& f) -> std::string {
             if (kindOf(f + "/fifo") != S_IFIFO) return "the FIFO was replaced";
             return expectEntries(f, {"fifo"});
         }},
        {"a FIFO without a reader", false, false, NOT_OPENED, ENXIO, 1,
         [](const std::string& f) {
             mkfifo((f + "/fifo").c_str(), 0644);
             return f + "/fifo";
         },
         "",
         [](const std::string& f) -> std::string {
             if (kindOf(f + "/fifo") != S_IFIFO) return "the FIFO was replaced";
             return expectEntries(f, {"fifo"});
         }},
        {"a full device", true, false, NOT_WRITTEN, ENOSPC, 1,
         [](const std::string& f) {
             mknod((f + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7));
             return f + "/full";
         },
         "",
         [](const std::string& f) -> std::string {
             if (kindOf(f + "/full") != S_IFCHR) return "the device was replaced";
             return expectEntries(f, {"full"});
         }},
        {"a folder", false, false, NOT_OPENED, EISDIR, 2,
         [](const std::string& f) {
             mkdir((f + "/dir").c_str(), 0755);
             return f + "/dir";
         },
         "",
         [](const std::string& f) -> std::string {
             if (kindOf(f + "/dir") != S_IFDIR || !entries(f + "/dir").empty()) {
                 return "the folder was changed";
             }
             return expectEntries(f, {"dir"});
         }},
        {"a missing folder", false, false, NOT_OPENED, ENOENT, 2,
         [](const std::string& f) { return f + "/missing/x.out"; }, "",
         [](const std::string& f) -> std::string { return expectEntries(f, {}); }},
        {"a FIFO whose reader stops after 10 bytes", false, STOPS_EARLY, NOT_WRITTEN, EPIPE, 1,
         [](const std::string& f) {
             mkfifo((f + "/fifo").c_str(), 0644);
             return f + "/fifo";
         },
         "",
         [](const std::string& f) -> std::string {
             if (kindOf(f + "/fifo") != S_IFIFO) return "the FIFO was replaced";
             return expectEntries(f, {"fifo"});
         }},
        {"a name of 250 bytes", false, false, WRITTEN, 0, 0,
         [](const std::string& f) { return f + "/" + std::string(250, 'n'); },
         longName(),
         [](const std::string& f) -> std::string { return expectEntries(f, {std::string(250, 'n')}); }},
        // A sticky folder lets nobody rename over another user's file; the file itself is
        // writable to all: it is written in place, and stays theirs.
        {"another user's writable file in a sticky folder", true, false, WRITTEN, 0, 0,
         [](const std::string& f) {
             mkdir((f + "/sticky").c_str(), 0777);
             chmod((f + "/sticky").c_str(), 01777);
             put(f + "/sticky/theirs.out", earlier);
             chmod((f + "/sticky/theirs.out").c_str(), 0666);
             if (chown((f + "/sticky/theirs.out").c_str(), otherOwner, otherGroup) != 0) {
                 return std::string("(chown failed)");
             }
             return f + "/sticky/theirs.out";
         },
         "sticky/theirs.out",
         [](const std::string& f) -> std::string {
             struct stat info;
             stat((f + "/sticky/theirs.out").c_str(), &info);
             if (info.st_uid != otherOwner || (info.st_mode & 07777) != 0666) return "owner or mode changed";
             if (entries(f + "/sticky") != std::vector<std::string>{"theirs.out"}) return "a temporary was left";
             return expectEntries(f, {"sticky"});
         },
         true},
        {"a writable file in a folder that is not", true, false, WRITTEN, 0, 0,
         [](const std::string& f) {
             mkdir((f + "/locked").c_str(), 0755);
             put(f + "/locked/open.out", earlier);
             chmod((f + "/locked/open.out").c_str(), 0666);
             return f + "/locked/open.out";
         },
         "locked/open.out",
         [](const std::string& f) -> std::string {
             if (entries(f + "/locked") != std::vector<std::string>{"open.out"}) return "the folder changed";
             return expectEntries(f, {"locked"});
         },
         true},
        {"a new file in a folder that is not writable", true, false, NOT_OPENED, EACCES, 2,
         [](const std::string& f) {
             mkdir((f + "/locked").c_str(), 0755);
             return f + "/locked/new.out";
         },
         "",
         [](const std::string& f) -> std::string {
             if (!entries(f + "/locked").empty()) return "something was made in the folder";
             return expectEntries(f, {"locked"});
         },
         true},
    };
    return table;
}

// The cases this process can build: the devices and other owners need root.
inline std::vector<Case> casesHere() {
    std::vector<Case> here;
    for (const Case& c : cases()) {
        if (!c.needsRoot || isRoot()) here.push_back(c);
    }
    return here;
}

// Builds the case's place in folder, with the FIFO's reader started where the case has one;
// returns the name the program is given.
inline std::string makePlace(const Case& c, const std::string& folder, FifoReader* reader) {
    const std::string name = c.make(folder);
    if (c.fifoReader) reader->start(folder + "/fifo", c.fifoReader);
    return name;
}

// A disk that fills up part-way: while it lives, the process may write files of at most
// `bytes` bytes, and a longer write fails with EFBIG instead of a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &saved) != 0) return;
        struct rlimit limit = saved;
        limit.rlim_cur = bytes;
        previousHandler = signal(SIGXFSZ, SIG_IGN);
        set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // The limit holds: a test asserts it before it writes.
    bool holds() const { return set; }
    ~FileSizeLimit() {
        if (!set) return;
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previousHandler);
    }

private:
    struct rlimit saved = {};
    void (*previousHandler)(int) = SIG_DFL;
    bool set = false;
};

}  // namespace filekinds
