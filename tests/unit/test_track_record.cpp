/*
 * Checks that asking for a track file that does not exist still returns 1 and fills the track with
 * the built-in definition, pinned exactly. Counts, section types, control points and roll angles
 * are compared by value. The fractional constants are compared as raw bit patterns through bitsOf.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "track/zr_track.h"

// Copies the float's bytes into an unsigned int, so a comparison catches a difference in the last
// bit that a decimal literal could round away.
static unsigned int bitsOf(float value) {
    unsigned int bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(TrackRecord, LoadsTheBuiltInDefinitionWithExactConstants) {
    Track track;
    memset(&track, 0, sizeof track);
    // The memset zeroes every other field first, so any field the load leaves unset would read as
    // zero.
    track.param = 7.0f;  // not a definition field: left alone
    EXPECT_EQ(zrLoadTrack(&track, "no-such-file.rg"), 1);
    EXPECT_EQ(track.pointCount, 10);
    EXPECT_EQ(track.paramStart, 3.0f);
    EXPECT_EQ(bitsOf(track.paramEnd), 0x414FFFFFu);
    EXPECT_EQ(bitsOf(track.startParam), 0x40466666u);
    EXPECT_EQ(bitsOf(track.lengthTolerance), 0x38D1B717u);
    EXPECT_EQ(track.sectionCount, 9);
    EXPECT_EQ(track.extraSectionCount, 0);
    // Loading must leave param at the 7 set before the call.
    EXPECT_EQ(track.param, 7.0f);
    const int types[9] = {5, 5, 0, 0, 2, 4, 0, 5, 5};
    for (int s = 0; s < 9; ++s) EXPECT_EQ(track.sectionTypes[s], types[s]) << s;
    const float expectedRows[10][3] = {{-5, 3, 0},     {-3, 5, 0},   {3, -1, 0.05f},
                                       {5, 1, 0.1f},   {4, 3, 0.3f}, {2.5f, 5, 0.5f},
                                       {1, 4, 0.5f},   {-1.5f, -4, 0.5f},
                                       {-3, -5, 0.5f}, {-4, -4, 0.2f}};
    const float roll[10] = {0, 0, 0, -10, -10, 0, 0, 10, 10, 0};
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(track.controlPoints[r][c], expectedRows[r][c]);
        EXPECT_EQ(track.anglePoints[r][0], roll[r]);
        EXPECT_EQ(track.anglePoints[r][1], 0.0f);
        EXPECT_EQ(track.anglePoints[r][2], 0.0f);
    }
}
