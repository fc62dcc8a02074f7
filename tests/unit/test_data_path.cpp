// Where the data files are found: the working directory, then the data folders beside the
// executable, for a bare name; a path as it is.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/zr_data_path.h"

namespace {

// A moved install tree and a build tree side by side, and a working folder:
//   root/prefix/bin/tarnwheel                      (the executable; need not exist)
//   root/prefix/share/tarnwheel/{road.raw, tracks/loop.trk, both.raw}
//   root/build/{tarnwheel, road.raw, tree.raw, both.raw, tracks/loop.trk}
//   root/work/                                      (the working directory)
class DataPath : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zr-data-path-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        for (const char* folder : {"/prefix", "/prefix/bin", "/prefix/share", "/prefix/share/tarnwheel",
                                   "/prefix/share/tarnwheel/tracks", "/build", "/build/tracks",
                                   "/work", "/work/tree.raw"}) {
            ASSERT_EQ(mkdir((root + folder).c_str(), 0755), 0) << folder;
        }
        for (const char* file : {"/prefix/share/tarnwheel/road.raw", "/prefix/share/tarnwheel/both.raw",
                                 "/prefix/share/tarnwheel/tracks/loop.trk", "/build/road.raw",
                                 "/build/tree.raw", "/build/both.raw", "/build/tracks/loop.trk"}) {
            touch(root + file);
        }
        ASSERT_EQ(chdir((root + "/work").c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous), 0);
        system(("rm -rf " + root).c_str());
    }
    static void touch(const std::string& path) {
        FILE* file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr) << path;
        fclose(file);
    }
    std::string root;
    char previous[PATH_MAX];
};

TEST_F(DataPath, BareNamesAreFoundInTheWorkingFolderFirstThenBesideTheExecutable) {
    touch(root + "/work/own.raw");
    touch(root + "/work/both.raw");
    const std::string installed = root + "/prefix/bin/tarnwheel";
    const std::string built = root + "/build/tarnwheel";
    struct Case {
        std::string executable;
        const char* name;
        const char* subfolder;
        int found;
        std::string path;
    };
    const Case cases[] = {
        // A file in the working folder wins over the installed one.
        {installed, "both.raw", "", 1, "both.raw"},
        {installed, "own.raw", "", 1, "own.raw"},
        // The installed tree, found through bin/../share/tarnwheel, so it can be moved.
        {installed, "road.raw", "", 1, root + "/prefix/bin/../share/tarnwheel/road.raw"},
        {installed, "loop.trk", "tracks", 1, root + "/prefix/bin/../share/tarnwheel/tracks/loop.trk"},
        // The build tree keeps its data beside the executable.
        {built, "road.raw", "", 1, root + "/build/road.raw"},
        {built, "loop.trk", "tracks", 1, root + "/build/tracks/loop.trk"},
        // A folder of that name in the working folder is no picture: the search goes on.
        {built, "tree.raw", "", 1, root + "/build/tree.raw"},
        // Nowhere: the name as given, for the message.
        {installed, "tree.raw", "", 0, "tree.raw"},
        {installed, "road.raw", "tracks", 0, "road.raw"},
        {"", "road.raw", "", 0, "road.raw"},
        // A path is used as it is, never looked up elsewhere.
        {installed, "./road.raw", "", 0, "./road.raw"},
        {installed, "../build/road.raw", "", 1, "../build/road.raw"},
    };
    for (const Case& c : cases) {
        char path[PATH_MAX];
        EXPECT_EQ(zrFindDataFileFor(c.executable.c_str(), c.name, c.subfolder, path, sizeof path),
                  c.found)
            << c.name << " from " << c.executable;
        EXPECT_EQ(std::string(path), c.path) << c.name << " from " << c.executable;
    }
}

TEST_F(DataPath, APathTooLongForTheBufferIsNotFound) {
    char path[8];
    EXPECT_EQ(zrFindDataFileFor((root + "/build/tarnwheel").c_str(), "road.raw", "", path,
                                sizeof path), 0);
    EXPECT_STREQ(path, "");
}

TEST_F(DataPath, ThisExecutableIsAskedThroughProc) {
    // The test program lives in the build tree's tests folder: no data there, nor in
    // tests/../share; a name in the working folder is still found.
    char path[PATH_MAX];
    touch(root + "/work/road.raw");
    EXPECT_EQ(zrFindDataFile("road.raw", "", path, sizeof path), 1);
    EXPECT_STREQ(path, "road.raw");
    EXPECT_EQ(zrFindDataFile("no-such-picture.raw", "", path, sizeof path), 0);
    EXPECT_STREQ(path, "no-such-picture.raw");
}

}  // namespace
