// Track files: the parser over good and bad texts, the limits, the derived values, reading
// the file that ZR_TRACK names, and the shipped track.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "data/zr_data.h"
#include "track/zr_track.h"

namespace {

// Copies the float's four bytes into an unsigned int so tests can compare exact bit patterns
// rather than rounded values. For example, 0x414FFFFF is the float one step below 13, which is
// 0x41500000.
unsigned int bitsOf(float value) {
    unsigned int bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Pairs the parser's result (1 for an accepted text, 0 for a refused one, going by the tests) with
// everything the call wrote to stderr.
struct Parsed {
    int result;
    std::string printed;
};

// The text's bytes alone on the heap, with no terminator after them: the sanitizer build
// reports any read past the end.
Parsed parse(Track* track, const std::string& text, const char* fileName = "t.trk") {
    // Allocates exactly text.size() bytes, so nothing follows the text; an empty text still gets
    // one byte so there is a real pointer to pass and free.
    char* bytes = (char*)malloc(text.empty() ? 1 : text.size());
    memcpy(bytes, text.data(), text.size());
    // Capture covers only the parse, so printed holds the parser's messages and nothing from the
    // test itself.
    testing::internal::CaptureStderr();
    // The length is passed on its own, so the parser has to stop at it rather than at a
    // terminator.
    const int result = zrParseTrack(track, bytes, text.size(), fileName);
    Parsed parsed = {result, testing::internal::GetCapturedStderr()};
    free(bytes);
    return parsed;
}

// Concatenates count copies of piece; a count of zero gives an empty string.
std::string repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// n points round a circle of radius 5 with their angle rows.
std::string circle(int n) {
    // Each point's angle is 2πi/n, so with n = 4 the rows print as (5,0), (0,5), (-5,0) and (0,-5)
    // to four decimals, all at z 0.1. That stays inside the x, y and z limits, and a radius of 5
    // keeps the loop long enough to pass the length check.
    std::string text;
    for (int i = 0; i < n; ++i) {
        char line[80];
        const double a = 2.0 * M_PI * i / n;
        snprintf(line, sizeof line, "point %.4f %.4f 0.1\n", 5.0 * cos(a), 5.0 * sin(a));
        text += line;
    }
    return text + repeat("angle 0 0 0\n", n);
}

// Four points on lines 1 to 4.
const std::string square = "point 0 0 0.1\npoint 2 0 0.1\npoint 2 2 0.1\npoint 0 2 0.1\n";

// The built-in track written as a file.
const std::string builtInText =
    "# The built-in track\n"
    "point -5 3 0\npoint -3 5 0\npoint 3 -1 0.05\npoint 5 1 0.1\npoint 4 3 0.3\n"
    "point 2.5 5 0.5\npoint 1 4 0.5\npoint -1.5 -4 0.5\npoint -3 -5 0.5\npoint -4 -4 0.2\n"
    "angle 0 0 0\nangle 0 0 0\nangle 0 0 0\nangle -10 0 0\nangle -10 0 0\n"
    "angle 0 0 0\nangle 0 0 0\nangle 10 0 0\nangle 10 0 0\nangle 0 0 0\n"
    "sections 5 5 0 0 2 4 0 5 5\n"
    "start 3.1\n";

// The unit tests run without ZR_TRACK (unit_environment.cpp); these tests set it and take it
// away again.
class TrackFile : public testing::Test {
protected:
    // Removes ZR_TRACK after every test, so later tests again see the unset environment the suite
    // starts with.
    void TearDown() override { unsetenv("ZR_TRACK"); }
    // The tests show that the file named by ZR_TRACK is read in place of the "track.rg" argument,
    // and that messages name the path exactly as ZR_TRACK gave it.
    Parsed load(Track* track, const char* trackFile) {
        setenv("ZR_TRACK", trackFile, 1);
        testing::internal::CaptureStderr();
        const int result = zrLoadTrack(track, "track.rg");
        return {result, testing::internal::GetCapturedStderr()};
    }
};

// A scratch file removed at the end of the test.
struct TempFile {
    // mkstemp rewrites the XXXXXX part of this buffer in place; the 25-character template and its
    // terminator fit in 64 bytes.
    char name[64];
    explicit TempFile(const std::string& contents) {
        strcpy(name, "/tmp/zr_track_file_XXXXXX");
        // On failure mkstemp returns -1; the check is non-fatal, so the write below then fails and
        // shows as a second failure.
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        // A single write call: a short write fails the test instead of leaving a cut-off file
        // behind.
        EXPECT_EQ(write(fd, contents.data(), contents.size()), (ssize_t)contents.size());
        close(fd);
    }
    // Unlinking in the destructor removes the file when its block ends, even after a failed ASSERT
    // returns from the test.
    ~TempFile() { unlink(name); }
};

// Checks the tables and derived values that builtInText should produce. These are ten rows,
// roll-only angle rows and nine section types. paramStart is 3 and paramEnd is the float just
// below 13 (3 plus 10 rows). startParam is 3.1f and lengthTolerance has a fixed bit pattern, and
// there are no extra sections.
void expectBuiltInTables(const Track& track) {
    const float rows[10][3] = {{-5, 3, 0},  {-3, 5, 0},     {3, -1, 0.05f},  {5, 1, 0.1f},
                               {4, 3, 0.3f}, {2.5f, 5, 0.5f}, {1, 4, 0.5f}, {-1.5f, -4, 0.5f},
                               {-3, -5, 0.5f}, {-4, -4, 0.2f}};
    const float roll[10] = {0, 0, 0, -10, -10, 0, 0, 10, 10, 0};
    const int types[9] = {5, 5, 0, 0, 2, 4, 0, 5, 5};
    // Fatal checks, so the loops below never index past tables whose counts are wrong.
    ASSERT_EQ(track.pointCount, 10);
    ASSERT_EQ(track.sectionCount, 9);
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(track.controlPoints[r][c], rows[r][c]) << r;
        EXPECT_EQ(track.anglePoints[r][0], roll[r]) << r;
        EXPECT_EQ(track.anglePoints[r][1], 0.0f) << r;
        EXPECT_EQ(track.anglePoints[r][2], 0.0f) << r;
    }
    for (int s = 0; s < 9; ++s) EXPECT_EQ(track.sectionTypes[s], types[s]) << s;
    // paramStart is compared exactly: 3 is representable, so any other value means a different
    // derivation.
    EXPECT_EQ(track.paramStart, 3.0f);
    EXPECT_EQ(bitsOf(track.paramEnd), 0x414FFFFFu);
    EXPECT_EQ(bitsOf(track.startParam), 0x40466666u);
    EXPECT_EQ(bitsOf(track.lengthTolerance), 0x38D1B717u);
    EXPECT_EQ(track.extraSectionCount, 0);
}

// ---------------------------------------------------------------------------------------------
// Refused texts: one line naming the file and the line, and the Track untouched

struct BadCase {
    // Short name of the case, shown by SCOPED_TRACE when it fails.
    const char* what;
    std::string text;
    // Only the line number and the text after it. The reported line is where the fault is found;
    // faults in the whole file are reported at the last line, so an empty file gives 1 and square
    // plus a blank line and a comment gives 6.
    const char* message;  // after "ZR:(zrLoadTrack) bad.trk:"
};

std::vector<BadCase> badCases() {
    // "# " plus 254 characters makes 256, one over the 255 allowed. The limit case in
    // ValuesOnTheLimitsAreAccepted uses 253 characters, which makes 255.
    const std::string overlong = "# " + std::string(254, 'x') + "\n";  // 256 characters
    return {
        {"empty file", "", "1: 0 points; the track needs at least 4"},
        {"comments only", "# nothing here\n\n", "2: 0 points; the track needs at least 4"},
        {"three points", "point 0 0 0\npoint 1 0 0\npoint 1 1 0\nsections 0\n",
         "4: 3 points; the track needs at least 4"},
        {"65 points", circle(65), "65: more than 64 points"},
        {"65 angle rows", repeat("angle 0 0 0\n", 65), "65: more than 64 angle rows"},
        {"fewer angle rows than points", square + repeat("angle 0 0 0\n", 3) + "sections 0\n",
         "8: 3 angle rows for 4 points"},
        {"more angle rows than points", square + "sections 0\n" + repeat("angle 0 0 0\n", 5),
         "10: 5 angle rows for 4 points"},
        {"no sections line", square + "\n# end\n", "6: no sections line"},
        {"sections without types", square + "sections\n", "5: no section types"},
        {"sections twice", square + "sections 0\n\nsections 1\n",
         "7: second sections line (the first is line 5)"},
        {"65 sections", square + "sections" + repeat(" 0", 65) + "\n",
         "5: 65 sections, more than 64"},
        {"section type -1", square + "sections 0 -1 2\n", "5: section type -1 is not 0 to 5"},
        {"section type 6", square + "sections 6\n", "5: section type 6 is not 0 to 5"},
        {"section type 7", square + "sections 0 1 2 3 4 5 7\n", "5: section type 7 is not 0 to 5"},
        {"huge section type", square + "sections 99999999999999999999\n",
         "5: section type 99999999999999999999 is not 0 to 5"},
        {"fractional section type", square + "sections 1.5\n",
         "5: '1.5' is not a section type (0 to 5)"},
        {"section type by name", square + "sections 0 tunnel\n",
         "5: 'tunnel' is not a section type (0 to 5)"},
        {"nan", "point nan 0 0\n", "1: nan is not a finite number"},
        {"nan with payload", "point 0 NAN(12) 0\n", "1: NAN(12) is not a finite number"},
        {"minus infinity", "point 0 -inf 0\n", "1: -inf is not a finite number"},
        {"infinity", "angle 0 0 Infinity\n", "1: Infinity is not a finite number"},
        {"1e999", "point 1e999 0 0\n", "1: 1e999 is not a finite number"},
        {"beyond single precision", "angle -1e39 0 0\n", "1: -1e39 is not a finite number"},
        {"nan start", square + "sections 0\nstart NaN\n", "6: NaN is not a finite number"},
        {"two decimal points", "point 1.2.3 0 0\n", "1: '1.2.3' is not a number"},
        {"hexadecimal", "point 0x10 0 0\n", "1: '0x10' is not a number"},
        {"exponent without digits", "point 1e 0 0\n", "1: '1e' is not a number"},
        {"decimal comma", "point 0 1,5 0\n", "1: '1,5' is not a number"},
        {"lone point", "point . 0 0\n", "1: '.' is not a number"},
        {"double sign", "point --1 0 0\n", "1: '--1' is not a number"},
        {"x off the terrain", "point 8.5 0 0\n", "1: x 8.5 is outside -8 to 8"},
        {"y off the terrain", "point 0 -8.01 0\n", "1: y -8.01 is outside -8 to 8"},
        {"z below the ground", "point 0 0 -0.1\n", "1: z -0.1 is outside 0 to 4"},
        {"z too high", "point 0 0 4.5\n", "1: z 4.5 is outside 0 to 4"},
        {"roll too large", square + "angle 91 0 0\n", "5: roll 91 is outside -90 to 90"},
        {"yaw too large", "angle 0 -180 0\n", "1: yaw -180 is outside -90 to 90"},
        {"pitch too large", "angle 0 0 90.5\n", "1: pitch 90.5 is outside -90 to 90"},
        {"point with two numbers", "point 1 2\n", "1: 'point' needs 3 numbers, found 2"},
        {"bare angle", "angle\n", "1: 'angle' needs 3 numbers, found 0"},
        {"bare start", "start\n", "1: 'start' needs 1 number, found 0"},
        {"point with a fourth number", "point 1 2 3 4\n",
         "1: unexpected '4' after the numbers of 'point'"},
        {"angle with a word after", "angle 0 0 0 banked\n",
         "1: unexpected 'banked' after the numbers of 'angle'"},
        {"start with a word after", square + "start 3.5 go\n",
         "5: unexpected 'go' after the number of 'start'"},
        {"start below the track", square + "sections 0\nstart 2.99\n",
         "6: start 2.99 is off the track (3 to just below 7)"},
        {"start at the end of the period", square + "sections 0\nstart 7\n",
         "6: start 7 is off the track (3 to just below 7)"},
        {"start rounding up to the period", square + "sections 0\nstart 6.9999998\n",
         "6: start 7 is off the track (3 to just below 7)"},
        {"start twice", square + "start 3\nsections 0\nstart 4\n",
         "7: second start line (the first is line 5)"},
        {"unknown keyword", "pont 1 2 3\n",
         "1: unknown keyword 'pont' (point, angle, sections or start)"},
        {"keywords are lower case", "# x\nPOINT 1 2 3\n",
         "2: unknown keyword 'POINT' (point, angle, sections or start)"},
        {"line too long", square + overlong + "sections 0\n", "5: line longer than 255 characters"},
        {"line too long without a newline", square + std::string(300, ' '),
         "5: line longer than 255 characters"},
        {"NUL byte", std::string("point 0 0 0\npoint 1\0 0 0\n", 25), "2: NUL byte in the line"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "1: unknown keyword '?PNG' (point, angle, sections or start)"},
        {"long token shortened", square + "sections 0 77777777777777777777777777777777\n",
         "5: section type 777777777777777777777777... is not 0 to 5"},
        {"control bytes shown as ?", "\x01\x7f\xff 1\n",
         "1: unknown keyword '\?\?\?' (point, angle, sections or start)"},
        {"all points the same", repeat("point 1 1 1\n", 4) + "sections 0\n",
         "2: the track stands still or runs straight up or down near this point"},
        // Found by the fuzzer: a vertical line was accepted, and its length measured 0.
        {"straight up and down",
         "sections\t\t+3 03\r\n# crlf\r\n  point -1e0 .5 0.2\n# crlf\r\n"
         "  point -1e0 .5 0.25e-1   # fs\t\t+3 0 03\r\n# crlf\r\n  point -1e0 .5 0.2\n"
         "# crlf\r\n  point -1e0 .5 0.25e-1   # fs\t\t+3 03\r\n# c1   # f  point -1e2 0",
         "5: the track stands still or runs straight up or down near this point"},
        {"steeper than 45 degrees",
         "point 0 0 0\npoint 1 0 0\npoint 1 1 0\npoint 0 1 4\nsections 0\n",
         "3: the track is steeper than 45 degrees near this point"},
        {"back at its start half-way round",
         repeat("point 5 0 0.1\npoint 0 5 0.1\npoint -5 0 0.1\npoint 0 -5 0.1\n", 2) +
             "sections 0\n",
         "9: the track measures 0.00 round; it needs at least 1 "
         "(a track back at its start half-way round measures 0)"},
        // Measured apart from the program: 0.584 round, by 4000 chords.
        {"shorter than 1", "point 0 0 0\npoint 0.2 0 0\npoint 0.2 0.2 0\npoint 0 0.2 0\nsections 0\n",
         "5: the track measures 0.58 round; it needs at least 1 "
         "(a track back at its start half-way round measures 0)"},
        {"line numbers count CRLF, blank and comment lines",
         "# header\r\n\r\npoint 0 0 0\r\n  # indented comment\r\n\tpoint 1 0 0 x\r\n",
         "5: unexpected 'x' after the numbers of 'point'"},
    };
}

// Every refused text must give result 0 and exactly one line on stderr, prefixed with the file
// name. The Track must keep every byte it had before.
TEST(TrackFileParse, EachRefusedTextPrintsOneLineWithItsLineAndLeavesTheTrackAlone) {
    for (const BadCase& c : badCases()) {
        SCOPED_TRACE(c.what);
        Track track;
        // The 0x5a fill means any byte the parser writes, even a zero, shows up in the memcmp
        // below.
        memset(&track, 0x5a, sizeof track);
        Track before;
        memcpy(&before, &track, sizeof track);
        const Parsed parsed = parse(&track, c.text, "bad.trk");
        EXPECT_EQ(parsed.result, 0);
        // Exact string equality, so a second line, a missing newline or a different prefix all
        // fail.
        EXPECT_EQ(parsed.printed, std::string("ZR:(zrLoadTrack) bad.trk:") + c.message + "\n");
        EXPECT_EQ(memcmp(&track, &before, sizeof track), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Accepted texts and the values derived from them

TEST(TrackFileParse, TheBuiltInTrackAsAFileGivesTheBuiltInDefinition) {
    // Starts from a zeroed Track with a file name and param set, so the test can see that parsing
    // leaves these fields alone.
    Track track{};
    strcpy(track.trackFileName, "track.rg");
    track.param = 7.0f;
    const Parsed parsed = parse(&track, builtInText);
    ASSERT_EQ(parsed.result, 1) << parsed.printed;
    EXPECT_EQ(parsed.printed, "");
    expectBuiltInTables(track);
    // Loaded tables, not the built-in ones; the other fields untouched.
    EXPECT_NE((const void*)track.controlPoints, (const void*)builtInControlPoints);
    EXPECT_STREQ(track.trackFileName, "track.rg");
    EXPECT_EQ(track.param, 7.0f);
    // Parsing fills only the tables and derived values; sections stays null.
    EXPECT_EQ(track.sections, nullptr);
}

// Worked case: 4 rows give a period from 3 to 7, and paramEnd is 0x40DFFFFF, one bit below 7's
// 0x40E00000; 64 rows give one below 67.
TEST(TrackFileParse, ParamEndIsTheLargestFloatBelowThreePlusTheRowCount) {
    // Worked bit patterns: 7, 13, 15 and 67 are 0x40E00000, 0x41500000, 0x41700000 and
    // 0x42860000; the float just below each is one less.
    const struct {
        int rows;
        unsigned int endBits;
    } cases[] = {{4, 0x40DFFFFFu}, {10, 0x414FFFFFu}, {12, 0x416FFFFFu}, {64, 0x4285FFFFu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        Track track{};
        // Six section types whatever the row count, which shows the section count does not depend
        // on the number of points.
        const Parsed parsed = parse(&track, circle(c.rows) + "sections 0 1 2 3 4 5\n");
        ASSERT_EQ(parsed.result, 1) << parsed.printed;
        EXPECT_EQ(track.pointCount, c.rows);
        EXPECT_EQ(track.paramStart, 3.0f);
        EXPECT_EQ(bitsOf(track.paramEnd), c.endBits);
        EXPECT_LT(track.paramEnd, 3.0f + c.rows);
        EXPECT_EQ(bitsOf(track.lengthTolerance), 0x38D1B717u);
        EXPECT_EQ(track.extraSectionCount, 0);
        EXPECT_EQ(track.sectionCount, 6);
        for (int s = 0; s < 6; ++s) EXPECT_EQ(track.sectionTypes[s], s);
        // The spline closes the loop over the rows read.
        Vec3 first, last;
        // Since paramEnd is only one float step short of the period's end, the curve's positions
        // there and at paramStart should agree within 1e-3 if it closes the loop.
        zrTrackPosition(&track, track.paramStart, &first);
        zrTrackPosition(&track, track.paramEnd, &last);
        EXPECT_NEAR(first.x, last.x, 1e-3);
        EXPECT_NEAR(first.y, last.y, 1e-3);
    }
}

// Every limit is inclusive. This covers x and y of ±8, z of 0 and 4, angles of ±90, exactly 64
// section types, start 3 and a 255-character line.
TEST(TrackFileParse, ValuesOnTheLimitsAreAccepted) {
    Track track{};
    const std::string text = "point -8 -8 0\npoint 8 -8 4\npoint 8 8 0\npoint -8 8 4\n"
                             "angle -90 90 0\nangle 90 -90 0\nangle 0 0 -90\nangle 0 0 90\n"
                             "sections" + repeat(" 5", 64) + "\n"
                             "start 3\n" + "# " + std::string(253, '-') + "\n";  // 255
    const Parsed parsed = parse(&track, text);
    ASSERT_EQ(parsed.result, 1) << parsed.printed;
    EXPECT_EQ(track.sectionCount, 64);
    EXPECT_EQ(track.startParam, 3.0f);
    EXPECT_EQ(track.controlPoints[1][0], 8.0f);
    EXPECT_EQ(track.controlPoints[1][2], 4.0f);
    EXPECT_EQ(track.anglePoints[0][0], -90.0f);
    EXPECT_EQ(track.anglePoints[3][2], 90.0f);

    // The highest start: the float just below 7, which "6.9999995" rounds to.
    const Parsed end = parse(&track, square + "sections 0\nstart 6.9999995\n");
    ASSERT_EQ(end.result, 1) << end.printed;
    EXPECT_EQ(bitsOf(track.startParam), 0x40DFFFFFu);
    // The largest accepted start equals paramEnd bit for bit.
    EXPECT_EQ(track.startParam, track.paramEnd);
}

TEST(TrackFileParse, LayoutIsFree) {
    // Any order, tabs, comments after values, CRLF, signs and exponents, no final newline;
    // without angle rows the track is flat and without a start line the car starts at 3.1.
    const std::string text = "sections\t+3 03\r\n"
                             "# the points\r\n"
                             "  point -1e0 .5 0.25e-1   # first\r\n"
                             "point\t1.\t0.5 +0.1\r\n"
                             "\r\n"
                             "point 1 2 0\npoint -1 2 0";
    // Both "+3" and "03" read as section type 3. The last point has no newline after it but still
    // counts.
    Track track{};
    const Parsed parsed = parse(&track, text);
    ASSERT_EQ(parsed.result, 1) << parsed.printed;
    EXPECT_EQ(track.pointCount, 4);
    EXPECT_EQ(track.sectionCount, 2);
    EXPECT_EQ(track.sectionTypes[0], 3);
    EXPECT_EQ(track.sectionTypes[1], 3);
    EXPECT_EQ(track.controlPoints[0][0], -1.0f);
    EXPECT_EQ(track.controlPoints[0][1], 0.5f);
    // "0.25e-1" must read as the same float as 0.025f.
    EXPECT_EQ(track.controlPoints[0][2], 0.025f);
    EXPECT_EQ(track.controlPoints[1][0], 1.0f);
    EXPECT_EQ(track.controlPoints[1][2], 0.1f);
    EXPECT_EQ(track.controlPoints[3][1], 2.0f);
    // With no angle rows, every angle entry checked is zero, which gives a flat track.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(track.anglePoints[r][c], 0.0f);
    }
    // With no start line, the default has the same bits as the built-in start of 3.1.
    EXPECT_EQ(bitsOf(track.startParam), 0x40466666u);
}

// ---------------------------------------------------------------------------------------------
// zrLoadTrack and ZR_TRACK

TEST_F(TrackFile, WithoutZrTrackTheBuiltInTablesAreUsedUnchanged) {
    // The unset case runs first, while ZR_TRACK is still absent; the empty value is set only in
    // the second pass. Both must select the built-in track.
    for (const char* value : {(const char*)nullptr, ""}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        if (value) setenv("ZR_TRACK", value, 1);
        Track track{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(zrLoadTrack(&track, "track.rg"), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Pointer equality: without ZR_TRACK the track points straight at the built-in arrays
        // rather than copies.
        EXPECT_EQ((const void*)track.controlPoints, (const void*)builtInControlPoints);
        EXPECT_EQ((const void*)track.anglePoints, (const void*)builtInAnglePoints);
        EXPECT_EQ((const void*)track.sectionTypes, (const void*)builtInSectionTypes);
        expectBuiltInTables(track);
    }
}

// Covers two failures: a path that cannot be opened, and a directory, which opens but cannot be
// read. Each message ends with the system's error text.
TEST_F(TrackFile, AFileThatCannotBeReadIsReportedAndLeavesTheTrackAlone) {
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"/nonexistent/none.trk",
         "ZR:(zrLoadTrack) /nonexistent/none.trk: cannot open: No such file or directory\n"},
        {"/tmp", "ZR:(zrLoadTrack) /tmp: cannot read: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Track track;
        memset(&track, 0x5a, sizeof track);
        Track before;
        memcpy(&before, &track, sizeof track);
        const Parsed loaded = load(&track, c.name);
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.printed, c.message);
        EXPECT_EQ(memcmp(&track, &before, sizeof track), 0);
    }
}

TEST_F(TrackFile, ReadsTheNamedFileUpToOneMebibyte) {
    // Filled with comment lines to exactly the limit, and one byte over it.
    std::string text = builtInText;
    // Each filler line is 101 bytes. The loop below adds lines while the total stays within 1<<20
    // bytes.
    const std::string filler = "#" + std::string(99, '=') + "\n";
    while (text.size() + filler.size() <= (1u << 20)) text += filler;
    // The remainder is under 101 bytes, so this padding line stays under the 255-character limit
    // while bringing the file to exactly 1048576 bytes.
    text += std::string((1u << 20) - text.size() - 1, ' ') + "\n";
    ASSERT_EQ(text.size(), 1u << 20);
    {
        TempFile file(text);
        Track track{};
        const Parsed loaded = load(&track, file.name);
        ASSERT_EQ(loaded.result, 1) << loaded.printed;
        expectBuiltInTables(track);
    }
    {
        // One byte over, at 1048577 bytes, the file is refused by size before any parsing.
        TempFile file(text + "#");
        Track track{};
        const Parsed loaded = load(&track, file.name);
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.printed, std::string("ZR:(zrLoadTrack) ") + file.name +
                                      ": larger than 1048576 bytes; not a track file\n");
    }
    {
        // A refused file names the file as ZR_TRACK gave it.
        TempFile file(square + "sections 9\n");
        Track track{};
        const Parsed loaded = load(&track, file.name);
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.printed, std::string("ZR:(zrLoadTrack) ") + file.name +
                                      ":5: section type 9 is not 0 to 5\n");
    }
}

// ---------------------------------------------------------------------------------------------
// The shipped track

TEST_F(TrackFile, TheShippedTrackUsesEveryTypeAndStaysOverTheTerrainUnderTheSky) {
    // ZR_SOURCE_DIR is pasted onto the literal, so the path is absolute to the source tree.
    Track track{};
    const Parsed loaded = load(&track, ZR_SOURCE_DIR "/data/tracks/grand_loop.trk");
    ASSERT_EQ(loaded.result, 1) << loaded.printed;
    EXPECT_EQ(loaded.printed, "");
    // Counts each section type. The bounds are asserted first so the count array is never indexed
    // out of range.
    int typeCount[6] = {0, 0, 0, 0, 0, 0};
    for (int s = 0; s < track.sectionCount; ++s) {
        ASSERT_GE(track.sectionTypes[s], 0);
        ASSERT_LE(track.sectionTypes[s], 5);
        ++typeCount[track.sectionTypes[s]];
    }
    for (int type = 0; type < 6; ++type) EXPECT_GT(typeCount[type], 0) << "type " << type;
    EXPECT_GE(track.startParam, track.paramStart);
    EXPECT_LE(track.startParam, track.paramEnd);

    // Sample the centre line: over the terrain with room for the widest cross-section
    // (0.5 either side), above the ground, below the sky pyramid with room for the truss
    // lattice (1.15), and where the track passes over itself, with room for a car below.
    struct Sample {
        float t;
        Vec3 p;
        int section;
    };
    std::vector<Sample> samples;
    // Sections share the period evenly. For the built-in track that is a period just under 10 over
    // 9 sections, a span of about 1.11.
    const float span = (track.paramEnd - track.paramStart) / (float)track.sectionCount;
    // Samples every 0.01 of the parameter by adding floats, from paramStart up to paramEnd.
    for (float t = track.paramStart; t <= track.paramEnd; t += 0.01f) {
        const int section = (int)((t - track.paramStart) / span);
        // Near paramEnd the division can come to sectionCount, so the index is clamped to the last
        // section.
        Sample sample = {t, {}, section < track.sectionCount ? section : track.sectionCount - 1};
        zrTrackPosition(&track, t, &sample.p);
        samples.push_back(sample);
    }
    for (const Sample& s : samples) {
        SCOPED_TRACE(testing::Message() << "t " << s.t);
        // The larger of |x| and |y| measures how far out the point is on the square terrain;
        // staying below 7.5 leaves 0.5 for half the widest cross-section.
        const float outmost = fmaxf(fabsf(s.p.x), fabsf(s.p.y));
        EXPECT_LT(outmost, 8.0f - 0.5f);
        EXPECT_GE(s.p.z, 0.05f);
        // The sky's height falls from 8 at the centre by 8.1/8 per unit outward. At an outmost
        // value of 4, the ceiling is 3.95, so the centre line must stay below 2.8.
        EXPECT_LT(s.p.z + 1.15f, 8.0f - 8.1f / 8.0f * outmost);
    }
    const float loop = track.paramEnd - track.paramStart;
    int crossings = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        for (size_t j = i + 1; j < samples.size(); ++j) {
            // Pairs less than 1.5 apart in the parameter, measured either way round the loop's
            // wrap, are the same stretch of road and are skipped.
            const float apart = samples[j].t - samples[i].t;
            if (apart < 1.5f || apart > loop - 1.5f) continue;  // the same stretch of road
            const float dx = samples[i].p.x - samples[j].p.x;
            const float dy = samples[i].p.y - samples[j].p.y;
            // Only pairs within 0.8 horizontally count as the track passing over itself.
            if (sqrtf(dx * dx + dy * dy) > 0.8f) continue;
            ++crossings;
            // The higher of the two samples is the road on top. Its section must be type 3, which
            // the comment below describes as having no supports.
            const int upper = samples[i].p.z > samples[j].p.z ? (int)i : (int)j;
            EXPECT_GT(fabsf(samples[i].p.z - samples[j].p.z), 0.45f) << "t " << samples[i].t
                                                                      << " and " << samples[j].t;
            // The road above has no columns or embankment to stand on the road below.
            EXPECT_EQ(track.sectionTypes[samples[upper].section], 3);
        }
    }
    // Requires at least one crossing, so the clearance and type checks above actually ran.
    EXPECT_GT(crossings, 0);
}

}  // namespace
