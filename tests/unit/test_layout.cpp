// Arithmetic of the banner layout: the bands of a window and the pictures of the bottom banner.
#include <gtest/gtest.h>

#include "app/zr_layout.h"

namespace {

struct BandCase {
    int height;
    float bottomBannerTop;
    int viewY;
    int viewHeight;
    float topBannerBottom;
};

// Worked by hand: 0.2 h, 0.6 h and 0.8 h exactly, the bounds rounded once to the nearest float
// and the band's integers cut toward zero. At 303 a float product would give 60.600002 and
// 242.40001 instead of the nearest floats to 60.6 and 242.4.
const BandCase bandCases[] = {
    {480, 96.0f, 96, 288, 384.0f},
    {201, 40.2f, 40, 120, 160.8f},
    {303, 60.6f, 60, 181, 242.4f},
    {768, 153.6f, 153, 460, 614.4f},
    {4, 0.8f, 0, 2, 3.2f},
    {1, 0.2f, 0, 0, 0.8f},
    {0, 0.0f, 0, 0, 0.0f},
};

struct PictureCase {
    float x0, y0, x1, y1;
    BannerPictures expected;
};

// Worked by hand: q is a quarter of the width and d the height; the pictures span 0.1 q to
// 0.9 q in from each end and 0.1 d to 0.9 d up from the bottom, each sum rounded once to a
// float (in float arithmetic 8.025 and 86.4 would come out one float too high and too low).
const PictureCase pictureCases[] = {
    {0, 0, 640, 96, {16.0f, 144.0f, 496.0f, 624.0f, 9.6f, 86.4f}},
    {0, 0, 321, 40.2f, {8.025f, 72.225f, 248.775f, 312.975f, 4.02f, 36.18f}},
    {10, 20, 110, 70, {12.5f, 32.5f, 87.5f, 107.5f, 25.0f, 65.0f}},
};

}  // namespace

TEST(BannerLayout, BandsOfWorkedHeights) {
    for (const BandCase& c : bandCases) {
        SCOPED_TRACE(c.height);
        BannerBands bands;
        zrBannerBands(c.height, &bands);
        EXPECT_EQ(bands.bottomBannerTop, c.bottomBannerTop);
        EXPECT_EQ(bands.viewY, c.viewY);
        EXPECT_EQ(bands.viewHeight, c.viewHeight);
        EXPECT_EQ(bands.topBannerBottom, c.topBannerBottom);
    }
}

TEST(BannerLayout, TheViewBandLiesBetweenTheBannersWithAtMostTwoRowsToSpare) {
    for (int h = 0; h <= 4000; ++h) {
        BannerBands bands;
        zrBannerBands(h, &bands);
        const int top = bands.viewY + bands.viewHeight;
        ASSERT_LE(bands.viewY, bands.bottomBannerTop) << h;
        ASSERT_GT(bands.viewY + 1, bands.bottomBannerTop) << h;
        ASSERT_LE(top, bands.topBannerBottom) << h;
        ASSERT_GE(top + 2, bands.topBannerBottom) << h;
        ASSERT_LE(bands.topBannerBottom, h) << h;
    }
}

TEST(BannerLayout, BottomBannerPicturesOfWorkedBands) {
    for (const PictureCase& c : pictureCases) {
        SCOPED_TRACE(c.x1);
        BannerPictures p;
        zrBannerPictures(c.x0, c.y0, c.x1, c.y1, &p);
        EXPECT_EQ(p.leftX0, c.expected.leftX0);
        EXPECT_EQ(p.leftX1, c.expected.leftX1);
        EXPECT_EQ(p.rightX0, c.expected.rightX0);
        EXPECT_EQ(p.rightX1, c.expected.rightX1);
        EXPECT_EQ(p.y0, c.expected.y0);
        EXPECT_EQ(p.y1, c.expected.y1);
    }
}
