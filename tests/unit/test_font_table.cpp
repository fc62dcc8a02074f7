// The stroke font table read as the font builder reads it: record format, the codes it
// covers, the cell every glyph keeps to, the advances, and glyphs that can be told apart.
// Also the frame-rate text.
#include <gtest/gtest.h>

#include <ctype.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/zr_data.h"
#include "render/zr_render.h"

namespace {

// One record is the glyph's code followed by 256 triples of operation, x and y: 1 + 3 × 256 = 769
// shorts, which is why parse steps in threes from index 1.
const int recordSize = 769;
// Counts every row of the table, the end-marker row included, so parseTable can tell a missing
// marker from a present one.
const int tableRecords = (int)(sizeof(strokeFontTable) / sizeof(strokeFontTable[0]));

struct Point {
    int x, y;
};

// A glyph as drawn: each strip is a polyline, advance is the point carried by operation 4, and
// endIndex stays -1 until an end is found, which the check at the end of parse rejects.
struct ParsedGlyph {
    int code;
    std::vector<std::vector<Point>> strips;
    Point advance;
    int endIndex;  // index of the operation that ended the glyph
};

// Reads one record, failing the test on anything the builder would not draw as meant.
ParsedGlyph parse(const short* record) {
    ParsedGlyph glyph = {record[0], {}, {0, 0}, -1};
    // Tracks the strip in progress: operation 1 opens one, 2 adds a point and keeps it open, 3
    // adds its last point and closes it; ops 1, 2, 3 on A, B, C give the strip A-B-C with open
    // false.
    bool open = false;
    for (int i = 1; i + 2 < recordSize; i += 3) {
        const int op = record[i];
        const Point p = {record[i + 1], record[i + 2]};
        if (op == 1) {
            EXPECT_FALSE(open) << "glyph " << glyph.code << ": strip begun inside a strip at " << i;
            glyph.strips.push_back({p});
            open = true;
        } else if (op == 2 || op == 3) {
            EXPECT_TRUE(open) << "glyph " << glyph.code << ": point outside a strip at " << i;
            if (open) glyph.strips.back().push_back(p);
            open = op == 2;
        } else if (op == 4) {
            glyph.advance = p;
            glyph.endIndex = i;
            break;
        } else {
            // Any other operation fails, including the 0 that fills the record after the glyph
            // when operation 4 is missing.
            ADD_FAILURE() << "glyph " << glyph.code << ": operation " << op << " at " << i;
            glyph.endIndex = i;
            break;
        }
    }
    EXPECT_FALSE(open) << "glyph " << glyph.code << ": strip not ended";
    EXPECT_GT(glyph.endIndex, 0) << "glyph " << glyph.code << ": no end of glyph";
    return glyph;
}

std::vector<ParsedGlyph> parseTable() {
    std::vector<ParsedGlyph> glyphs;
    int g = 0;
    // Stops at the record whose code is 256 or at the table's end; only the first leaves g below
    // tableRecords.
    for (; g < tableRecords && strokeFontTable[g][0] != 256; ++g) glyphs.push_back(parse(strokeFontTable[g]));
    EXPECT_LT(g, tableRecords) << "no end marker";
    return glyphs;
}

// Every point a glyph's strokes pass through, on a grid of quarter units: two glyphs with
// the same ink look the same however their strokes are split.
std::set<std::pair<int, int>> ink(const ParsedGlyph& glyph) {
    std::set<std::pair<int, int>> points;
    for (const std::vector<Point>& strip : glyph.strips) {
        for (size_t k = 0; k + 1 < strip.size(); ++k) {
            const Point a = strip[k], b = strip[k + 1];
            // Four samples per unit of the longer leg, so a segment (0,2)-(4,2) gives 16 steps and
            // the points (0,8) to (16,8) in quarter units; a zero-length segment gives 0 steps and
            // t 0, inserting its start point alone.
            const int steps = 4 * std::max(abs(b.x - a.x), abs(b.y - a.y));
            for (int s = 0; s <= steps; ++s) {
                const double t = steps ? (double)s / steps : 0.0;
                points.insert({(int)lround(4 * (a.x + t * (b.x - a.x))), (int)lround(4 * (a.y + t * (b.y - a.y)))});
            }
        }
    }
    return points;
}

std::string name(int code) {
    // Printable characters other than space are quoted; space, control codes and the rest are
    // shown by number.
    return code > 32 && code < 127 ? std::string("'") + (char)code + "'" : "code " + std::to_string(code);
}

int minY(const ParsedGlyph& g) {
    // Starts above any cell row (0 to 9), so a glyph with no strips returns 99; maxY returns -99
    // for it.
    int y = 99;
    for (const auto& strip : g.strips)
        for (const Point& p : strip) y = std::min(y, p.y);
    return y;
}

int maxY(const ParsedGlyph& g) {
    int y = -99;
    for (const auto& strip : g.strips)
        for (const Point& p : strip) y = std::max(y, p.y);
    return y;
}

}  // namespace

TEST(StrokeFontTable, CoversCodes1To8And10To12And14To126InOrderThenTheEndMarker) {
    const std::vector<ParsedGlyph> glyphs = parseTable();
    std::vector<int> codes, expected;
    for (const ParsedGlyph& g : glyphs) codes.push_back(g.code);
    // Codes 1 to 126 without 9 and 13 make 124 glyphs, so the end marker sits in row 124.
    for (int c = 1; c <= 126; ++c) {
        if (c != 9 && c != 13) expected.push_back(c);
    }
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(glyphs.size(), 124u);
    EXPECT_EQ(strokeFontTable[124][0], 256);
}

TEST(StrokeFontTable, EveryGlyphEndsWithOperation4AndLeavesTheRestOfItsRecordEmpty) {
    int g = 0;
    for (const ParsedGlyph& glyph : parseTable()) {
        const short* record = strokeFontTable[g++];
        ASSERT_GT(glyph.endIndex, 0);
        EXPECT_EQ(record[glyph.endIndex], 4) << name(glyph.code);
        // endIndex + 3 steps past the operation-4 triple itself; every value after it must be
        // zero.
        for (int i = glyph.endIndex + 3; i < recordSize; ++i) {
            ASSERT_EQ(record[i], 0) << name(glyph.code) << " value " << i << " after the end";
        }
    }
}

TEST(StrokeFontTable, StrokesStayInTheCellAndHaveLength) {
    for (const ParsedGlyph& glyph : parseTable()) {
        for (const std::vector<Point>& strip : glyph.strips) {
            EXPECT_GE(strip.size(), 2u) << name(glyph.code) << ": a one-point strip draws nothing";
            for (size_t k = 0; k < strip.size(); ++k) {
                const Point p = strip[k];
                // The cell is x 0 to 5 and y 0 to 9.
                EXPECT_TRUE(p.x >= 0 && p.x <= 5 && p.y >= 0 && p.y <= 9)
                    << name(glyph.code) << " point " << p.x << "," << p.y;
                if (k > 0) {
                    EXPECT_FALSE(p.x == strip[k - 1].x && p.y == strip[k - 1].y)
                        << name(glyph.code) << ": zero-length segment";
                }
            }
        }
    }
}

TEST(StrokeFontTable, LineFeedGoesOneLineDownAndEveryOtherGlyphOneCellRight) {
    for (const ParsedGlyph& glyph : parseTable()) {
        const bool blank = glyph.code == 10 || glyph.code == 32;
        EXPECT_EQ(glyph.strips.empty(), blank) << name(glyph.code);
        // Line feed moves 9 units down without moving right; every other code, control codes
        // included, advances 6 units right.
        const Point expected = glyph.code == 10 ? Point{0, -9} : Point{6, 0};
        EXPECT_EQ(glyph.advance.x, expected.x) << name(glyph.code);
        EXPECT_EQ(glyph.advance.y, expected.y) << name(glyph.code);
    }
}

// Capitals and digits stand on the baseline and reach y 8; lower case keeps to its x-height
// or reaches up to 8 (the dots of i and j to 9) or down to 0. Nothing printable uses the
// column x 5, so neighbours never touch.
TEST(StrokeFontTable, LettersAndDigitsKeepTheirHeights) {
    const std::string descenders = "gjpqy";
    const std::string ascenders = "bdfhijklt";
    std::map<int, ParsedGlyph> byCode;
    for (const ParsedGlyph& g : parseTable()) byCode[g.code] = g;
    for (int c = 33; c <= 126; ++c) {
        const ParsedGlyph& g = byCode[c];
        for (const auto& strip : g.strips)
            for (const Point& p : strip) EXPECT_LE(p.x, 4) << name(c);
        // Q alone reaches below the baseline to y 0; every other capital and digit has its lowest
        // point at y 2.
        if (isupper(c) || isdigit(c)) {
            EXPECT_EQ(maxY(g), 8) << name(c);
            EXPECT_EQ(minY(g), c == 'Q' ? 0 : 2) << name(c);
        } else if (islower(c)) {
            const bool down = descenders.find((char)c) != std::string::npos;
            const bool up = ascenders.find((char)c) != std::string::npos;
            EXPECT_EQ(minY(g), down ? 0 : 2) << name(c);
            // Lower case without an ascender tops out at 6; of the ascenders, i and j reach 9 and
            // the rest 8.
            EXPECT_EQ(maxY(g), up ? (c == 'i' || c == 'j' ? 9 : 8) : 6) << name(c);
        }
    }
}

TEST(StrokeFontTable, NoTwoGlyphsLookTheSame) {
    const std::vector<ParsedGlyph> glyphs = parseTable();
    std::map<std::set<std::pair<int, int>>, int> seen;
    for (const ParsedGlyph& g : glyphs) {
        if (g.strips.empty()) continue;
        // Keyed by ink, so two glyphs drawn with differently split strokes but the same points
        // still collide.
        const auto inserted = seen.insert({ink(g), g.code});
        EXPECT_TRUE(inserted.second) << name(g.code) << " looks like " << name(inserted.first->second);
    }
    // 124 glyphs less the two blank ones.
    EXPECT_EQ(seen.size(), 122u);  // all but line feed and space
}

TEST(FrameRateText, PadsToThreeDigitsRoundsAndNeverCuts) {
    struct Case {
        float rate, average;
        const char* text;
    } cases[] = {
        {0.0f, 0.0f, "000 000"},          // before the first measurement
        {72.4f, 9.6f, "072 010"},
        {1000.0f, 50000.0f, "1000 50000"},  // the largest rates a millisecond clock gives
        {0.4f, 999.6f, "000 1000"},
        {5.0f, 60.49f, "005 060"},
    };
    // Rounding is to the nearest whole number (9.6 gives 010, 60.49 gives 060, 999.6 gives 1000);
    // values under three digits are padded with zeros and longer ones are written in full.
    for (const Case& c : cases) {
        char text[ZR_FRAME_RATE_TEXT];
        zrFormatFrameRate(text, (int)sizeof(text), c.rate, c.average);
        EXPECT_STREQ(text, c.text) << c.rate << " " << c.average;
    }
}

TEST(FrameRateText, TheTextHoldsTheLargestFloats) {
    char text[ZR_FRAME_RATE_TEXT];
    // FLT_MAX written as a whole number has 39 digits, so ZR_FRAME_RATE_TEXT must hold two of
    // them, the space and the terminator.
    zrFormatFrameRate(text, (int)sizeof(text), FLT_MAX, FLT_MAX);
    const std::string digits = "340282346638528859811704183484516925440";
    EXPECT_EQ(std::string(text), digits + " " + digits);
}
