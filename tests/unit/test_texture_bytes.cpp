// The keyed loader's byte handling: RGB(A) source pixels to RGBA, alpha 0 exactly where the
// colour equals the key.
#include <gtest/gtest.h>

#include <vector>

#include "render/zr_render.h"

namespace {

// Runs zrKeyImage into a buffer with guard bytes after the image, and checks the guard.
std::vector<unsigned char> keyed(const std::vector<unsigned char>& source, int components,
                                 int width, int height, int red, int green, int blue) {
    const size_t size = (size_t)width * height * 4;
    std::vector<unsigned char> out(size + 8, 0xAB);
    zrKeyImage(source.data(), components, width, height, red, green, blue, out.data());
    for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xAB) << "wrote past the image at " << i;
    out.resize(size);
    return out;
}

}  // namespace

TEST(KeyImage, OnlyTheExactKeyColourBecomesTransparent) {
    // Black key, as for the tree picture: near-black pixels stay opaque.
    const std::vector<unsigned char> rgb = {
        0, 0, 0,   0, 0, 1,   1, 0, 0,   0, 1, 0,
        255, 255, 255,   12, 200, 34,
    };
    const std::vector<unsigned char> expected = {
        0, 0, 0, 0,   0, 0, 1, 255,   1, 0, 0, 255,   0, 1, 0, 255,
        255, 255, 255, 255,   12, 200, 34, 255,
    };
    EXPECT_EQ(keyed(rgb, 3, 3, 2, 0, 0, 0), expected);
}

TEST(KeyImage, AnyKeyColourWorksAndBlackIsThenOpaque) {
    const std::vector<unsigned char> rgb = {255, 0, 255,   0, 0, 0,   255, 0, 254,   254, 0, 255};
    const std::vector<unsigned char> expected = {
        255, 0, 255, 0,   0, 0, 0, 255,   255, 0, 254, 255,   254, 0, 255, 255,
    };
    EXPECT_EQ(keyed(rgb, 3, 2, 2, 255, 0, 255), expected);
}

TEST(KeyImage, SourceAlphaIsSkippedAndPlaysNoPart) {
    // RGBA source: four bytes a pixel, the fourth ignored whatever it holds.
    const std::vector<unsigned char> rgba = {
        0, 0, 0, 255,   10, 20, 30, 0,   0, 0, 0, 0,   40, 50, 60, 128,
    };
    const std::vector<unsigned char> expected = {
        0, 0, 0, 0,   10, 20, 30, 255,   0, 0, 0, 0,   40, 50, 60, 255,
    };
    EXPECT_EQ(keyed(rgba, 4, 4, 1, 0, 0, 0), expected);
}

TEST(KeyImage, OnlyTheLowEightBitsOfTheKeyCount) {
    struct Case {
        int red, green, blue;
        unsigned char pixel[3];  // the colour the key stands for
    };
    const Case cases[] = {
        {256, 512, -256, {0, 0, 0}},
        {0x1FF, 0x180, 0x10A, {255, 128, 10}},
        {-1, 0x300, 0x7F, {255, 0, 127}},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> rgb = {c.pixel[0], c.pixel[1], c.pixel[2], 9, 9, 9};
        const std::vector<unsigned char> out = keyed(rgb, 3, 2, 1, c.red, c.green, c.blue);
        EXPECT_EQ(out[3], 0) << "key " << c.red << "," << c.green << "," << c.blue;
        EXPECT_EQ(out[7], 255) << "key " << c.red << "," << c.green << "," << c.blue;
    }
}
