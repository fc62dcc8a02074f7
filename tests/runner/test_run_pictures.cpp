// Picture checks without a window: the comparison arithmetic on small made-up pictures, the
// checkpoint index rule, the expectations file with its labels and faults, the driver's
// family, and reading a PNG back.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runner/files/zr_run_files.h"
#include "runner/pictures/zr_run_checkpoints.h"
#include "runner/pictures/zr_run_driver.h"
#include "runner/pictures/zr_run_expectations.h"
#include "runner/pictures/zr_run_picture_diff.h"

namespace {

// Packed 8-bit RGB, three bytes per pixel, so a picture holds width x height x 3 bytes.
typedef std::vector<unsigned char> Rgb;

// Only pointers reach zrComparePictures, so both vectors must hold width x height x 3 bytes.
PictureDifference compare(const Rgb& obtained, const Rgb& reference, int width, int height) {
    PictureDifference d;
    zrComparePictures(obtained.data(), reference.data(), width, height, &d);
    return d;
}

}  // namespace

TEST(PictureDifference, IdenticalPicturesHaveNoDifferenceAndAnInfinitePsnr) {
    const Rgb a = {10, 20, 30, 40, 50, 60};
    const PictureDifference d = compare(a, a, 2, 1);
    // pixels counts pixels and not bytes: 2 for a 2 x 1 picture.
    EXPECT_EQ(d.pixels, 2);
    EXPECT_EQ(d.differingPixels, 0);
    EXPECT_EQ(d.largestDifference, 0);
    // Equal pictures have zero error, and the PSNR is infinite rather than a division failure.
    EXPECT_TRUE(isinf(d.psnrDb));
    // A default-built tolerance, which the next test shows is exact: even one byte off is refused.
    PictureTolerance exact;
    EXPECT_TRUE(zrWithinTolerance(&d, &exact));
}

// Values worked by hand: 6 bytes, one off by 1: squared errors 1, mean 1/6, PSNR
// 10 log10(65025 x 6) = 10 log10(390150) = 55.912 dB.
TEST(PictureDifference, OnePixelOffByOne) {
    const Rgb reference = {10, 20, 30, 40, 50, 60};
    Rgb obtained = reference;
    obtained[0] = 11;
    const PictureDifference d = compare(obtained, reference, 2, 1);
    // A pixel counts as differing when any of its channels differs, so 1 pixel of 2 is 50 per
    // cent.
    EXPECT_EQ(d.differingPixels, 1);
    EXPECT_EQ(d.largestDifference, 1);
    // squaredErrors is the sum over all bytes, not the mean; the PSNR divides it by the 6 bytes.
    EXPECT_DOUBLE_EQ(d.squaredErrors, 1.0);
    EXPECT_NEAR(d.psnrDb, 55.912, 0.001);
    EXPECT_DOUBLE_EQ(zrDifferingPercent(&d), 50.0);
    PictureTolerance exact;
    EXPECT_FALSE(zrWithinTolerance(&d, &exact));
}

// A 3 x 2 picture whose bottom row is 4 brighter in every channel: 9 bytes off by 4,
// squared errors 144 over 18 bytes, mean 8, PSNR 10 log10(65025 / 8) = 39.100 dB.
TEST(PictureDifference, AWholeRowOff) {
    Rgb reference(18);
    // Bytes 100 to 117, so adding 4 cannot pass 255.
    for (size_t i = 0; i < reference.size(); ++i) reference[i] = (unsigned char)(100 + i);
    Rgb obtained = reference;
    for (int i = 0; i < 9; ++i) obtained[i] += 4;  // rows run bottom up: the first row
    const PictureDifference d = compare(obtained, reference, 3, 2);
    // 3 of the 6 pixels differ: 50 per cent.
    EXPECT_EQ(d.differingPixels, 3);
    EXPECT_EQ(d.largestDifference, 4);
    EXPECT_DOUBLE_EQ(d.squaredErrors, 144.0);
    EXPECT_NEAR(d.psnrDb, 39.100, 0.001);
    EXPECT_DOUBLE_EQ(zrDifferingPercent(&d), 50.0);

    // Within a tolerance only when both the PSNR floor and the share of pixels allow it.
    struct Case {
        double psnr, percent;
        bool within;
    } cases[] = {{39.0, 50.0, true}, {39.2, 50.0, false}, {39.0, 49.9, false}, {0, 100, true}};
    for (const Case& c : cases) {
        PictureTolerance tolerance;
        tolerance.exact = false;
        tolerance.minPsnrDb = c.psnr;
        tolerance.maxDifferingPercent = c.percent;
        // != 0 turns the int result into a bool before comparing.
        EXPECT_EQ(zrWithinTolerance(&d, &tolerance) != 0, c.within) << c.psnr << "," << c.percent;
    }
}

TEST(PictureDifference, LargestDifferenceIsOfOneChannelEitherWay) {
    const Rgb reference = {50, 50, 50, 200, 200, 200};
    const Rgb obtained = {51, 43, 53, 200, 200, 200};  // differences 1, 7, 3 in one pixel
    // The largest difference is taken per channel, 7 and not the pixel's sum of 11. It is
    // absolute, so swapping which picture is obtained gives the same value.
    EXPECT_EQ(compare(obtained, reference, 2, 1).largestDifference, 7);
    EXPECT_EQ(compare(reference, obtained, 2, 1).largestDifference, 7);
}

// Unchanged pixels: the reference's (r + g + b) / 12 in every channel; differing ones red,
// 128 + 127 d / 255 for the largest channel difference d: 1 -> 128, 128 -> 191, 255 -> 255.
TEST(PictureDifference, DifferenceImageDimsTheSameAndColoursTheDifferent) {
    // One row of four pixels: the first unchanged, the second one channel 1 off, the third red 128
    // off, and the last blue 100 off.
    const Rgb reference = {30, 60, 90, 255, 255, 255, 0, 0, 0, 100, 100, 100};
    const Rgb obtained = {30, 60, 90, 255, 254, 255, 128, 0, 0, 100, 100, 0};
    Rgb image(reference.size());
    // The difference image is written into caller-provided memory of the same size as the inputs.
    zrDifferenceImage(obtained.data(), reference.data(), 4, 1, image.data());
    // d = 0 (grey 180 / 12), 1, 128, and 100: 128 + 12700 / 255 = 128 + 49 = 177.
    const Rgb expected = {15, 15, 15, 128, 0, 0, 191, 0, 0, 177, 0, 0};
    EXPECT_EQ(image, expected);
}

TEST(PictureDifference, ToleranceIsReadAsPsnrAndPercent) {
    PictureTolerance t;
    const char* problem = nullptr;
    // Text is read as "PSNR,PERCENT". Taking it turns exact off and sets both limits.
    ASSERT_EQ(zrParseTolerance("40,0.5", &t, &problem), 1);
    EXPECT_FALSE(t.exact);
    EXPECT_DOUBLE_EQ(t.minPsnrDb, 40.0);
    EXPECT_DOUBLE_EQ(t.maxDifferingPercent, 0.5);
    // Each refusal below leaves the tolerance exact, as it was built. Both parts must be present
    // and fully numeric, the percent must be between 0 and 100, the PSNR must be finite, and the
    // separator must be a comma.
    for (const char* bad : {"40", "40,", ",1", "40,101", "-1,2", "40;1", "inf,1", "40,1x"}) {
        PictureTolerance u;
        EXPECT_EQ(zrParseTolerance(bad, &u, &problem), 0) << bad;
        EXPECT_TRUE(u.exact) << bad;
    }
}

// Frame ceil(i N / K) - 1 for i = 1 .. K, worked by hand.
TEST(Checkpoints, SpreadEvenlyWithTheLastIncluded) {
    // Because count is at most frames, N / K is at least 1, so the indices strictly increase: each
    // frame is used at most once, and the last is always frames - 1. 2 of 5 gives ceil(2.5) - 1 =
    // 2 and ceil(5) - 1 = 4. With 10000000 frames, i N reaches 30000000, which still fits an int.
    struct Case {
        int count, frames;
        std::vector<int> expected;
    } cases[] = {
        {1, 1800, {1799}},
        {4, 1800, {449, 899, 1349, 1799}},
        {3, 128, {42, 85, 127}},  // ceil(128/3) = 43, ceil(256/3) = 86, 128
        {3, 3, {0, 1, 2}},
        {2, 5, {2, 4}},           // ceil(2.5) = 3, 5
        {3, 10000000, {3333333, 6666666, 9999999}},
    };
    for (const Case& c : cases) {
        std::vector<int> indices;
        ASSERT_EQ(zrCheckpointFrames(c.count, c.frames, &indices), 1) << c.count << " of " << c.frames;
        EXPECT_EQ(indices, c.expected) << c.count << " of " << c.frames;
    }
    std::vector<int> indices;
    // No checkpoints, and more checkpoints than frames, are both refused.
    EXPECT_EQ(zrCheckpointFrames(0, 10, &indices), 0);
    EXPECT_EQ(zrCheckpointFrames(11, 10, &indices), 0);
}

TEST(Checkpoints, ExplicitListsAreSortedOnceEach) {
    std::vector<int> indices;
    std::string error;
    // The list is sorted and the repeated 400 is kept once. zrCheckpointListText writes the result
    // back joined with commas.
    ASSERT_EQ(zrParseCheckpointList("1799,0,400,400", &indices, &error), 1) << error;
    EXPECT_EQ(indices, (std::vector<int>{0, 400, 1799}));
    EXPECT_EQ(zrCheckpointListText(indices), "0,400,1799");
    // Refused: empty text, empty items, a trailing comma, negative numbers, fractions and letters.
    for (const char* bad : {"", ",", "1,,2", "-1", "1.5", "a", "3,"}) {
        EXPECT_EQ(zrParseCheckpointList(bad, &indices, &error), 0) << bad;
    }
}

TEST(Checkpoints, PicturesAreTakenInOrderAndHashed) {
    CheckpointPictures pictures;
    std::string error;
    // Slots for frames 2 and 5 of a 2 x 1 picture, 6 bytes each.
    ASSERT_EQ(zrAllocateCheckpoints(&pictures, {2, 5}, 2, 1, &error), 1) << error;
    // A slot is handed out only for a listed frame, and only the first time it is asked for;
    // otherwise the result is nullptr, so a frame drawn twice is stored once.
    EXPECT_EQ(zrCheckpointSlot(&pictures, 1), nullptr);
    unsigned char* first = zrCheckpointSlot(&pictures, 2);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 6; ++i) first[i] = (unsigned char)i;
    EXPECT_EQ(zrCheckpointSlot(&pictures, 2), nullptr) << "each frame is taken once";
    EXPECT_EQ(zrCheckpointSlot(&pictures, 4), nullptr);
    unsigned char* second = zrCheckpointSlot(&pictures, 5);
    // The slots lie back to back in frame order, so the second starts 6 bytes after the first.
    ASSERT_EQ(second, first + 6);
    // One hash per slot in frame order, each zrHashBytes over its 6 bytes.
    const std::vector<CheckpointHash> hashes = zrCheckpointHashes(&pictures);
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes[0].frame, 2);
    EXPECT_EQ(hashes[0].hash, zrHashBytes(first, 6));
    EXPECT_EQ(hashes[1].hash, zrHashBytes(second, 6));
    EXPECT_NE(hashes[0].hash, hashes[1].hash);

    // 512 MiB at most: 2796 pictures of 320 x 200 fit (192000 bytes each), 2797 do not.
    EXPECT_EQ(zrCheckpointsFit(2796, 320, 200, &error), 1);
    EXPECT_EQ(zrCheckpointsFit(2797, 320, 200, &error), 0);
    EXPECT_NE(error.find("at most 2796 fit"), std::string::npos) << error;
}

TEST(Driver, FamilyAndMesaReleaseOfTheRenderer) {
    // Read off the cases: a trailing parenthesised part is dropped, and the rest is lower-cased
    // with each run of other characters turned into one '-'. Empty text gives "unknown", "(x)"
    // gives "x", and " (LLVM 15)" gives "unknown".
    EXPECT_EQ(zrRendererFamily("llvmpipe (LLVM 15.0.6, 256 bits)"), "llvmpipe");
    EXPECT_EQ(zrRendererFamily("softpipe"), "softpipe");
    EXPECT_EQ(zrRendererFamily("zink (lavapipe)"), "zink");
    EXPECT_EQ(zrRendererFamily("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"),
              "mesa-intel-r-uhd-graphics-620");
    EXPECT_EQ(zrRendererFamily(""), "unknown");
    EXPECT_EQ(zrRendererFamily(" (LLVM 15)"), "unknown");
    EXPECT_EQ(zrRendererFamily("(x)"), "x");
    // The word after "Mesa" in a version text, keeping a suffix such as "-devel" but not the
    // parenthesis after it. A text without "Mesa" gives "".
    EXPECT_EQ(zrMesaVersion("4.5 (Compatibility Profile) Mesa 22.3.6"), "22.3.6");
    EXPECT_EQ(zrMesaVersion("3.3 (Compatibility Profile) Mesa 23.0.0-devel (git-1234)"),
              "23.0.0-devel");
    EXPECT_EQ(zrMesaVersion("4.6.0 NVIDIA 535.54"), "");
    // An empty wanted family accepts any renderer. Otherwise the renderer text's family must be
    // the wanted one.
    EXPECT_TRUE(zrDriverObtained("", "anything at all"));
    EXPECT_TRUE(zrDriverObtained("llvmpipe", "llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_FALSE(zrDriverObtained("softpipe", "llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_FALSE(zrDriverObtained("llvmpipe", "zink (lavapipe)"));
    std::vector<std::string> drivers;
    std::string error;
    // A comma-separated list of families. Duplicates and empty text are refused, and so is "zink",
    // although zrRendererFamily reports it as a family.
    EXPECT_EQ(zrParseDriverList("llvmpipe,softpipe", &drivers, &error), 1);
    EXPECT_EQ(drivers, (std::vector<std::string>{"llvmpipe", "softpipe"}));
    EXPECT_EQ(zrParseDriverList("llvmpipe,llvmpipe", &drivers, &error), 0);
    EXPECT_EQ(zrParseDriverList("zink", &drivers, &error), 0);
    EXPECT_EQ(zrParseDriverList("", &drivers, &error), 0);
}

TEST(Driver, ChoosingOneSetsMesasVariablesAndDropsTheOverride) {
    // zrChooseDriver removes MESA_LOADER_DRIVER_OVERRIDE and returns what it held ("zink"), or ""
    // when it was not set. It sets GALLIUM_DRIVER to the family and LIBGL_ALWAYS_SOFTWARE to 1.
    setenv("MESA_LOADER_DRIVER_OVERRIDE", "zink", 1);
    EXPECT_EQ(zrChooseDriver("softpipe"), "zink");
    EXPECT_EQ(getenv("MESA_LOADER_DRIVER_OVERRIDE"), nullptr);
    EXPECT_STREQ(getenv("GALLIUM_DRIVER"), "softpipe");
    EXPECT_STREQ(getenv("LIBGL_ALWAYS_SOFTWARE"), "1");
    EXPECT_EQ(zrChooseDriver("llvmpipe"), "");
    EXPECT_STREQ(getenv("GALLIUM_DRIVER"), "llvmpipe");
    // These change the whole process's environment, so the test removes what it set and later
    // tests do not see it.
    unsetenv("GALLIUM_DRIVER");
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
}

namespace {

// The name the file is parsed under. Every error starts with it, and picture paths are resolved
// against its folder, tests/pictures/.
const char* const fileName = "tests/pictures/expectations.json";

// A well-formed file: one scenario on two renderers, the second with labels.
nlohmann::json goodFile() {
    // A step of 0.125 is exact in binary and so reads back equal. With 128 frames the checkpoint
    // frames may run from 0 to 127 (see the fault case for 128).
    const nlohmann::json workload = {{"size", "320x200"}, {"keys", "o"}, {"track", ""},
                                     {"step_s", 0.125},   {"warmup", 4}, {"frames", 128}};
    // Format 1, then scenario, then renderer family, then entry. The softpipe entry carries a
    // label with its reason, and its first checkpoint has a skip label in place of a hash and a
    // picture.
    return {
        {"format", 1},
        {"scenarios",
         {{"fog-off",
           {{"llvmpipe",
             {{"blessed_on", {{"renderer", "llvmpipe (LLVM 15.0.6, 256 bits)"}, {"mesa", "22.3.6"}}},
              {"workload", workload},
              {"checkpoints",
               {{{"frame", 42}, {"hash", "0123456789abcdef"}, {"picture", "fog-off/llvmpipe/frame-0042.png"}},
                {{"frame", 127}, {"hash", "fedcba9876543210"}, {"picture", "fog-off/llvmpipe/frame-0127.png"}}}}}},
            {"softpipe",
             {{"workload", workload},
              {"label", "flaky"},
              {"reason", "the fog's far end rounds differently from run to run"},
              {"checkpoints",
               {{{"frame", 42}, {"label", "skip"}, {"reason", "not drawn yet"}},
                {{"frame", 127}, {"hash", "00000000000000ff"}, {"picture", "a.png"}}}}}}}}}}};
}

// Serialises the JSON so the parser sees it as a file's text under fileName.
int parse(const nlohmann::json& file, Expectations* e, std::string* error) {
    return zrParseExpectations(fileName, file.dump(), e, error);
}

}  // namespace

TEST(Expectations, AWellFormedFileReadsWithItsLabels) {
    Expectations e;
    std::string error;
    ASSERT_EQ(parse(goodFile(), &e, &error), 1) << error;
    // One entry per pair of scenario and family: 2 here.
    ASSERT_EQ(e.entries.size(), 2u);
    const ExpectedEntry* llvmpipe = zrFindExpectation(&e, "fog-off", "llvmpipe");
    ASSERT_NE(llvmpipe, nullptr);
    EXPECT_EQ(llvmpipe->blessedOn.renderer, "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(llvmpipe->workload.width, 320);
    EXPECT_EQ(llvmpipe->workload.height, 200);
    EXPECT_EQ(llvmpipe->workload.keys, "o");
    EXPECT_DOUBLE_EQ(llvmpipe->workload.step, 0.125);
    EXPECT_EQ(llvmpipe->workload.frames, 128);
    // The workload's checkpoint frames are gathered from the checkpoints list, in its order.
    EXPECT_EQ(llvmpipe->workload.checkpoints, (std::vector<int>{42, 127}));
    ASSERT_EQ(llvmpipe->checkpoints.size(), 2u);
    EXPECT_TRUE(llvmpipe->checkpoints[0].hasHash);
    // The 16 hexadecimal digits read as one 64-bit number.
    EXPECT_EQ(llvmpipe->checkpoints[0].hash, 0x0123456789abcdefull);
    // A picture path in the file is relative to the expectations file's folder.
    EXPECT_EQ(zrExpectationsPicturePath(&e, llvmpipe->checkpoints[1].picture),
              "tests/pictures/fog-off/llvmpipe/frame-0127.png");
    const ExpectedEntry* softpipe = zrFindExpectation(&e, "fog-off", "softpipe");
    ASSERT_NE(softpipe, nullptr);
    EXPECT_EQ(softpipe->label, "flaky");
    EXPECT_FALSE(softpipe->checkpoints[0].hasHash);
    EXPECT_EQ(softpipe->checkpoints[0].label, "skip");
    EXPECT_EQ(softpipe->checkpoints[0].reason, "not drawn yet");
    // A lookup finds an entry only when both the scenario and the family match.
    EXPECT_EQ(zrFindExpectation(&e, "fog-off", "zink"), nullptr);
    EXPECT_EQ(zrFindExpectation(&e, "default", "llvmpipe"), nullptr);
}

// Each fault is one line naming the file and the field.
TEST(Expectations, EachFaultNamesTheFileAndTheField) {
    struct Case {
        // A JSON pointer such as /scenarios/fog-off/llvmpipe/workload/size. The error names the
        // same place in dotted form, with [n] for array items.
        std::string field;  // JSON pointer of what is changed; a null value removes it
        nlohmann::json value;
        const char* named;
    };
    const std::string entry = "/scenarios/fog-off/llvmpipe";
    // Checkpoint frames are bound by the entry's own workload frames (128 is refused as above 127)
    // and must be ascending. A picture must be a relative .png path that stays below the file's
    // folder, so "../" and absolute paths are refused.
    const Case cases[] = {
        {"/format", 2, "format: wants 1"},
        {"/scenarios", nlohmann::json::array(), "scenarios: wants an object"},
        {"/scenarios/fog-off", "x", "scenarios.fog-off: wants an object"},
        {entry + "/workload/size", "320", "scenarios.fog-off.llvmpipe.workload.size: wants WIDTHxHEIGHT"},
        {entry + "/workload/step_s", -1, "workload.step_s: wants a positive number"},
        // Each would overflow on the way: an int, or the ride's float (to infinity, to 0).
        {entry + "/workload/size", "99999999999x99999999999", "workload.size: wants WIDTHxHEIGHT"},
        {entry + "/workload/size", "16385x200", "workload.size: wants WIDTHxHEIGHT"},
        {entry + "/workload/size", "320x-200", "workload.size: wants WIDTHxHEIGHT"},
        {entry + "/workload/step_s", 1e300, "workload.step_s: wants a positive number"},
        {entry + "/workload/step_s", 1e-300, "workload.step_s: wants a positive number"},
        {entry + "/workload/frames", 0, "workload.frames: wants a whole number from 1"},
        {entry + "/workload/keys", 5, "workload.keys: wants a text"},
        {entry + "/checkpoints", nlohmann::json::array(), "llvmpipe.checkpoints: is empty"},
        {entry + "/checkpoints/0/hash", "0123", "checkpoints[0].hash: wants 16 hexadecimal digits"},
        {entry + "/checkpoints/0/frame", 128, "checkpoints[0].frame: wants a whole number from 0 to 127"},
        {entry + "/checkpoints/1/frame", 42, "checkpoints[1].frame: wants frames in ascending order"},
        {entry + "/checkpoints/0/picture", "../../etc/x.png", "checkpoints[0].picture: wants a .png path"},
        {entry + "/checkpoints/0/picture", "/tmp/x.png", "checkpoints[0].picture"},
        {entry + "/checkpoints/0/label", "wrong", "checkpoints[0].label: wants skip, flaky or broken"},
        {"/scenarios/fog-off/softpipe/reason", "", "softpipe.reason: wants the reason"},
        {entry + "/checkpoints/0/hash", nullptr, "llvmpipe.checkpoints[0]: wants a hash or a label"},
        {"/scenarios/fog off", nlohmann::json::object(), "scenarios.fog off: is not a scenario name"},
    };
    for (const Case& c : cases) {
        nlohmann::json file = goodFile();
        const nlohmann::json::json_pointer pointer(c.field);
        // A null value means remove the field from its parent object. Any other value replaces the
        // field or creates it.
        if (c.value.is_null()) {
            file[pointer.parent_pointer()].erase(pointer.back());
        } else {
            file[pointer] = c.value;
        }
        Expectations e;
        std::string error;
        EXPECT_EQ(parse(file, &e, &error), 0) << c.field;
        // rfind at position 0 tests that the error starts with the file name and ": ".
        EXPECT_EQ(error.rfind(std::string(fileName) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.field << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    Expectations e;
    std::string error;
    // Cut-off JSON is reported only as "not JSON", with no field named.
    EXPECT_EQ(zrParseExpectations(fileName, "{\"format\": 1,", &e, &error), 0);
    EXPECT_EQ(error, std::string(fileName) + ": not JSON");
    // A key twice in one object: JSON keeps the last, which would hide the first entry.
    const char* twice = "{\"format\": 1, \"scenarios\": {\"fog-off\": {}, \"fog-off\": {}}}";
    EXPECT_EQ(zrParseExpectations(fileName, twice, &e, &error), 0);
    EXPECT_EQ(error, std::string(fileName) + ": scenarios.fog-off: named twice in one object");
    // A family named twice inside a scenario is caught as well, and reported before anything else
    // in this text is examined (the entries are empty and "other" is unknown).
    const char* familyTwice = "{\"format\": 1, \"scenarios\": {\"fog-off\": {\"llvmpipe\": {}, \"softpipe\": {}, "
                              "\"llvmpipe\": {}}}, \"other\": {\"llvmpipe\": 1}}";
    EXPECT_EQ(zrParseExpectations(fileName, familyTwice, &e, &error), 0);
    EXPECT_EQ(error, std::string(fileName) + ": scenarios.fog-off.llvmpipe: named twice in one object");
    nlohmann::json noWorkload = goodFile();
    // A missing workload is named as missing, not as wrongly typed.
    noWorkload["scenarios"]["fog-off"]["llvmpipe"].erase("workload");
    EXPECT_EQ(parse(noWorkload, &e, &error), 0);
    EXPECT_NE(error.find("scenarios.fog-off.llvmpipe.workload: missing"), std::string::npos) << error;
}

TEST(Expectations, PuttingAnEntryInLeavesTheOthersAsTheyWere) {
    // zrExpectationsWith returns the file's text with one entry replaced or added. The other
    // entries are written as they were read, including a field the parser does not know.
    nlohmann::json file = goodFile();
    file["scenarios"]["fog-off"]["softpipe"]["note"] = "kept by hand";  // a field we do not know
    Expectations e;
    std::string error;
    ASSERT_EQ(parse(file, &e, &error), 1) << error;
    // A copy, so e keeps the entry as it was read.
    ExpectedEntry entry = *zrFindExpectation(&e, "fog-off", "llvmpipe");
    entry.checkpoints[1].hash = 0x1111111111111111ull;
    entry.workload.warmup = 9;
    const nlohmann::json written = nlohmann::json::parse(zrExpectationsWith(&e, entry));
    EXPECT_EQ(written["scenarios"]["fog-off"]["softpipe"], file["scenarios"]["fog-off"]["softpipe"]);
    // The hash is written back as 16 lowercase hexadecimal digits.
    EXPECT_EQ(written["scenarios"]["fog-off"]["llvmpipe"]["checkpoints"][1]["hash"], "1111111111111111");
    EXPECT_EQ(written["scenarios"]["fog-off"]["llvmpipe"]["workload"]["warmup"], 9);
    // What is written reads back as what was put in.
    Expectations again;
    ASSERT_EQ(zrParseExpectations(fileName, written.dump(), &again, &error), 1) << error;
    EXPECT_EQ(zrFindExpectation(&again, "fog-off", "llvmpipe")->checkpoints[1].hash, 0x1111111111111111ull);
    // A new scenario and a new file.
    entry.scenario = "default";
    Expectations none;
    none.path = fileName;
    ASSERT_EQ(zrParseExpectations(fileName, zrExpectationsWith(&none, entry), &again, &error), 1) << error;
    ASSERT_EQ(again.entries.size(), 1u);
    EXPECT_EQ(again.entries[0].scenario, "default");
}

TEST(Expectations, WorkloadDifferencesAreNamed) {
    PictureWorkload a;
    a.width = 320;
    a.height = 200;
    a.step = 0.125;
    a.warmup = 4;
    a.frames = 128;
    a.checkpoints = {42, 85, 127};
    PictureWorkload b = a;
    // Equal workloads give "". Otherwise the differing field is named with the expected value
    // first and this run's second; texts are quoted, and checkpoint frames are joined with commas.
    EXPECT_EQ(zrWorkloadDifference(a, b), "");
    b.frames = 60;
    EXPECT_EQ(zrWorkloadDifference(a, b), "frames 128, this run 60");
    b = a;
    b.keys = "w";
    EXPECT_EQ(zrWorkloadDifference(a, b), "keys \"\", this run \"w\"");
    b = a;
    b.checkpoints = {127};
    EXPECT_EQ(zrWorkloadDifference(a, b), "checkpoint frames 42,85,127, this run 127");
    b = a;
    b.track = "grand_loop.trk";
    EXPECT_EQ(zrWorkloadDifference(a, b), "track \"\", this run \"grand_loop.trk\"");
}

TEST(Expectations, MissingFileIsEmptyOnlyWhenAllowed) {
    Expectations e;
    std::string error;
    // When the boolean argument is true, a file that cannot be read counts as an empty set with
    // exists false. When it is false, the load fails and names the path.
    EXPECT_EQ(zrLoadExpectations("/nonexistent-folder/expectations.json", true, &e, &error), 1);
    EXPECT_FALSE(e.exists);
    EXPECT_EQ(zrLoadExpectations("/nonexistent-folder/expectations.json", false, &e, &error), 0);
    EXPECT_NE(error.find("cannot read /nonexistent-folder/expectations.json"), std::string::npos) << error;
    // The frame number is padded to four digits inside the scenario and family folders.
    EXPECT_EQ(zrReferencePictureName("fog-off", "llvmpipe", 42), "fog-off/llvmpipe/frame-0042.png");
}

// A PNG whose chunk claims more bytes than the file holds is damaged: it is refused on that
// chunk, before libpng makes room for what the chunk claims (up to 2 GiB for a file of a few
// dozen bytes).
TEST(Files, PngWithAChunkPastItsEndIsRefused) {
    char folder[] = "/tmp/zr-png-cut-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so folder then holds the created path.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/p.png";
    const Rgb rgb(4 * 2 * 3, 200);
    std::string whole, error;
    ASSERT_EQ(zrEncodePng(rgb.data(), 4, 2, &whole), 1);
    // The 8-byte signature and the 25-byte IHDR chunk come to 33 bytes, so the IDAT chunk's length
    // sits at 33 and its type at 37.
    ASSERT_EQ(whole.compare(33 + 4, 4, "IDAT"), 0) << "the IDAT chunk follows the header";
    // A chunk length as four big-endian bytes, the way PNG stores it.
    auto claimed = [](uint32_t length) {
        std::string bytes;
        for (int shift = 24; shift >= 0; shift -= 8) bytes += (char)((length >> shift) & 0xff);
        return bytes;
    };
    // Three damaged files: the image data cut 20 bytes short; a zTXt chunk claiming 0x7fffffff
    // bytes with five behind it; and an unknown chunk inserted before the image data, claiming far
    // more than the file holds. The error names the type of the chunk that runs past the end.
    const struct {
        const char* what;
        std::string bytes;
        const char* named;
    } cases[] = {
        {"cut in its image data", whole.substr(0, whole.size() - 20), "IDAT"},
        {"a text chunk claiming 2 GiB", whole.substr(0, 33) + claimed(0x7fffffff) + "zTXt" + "short",
         "zTXt"},
        {"an unknown chunk claiming 300 MB", whole.substr(0, 33) + claimed(303493453) + "abCd" +
                                                 whole.substr(33), "abCd"},
    };
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the process's peak resident size so far. Comparing it after the reads shows
    // that no room was made for what the chunks claim.
    const long peakBefore = usage.ru_maxrss;
    for (const auto& c : cases) {
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        fclose(file);
        Rgb back;
        int width = 0, height = 0;
        // The last two arguments give the expected size, 4 x 2.
        EXPECT_EQ(zrReadPng(path, &back, &width, &height, &error, 4, 2), 0) << c.what;
        EXPECT_EQ(error, "cannot read " + path + ": a damaged PNG: its " + c.named +
                             " chunk runs past the end of the file") << c.what;
    }
    // Another kind of file is not called a damaged PNG, however its bytes read as chunks.
    FILE* file = fopen(path.c_str(), "wb");
    // A text file of a few lines: its signature check fails, so it is reported as "Not a PNG file"
    // and not as damaged.
    fputs("version https://git-lfs.github.com/spec/v1\noid sha256:0123\nsize 4096\n", file);
    fclose(file);
    Rgb back;
    int width = 0, height = 0;
    EXPECT_EQ(zrReadPng(path, &back, &width, &height, &error, 4, 2), 0);
    EXPECT_EQ(error, "cannot read " + path + ": Not a PNG file");
    // The peak resident memory of the process, in KiB: it did not grow by what the chunks claim.
    getrusage(RUSAGE_SELF, &usage);
    // Growth below 64 MiB, far under the 2 GiB and 300 MB that the chunks claim.
    EXPECT_LT(usage.ru_maxrss - peakBefore, 64 * 1024);
    unlink(path.c_str());
    rmdir(folder);
}

// The PNG a run writes reads back byte for byte, bottom row first as GL reads.
TEST(Files, PngReadsBackAsWritten) {
    char folder[] = "/tmp/zr-png-read-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/p.png";
    Rgb rgb(5 * 3 * 3);
    // Byte values i x 7 wrap at 256, so the rows differ from one another and a reversed row order
    // would not read back equal.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (unsigned char)(i * 7);
    std::string error;
    ASSERT_EQ(zrWritePng(path, rgb.data(), 5, 3, &error), 1) << error;
    Rgb back;
    int width = 0, height = 0;
    // No expected size is given here, so any size is read.
    ASSERT_EQ(zrReadPng(path, &back, &width, &height, &error), 1) << error;
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(back, rgb);
    // Not a PNG: one line naming the file.
    FILE* file = fopen(path.c_str(), "wb");
    fputs("not a picture", file);
    fclose(file);
    EXPECT_EQ(zrReadPng(path, &back, &width, &height, &error), 0);
    // Only the prefix is fixed; the reason after it may be anything.
    EXPECT_EQ(error.rfind("cannot read " + path + ": ", 0), 0u) << error;
    unlink(path.c_str());

    // A small file whose header declares 16384 x 16384 pixels: refused on the header alone
    // when another size is expected, before room is made for 768 MiB.
    auto chunk = [](const char* type, const std::string& data) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8) out += (char)((data.size() >> shift) & 0xff);
        const std::string body = std::string(type, 4) + data;
        out += body;
        const unsigned long crc = crc32(0, (const Bytef*)body.data(), (uInt)body.size());
        for (int shift = 24; shift >= 0; shift -= 8) out += (char)((crc >> shift) & 0xff);
        return out;
    };
    // The 13 bytes of an IHDR body: width, height, bit depth, colour type and three method bytes,
    // in PNG's layout.
    const std::string header = {0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 2, 0, 0, 0};
    Bytef packed[64];
    uLongf packedSize = sizeof packed;
    const Bytef row[16] = {};
    // A small zlib stream, so the file is well formed chunk by chunk and stays under 128 bytes.
    // packedSize goes in as the room in packed and comes back as the bytes written.
    ASSERT_EQ(compress(packed, &packedSize, row, sizeof row), Z_OK);
    const std::string huge = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                             chunk("IDAT", std::string((const char*)packed, packedSize)) + chunk("IEND", "");
    ASSERT_LT(huge.size(), 128u);
    file = fopen(path.c_str(), "wb");
    fwrite(huge.data(), 1, huge.size(), file);
    fclose(file);
    Rgb none;
    // With 320 x 200 expected, the header's size alone is enough to refuse the file.
    EXPECT_EQ(zrReadPng(path, &none, &width, &height, &error, 320, 200), 0);
    EXPECT_EQ(error, "cannot read " + path + ": a picture of 16384x16384 pixels, where 320x200 are expected");
    // Capacity 0: the vector was never reserved or resized, so no memory was taken for the
    // declared picture.
    EXPECT_EQ(none.capacity(), 0u) << "room was made for the declared picture";
    unlink(path.c_str());
    rmdir(folder);
}
