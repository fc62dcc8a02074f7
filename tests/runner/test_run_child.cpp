// The session folders of runners that ended without removing theirs (killed by SIGKILL, a
// crash): a later session clears them, and nothing else: never a live runner's, another
// user's, an older runner's without an owner record, another boot's or pid namespace's, nor
// anything through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/files/zr_run_files.h"
#include "runner/sessions/zr_run_child.h"
#include "tests/file_kinds.h"

namespace {

std::string slurp(const std::string& path) {
    std::string text, error;
    zrReadFile(path, &text, &error);
    return text;
}

// A runner that made its session folder in staging and ended without removing it: the
// folder's path. Each in a staging folder of its own: a runner clears the ended ones beside it.
std::string endedRunnerFolder(const std::string& staging) {
    int ends[2];
    if (pipe(ends) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        setenv("TMPDIR", staging.c_str(), 1);
        ChildRuns children;
        std::string error;
        if (!zrChildRunsOpen(&children, &error)) _exit(1);
        const bool sent = write(ends[1], children.folder.c_str(), children.folder.size()) == (ssize_t)children.folder.size();
        _exit(sent ? 0 : 1);  // without zrChildRunsClose, as a runner killed by SIGKILL
    }
    close(ends[1]);
    std::string folder;
    char buffer[512];
    for (ssize_t got; pid > 0 && (got = read(ends[0], buffer, sizeof buffer)) > 0;) folder.append(buffer, (size_t)got);
    close(ends[0]);
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? folder : "";
}

// The owner record with one line ("key value") given another value.
std::string withLine(const std::string& record, const std::string& key, const std::string& value) {
    const size_t at = record.find("\n" + key + " ");
    if (at == std::string::npos) return record + "(no line " + key + ")";
    const size_t end = record.find('\n', at + 1);
    return record.substr(0, at + 1) + key + " " + value + record.substr(end);
}

// This process's start time in clock ticks after boot: field 22 of /proc/self/stat.
std::string ownStartTime() {
    const std::string stat = slurp("/proc/self/stat");
    const size_t end = stat.rfind(')');
    std::vector<std::string> fields;
    for (size_t at = end + 2; at < stat.size();) {
        const size_t space = stat.find(' ', at);
        fields.push_back(stat.substr(at, space == std::string::npos ? std::string::npos : space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    return fields.size() > 19 ? fields[19] : "";
}

}  // namespace

TEST(RunChild, ALaterSessionClearsOnlyTheFoldersOfEndedRunners) {
    char baseName[] = "/tmp/zr-run-child-XXXXXX";
    char outsideName[] = "/tmp/zr-run-child-outside-XXXXXX";
    ASSERT_NE(mkdtemp(baseName), nullptr);
    ASSERT_NE(mkdtemp(outsideName), nullptr);
    const std::string base = baseName, outside = outsideName;
    std::vector<std::string> stagings;
    auto ended = [&]() {
        stagings.push_back(outside + "/staging" + std::to_string(stagings.size()));
        mkdir(stagings.back().c_str(), 0700);
        return endedRunnerFolder(stagings.back());
    };
    auto nameOf = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    auto pidOf = [&](const std::string& name) { return name.substr(16, name.rfind('-') - 16); };

    // A runner that ended: its folder, with a shader cache's nested folders and links out of it.
    const std::string endedFolder = ended();
    ASSERT_FALSE(endedFolder.empty());
    const std::string record = slurp(endedFolder + "/owner");
    ASSERT_NE(record.find("\npid " + std::to_string(std::stol(pidOf(nameOf(endedFolder)))) + "\n"), std::string::npos)
        << record;
    filekinds::put(outside + "/precious", "kept\n");
    mkdir((outside + "/precious-folder").c_str(), 0700);
    filekinds::put(outside + "/precious-folder/inside", "kept\n");
    mkdir((endedFolder + "/shader-cache").c_str(), 0700);
    mkdir((endedFolder + "/shader-cache/a1").c_str(), 0700);
    filekinds::put(endedFolder + "/shader-cache/a1/entry", "cache\n");
    filekinds::put(endedFolder + "/run-000.out", "output\n");
    ASSERT_EQ(symlink((outside + "/precious").c_str(), (endedFolder + "/link-to-file").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/precious-folder").c_str(), (endedFolder + "/shader-cache/link-to-folder").c_str()), 0);
    ASSERT_EQ(rename(endedFolder.c_str(), (base + "/" + nameOf(endedFolder)).c_str()), 0);

    // Folders named by pid and owner record, each with the record as given.
    const std::string self = std::to_string((long)getpid());
    const std::string ownRecord = withLine(withLine(record, "pid", self), "start", ownStartTime());
    struct Made {
        const char* what;
        std::string name;
        std::string record;  // "" for none
        bool cleared;
    };
    const std::vector<Made> made = {
        {"a live runner", "tarnwheel-bench-" + self + "-Live01", ownRecord, false},
        {"its id taken by a later process", "tarnwheel-bench-" + self + "-Reuse1",
         withLine(ownRecord, "start", std::to_string(std::stoull(ownStartTime()) + 1)), true},
        {"an older runner's, with no record", "tarnwheel-bench-" + pidOf(nameOf(endedFolder)) + "-Older1", "", false},
        {"another boot's", "tarnwheel-bench-" + pidOf(nameOf(endedFolder)) + "-Boot01",
         withLine(record, "boot", "00000000-0000-0000-0000-000000000000"), false},
        {"another pid namespace's", "tarnwheel-bench-" + pidOf(nameOf(endedFolder)) + "-Names1",
         withLine(record, "pid-namespace", "pid:[1]"), false},
        {"a name of another process than its record", "tarnwheel-bench-" + self + "-Other1", record, false},
        {"a record that is not one", "tarnwheel-bench-" + pidOf(nameOf(endedFolder)) + "-Junk01", "pid 1\nstart 1\n",
         false},
    };
    for (const Made& m : made) {
        ASSERT_EQ(mkdir((base + "/" + m.name).c_str(), 0700), 0) << m.what;
        if (!m.record.empty()) filekinds::put(base + "/" + m.name + "/owner", m.record);
    }
    // An ended runner's record reached through a link is no record of this folder's.
    const std::string linked = "tarnwheel-bench-" + pidOf(nameOf(endedFolder)) + "-Linkd1";
    ASSERT_EQ(mkdir((base + "/" + linked).c_str(), 0700), 0);
    filekinds::put(outside + "/record", record);
    ASSERT_EQ(symlink((outside + "/record").c_str(), (base + "/" + linked + "/owner").c_str()), 0);
    // A link named as a session folder, to an ended runner's folder elsewhere: neither goes.
    const std::string elsewhere = ended();
    ASSERT_FALSE(elsewhere.empty());
    const std::string linkName = nameOf(elsewhere);
    ASSERT_EQ(symlink(elsewhere.c_str(), (base + "/" + linkName).c_str()), 0);
    // A file named as one, and a file the runner kept where it could not write.
    filekinds::put(base + "/tarnwheel-bench-12345-File01", "not a folder\n");
    filekinds::put(base + "/tarnwheel-bench-kept-Ab12Cd-result.json", "{}\n");
    // Another user's folder, its runner ended (as root only: a user cannot make one).
    std::string foreign;
    if (filekinds::isRoot()) {
        const std::string other = ended();
        ASSERT_FALSE(other.empty());
        foreign = nameOf(other);
        ASSERT_EQ(chown((other + "/owner").c_str(), filekinds::plainUser, filekinds::plainGroup), 0);
        ASSERT_EQ(chown(other.c_str(), filekinds::plainUser, filekinds::plainGroup), 0);
        ASSERT_EQ(rename(other.c_str(), (base + "/" + foreign).c_str()), 0);
    }

    std::vector<std::string> cleared;
    EXPECT_EQ(zrClearEndedSessions(base, &cleared), 2);
    std::sort(cleared.begin(), cleared.end());
    std::vector<std::string> expected = {base + "/" + nameOf(endedFolder), base + "/" + made[1].name};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(cleared, expected);
    std::vector<std::string> left = filekinds::entries(base);
    std::vector<std::string> stays = {linked, linkName, "tarnwheel-bench-12345-File01",
                                      "tarnwheel-bench-kept-Ab12Cd-result.json"};
    for (const Made& m : made) {
        if (!m.cleared) stays.push_back(m.name);
    }
    if (!foreign.empty()) stays.push_back(foreign);
    std::sort(left.begin(), left.end());
    std::sort(stays.begin(), stays.end());
    EXPECT_EQ(left, stays);
    // Nothing reached through a link went.
    EXPECT_EQ(slurp(outside + "/precious"), "kept\n");
    EXPECT_EQ(slurp(outside + "/precious-folder/inside"), "kept\n");
    EXPECT_EQ(slurp(outside + "/record"), record);
    struct stat target;
    EXPECT_EQ(stat((elsewhere + "/owner").c_str(), &target), 0) << "the linked folder's record";
    system(("rm -rf " + base + " " + outside).c_str());
}
