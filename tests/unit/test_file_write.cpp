// The one routine that writes the programs' files, over every kind of place it may be given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <signal.h>
#include <string>

#include "core/zr_file.h"
#include "tests/file_kinds.h"

namespace {

class FileWrite : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zr-file-write-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        chmod(root.c_str(), 0755);  // the plain user's cases reach their places
        previousMask = umask(022);
        zrIgnoreWriteSignals();     // as the programs do: a reader gone is EPIPE
    }
    void TearDown() override {
        umask(previousMask);
        system(("rm -rf " + root).c_str());
    }
    // A fresh folder per case.
    std::string folderFor(int index) {
        const std::string folder = root + "/" + std::to_string(index);
        mkdir(folder.c_str(), 0755);
        return folder;
    }
    std::string root;
    mode_t previousMask = 0;
};

const int endingOf[] = {ZR_FILE_WRITTEN, ZR_FILE_NOT_OPENED, ZR_FILE_NOT_WRITTEN};

// Written as the case's user: the plain user's in a child process.
int writeAs(const filekinds::Case& c, const std::string& path, const std::string& content, int* error) {
    if (!c.plainUser) return zrWriteFile(path.c_str(), content.data(), content.size(), error);
    const std::pair<int, int> got = filekinds::asPlainUser([&] {
        int code = 0;
        const int outcome = zrWriteFile(path.c_str(), content.data(), content.size(), &code);
        return std::make_pair(outcome, code);
    });
    *error = got.second;
    return got.first;
}

TEST_F(FileWrite, EveryKindOfPlaceGetsItsRule) {
    // Longer than the smallest pipe, so that a reader who stops early is seen to be gone.
    const std::string content = "the new content, longer than the earlier one\n" + std::string(20000, 'x');
    int index = 0;
    for (const filekinds::Case& c : filekinds::casesHere()) {
        const std::string folder = folderFor(index++);
        filekinds::FifoReader reader;
        const std::string path = filekinds::makePlace(c, folder, &reader);
        int error = -1;
        const auto start = std::chrono::steady_clock::now();
        const int outcome = writeAs(c, path, content, &error);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string received = reader.finish(true);
        EXPECT_EQ(outcome, endingOf[c.ending]) << c.what;
        EXPECT_EQ(error, c.ending == filekinds::WRITTEN ? 0 : c.error)
            << c.what << ": " << strerror(error);
        if (c.fifoReader == filekinds::STOPS_EARLY) {
            EXPECT_EQ(received, content.substr(0, filekinds::earlyStop)) << c.what;
        } else if (c.fifoReader) {
            EXPECT_EQ(received, content) << c.what;
        } else if (c.landed[0] != '\0') {
            EXPECT_EQ(filekinds::contentOf(folder + "/" + c.landed), content) << c.what;
        }
        EXPECT_EQ(c.check(folder), "") << c.what;
        // Nothing waits for a FIFO's reader that is not there.
        EXPECT_LT(seconds, 5.0) << c.what;
    }
}

// The check refuses what the write would refuse, and touches nothing: a FIFO's reader sees no
// writer come and go.
TEST_F(FileWrite, CheckAnswersWithoutWriting) {
    for (const filekinds::Case& c : filekinds::casesHere()) {
        const std::string folder = folderFor(100);
        filekinds::FifoReader reader;
        const std::string path = filekinds::makePlace(c, folder, &reader);
        const int refusal = c.plainUser ? filekinds::asPlainUser([&] {
                                              return std::make_pair(zrCheckFileWritable(path.c_str()), 0);
                                          }).first
                                        : zrCheckFileWritable(path.c_str());
        EXPECT_EQ(reader.finish(true), "") << c.what;
        // Refused before writing: the places a write could not even open, but for a FIFO,
        // which the check does not open, and a full device, which opens.
        const bool refusedUpFront = c.ending == filekinds::NOT_OPENED && c.error != ENXIO;
        EXPECT_EQ(refusal, refusedUpFront ? c.error : 0) << c.what << ": " << strerror(refusal);
        if (c.landed[0] != '\0' && !c.fifoReader) {
            const std::string landed = filekinds::contentOf(folder + "/" + c.landed);
            EXPECT_TRUE(landed == filekinds::earlier || landed == "(missing)") << c.what;
        }
        system(("rm -rf " + folder).c_str());
    }
}

// /dev/stdout, /dev/fd/N and /proc/self/fd/N name an open descriptor: what it leads to is
// written in place (a regular file after what is already there, as the descriptor would), and
// the links stay. A pipe's link reads "pipe:[N]", which no file name could follow.
TEST_F(FileWrite, DescriptorLinksAreWrittenWhereTheyLead) {
    const std::string folder = folderFor(300);
    const std::string path = folder + "/opened.out";
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "table\n", 6), 6);
    struct stat before;
    ASSERT_EQ(fstat(file, &before), 0);
    int error = 0;
    const std::string viaFd = "/dev/fd/" + std::to_string(file);
    EXPECT_EQ(zrWriteFile(viaFd.c_str(), "data\n", 5, &error), ZR_FILE_WRITTEN) << strerror(error);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the open file was replaced";
    EXPECT_EQ(filekinds::contentOf(path), "table\ndata\n");
    close(file);

    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_NONBLOCK), 0);  // an empty pipe must not stop the test
    const std::string viaProc = "/proc/self/fd/" + std::to_string(pipeEnds[1]);
    EXPECT_EQ(zrWriteFile(viaProc.c_str(), "piped", 5, &error), ZR_FILE_WRITTEN) << strerror(error);
    EXPECT_EQ(zrCheckFileWritable(viaProc.c_str()), 0);
    char received[16] = {};
    EXPECT_EQ(read(pipeEnds[0], received, sizeof received), 5);
    EXPECT_STREQ(received, "piped");
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_EQ(filekinds::kindOf("/dev/stdout"), (mode_t)S_IFLNK);
}

// A write that fails part-way (the file size limit stands in for a full disk) leaves the
// earlier file as it was and no temporary file beside it.
TEST_F(FileWrite, FailedWriteKeepsTheEarlierFile) {
    const std::string folder = folderFor(200);
    const std::string path = folder + "/kept.out";
    filekinds::put(path, filekinds::earlier);
    const std::string content(100000, 'x');
    int error = 0, outcome = -1;
    {
        const filekinds::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.holds());
        outcome = zrWriteFile(path.c_str(), content.data(), content.size(), &error);
    }
    EXPECT_EQ(outcome, ZR_FILE_NOT_WRITTEN);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(filekinds::contentOf(path), filekinds::earlier);
    EXPECT_EQ(filekinds::entries(folder), std::vector<std::string>{"kept.out"});
}

}  // namespace
