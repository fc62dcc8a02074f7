// The pixel-format search of the toolkit: which formats it tries, in which order, and which it
// takes from what the window system offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/zr_tk.h"

namespace {

// A window system that offers exactly the listed (depth, accumulation) pairs and remembers
// every format it was asked about.
struct FakeDriver {
    std::vector<TkPixelFormat> offers;
    std::vector<TkPixelFormat> asked;
};

int fakeOffered(const TkPixelFormat* format, void* context) {
    FakeDriver* driver = (FakeDriver*)context;
    driver->asked.push_back(*format);
    for (const TkPixelFormat& offer : driver->offers) {
        if (offer.depthBits == format->depthBits && offer.accumBits == format->accumBits) return 1;
    }
    return 0;
}

std::string text(const std::vector<TkPixelFormat>& formats) {
    std::string out;
    for (const TkPixelFormat& f : formats) {
        out += std::to_string(f.depthBits) + "/" + std::to_string(f.accumBits) + " ";
    }
    return out;
}

}  // namespace

TEST(PixelFormat, DepthIsPreferredOverAccumulation) {
    const int program = TK_DOUBLE | TK_DEPTH | 128;  // the program's mode 162
    struct Case {
        const char* what;
        int modeBits;
        std::vector<TkPixelFormat> offers;
        int chosenIndex;
        TkPixelFormat chosen;
        std::string asked;
    };
    const Case cases[] = {
        {"everything offered", program, {{32, 16}, {32, 0}, {24, 16}, {24, 0}, {16, 16}, {16, 0}},
         0, {32, 16}, "32/16 "},
        // The X virtual display: depth 24 or 16, accumulation at either.
        {"no 32-bit depth", program, {{24, 16}, {24, 0}, {16, 16}, {16, 0}}, 2, {24, 16},
         "32/16 32/0 24/16 "},
        // Accumulation only with a 16-bit depth buffer: keep the deep depth buffer.
        {"accumulation only at depth 16", program, {{24, 0}, {16, 16}, {16, 0}}, 3, {24, 0},
         "32/16 32/0 24/16 24/0 "},
        {"32-bit depth without accumulation", program, {{32, 0}, {24, 16}}, 1, {32, 0},
         "32/16 32/0 "},
        {"only shallow depth", program, {{16, 0}}, 5, {16, 0},
         "32/16 32/0 24/16 24/0 16/16 16/0 "},
        {"nothing offered", program, {}, -1, {0, 0}, "32/16 32/0 24/16 24/0 16/16 16/0 "},
        {"16-bit depth asked for", TK_DOUBLE | TK_DEPTH | TK_DEPTH16, {{24, 16}, {16, 0}}, 1,
         {16, 0}, "16/16 16/0 "},
        {"no depth buffer asked for", TK_DOUBLE, {{0, 0}}, 1, {0, 0}, "0/16 0/0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDriver driver{c.offers, {}};
        TkPixelFormat chosen{0, 0};
        EXPECT_EQ(tkSearchPixelFormat(c.modeBits, fakeOffered, &driver, &chosen), c.chosenIndex);
        EXPECT_EQ(chosen.depthBits, c.chosen.depthBits);
        EXPECT_EQ(chosen.accumBits, c.chosen.accumBits);
        EXPECT_EQ(text(driver.asked), c.asked);
    }
}

TEST(PixelFormat, CandidateListRespectsItsCapacity) {
    TkPixelFormat formats[3];
    EXPECT_EQ(tkFormatCandidates(TK_DOUBLE | TK_DEPTH, formats, 3), 3);
    EXPECT_EQ(text(std::vector<TkPixelFormat>(formats, formats + 3)), "32/16 32/0 24/16 ");
}
