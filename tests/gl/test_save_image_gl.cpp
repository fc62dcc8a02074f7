// Saving the picture: what the file holds, when a request is carried out, and what a failed
// save leaves behind.
#include <GL/gl.h>
#include <limits.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/zr_keys.h"
#include "render/zr_render.h"
#include "tests/gl/gl_program_support.h"
#include "core/zr_file.h"
#include "tests/file_kinds.h"
#include "tests/gl/gl_recorder.h"

using namespace programtest;

namespace {

using filekinds::entries;

// Reads the whole file in 64 KiB blocks. A missing file gives an empty vector, so it compares
// equal to an empty file and has size 0.
std::vector<unsigned char> fileBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return bytes;
    unsigned char block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    fclose(file);
    return bytes;
}

// True for any kind of entry, folders included.
bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The sanitizer build reports a failed allocation on stderr before it returns null.
std::string withoutSanitizerNotes(const std::string& printed) {
    std::string kept;
    size_t start = 0;
    while (start < printed.size()) {
        size_t end = printed.find('\n', start);
        // A last line with no newline runs to the end of the string and is kept as well.
        end = end == std::string::npos ? printed.size() : end + 1;
        const std::string line = printed.substr(start, end - start);
        if (line.find("WARNING: AddressSanitizer failed to allocate") == std::string::npos) kept += line;
        start = end;
    }
    return kept;
}

// Runs the action of every key table entry bound to 'I', the same way a key press would.
void pressI() {
    for (int i = 0; i < keyTableSize; ++i) {
        if (keyTable[i].keyCode == 'I') keyTable[i].action();
    }
}

// Each test saves to picture.raw inside its own new folder under /tmp. firstFrame is cleared so
// that a frame may carry out a request, and stopped is set so that each frame draws the same
// picture. TearDown puts the environment variable and firstFrame back, drops any pending request
// and removes the folder.
class SaveImage : public Program {
protected:
    void SetUp() override {
        Program::SetUp();
        const char* previous = getenv("ZR_IMG_FILE");
        hadName = previous != nullptr;
        if (hadName) previousName = previous;
        // mkdtemp writes the folder name over the XXXXXX, so the template has to be a writable
        // array.
        char folderTemplate[] = "/tmp/zr_save_XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        folder = folderTemplate;
        target = folder + "/picture.raw";
        setenv("ZR_IMG_FILE", target.c_str(), 1);
        savedFirstFrame = firstFrame;
        firstFrame = 0;
        stopped = 1;
    }
    void TearDown() override {
        // A failed ASSERT can return between zrRecordStart and zrRecordStop; stopping here keeps a
        // recording from running on into the next test.
        zrRecordStop();
        if (hadName) setenv("ZR_IMG_FILE", previousName.c_str(), 1); else unsetenv("ZR_IMG_FILE");
        firstFrame = savedFirstFrame;
        // Clearing the request here stops a failed test from passing its request on to the next
        // one.
        saveImageRequest = 0;
        std::string remove = "rm -rf '" + folder + "'";
        if (system(remove.c_str()) != 0) ADD_FAILURE() << "cannot remove " << folder;
        Program::TearDown();
    }
    // One frame cycle; returns what it printed.
    std::string frame() {
        // Captures stderr so that tests can compare the cycle's messages exactly.
        testing::internal::CaptureStderr();
        zrFrame();
        return testing::internal::GetCapturedStderr();
    }
    std::string save(int width, int height) {
        testing::internal::CaptureStderr();
        zrSaveImg(width, height);
        return testing::internal::GetCapturedStderr();
    }
    bool hadName = false;
    std::string previousName;
    std::string folder, target;
    int savedFirstFrame = 0;
};

TEST_F(SaveImage, FileHoldsTheFinishedPictureBottomRowFirst) {
    // The very first cycle draws against a depth buffer nothing has cleared yet.
    frame();
    // With debugEnabled set, a successful save prints its message; with it off, a save prints
    // nothing.
    debugEnabled = 1;
    saveImageRequest = 1;
    EXPECT_EQ(frame(), "ZR:Saved Image " + target + "\n");
    EXPECT_EQ(saveImageRequest, 0);
    const std::vector<unsigned char> saved = fileBytes(target);
    // 320 × 200 pixels × 3 bytes each = 192000.
    ASSERT_EQ(saved.size(), 192000u);

    // Stopped, the next frame draws the same picture: the one the swap showed.
    const Picture picture = drawFrame();
    std::set<unsigned int> colours;
    for (size_t i = 0; i < picture.rgb.size(); i += 3) {
        colours.insert(picture.rgb[i] << 16 | picture.rgb[i + 1] << 8 | picture.rgb[i + 2]);
    }
    ASSERT_GT(colours.size(), 100u) << "no real picture to compare with";
    // The first three bytes must be the bottom-left pixel, so the file starts with the bottom row.
    EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 3, picture.at(0, 0)))
        << "first pixel is not the bottom-left one";
    EXPECT_TRUE(saved == picture.rgb) << "the file is not the picture, bottom row first";
    // The folder holds only the target, so the save leaves no other file behind.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"picture.raw"});
}

TEST_F(SaveImage, OddWidthRowsTightlyPackedAndReadStateKept) {
    const Picture picture = drawFrame();
    // The alignment and read buffer are set to values that zrSaveImg must not change, so the test
    // can see that it restores them.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glReadBuffer(GL_FRONT);
    zrRecordStart();
    EXPECT_EQ(save(321, 200), "");
    zrRecordStop();

    GLint alignment = 0, readBuffer = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    EXPECT_EQ(alignment, 8);
    EXPECT_EQ(readBuffer, GL_FRONT);
    const std::vector<GlCall> reads = zrCallsNamed("glReadBuffer");
    // The save makes two glReadBuffer calls: the first selects the back buffer, the second puts
    // the front buffer back.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].args[0], GL_BACK) << "the picture was not read from the back buffer";
    // Sets the defaults back so that later frames and tests read as before.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    const std::vector<unsigned char> saved = fileBytes(target);
    // 321 × 3 = 963 bytes per row, with no padding to the 8-byte alignment: 963 × 200 = 192600.
    ASSERT_EQ(saved.size(), 192600u);
    // Rows of 963 bytes; the 321st pixel lies outside the 320-pixel window.
    for (int row = 0; row < 200; ++row) {
        // Only the first 960 bytes of each row are compared, since the last pixel lies outside the
        // window.
        ASSERT_TRUE(std::equal(picture.rgb.begin() + row * 960, picture.rgb.begin() + row * 960 + 960,
                               saved.begin() + row * 963))
            << "row " << row;
    }
}

TEST_F(SaveImage, RequestCarriedOutOnceAndNeverInTheFirstCycle) {
    debugEnabled = 1;
    // The first cycle must not save, but it must clear firstFrame and keep the request.
    firstFrame = 1;
    pressI();
    // A second press still leaves a single request, so only one save follows.
    pressI();
    EXPECT_EQ(frame().find("ZR:Saved Image"), std::string::npos);
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(saveImageRequest, 1) << "the request was dropped in the first cycle";
    EXPECT_EQ(firstFrame, 0);
    EXPECT_EQ(frame(), "ZR:Saved Image " + target + "\n");
    EXPECT_EQ(fileBytes(target).size(), 192000u);
    // Debug is on, so an empty output means the request was used up by the save before.
    EXPECT_EQ(frame(), "");
}

TEST_F(SaveImage, BadNamesSayWhyAndWriteNothing) {
    struct Case {
        const char* what;
        std::string name;  // empty with unset: the variable is removed
        bool unset;
        std::string printed;
    };
    const std::string missing = folder + "/missing/picture.raw";
    const std::vector<Case> cases = {
        {"unset", "", true, "ZR: No image file! Use: ZR_IMG_FILE\n"},
        {"empty", "", false, "ZR: No image file! Use: ZR_IMG_FILE\n"},
        {"a folder", folder, false, "ZR:(zrSaveImg) Cannot Open File: " + folder + " (Is a directory)\n"},
        {"a folder with a slash", folder + "/", false,
         "ZR:(zrSaveImg) Cannot Open File: " + folder + "/ (Is a directory)\n"},
        {"missing folder", missing, false,
         "ZR:(zrSaveImg) Cannot Open File: " + missing + " (No such file or directory)\n"},
        {"no files there", "/proc/zr_picture.raw", false,
         "ZR:(zrSaveImg) Cannot Open File: /proc/zr_picture.raw ("},
    };
    for (const Case& c : cases) {
        if (c.unset) unsetenv("ZR_IMG_FILE"); else setenv("ZR_IMG_FILE", c.name.c_str(), 1);
        saveImageRequest = 1;
        const std::string printed = frame();
        // Prefixes are compared: each full message ends in its newline, while the /proc case
        // checks only up to its reason, which may vary.
        EXPECT_EQ(printed.substr(0, c.printed.size()), c.printed) << c.what;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << c.what << ": " << printed;
        EXPECT_EQ(saveImageRequest, 0) << c.what;
        // Whatever went wrong, the folder stays empty.
        EXPECT_TRUE(entries(folder).empty()) << c.what;
    }
    EXPECT_FALSE(exists("/proc/zr_picture.raw"));

    // The program runs on, and the next request saves.
    setenv("ZR_IMG_FILE", target.c_str(), 1);
    pressI();
    // Debug is off here, so success prints nothing; the file's size proves the save.
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(fileBytes(target).size(), 192000u);
}

TEST_F(SaveImage, NoPictureOrNoMemoryWritesNothing) {
    struct Case {
        int width, height;
        std::string printed;
    };
    // The size is width × height × 3 bytes, computed without overflow: 2147483647² × 3 =
    // 13835058042397261827.
    const Case cases[] = {
        {0, 200, "ZR:(zrSaveImg) No picture to save (0 x 200 pixels): " + target + " not written\n"},
        {320, -1, "ZR:(zrSaveImg) No picture to save (320 x -1 pixels): " + target + " not written\n"},
        // About 1.4e19 bytes: more than any address space.
        {INT_MAX, INT_MAX, "ZR:(zrSaveImg) Memory Error: no room for 13835058042397261827 bytes: " +
                               target + " not written\n"},
    };
    for (const Case& c : cases) {
        // Sanitizer notes are removed, so that only the program's own line is compared.
        EXPECT_EQ(withoutSanitizerNotes(save(c.width, c.height)), c.printed);
        EXPECT_TRUE(entries(folder).empty());
    }
}

TEST_F(SaveImage, FailedSaveKeepsTheEarlierFileAndLeavesNoTemporary) {
    const std::vector<unsigned char> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    FILE* file = fopen(target.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(earlier.data(), 1, earlier.size(), file);
    fclose(file);
    drawFrame();

    // The disk fills up part-way: a file size limit stops the write after 4096 bytes.
    {
        // The limit lasts only as long as this block, so it is lifted before the output and the
        // files are read.
        const filekinds::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.holds());
        testing::internal::CaptureStderr();
        zrSaveImg(320, 200);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ZR:(zrSaveImg) Cannot Write File: " + target + " (File too large)\n");
    // The earlier content survives the failed write, and no other file is left, as the next line
    // checks.
    EXPECT_EQ(fileBytes(target), earlier);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"picture.raw"});

    // A folder that may not be written to (only where permissions bind: not as root).
    chmod(folder.c_str(), 0555);
    // As root, the folder stays writable, so the check is run only where the permission takes
    // effect.
    if (access(folder.c_str(), W_OK) != 0) {
        EXPECT_EQ(save(320, 200),
                  "ZR:(zrSaveImg) Cannot Open File: " + target + " (Permission denied)\n");
        EXPECT_EQ(fileBytes(target), earlier);
        EXPECT_EQ(entries(folder), std::vector<std::string>{"picture.raw"});
    }
    // Write permission is given back so that the next save and TearDown's removal can work.
    chmod(folder.c_str(), 0755);

    // A successful save replaces the file whole.
    EXPECT_EQ(save(320, 200), "");
    EXPECT_EQ(fileBytes(target).size(), 192000u);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"picture.raw"});
}

}  // namespace

// Every kind of place ZR_IMG_FILE may name: links followed to their target, permissions and
// owner kept, devices and FIFOs written in place, and each failure said with its reason.
TEST_F(SaveImage, EveryKindOfPlaceGetsItsRule) {
    // A frame is drawn so the buffer holds a real picture before the first save.
    drawFrame();
    // The picture every case must receive: saved first into a plain new file.
    const std::string reference = folder + "/reference.raw";
    setenv("ZR_IMG_FILE", reference.c_str(), 1);
    ASSERT_EQ(save(320, 200), "");
    const std::string picture = filekinds::contentOf(reference);
    ASSERT_EQ(picture.size(), 192000u);
    // A fixed umask makes the modes of the created files predictable; it is restored at the end of
    // the test.
    const mode_t previousMask = umask(022);
    int index = 0;
    zrIgnoreWriteSignals();  // as the demo does first: a reader gone is EPIPE
    for (const filekinds::Case& c : filekinds::casesHere()) {
        if (c.plainUser) continue;  // the same routine, tried as that user in the file tests
        // Each case gets its own numbered subfolder, so no case's leftovers reach another.
        const std::string place = folder + "/" + std::to_string(index++);
        mkdir(place.c_str(), 0755);
        filekinds::FifoReader reader;
        const std::string name = filekinds::makePlace(c, place, &reader);
        setenv("ZR_IMG_FILE", name.c_str(), 1);
        const std::string printed = save(320, 200);
        const std::string received = reader.finish(true);
        // Indexed by the case's ending: an open failure and a write failure each have their own
        // line, and a written ending expects no output.
        const char* const lines[] = {"", "ZR:(zrSaveImg) Cannot Open File: ",
                                     "ZR:(zrSaveImg) Cannot Write File: "};
        const std::string expected = c.ending == filekinds::WRITTEN
                                         ? ""
                                         : lines[c.ending] + name + " (" + strerror(c.error) + ")\n";
        EXPECT_EQ(printed, expected) << c.what;
        // A reader that stops early must have received exactly the first earlyStop bytes of the
        // picture.
        if (c.fifoReader == filekinds::STOPS_EARLY) {
            EXPECT_EQ(received, picture.substr(0, filekinds::earlyStop)) << c.what;
        } else if (c.fifoReader) {
            EXPECT_TRUE(received == picture) << c.what << ": " << received.size() << " bytes";
        } else if (c.landed[0] != '\0') {
            EXPECT_TRUE(filekinds::contentOf(place + "/" + c.landed) == picture) << c.what;
        }
        // check returns an empty string when the place is left as its case requires, for example
        // its mode and owner.
        EXPECT_EQ(c.check(place), "") << c.what;
    }
    umask(previousMask);
}

