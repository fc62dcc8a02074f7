// The stroke font and the two text overlays: the lists the font builder compiles, where the
// pen goes, the overlays' call streams and what they put on the screen.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/zr_app.h"
#include "core/zr_diag.h"
#include "core/zr_options.h"
#include "core/zr_timer.h"
#include "data/zr_data.h"
#include "render/zr_render.h"
#include "tests/gl/gl_program_support.h"
#include "tests/gl/gl_recorder.h"
#include "tests/gl/gl_state_support.h"
#include "track/zr_track.h"

namespace {

// One call as text: its name and every argument.
std::string text(const GlCall& call) {
    std::string line = call.name;
    for (double arg : call.args) {
        char number[32];
        snprintf(number, sizeof(number), " %g", arg);
        line += number;
    }
    return line;
}

std::vector<std::string> recordedText() {
    std::vector<std::string> lines;
    for (const GlCall& call : zrRecordedCalls()) lines.push_back(text(call));
    return lines;
}

// The calls that draw one string with the font at base.
std::vector<std::string> stringCalls(GLuint base, const char* s) {
    std::string callLists = "glCallLists " + std::to_string(strlen(s)) + " " + std::to_string(GL_UNSIGNED_BYTE);
    for (const char* c = s; *c; ++c) callLists += " " + std::to_string((unsigned char)*c);
    return {"glPushAttrib " + std::to_string(GL_LIST_BIT), "glListBase " + std::to_string(base), callLists,
            "glPopAttrib"};
}

void append(std::vector<std::string>* to, const std::vector<std::string>& calls) {
    to->insert(to->end(), calls.begin(), calls.end());
}

std::string matrixMode(GLenum mode) { return "glMatrixMode " + std::to_string(mode); }

// How both overlays begin: lighting and depth test off through the cache (both believed on
// here), then an orthographic page of the given size and an identity modelview.
std::vector<std::string> overlayStart(int pageWidth, int pageHeight) {
    return {"glDisable " + std::to_string(GL_LIGHTING), "glDisable " + std::to_string(GL_LIGHT0),
            "glDisable " + std::to_string(GL_DEPTH_TEST), matrixMode(GL_PROJECTION), "glLoadIdentity",
            "glOrtho 0 " + std::to_string(pageWidth) + " 0 " + std::to_string(pageHeight) + " 0 100",
            matrixMode(GL_MODELVIEW), "glLoadIdentity"};
}

// Records one overlay and compares its stream with expected, which ends by loading the
// viewer's projection and going back to the modelview matrix.
void expectOverlayStream(void (*overlay)(Track*), std::vector<std::string> expected) {
    zrLightsOn();
    zrEnable(GL_DEPTH_TEST);
    zrRecordStart();
    overlay(&raceTrack);
    zrRecordStop();
    append(&expected, {matrixMode(GL_PROJECTION), "glLoadMatrixf", matrixMode(GL_MODELVIEW)});
    std::vector<std::string> got = recordedText();
    ASSERT_EQ(got.size(), expected.size());
    got[got.size() - 2] = "glLoadMatrixf";  // its values are compared below
    EXPECT_EQ(got, expected);
    const std::vector<GlCall> loads = zrCallsNamed("glLoadMatrixf");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].args, std::vector<double>(raceTrack.viewer.projection, raceTrack.viewer.projection + 16));
}

// The calls compiled into the list of one code: from its glNewList to the next glEndList.
std::vector<std::string> listCalls(GLuint list) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const GlCall& call : zrRecordedCalls()) {
        if (call.name == "glNewList" && call.args[0] == list) {
            inside = true;
            continue;
        }
        if (inside && call.name == "glEndList") break;
        if (inside) lines.push_back(text(call));
    }
    return lines;
}

struct Pen {
    float x, y;
};

Pen penAfter(const char* s) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    zrDrawString(s);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    return {m[12], m[13]};
}

// GL tests share one context: start from a clean state and put everything back.
class Font : public testing::Test {
protected:
    void SetUp() override {
        zrTestStartProgram();
        ASSERT_NE(fontBase, 0u);
        zrTestBeginCleanState(&savedCache);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        savedTrack = raceTrack;
        savedRate = frameRate;
        savedAverage = averageFrameRate;
    }
    void TearDown() override {
        zrRecordStop();
        zrGenListsFails(false);
        zrResetOptions();
        frameRate = savedRate;
        averageFrameRate = savedAverage;
        raceTrack = savedTrack;
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        zrTestEndCleanState(&savedCache);
    }
    GlStateCache savedCache;
    Track savedTrack;
    float savedRate, savedAverage;
};

}  // namespace

TEST_F(Font, StartUpBuildsTheFontBeforeTheSections) {
    // List names are handed out in rising order: the font's 256 come before the sections'.
    ASSERT_NE(raceTrack.sections, nullptr);
    EXPECT_LT(fontBase, skyObject.displayList);
    EXPECT_TRUE(glIsList(fontBase + 'A'));
    EXPECT_TRUE(glIsList(fontBase + 126));
}

TEST_F(Font, CompilesOneListPerGlyphAtBasePlusItsCode) {
    const GLuint base = glGenLists(256);
    ASSERT_NE(base, 0u);
    zrRecordStart();
    EXPECT_EQ(tkCreateStrokeFont(base), 1);
    zrRecordStop();
    std::vector<std::string> expected;
    for (int code = 1; code <= 126; ++code) {
        if (code != 9 && code != 13) expected.push_back("glNewList " + std::to_string(base + code) + " " + std::to_string(GL_COMPILE));
    }
    std::vector<std::string> newLists;
    for (const GlCall& call : zrCallsNamed("glNewList")) newLists.push_back(text(call));
    EXPECT_EQ(newLists, expected);
    EXPECT_EQ(zrCallsNamed("glEndList").size(), 124u);

    // Worked by hand from the glyph outlines, at 1.71 units per font unit.
    const std::string strip = "glBegin " + std::to_string(GL_LINE_STRIP);
    EXPECT_EQ(listCalls(base + 'L'), (std::vector<std::string>{strip, "glVertex2f 0 13.68", "glVertex2f 0 3.42",
                                                                "glVertex2f 6.84 3.42", "glEnd",
                                                                "glTranslatef 10.26 0 0"}));
    EXPECT_EQ(listCalls(base + 'T'), (std::vector<std::string>{strip, "glVertex2f 0 13.68", "glVertex2f 6.84 13.68",
                                                                "glEnd", strip, "glVertex2f 3.42 13.68",
                                                                "glVertex2f 3.42 3.42", "glEnd",
                                                                "glTranslatef 10.26 0 0"}));
    EXPECT_EQ(listCalls(base + '\n'), (std::vector<std::string>{"glTranslatef 0 -15.39 0"}));
    EXPECT_EQ(listCalls(base + ' '), (std::vector<std::string>{"glTranslatef 10.26 0 0"}));
    glDeleteLists(base, 256);
}

TEST_F(Font, BuilderFollowsTheOperationsOfEachRecord) {
    // Records 769 values apart whatever they use; 0 ends a glyph without moving the pen,
    // unknown operations are skipped, 256 ends the table.
    static short table[4][769] = {
        {65, 1, 0, 0, 7, 9, 9, 3, 1, 1, 0, 5, 5, 2, 3, 3},
        {66, 4, 1, -2, 1, 0, 0},
        {256},
        {67, 4, 6, 0},
    };
    const GLuint base = glGenLists(256);
    ASSERT_NE(base, 0u);
    zrRecordStart();
    EXPECT_EQ(zrCompileStrokeFont(table, 4, base), 1);
    zrRecordStop();
    const std::string strip = "glBegin " + std::to_string(GL_LINE_STRIP);
    const std::string compile = " " + std::to_string(GL_COMPILE);
    EXPECT_EQ(recordedText(), (std::vector<std::string>{"glNewList " + std::to_string(base + 65) + compile, strip,
                                                        "glVertex2f 0 0", "glVertex2f 1.71 1.71", "glEnd",
                                                        "glEndList",
                                                        "glNewList " + std::to_string(base + 66) + compile,
                                                        "glTranslatef 1.71 -3.42 0", "glEndList"}));
    // A table without its end marker stops at the last record.
    table[2][0] = 68;
    zrRecordStart();
    zrCompileStrokeFont(table, 3, base);
    zrRecordStop();
    EXPECT_EQ(zrCallsNamed("glNewList").size(), 3u);
    glDeleteLists(base, 256);
}

TEST_F(Font, PenMovesOneCellPerCharacterAndOneLineDownPerLineFeed) {
    const struct {
        const char* s;
        float x, y;
    } cases[] = {
        {"", 0, 0},
        {"A", 10.26f, 0},
        {"AB", 20.52f, 0},
        {"A\nB", 20.52f, -15.39f},  // on under where the line feed was met
        {"\n\n", 0, -30.78f},
        {"Key Description", 153.9f, 0},
        {"\t\r\x7f\xc8\xff", 0, 0},  // no glyph: nothing drawn, no advance
        {"A\tB\rC", 30.78f, 0},
        {"A\0B", 10.26f, 0},  // code 0 ends the text
        {"\x01\x08\x0b\x0c\x0e\x1f", 61.56f, 0},
    };
    for (const auto& c : cases) {
        const Pen pen = penAfter(c.s);
        EXPECT_NEAR(pen.x, c.x, 1e-4) << "\"" << c.s << "\"";
        EXPECT_NEAR(pen.y, c.y, 1e-4) << "\"" << c.s << "\"";
    }
}

TEST_F(Font, FrameRateOverlayFillsTheWindowWithAnOrthoPageAndRestoresTheProjection) {
    const struct {
        int width, height;
        float rate, average;
        const char* text;
    } cases[] = {
        {320, 200, 0.0f, 0.0f, "000 000"},
        {320, 200, 72.4f, 9.6f, "072 010"},
        {650, 450, 1000.0f, 50000.0f, "1000 50000"},
    };
    for (const auto& c : cases) {
        raceTrack.windowWidth = c.width;
        raceTrack.windowHeight = c.height;
        frameRate = c.rate;
        averageFrameRate = c.average;
        std::vector<std::string> expected = overlayStart(c.width, c.height);
        append(&expected, {"glTranslatef 5 3 0", "glColor3f 1 1 1"});
        append(&expected, stringCalls(fontBase, c.text));
        SCOPED_TRACE(c.text);
        expectOverlayStream(zrDrawFrameRate, expected);
    }
}

TEST_F(Font, HelpOverlayDrawsTheRowsDownAFixedPageAndTheCaptionBelow) {
    std::vector<std::string> expected = overlayStart(650, 450);
    append(&expected, {"glColor3f 1 1 1", "glPushMatrix", "glTranslatef 120 400 0"});
    for (int i = 0; i < 21; ++i) {
        append(&expected, {"glPushMatrix", "glTranslatef 0 " + std::to_string(-16 * i) + " 0"});
        append(&expected, stringCalls(fontBase, helpRows[i]));
        expected.push_back("glPopMatrix");
    }
    append(&expected, {"glPopMatrix", "glTranslatef 5 5 0"});
    append(&expected, stringCalls(fontBase, versionCaption));
    expectOverlayStream(zrDrawHelp, expected);
    // The caption fits the page's width.
    EXPECT_LE(5 + strlen(versionCaption) * 6 * 1.71, 650.0);
}

TEST_F(Font, WithoutListNamesTheFontIsNotBuiltAndTextDrawsNothing) {
    const GLuint saved = fontBase;
    const int savedDebug = debugEnabled;
    debugEnabled = 0;  // the message is an error line: printed either way
    zrGenListsFails(true);
    zrRecordStart();
    testing::internal::CaptureStderr();
    zrMakeCharacterFont();
    const std::string printed = testing::internal::GetCapturedStderr();
    zrRecordStop();
    zrGenListsFails(false);
    EXPECT_EQ(printed, "ZR:zrMakeCharacterFont Error glGenLists() Failed\n");
    EXPECT_EQ(fontBase, 0u);
    // Building from name 0 would overwrite lists 1 to 126, which belong to others.
    EXPECT_TRUE(zrCallsNamed("glNewList").empty());

    // With list base 0, a text would call whatever lists 1 to 255 hold.
    zrRecordStart();
    const Pen pen = penAfter("AB\n");
    frameRate = 60;
    zrDrawFrameRate(&raceTrack);
    zrDrawHelp(&raceTrack);
    zrRecordStop();
    EXPECT_TRUE(zrCallsNamed("glCallLists").empty());
    EXPECT_TRUE(zrCallsNamed("glListBase").empty());
    EXPECT_EQ(pen.x, 0.0f);
    EXPECT_EQ(pen.y, 0.0f);
    fontBase = saved;
    debugEnabled = savedDebug;
}

TEST_F(Font, FrameCycleDrawsTheHelpAfterThePictureAndDisplayTheFrameRateLast) {
    stopped = 1;
    for (int help = 0; help <= 1; ++help) {
        showHelp = help;
        zrRecordStart();
        zrFrame();
        zrRecordStop();
        const std::vector<std::string> calls = recordedText();
        std::vector<size_t> helpPages;
        size_t finish = calls.size();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i] == "glOrtho 0 650 0 450 0 100") helpPages.push_back(i);
            if (calls[i] == "glFinish" && finish == calls.size()) finish = i;
        }
        ASSERT_EQ(helpPages.size(), (size_t)help);
        if (help) {
            EXPECT_LT(helpPages[0], finish);
        }
    }
    showHelp = 0;
    showInset = 1;  // the frame rate comes after the inset too
    for (int rate = 0; rate <= 1; ++rate) {
        showFrameRate = rate;
        zrRecordStart();
        zrDisplay();
        zrRecordStop();
        const std::vector<std::string> calls = recordedText();
        int pages = 0;
        for (const std::string& call : calls) pages += call == "glOrtho 0 320 0 200 0 100";
        EXPECT_EQ(pages, rate);
        if (rate) {
            EXPECT_EQ(calls.back(), matrixMode(GL_MODELVIEW));
        }
    }
    zrResetOptions();
}

namespace {

struct Picture {
    std::vector<unsigned char> rgb;
    bool white(int x, int y) const {
        const unsigned char* p = &rgb[3 * (y * 320 + x)];
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    bool black(int x, int y) const {
        const unsigned char* p = &rgb[3 * (y * 320 + x)];
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
    bool same(const Picture& other, int x, int y) const {
        return memcmp(&rgb[3 * (y * 320 + x)], &other.rgb[3 * (y * 320 + x)], 3) == 0;
    }
};

Picture readPicture() { return Picture{zrTestReadPixels()}; }

// Overlays alone, on black.
Picture overlayOnBlack(void (*overlay)(Track*)) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    overlay(&raceTrack);
    return readPicture();
}

// A frame's picture as the frame cycle leaves it before the swap.
Picture framePicture(bool help) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    zrDisplay();
    if (help) zrDrawHelp(&raceTrack);
    return readPicture();
}

struct Box {
    int x0 = 320, y0 = 200, x1 = -1, y1 = -1;
    int count = 0;
};

Box whiteBox(const Picture& picture, int yFrom, int yTo) {
    Box box;
    for (int y = yFrom; y <= yTo; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (!picture.white(x, y)) continue;
            box.x0 = std::min(box.x0, x), box.x1 = std::max(box.x1, x);
            box.y0 = std::min(box.y0, y), box.y1 = std::max(box.y1, y);
            ++box.count;
        }
    }
    return box;
}

// The program's own frames at 320 x 200, the ride stopped; options reset afterwards.
class OverlayPicture : public testing::Test {
protected:
    void SetUp() override {
        zrTestStartProgram();
        savedTrack = raceTrack;
        savedRate = frameRate;
        savedAverage = averageFrameRate;
        zrResetOptions();
        stopped = 1;
        zrReshape(320, 200);
    }
    void TearDown() override {
        frameRate = savedRate;
        averageFrameRate = savedAverage;
        raceTrack = savedTrack;
        zrResetOptions();
        zrReshape(320, 200);
    }
    Track savedTrack;
    float savedRate, savedAverage;
};

}  // namespace

TEST_F(OverlayPicture, HelpRowsStandWhereThePageSaysInPureWhite) {
    const Picture help = overlayOnBlack(zrDrawHelp);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) ASSERT_TRUE(help.white(x, y) || help.black(x, y)) << x << "," << y;
    }
    // The 650 x 450 page on 320 x 200 pixels: y pixels = page y * 200 / 450. The capitals of
    // row i stand between page y 400 - 16 i + 3.42 and + 13.68.
    const double k = 200.0 / 450.0;
    for (int i = 0; i < 21; ++i) {
        const int lo = (int)ceil((400 - 16 * i + 3.42) * k), hi = (int)floor((400 - 16 * i + 13.68) * k);
        const Box row = whiteBox(help, lo, hi);
        if (i == 1) {
            EXPECT_EQ(whiteBox(help, 172, 176).count, 0) << "row 1 is empty";
            continue;
        }
        EXPECT_GT(row.count, 20) << "row " << i;
        // Rows 17 to 20 begin with '<' at page x 120, the others with a space.
        const int left = (int)((i >= 17 ? 120 : 120 + 10.26) * 320.0 / 650.0);
        EXPECT_NEAR(row.x0, left, 1) << "row " << i;
    }
    EXPECT_EQ(whiteBox(help, 10, 34).count, 0) << "nothing between the last row and the caption";
    const Box caption = whiteBox(help, 0, 9);
    EXPECT_NEAR(caption.x0, (int)(5 * 320.0 / 650.0), 1);  // 'V' at page x 5
    EXPECT_NEAR(caption.y0, (int)((5 + 3.42) * k), 1);
    EXPECT_GT(caption.x1, 300);  // the caption spans nearly the whole width
    EXPECT_EQ(whiteBox(help, 186, 199).count, 0) << "nothing above the first row";
}

TEST_F(OverlayPicture, FrameRateTextSitsInTheLowerLeftCorner) {
    frameRate = 0;
    averageFrameRate = 0;
    const Picture rate = overlayOnBlack(zrDrawFrameRate);
    const Box box = whiteBox(rate, 0, 199);
    // "000 000" from (5, 3), one unit a pixel: x 5 to 5 + 6 x 10.26 + 6.84, y 3 + 3.42 to 3 + 13.68.
    EXPECT_GE(box.x0, 4);
    EXPECT_LE(box.x0, 5);
    EXPECT_EQ(box.x1, 73);
    EXPECT_EQ(box.y0, 6);
    EXPECT_EQ(box.y1, 16);
    EXPECT_GT(whiteBox(rate, 3, 15).count, 60);
}

TEST_F(OverlayPicture, OverlaysDrawOverTheSceneInWhiteAndTouchNothingElse) {
    frameRate = 0;
    averageFrameRate = 0;
    const Picture helpAlone = overlayOnBlack(zrDrawHelp);
    const Picture rateAlone = overlayOnBlack(zrDrawFrameRate);
    const Picture plain = framePicture(false);
    showFrameRate = 1;
    const Picture both = framePicture(true);
    showFrameRate = 0;
    int text = 0, changedElsewhere = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (helpAlone.white(x, y) || rateAlone.white(x, y)) {
                ++text;
                EXPECT_TRUE(both.white(x, y)) << "text pixel " << x << "," << y << " not white over the scene";
            } else if (!both.same(plain, x, y)) {
                ++changedElsewhere;
            }
        }
    }
    EXPECT_GT(text, 1000);
    EXPECT_EQ(changedElsewhere, 0);
    // The overlays leave nothing behind: the next frame without them is the plain one again.
    const Picture after = framePicture(false);
    EXPECT_EQ(after.rgb, plain.rgb);
}
