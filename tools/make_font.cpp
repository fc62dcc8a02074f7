// Writes the stroke font table (strokeFontTable) as one C++ source file, named on the command
// line.
//
// Each glyph is described below as a few line strips on the integer grid of its cell: "M x,y"
// begins a strip, "L x,y" adds a point, and "A dx,dy" replaces the usual pen advance (6, 0).
// The cell is x 0..5, y 0..9 with y up: the baseline is y = 2, capitals and digits reach
// y = 8, lower case stands y 2..6 with ascenders to 8 and descenders to 0. Letters keep to
// x 0..4, so the sixth column stays empty between neighbours, like a 5 x 7 pixel font.
//
// The help overlay draws one font unit at less than one pixel, so the shapes keep their
// features two units apart where they can (dots clear of stems, bars clear of bowls), and a
// dot is a one-unit square: a strip of a single point draws nothing, and a single short stroke
// can fall between pixels.
//
// The glyphs are checked before anything is written (codes ascending and exactly the set the
// program expects, points inside the cell, no empty strips or zero-length segments, the
// advances, each record ending with operation 4 and fitting its 769 values): the program exits
// non-zero rather than write a table that breaks a rule.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct GlyphSource {
    int code;
    const char* strokes;
    const char* name;  // for the output's comments; null for printable characters
};

// Codes 1 to 8, 11 and 12 have no printable meaning; they hold small symbols.
const GlyphSource glyphs[] = {
    {1, "M2,2 L2,8 M0,6 L2,8 L4,6", "arrow up"},
    {2, "M2,8 L2,2 M0,4 L2,2 L4,4", "arrow down"},
    {3, "M4,5 L0,5 M2,7 L0,5 L2,3", "arrow left"},
    {4, "M0,5 L4,5 M2,7 L4,5 L2,3", "arrow right"},
    {5, "M2,8 L4,5 L2,2 L0,5 L2,8", "diamond"},
    {6, "M0,2 L0,8 L4,8 L4,2 L0,2", "box"},
    {7, "M0,2 L2,8 L4,2 L0,2", "triangle"},
    {8, "M0,5 L1,3 L4,8", "check mark"},
    {10, "A0,-9", "line feed"},
    {11, "M1,6 L1,8 L3,8 L3,6 L1,6", "degree sign"},
    {12, "M0,2 L0,8 L4,8 L4,2 L0,2 M0,2 L4,8 M0,8 L4,2", "crossed box"},
    {14, "M0,2 L2,4 L0,6 M2,2 L4,4 L2,6", "double arrow head"},
    {15, "M0,4 L2,6 L4,4 M0,2 L2,4 L4,2", "double chevron up"},
    {16, "M0,2 L4,5 L0,8 L0,2", "triangle right"},
    {17, "M4,2 L0,5 L4,8 L4,2", "triangle left"},
    {18, "M2,2 L2,8 M0,6 L2,8 L4,6 M0,4 L2,2 L4,4", "arrow up and down"},
    {19, "M1,2 L1,8 M3,2 L3,8", "pause"},
    {20, "M4,2 L4,8 L1,8 L0,7 L0,6 L1,5 L2,5 M2,8 L2,2", "pilcrow"},
    {21, "M3,8 L1,8 L0,7 L1,6 L3,6 L4,5 L3,4 L1,4 L0,3 M4,3 L3,2 L1,2", "section sign"},
    {22, "M0,2 L4,2 L4,4 L0,4 L0,2", "bar"},
    {23, "M2,3 L2,8 M0,6 L2,8 L4,6 M0,2 L4,2", "arrow up to a floor"},
    {24, "M2,2 L2,8 M1,7 L2,8 L3,7", "thin arrow up"},
    {25, "M2,8 L2,2 M1,3 L2,2 L3,3", "thin arrow down"},
    {26, "M0,5 L4,5 M3,6 L4,5 L3,4", "thin arrow right"},
    {27, "M4,5 L0,5 M1,6 L0,5 L1,4", "thin arrow left"},
    {28, "M0,8 L0,4 L4,4", "corner"},
    {29, "M0,5 L4,5 M1,6 L0,5 L1,4 M3,6 L4,5 L3,4", "arrow left and right"},
    {30, "M0,3 L2,7 L4,3 L0,3", "small triangle up"},
    {31, "M0,7 L2,3 L4,7 L0,7", "small triangle down"},
    {' ', "", nullptr},
    {'!', "M2,8 L2,5 M2,2 L3,2 L3,3 L2,3 L2,2", nullptr},
    {'"', "M1,8 L1,6 M3,8 L3,6", nullptr},
    {'#', "M1,2 L1,8 M3,2 L3,8 M0,6 L4,6 M0,4 L4,4", nullptr},
    {'$', "M4,7 L1,7 L0,6 L1,5 L3,5 L4,4 L3,3 L0,3 M2,8 L2,2", nullptr},
    {'%', "M0,2 L4,8 M0,8 L1,8 L1,7 L0,7 L0,8 M3,3 L4,3 L4,2 L3,2 L3,3", nullptr},
    {'&', "M4,2 L0,6 L0,7 L1,8 L2,8 L3,7 L3,6 L0,3 L1,2 L2,2 L4,4", nullptr},
    {'\'', "M2,8 L2,6", nullptr},
    {'(', "M3,9 L2,8 L1,6 L1,4 L2,2 L3,1", nullptr},
    {')', "M1,9 L2,8 L3,6 L3,4 L2,2 L1,1", nullptr},
    {'*', "M2,3 L2,7 M0,4 L4,6 M0,6 L4,4", nullptr},
    {'+', "M2,3 L2,7 M0,5 L4,5", nullptr},
    {',', "M3,3 L3,2 L2,1", nullptr},
    {'-', "M0,5 L4,5", nullptr},
    {'.', "M2,2 L3,2 L3,3 L2,3 L2,2", nullptr},
    {'/', "M0,2 L4,8", nullptr},
    {'0', "M1,2 L0,3 L0,7 L1,8 L3,8 L4,7 L4,3 L3,2 L1,2 M1,3 L3,7", nullptr},
    {'1', "M0,6 L2,8 L2,2 M0,2 L4,2", nullptr},
    {'2', "M0,7 L1,8 L3,8 L4,7 L4,6 L0,2 L4,2", nullptr},
    {'3', "M0,7 L1,8 L3,8 L4,7 L4,6 L3,5 L4,4 L4,3 L3,2 L1,2 L0,3 M1,5 L3,5", nullptr},
    {'4', "M3,2 L3,8 L0,5 L0,4 L4,4", nullptr},
    {'5', "M4,8 L0,8 L0,5 L3,5 L4,4 L4,3 L3,2 L1,2 L0,3", nullptr},
    {'6', "M3,8 L2,8 L0,6 L0,3 L1,2 L3,2 L4,3 L4,4 L3,5 L0,5", nullptr},
    {'7', "M0,8 L4,8 L4,7 L1,4 L1,2", nullptr},
    {'8', "M1,5 L0,6 L0,7 L1,8 L3,8 L4,7 L4,6 L3,5 L1,5 L0,4 L0,3 L1,2 L3,2 L4,3 L4,4 L3,5",
     nullptr},
    {'9', "M4,5 L1,5 L0,6 L0,7 L1,8 L3,8 L4,7 L4,4 L2,2 L1,2", nullptr},
    {':', "M2,2 L3,2 L3,3 L2,3 L2,2 M2,5 L3,5 L3,6 L2,6 L2,5", nullptr},
    {';', "M2,5 L3,5 L3,6 L2,6 L2,5 M3,3 L3,2 L2,1", nullptr},
    {'<', "M3,8 L0,5 L3,2", nullptr},
    {'=', "M0,6 L4,6 M0,4 L4,4", nullptr},
    {'>', "M1,8 L4,5 L1,2", nullptr},
    {'?', "M0,7 L1,8 L3,8 L4,7 L4,6 L2,5 L2,4 M2,2 L3,2 L3,3 L2,3 L2,2", nullptr},
    {'@', "M3,4 L3,6 L2,6 L1,5 L2,4 L4,4 L4,7 L3,8 L1,8 L0,7 L0,3 L1,2 L4,2", nullptr},
    {'A', "M0,2 L0,5 L2,8 L4,5 L4,2 M0,4 L4,4", nullptr},
    {'B', "M0,2 L0,8 L3,8 L4,7 L4,6 L3,5 L0,5 M3,5 L4,4 L4,3 L3,2 L0,2", nullptr},
    {'C', "M4,8 L1,8 L0,7 L0,3 L1,2 L4,2", nullptr},
    {'D', "M0,2 L0,8 L2,8 L4,6 L4,4 L2,2 L0,2", nullptr},
    {'E', "M4,8 L0,8 L0,2 L4,2 M0,5 L3,5", nullptr},
    {'F', "M4,8 L0,8 L0,2 M0,5 L3,5", nullptr},
    {'G', "M4,8 L1,8 L0,7 L0,3 L1,2 L4,2 L4,5 L2,5", nullptr},
    {'H', "M0,2 L0,8 M4,2 L4,8 M0,5 L4,5", nullptr},
    {'I', "M0,8 L4,8 M2,8 L2,2 M0,2 L4,2", nullptr},
    {'J', "M4,8 L4,3 L3,2 L1,2 L0,3 L0,4", nullptr},
    {'K', "M0,2 L0,8 M4,8 L0,4 M1,5 L4,2", nullptr},
    {'L', "M0,8 L0,2 L4,2", nullptr},
    {'M', "M0,2 L0,8 L2,6 L4,8 L4,2 M2,6 L2,4", nullptr},
    {'N', "M0,2 L0,8 L4,2 L4,8", nullptr},
    {'O', "M1,2 L0,3 L0,7 L1,8 L3,8 L4,7 L4,3 L3,2 L1,2", nullptr},
    {'P', "M0,2 L0,8 L3,8 L4,7 L4,6 L3,5 L0,5", nullptr},
    {'Q', "M1,2 L0,3 L0,7 L1,8 L3,8 L4,7 L4,3 L3,2 L1,2 M2,4 L4,0", nullptr},
    {'R', "M0,2 L0,8 L3,8 L4,7 L4,6 L3,5 L0,5 M1,5 L4,2", nullptr},
    {'S', "M4,7 L3,8 L1,8 L0,7 L0,6 L1,5 L3,5 L4,4 L4,3 L3,2 L1,2 L0,3", nullptr},
    {'T', "M0,8 L4,8 M2,8 L2,2", nullptr},
    {'U', "M0,8 L0,3 L1,2 L3,2 L4,3 L4,8", nullptr},
    {'V', "M0,8 L2,2 L4,8", nullptr},
    {'W', "M0,8 L0,2 L2,4 L4,2 L4,8 M2,4 L2,6", nullptr},
    {'X', "M0,8 L4,2 M0,2 L4,8", nullptr},
    {'Y', "M0,8 L2,5 L4,8 M2,5 L2,2", nullptr},
    {'Z', "M0,8 L4,8 L0,2 L4,2", nullptr},
    {'[', "M3,9 L1,9 L1,1 L3,1", nullptr},
    {'\\', "M0,8 L4,2", nullptr},
    {']', "M1,9 L3,9 L3,1 L1,1", nullptr},
    {'^', "M0,6 L2,8 L4,6", nullptr},
    {'_', "M0,1 L4,1", nullptr},
    {'`', "M1,8 L3,6", nullptr},
    {'a', "M1,6 L3,6 L4,5 L4,2 M4,4 L1,4 L0,3 L1,2 L4,2", nullptr},
    {'b', "M0,8 L0,2 L3,2 L4,3 L4,5 L3,6 L1,6 L0,5", nullptr},
    {'c', "M4,6 L1,6 L0,5 L0,3 L1,2 L4,2", nullptr},
    {'d', "M4,8 L4,2 L1,2 L0,3 L0,5 L1,6 L3,6 L4,5", nullptr},
    {'e', "M0,4 L4,4 L4,5 L3,6 L1,6 L0,5 L0,3 L1,2 L4,2", nullptr},
    {'f', "M1,2 L1,7 L2,8 L4,8 M0,6 L3,6", nullptr},
    {'g', "M4,3 L1,3 L0,4 L0,5 L1,6 L4,6 L4,1 L3,0 L0,0", nullptr},
    {'h', "M0,8 L0,2 M0,5 L1,6 L3,6 L4,5 L4,2", nullptr},
    {'i', "M1,6 L2,6 L2,2 M0,2 L4,2 M2,8 L3,8 L3,9 L2,9 L2,8", nullptr},
    {'j', "M2,6 L3,6 L3,1 L2,0 L0,0 M3,8 L4,8 L4,9 L3,9 L3,8", nullptr},
    {'k', "M0,8 L0,2 M3,6 L0,3 M1,4 L3,2", nullptr},
    {'l', "M0,8 L2,8 L2,3 L3,2 L4,2", nullptr},
    {'m', "M0,2 L0,6 L4,6 L4,2 M2,6 L2,2", nullptr},
    {'n', "M0,2 L0,6 M0,5 L1,6 L3,6 L4,5 L4,2", nullptr},
    {'o', "M1,2 L0,3 L0,5 L1,6 L3,6 L4,5 L4,3 L3,2 L1,2", nullptr},
    {'p', "M0,0 L0,6 L3,6 L4,5 L4,4 L3,3 L0,3", nullptr},
    {'q', "M4,0 L4,6 L1,6 L0,5 L0,4 L1,3 L4,3", nullptr},
    {'r', "M0,2 L0,6 M0,4 L2,6 L3,6 L4,5", nullptr},
    {'s', "M4,6 L1,6 L0,5 L1,4 L3,4 L4,3 L3,2 L0,2", nullptr},
    {'t', "M2,8 L2,3 L3,2 L4,2 M0,6 L4,6", nullptr},
    {'u', "M0,6 L0,3 L1,2 L3,2 L4,3 M4,6 L4,2", nullptr},
    {'v', "M0,6 L2,2 L4,6", nullptr},
    {'w', "M0,6 L0,2 L2,4 L4,2 L4,6", nullptr},
    {'x', "M0,6 L4,2 M0,2 L4,6", nullptr},
    {'y', "M0,6 L0,4 L1,3 L4,3 M4,6 L4,1 L3,0 L0,0", nullptr},
    {'z', "M0,6 L4,6 L0,2 L4,2", nullptr},
    {'{', "M3,9 L2,9 L1,8 L1,6 L0,5 L1,4 L1,2 L2,1 L3,1", nullptr},
    {'|', "M2,0 L2,9", nullptr},
    {'}', "M1,9 L2,9 L3,8 L3,6 L4,5 L3,4 L3,2 L2,1 L1,1", nullptr},
    {'~', "M0,4 L1,6 L3,4 L4,6", nullptr},
};

enum {
    recordSize = 769,
    maxCommands = 256,
    endMarker = 256,
    opBegin = 1,
    opAdd = 2,
    opLast = 3,
    opAdvance = 4,
    cellWidth = 5,
    cellHeight = 9,
};

struct Point {
    int x, y;
};

struct Glyph {
    int code;
    std::string label;
    std::vector<std::vector<Point>> strips;
    Point advance;
    std::vector<short> record;  // code, then operation, x, y per command
};

[[noreturn]] void zrFail(int code, const std::string& what) {
    std::fprintf(stderr, "make_font: glyph %d: %s\n", code, what.c_str());
    std::exit(1);
}

std::string zrLabel(const GlyphSource* source) {
    if (source->name) return source->name;
    if (source->code == '\\') return "backslash";
    return std::string(1, (char)source->code);
}

Glyph zrParse(const GlyphSource* source) {
    Glyph glyph = {source->code, zrLabel(source), {}, {6, 0}, {}};
    const char* p = source->strokes;
    while (*p) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        const char kind = *p++;
        char* end = nullptr;
        const long x = std::strtol(p, &end, 10);
        if (end == p || *end != ',') zrFail(glyph.code, std::string("bad point after ") + kind);
        p = end + 1;
        const long y = std::strtol(p, &end, 10);
        if (end == p || (*end != ' ' && *end != '\0')) zrFail(glyph.code, std::string("bad point after ") + kind);
        p = end;
        const Point point = {(int)x, (int)y};
        if (kind == 'A') {
            glyph.advance = point;
            continue;
        }
        if (x < 0 || x > cellWidth || y < 0 || y > cellHeight) {
            zrFail(glyph.code, "point " + std::to_string(x) + "," + std::to_string(y) + " outside the cell");
        }
        if (kind == 'M') {
            glyph.strips.push_back({point});
        } else if (kind == 'L') {
            if (glyph.strips.empty()) zrFail(glyph.code, "L before any M");
            const Point last = glyph.strips.back().back();
            if (last.x == point.x && last.y == point.y) zrFail(glyph.code, "zero-length segment");
            glyph.strips.back().push_back(point);
        } else {
            zrFail(glyph.code, std::string("unknown command ") + kind);
        }
    }
    for (const std::vector<Point>& strip : glyph.strips) {
        if (strip.size() < 2) zrFail(glyph.code, "a strip of a single point draws nothing");
    }
    return glyph;
}

void zrEncode(Glyph* glyph) {
    glyph->record.push_back((short)glyph->code);
    for (const std::vector<Point>& strip : glyph->strips) {
        for (size_t i = 0; i < strip.size(); ++i) {
            const int op = i == 0 ? opBegin : i + 1 == strip.size() ? opLast : opAdd;
            glyph->record.insert(glyph->record.end(), {(short)op, (short)strip[i].x, (short)strip[i].y});
        }
    }
    glyph->record.insert(glyph->record.end(),
                         {(short)opAdvance, (short)glyph->advance.x, (short)glyph->advance.y});
}

// The codes the program has glyphs for: 1 to 8, 10 to 12 and 14 to 126.
bool zrExpectedCode(int code) { return code >= 1 && code <= 126 && code != 9 && code != 13; }

void zrCheck(const std::vector<Glyph>& font) {
    for (size_t i = 1; i < font.size(); ++i) {
        if (font[i].code <= font[i - 1].code) zrFail(font[i].code, "codes not ascending");
    }
    int previous = 0;
    for (const Glyph& glyph : font) {
        for (int missing = previous + 1; missing < glyph.code; ++missing) {
            if (zrExpectedCode(missing)) zrFail(missing, "missing");
        }
        if (!zrExpectedCode(glyph.code)) zrFail(glyph.code, "no glyph expected for this code");
        previous = glyph.code;

        const bool blank = glyph.code == '\n' || glyph.code == ' ';
        if (blank != glyph.strips.empty()) zrFail(glyph.code, blank ? "must have no strokes" : "has no strokes");
        const Point expected = glyph.code == '\n' ? Point{0, -9} : Point{6, 0};
        if (glyph.advance.x != expected.x || glyph.advance.y != expected.y) zrFail(glyph.code, "wrong advance");

        const std::vector<short>& r = glyph.record;
        if (r.size() > recordSize) zrFail(glyph.code, "more than 256 commands");
        if (r[r.size() - 3] != opAdvance) zrFail(glyph.code, "does not end with operation 4");
    }
    for (int missing = previous + 1; missing < endMarker; ++missing) {
        if (zrExpectedCode(missing)) zrFail(missing, "missing");
    }
}

void zrWrite(FILE* out, const std::vector<Glyph>& font) {
    std::fprintf(out,
                 "// Generated by tools/make_font.cpp: do not edit by hand; change the generator and run it.\n"
                 "// Stroke font: per glyph the code, then commands of operation, x, y in font units (1 begins\n"
                 "// a line strip, 2 adds a point, 3 adds a point and ends the strip, 4 ends the glyph and\n"
                 "// moves the pen). The code 256 ends the table. Unused values are zero.\n"
                 "#include \"data/zr_data.h\"\n\n"
                 "const short strokeFontTable[%zu][%d] = {\n",
                 font.size() + 1, (int)recordSize);
    for (const Glyph& glyph : font) {
        std::fprintf(out, "    {%d,  // %s\n", glyph.code, glyph.label.c_str());
        // One line per strip, then the advance.
        std::string line = "     ";
        for (size_t i = 1; i < glyph.record.size(); i += 3) {
            const short op = glyph.record[i];
            line += std::to_string(op) + ", " + std::to_string(glyph.record[i + 1]) + ", " +
                    std::to_string(glyph.record[i + 2]);
            const bool lastCommand = i + 3 >= glyph.record.size();
            if (lastCommand) {
                std::fprintf(out, "%s},\n", line.c_str());
            } else if (op == opLast) {
                std::fprintf(out, "%s,\n", line.c_str());
                line = "     ";
            } else {
                line += ",  ";
            }
        }
    }
    std::fprintf(out, "    {%d},\n};\n", (int)endMarker);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::vector<Glyph> font;
    for (const GlyphSource& source : glyphs) {
        Glyph glyph = zrParse(&source);
        zrEncode(&glyph);
        font.push_back(glyph);
    }
    zrCheck(font);
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "make_font: cannot write %s\n", argv[1]);
        return 1;
    }
    zrWrite(out, font);
    std::fclose(out);
    return 0;
}
