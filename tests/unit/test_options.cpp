/*
 * Tests the keyboard commands and the option globals they change. press runs every keyTable entry
 * whose code matches, as a key press would, and returns how many ran, so each test can check both
 * the effect and that a key has exactly one binding. The fixture resets all options before and
 * after each test, so state left by one test cannot reach another. Other tests check the order of
 * the key table, the layout of the help rows, the exit on escape, the toolkit's own dispatch and
 * the vendor-name match.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/zr_app.h"
#include "app/zr_keys.h"
#include "app/zr_layout.h"
#include "core/zr_options.h"
#include "data/zr_data.h"
#include "platform/zr_tk.h"
#include "tests/unit/initial_options.h"
#include "track/zr_track.h"

namespace {

// Runs every binding of a key code in table order, as the toolkit does for a key press.
int press(int code) {
    // Counting the matches lets a test tell an unbound key (0) from a doubly bound one (2).
    int matched = 0;
    for (int i = 0; i < keyTableSize; ++i) {
        if (keyTable[i].keyCode == code) {
            keyTable[i].action();
            ++matched;
        }
    }
    return matched;
}

// Presses each character of the string in order; an empty string presses nothing.
void pressAll(const char* keys) {
    for (const char* k = keys; *k; ++k) press(*k);
}


class Options : public testing::Test {
protected:
    void SetUp() override {
        zrResetOptions();
        // From 0.8 the zoom test expects two presses of z to reach 0.8 + 2 × 0.1 = 1.0.
        raceTrack.viewer.viewDistance = 0.8f;
    }
    void TearDown() override { zrResetOptions(); }
};

}  // namespace

// The listing of options that differ from their initial values must be empty right after a reset.
TEST_F(Options, StartFromTheirInitialValues) { EXPECT_EQ(valuesOffTheirInitialValues(), ""); }

// The values a freshly started program holds, before anything has reset them: read in a new
// process (the threadsafe style starts the test binary afresh), whatever ran before here.
TEST(FreshProcessDeathTest, OptionsHoldTheirInitialValuesBeforeAnyReset) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child prints the listing to stderr so that a failure shows which values differ, and
    // exits with 0 only when the listing is empty.
    EXPECT_EXIT(
        {
            const std::string off = valuesOffTheirInitialValues();
            fprintf(stderr, "off their initial values: %s\n", off.c_str());
            exit(off.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The flags start from whatever the reset left; only lowercase f is pressed, because F is bound to
// full screen.
TEST_F(Options, ToggleKeysFlipTheirFlagBothCases) {
    struct Case {
        const char* keys;
        int* flag;
    };
    const Case cases[] = {
        {"aA", &showInset},     {"cC", &appCulling},    {"dD", &dither},
        {"f", &flushAfterDraw}, {"hH", &showHelp},      {"jJ", &showCars},
        {"Oo", &fogEnabled},    {"Pp", &rideView},      {"qQ", &smoothShading},
        {"rR", &backfaceCulling}, {"uU", &accumulate},  {"wW", &wireframe},
        {"xX", &lowDetailCars}, {"yY", &feedbackStats},
    };
    for (const Case& c : cases) {
        for (const char* k = c.keys; *k; ++k) {
            const int before = *c.flag;
            // Exactly one binding matters here: a second toggle on the same key would flip the
            // flag back and hide the first.
            EXPECT_EQ(press(*k), 1) << *k;
            EXPECT_EQ(*c.flag, before ? 0 : 1) << *k;
        }
    }
    const int spaceBefore = showFrameRate;
    press(TK_SPACE);
    EXPECT_EQ(showFrameRate, spaceBefore ? 0 : 1);
}

// A toggle turns any non-zero value into 0 and 0 into 1, so 5 and -1 both become 0.
TEST_F(Options, ToggleTurnsAnyNonZeroValueToZero) {
    rideView = 5;
    press('p');
    EXPECT_EQ(rideView, 0);
    press('p');
    EXPECT_EQ(rideView, 1);
    wireframe = -1;
    press('w');
    EXPECT_EQ(wireframe, 0);
}

TEST_F(Options, StopGoStepAndSave) {
    pressAll("s");
    EXPECT_EQ(stopped, 1);
    pressAll("g");
    EXPECT_EQ(stopped, 0);
    // S followed by G must end with stopped at 0, so G clears the flag after S.
    pressAll("SG");
    EXPECT_EQ(stopped, 0);
    press(TK_RETURN);
    press(TK_RETURN);
    EXPECT_EQ(singleStep, 1);  // a request, not a count
    press('I');
    EXPECT_EQ(saveImageRequest, 1);
}

// t adds a car and T removes one, never going below zero. A digit selects that car only when that
// many extra cars exist, so 3 is ignored with no cars and 2 is ignored with one.
TEST_F(Options, CarSelectionFollowsTheCountOfCars) {
    struct Step {
        const char* keys;
        int extraCars;
        int selectedCar;
    };
    const Step steps[] = {
        {"3", 0, 0},   // nothing to select yet
        {"T", 0, 0},   // no car to remove
        {"ttt", 3, 0},
        {"3", 3, 3},
        {"TT", 1, 1},  // removing cars pulls the selection down
        {"2", 1, 1},
        {"0", 1, 0},
        {"tttt1", 5, 1},
        {"tttttttttttttttttttt", 25, 1},  // no upper bound
    };
    // The steps share state: each row's expectations follow from what the earlier rows left
    // behind.
    for (const Step& s : steps) {
        pressAll(s.keys);
        EXPECT_EQ(extraCars, s.extraCars) << s.keys;
        EXPECT_EQ(selectedCar, s.selectedCar) << s.keys;
    }
}

TEST_F(Options, ViewValuesAccumulateWithoutBound) {
    // Each arrow press moves the angle by one degree, and nothing wraps it at 360.
    for (int i = 0; i < 360; ++i) press(TK_LEFT);
    EXPECT_EQ(viewYaw, -360.0f);
    press(TK_RIGHT);
    EXPECT_EQ(viewYaw, -359.0f);
    press(TK_UP);
    press(TK_UP);
    press(TK_DOWN);
    EXPECT_EQ(viewPitch, 11.0f);

    pressAll("zz");
    EXPECT_FLOAT_EQ(raceTrack.viewer.viewDistance, 1.0f);
    raceTrack.viewer.viewDistance = 0.8f;
    // Nine presses of Z take 0.8 down to 0.8 − 0.9 = −0.1 with no floor; EXPECT_NEAR absorbs the
    // rounding that builds up over repeated float steps.
    pressAll("ZZZZZZZZZ");
    EXPECT_NEAR(raceTrack.viewer.viewDistance, -0.1f, 1e-6);
}

TEST_F(Options, FogStyleKeyPassesTheOtherStyleAndFlipsFogMode) {
    pressAll("n");
    EXPECT_EQ(fogMode, 1);
    pressAll("N");
    EXPECT_EQ(fogMode, 0);
}

TEST_F(Options, CaseMattersWhereKeysDiffer) {
    // f and F, t and T, z and Z are different commands; I is bound and i is not. F switches
    // the window to full screen (GL tests), so here it is only looked up.
    for (int i = 0; i < keyTableSize; ++i) {
        if (keyTable[i].keyCode == 'F') {
            EXPECT_EQ(keyTable[i].action, &zrToggleFullScreen);
        }
    }
    pressAll("f");
    EXPECT_EQ(flushAfterDraw, 0);
    pressAll("T");
    EXPECT_EQ(extraCars, 0);
    EXPECT_EQ(press('i'), 0);
    EXPECT_EQ(press('I'), 1);
    // These twelve letters are bound in both cases, each exactly once.
    for (const char* k = "bBeEkKlLmMvV"; *k; ++k) EXPECT_EQ(press(*k), 1) << *k;
}

TEST(KeyTable, BindsEveryKeyOnceInTableOrder) {
    const std::string expected =
        "0123aAbBcCdDeEfFgGhHIjJkKlLmMnNOoPpqQrRSstTuUVvwWxXyYzZ";
    std::string letters;
    std::vector<int> specials;
    for (int i = 0; i < keyTableSize; ++i) {
        const int code = keyTable[i].keyCode;
        // Codes above 40 are treated as letters and the rest as special keys; each sequence is
        // compared in table order, so a duplicate or a reordering changes the result.
        if (code > 40) letters += (char)code;
        else specials.push_back(code);
    }
    EXPECT_EQ(letters, expected);
    EXPECT_EQ(specials, (std::vector<int>{13, 27, 32, 37, 39, 38, 40}));
}

TEST(HelpText, TwentyOneRowsWithDescriptionsAtColumnTwelve) {
    EXPECT_STREQ(helpRows[0], " Key       Description");
    EXPECT_STREQ(helpRows[1], "");
    EXPECT_STREQ(helpRows[13], " Z/z       Increase/Decreas Viewing Distance");
    EXPECT_STREQ(helpRows[20], "<ARROW>    Change View Direction");
    for (int i = 0; i < ZR_HELP_ROWS; ++i) {
        if (i == 1) continue;
        // The length check comes first so that reading index 11 stays inside the string.
        ASSERT_GT(strlen(helpRows[i]), 11u) << i;
        // The key column takes the first eleven characters: index 10 is a space and the
        // description starts at index 11. Row 1 is blank and is skipped.
        EXPECT_EQ(helpRows[i][10], ' ') << i;
        EXPECT_NE(helpRows[i][11], ' ') << i;
    }
}

TEST(OptionsDeathTest, EscapeEndsWithStatusOne) {
    // The escape action ends the process, so it runs in a death-test child.
    EXPECT_EXIT(press(TK_ESCAPE), testing::ExitedWithCode(1), "");
}

TEST(Toolkit, KeyPressCallsEveryBindingInOrder) {
    // The string is static so that lambdas without captures can append to it.
    static std::string calls;
    calls.clear();
    tkBindKey('k', [] { calls += "1"; });
    tkBindKey('k', [] { calls += "2"; });
    // Two bindings ran, yet the result is 1. tkDispatchKey reports whether the key was handled,
    // unlike press, which counts.
    EXPECT_EQ(tkDispatchKey('k'), 1);
    EXPECT_EQ(calls, "12");
    EXPECT_EQ(tkDispatchKey('q'), 0);
    EXPECT_EQ(calls, "12");
}

TEST(Vendor, OnlyTheExactNamePasses) {
    // The match is exact and case-sensitive: a prefix, a longer name or null all fail.
    EXPECT_TRUE(zrVendorMatches("Ostrel"));
    EXPECT_FALSE(zrVendorMatches("Ostrel Inc."));
    EXPECT_FALSE(zrVendorMatches("ostrel"));
    EXPECT_FALSE(zrVendorMatches("Ostre"));
    EXPECT_FALSE(zrVendorMatches("Mesa/X.org"));
    EXPECT_FALSE(zrVendorMatches(nullptr));
}
