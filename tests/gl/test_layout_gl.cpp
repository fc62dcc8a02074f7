// Full-screen switch and banner layout: the call streams of the layout and the banners, the
// window operations, the layout fields after each key, and the pictures in the window.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/zr_app.h"
#include "app/zr_layout.h"
#include "core/zr_options.h"
#include "platform/zr_tk.h"
#include "render/zr_render.h"
#include "tests/gl/gl_program_support.h"
#include "tests/gl/gl_recorder.h"
#include "tests/gl/test_section_support.h"
#include "track/zr_track.h"

using sectiontest::sameCalls;
using sectiontest::Stream;

namespace {

// Where the layout puts things in a window of one size, worked by hand (see the unit tests).
struct LayoutCase {
    int width, height;
    float bottomBannerTop;
    int viewY, viewHeight;
    float topBannerBottom;
    BannerPictures pictures;  // of the bottom banner
};

const LayoutCase layout640 = {640, 480, 96.0f, 96, 288, 384.0f,
                              {16.0f, 144.0f, 496.0f, 624.0f, 9.6f, 86.4f}};
// Odd sizes: the band ends at row 241, the top banner starts at 242.4, so row 241 belongs
// to neither.
const LayoutCase layout400 = {400, 303, 60.6f, 60, 181, 242.4f,
                              {10.0f, 90.0f, 310.0f, 390.0f, 6.06f, 54.54f}};

// One corner: its texture coordinate, then its position.
void corner(Stream& s, float sCoord, float tCoord, float x, float y) {
    s.texCoord(sCoord, tCoord).call("glVertex2f", {x, y});
}

// One bottom banner over the band 0..x1, 0..y1 whose list is already made.
Stream bottomBannerDraw(GLuint list, float x1, float y1, const BannerPictures& p) {
    Stream s;
    s.call("glCallList", {(double)list}).colour(0, 0, 0).call("glRectf", {0, 0, x1, y1});
    s.call("glEnable", {GL_TEXTURE_2D}).call("glBegin", {GL_QUADS});
    corner(s, 0, 1, p.leftX0, p.y0);
    corner(s, 1, 1, p.leftX1, p.y0);
    corner(s, 1, 0, p.leftX1, p.y1);
    corner(s, 0, 0, p.leftX0, p.y1);
    s.colour(0, 0, 0);
    corner(s, 0, 1, p.rightX0, p.y0);
    corner(s, 1, 1, p.rightX1, p.y0);
    corner(s, 1, 0, p.rightX1, p.y1);
    corner(s, 0, 0, p.rightX0, p.y1);
    s.call("glEnd").call("glDisable", {GL_TEXTURE_2D});
    return s;
}

// One top banner over x0..x1, y0..y1 whose list is already made.
Stream topBannerDraw(GLuint list, float x1, float y0, float y1) {
    Stream s;
    s.call("glCallList", {(double)list}).call("glEnable", {GL_TEXTURE_2D});
    s.call("glCallList", {(double)list}).call("glBegin", {GL_QUADS});
    corner(s, -0.5f, 0, 0, y1);
    corner(s, -0.5f, 1, 0, y0);
    corner(s, 1.5f, 1, x1, y0);
    corner(s, 1.5f, 0, x1, y1);
    s.call("glEnd").call("glDisable", {GL_TEXTURE_2D});
    return s;
}

// The content of a banner texture list after its glNewList.
Stream bannerListContent(GLenum wrap, bool endsInBlack) {
    Stream s;
    s.call("glPixelStorei", {GL_UNPACK_ALIGNMENT, 1}).call("glPixelZoom", {1, 1});
    s.call("glTexImage2D", {GL_TEXTURE_2D, 0, 4, 256, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, 1});
    s.call("glTexEnvf", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL});
    s.call("glTexParameterf", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (double)wrap});
    s.call("glTexParameterf", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (double)wrap});
    s.call("glTexParameterf", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST});
    s.call("glTexParameterf", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST});
    if (endsInBlack) s.colour(0, 0, 0);
    s.call("glEndList");
    return s;
}

std::vector<int> viewport() {
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
}

std::vector<double> argsOf(const GlCall& call) { return call.args; }

std::vector<int> corners(const TkRect& r) { return {r.left, r.top, r.right, r.bottom}; }

std::vector<int> windowRect() {
    TkRect rect;
    tkGetWindowRect(mainWindow, &rect);
    return corners(rect);
}

// ------------------------------------------------------------------------------------------
// Pictures

using programtest::Picture;
using programtest::readBackBuffer;

// A 256 x 128 RGBA banner file as GL_DECAL shows it over black: colour times alpha.
struct BannerImage {
    std::vector<unsigned char> rgba;
    bool loaded = false;
    void texel(int column, int row, int out[3]) const {
        const unsigned char* t = &rgba[4 * ((size_t)row * 256 + column)];
        for (int i = 0; i < 3; ++i) out[i] = (t[i] * t[3] + 127) / 255;
    }
};

BannerImage loadBanner(const char* fileName) {
    BannerImage image;
    image.rgba.resize(256 * 128 * 4);
    FILE* file = fopen(fileName, "rb");
    if (!file) return image;
    image.loaded = fread(image.rgba.data(), 1, image.rgba.size(), file) == image.rgba.size();
    fclose(file);
    return image;
}

// Whether the pixel shows the texel at (s, t) or one of its neighbours (a pixel centre that
// falls near a texel edge may pick either side); the wrap is clamped.
bool showsTexel(const Picture& picture, int x, int y, const BannerImage& image, double s,
                double t) {
    const unsigned char* p = picture.at(x, y);
    for (int dt = -1; dt <= 1; ++dt) {
        for (int ds = -1; ds <= 1; ++ds) {
            const int column = std::min(255, std::max(0, (int)floor(s * 256) + ds));
            const int row = std::min(127, std::max(0, (int)floor(t * 128) + dt));
            int expected[3];
            image.texel(column, row, expected);
            if (abs(p[0] - expected[0]) <= 2 && abs(p[1] - expected[1]) <= 2 &&
                abs(p[2] - expected[2]) <= 2) {
                return true;
            }
        }
    }
    return false;
}

// Checks both banners of the layout against the banner files, pixel by pixel on a grid:
// black around the two bottom pictures, each picture in its place, the top picture over the
// middle half with its outer columns stretched. Pixels within a pixel of a picture edge are
// left out. Returns the number of mismatches (and reports the first few).
int bannerMismatches(const Picture& picture, const LayoutCase& c) {
    const BannerImage bottom = loadBanner("tex1.raw");
    const BannerImage top = loadBanner("tex2.raw");
    EXPECT_TRUE(bottom.loaded && top.loaded) << "tex1.raw and tex2.raw belong in the folder";
    const BannerPictures& p = c.pictures;
    int mismatches = 0;
    auto report = [&](int x, int y, const char* what) {
        if (++mismatches <= 5) {
            const unsigned char* q = picture.at(x, y);
            ADD_FAILURE() << what << " at " << x << "," << y << ": " << (int)q[0] << " "
                          << (int)q[1] << " " << (int)q[2];
        }
    };
    auto near = [](double a, double edge) { return fabs(a - edge) < 1.0; };
    for (int y = 0; y < c.height; ++y) {
        const double cy = y + 0.5;
        const bool inBottom = cy < c.bottomBannerTop && y < c.viewY;
        const bool inTop = cy > c.topBannerBottom;
        if (!inBottom && !inTop) continue;
        for (int x = 0; x < c.width; x += 1 + (y % 3)) {
            const double cx = x + 0.5;
            if (inBottom) {
                if (near(cy, p.y0) || near(cy, p.y1)) continue;
                double x0 = -1, x1 = -1;
                if (cx > p.leftX0 - 1 && cx < p.leftX1 + 1) x0 = p.leftX0, x1 = p.leftX1;
                if (cx > p.rightX0 - 1 && cx < p.rightX1 + 1) x0 = p.rightX0, x1 = p.rightX1;
                if (x0 >= 0 && (near(cx, x0) || near(cx, x1))) continue;
                const bool inPicture = x0 >= 0 && cy > p.y0 && cy < p.y1;
                if (!inPicture) {
                    if (!picture.black(x, y)) report(x, y, "bottom banner not black");
                } else if (!showsTexel(picture, x, y, bottom, (cx - x0) / (x1 - x0),
                                       (p.y1 - cy) / (p.y1 - p.y0))) {
                    report(x, y, "bottom picture wrong");
                }
            } else {
                const double s = -0.5 + 2.0 * cx / c.width;
                const double t = (c.height - cy) / (c.height - c.topBannerBottom);
                if (!showsTexel(picture, x, y, top, s, t)) report(x, y, "top picture wrong");
            }
        }
    }
    return mismatches;
}

// Share of the band's pixels that are not black.
double bandCoverage(const Picture& picture, int viewY, int viewHeight) {
    int drawn = 0;
    for (int y = viewY; y < viewY + viewHeight; ++y) {
        for (int x = 0; x < picture.width; ++x) drawn += picture.black(x, y) ? 0 : 1;
    }
    return (double)drawn / ((double)picture.width * viewHeight);
}

class FullScreen : public testing::Test {
protected:
    void SetUp() override {
        zrTestStartProgram();
        savedTrack = raceTrack;
        savedCache = glStateCache;
        mainWindow = tkGetWindowHandle();
        tkGetWindowRect(mainWindow, &startRect);
        tkReshapeFunc(zrReshape);
        fullScreen = 0;
        relayoutPending = 0;
        savedWindowRect = TkRect{0, 0, 0, 0};
        zrResetOptions();
        glClearColor(0, 0, 0, 0);
    }
    void TearDown() override {
        zrRecordStop();
        tkSetWindowCaption(mainWindow, 1);
        tkRestoreWindow(mainWindow);
        tkSetWindowRect(mainWindow, &startRect);
        tkPollEvents();
        tkSwapBuffers();  // GL's buffers follow the window's size at a swap
        tkReshapeFunc(nullptr);
        fullScreen = 0;
        relayoutPending = 0;
        zrResetOptions();
        raceTrack = savedTrack;
        glStateCache = savedCache;
        zrReshape(startRect.right - startRect.left, startRect.bottom - startRect.top);
    }

    // Sizes the window as a user would and lets the program see it, as the main loop does.
    void sizeWindow(int width, int height) {
        const TkRect rect{0, 0, width, height};
        tkSetWindowRect(mainWindow, &rect);
        tkPollEvents();
        tkSwapBuffers();
        ASSERT_EQ(raceTrack.windowWidth, width);
        ASSERT_EQ(raceTrack.windowHeight, height);
    }

    void expectPlainLayout(int width, int height) {
        EXPECT_EQ(raceTrack.windowWidth, width);
        EXPECT_EQ(raceTrack.windowHeight, height);
        EXPECT_EQ(viewOriginY, 0);
        EXPECT_FLOAT_EQ(raceTrack.viewer.aspect, (float)width / (float)height);
        EXPECT_EQ(viewport(), (std::vector<int>{0, 0, width, height}));
    }

    Track savedTrack;
    GlStateCache savedCache;
    TkRect startRect;
};

}  // namespace

TEST_F(FullScreen, BannerListsAreMadeOnceAndDrawTheirPicturesInOrder) {
    const BannerPictures& p = layout640.pictures;
    struct Banner {
        GLuint* list;
        const char* file;
        GLenum wrap;
        bool endsInBlack;
        void (*draw)(float, float, float, float);
        float y0, y1;
    };
    const Banner banners[] = {
        {&bottomBannerList, "tex1.raw", GL_REPEAT, false, zrDrawBottomBanner, 0, 96},
        {&topBannerList, "tex2.raw", GL_CLAMP, true, zrDrawTopBanner, 384, 480},
    };
    for (const Banner& b : banners) {
        SCOPED_TRACE(b.file);
        if (*b.list != 0) glDeleteLists(*b.list, 1);
        *b.list = 0;
        zrRecordStart();
        b.draw(0, b.y0, 640, b.y1);
        zrRecordStop();
        std::vector<GlCall> calls = zrRecordedCalls();
        ASSERT_FALSE(calls.empty());
        ASSERT_EQ(calls[0].name, "glNewList");
        ASSERT_EQ(calls[0].args[1], (double)GL_COMPILE);
        const GLuint list = (GLuint)calls[0].args[0];
        EXPECT_EQ(*b.list, list);
        Stream expected = bannerListContent(b.wrap, b.endsInBlack);
        expected.append(b.draw == zrDrawBottomBanner ? bottomBannerDraw(list, 640, 96, p)
                                                      : topBannerDraw(list, 640, 384, 480));
        calls.erase(calls.begin());
        EXPECT_TRUE(sameCalls(calls, expected.calls, 0.0));

        // The second draw calls the list it made.
        zrRecordStart();
        b.draw(0, b.y0, 640, b.y1);
        zrRecordStop();
        EXPECT_EQ(zrCallsNamed("glNewList").size(), 0u);
        EXPECT_EQ(*b.list, list);
    }
}

TEST_F(FullScreen, LayoutDrawsBothBuffersThenSetsTheBandsViewportAndProjection) {
    // The lists exist already, and the cache believes depth testing on and flat shading, so
    // the layout's switches reach GL.
    zrDrawBottomBanner(0, 0, 1, 1);
    zrDrawTopBanner(0, 0, 1, 1);
    zrEnable(GL_DEPTH_TEST);
    zrShadeModel(GL_FLAT);
    zrReshape(640, 480);
    const float plainF = raceTrack.viewer.projection[5];

    zrRecordStart();
    zrLayout(640, 480);
    zrRecordStop();

    const LayoutCase& c = layout640;
    const Stream bottom = bottomBannerDraw(bottomBannerList, 640, 96, c.pictures);
    const Stream top = topBannerDraw(topBannerList, 640, 384, 480);
    Stream expected;
    expected.call("glViewport", {0, 0, 640, 480}).call("glDrawBuffer", {GL_FRONT_AND_BACK});
    expected.call("glClear", {GL_COLOR_BUFFER_BIT});
    expected.call("glMatrixMode", {GL_PROJECTION}).call("glLoadIdentity");
    expected.call("gluOrtho2D", {0, 640, 0, 480});
    expected.call("glMatrixMode", {GL_MODELVIEW}).call("glLoadIdentity");
    expected.call("glDisable", {GL_DEPTH_TEST}).call("glShadeModel", {GL_SMOOTH});
    expected.append(bottom).append(top).call("SDL_GL_SwapWindow");
    expected.append(bottom).append(top).call("SDL_GL_SwapWindow");
    expected.call("glDrawBuffer", {GL_BACK}).call("glClearColor", {0, 0, 0, 0});
    expected.call("glViewport", {0, 96, 640, 288});
    expected.call("glMatrixMode", {GL_PROJECTION});
    const size_t projectionAt = expected.calls.size();
    expected.call("glLoadMatrixf", {});  // compared below
    expected.call("glMatrixMode", {GL_MODELVIEW}).call("glLoadIdentity");
    expected.call("glScissor", {0, 96, 640, 288}).call("glEnable", {GL_SCISSOR_TEST});
    expected.call("glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
    expected.call("glDisable", {GL_SCISSOR_TEST}).call("glGetError");

    std::vector<GlCall> calls = zrRecordedCalls();
    ASSERT_GT(calls.size(), projectionAt);
    ASSERT_EQ(calls[projectionAt].name, "glLoadMatrixf");
    const std::vector<double> m = argsOf(calls[projectionAt]);
    calls[projectionAt].args.clear();
    EXPECT_TRUE(sameCalls(calls, expected.calls, 0.0));

    // The projection keeps the field of view and follows the band's aspect, 640 / 288.
    EXPECT_FLOAT_EQ((float)m[5], plainF);
    EXPECT_NEAR(m[5] / m[0], 640.0 / 288.0, 1e-5);
    EXPECT_EQ(raceTrack.windowWidth, 640);
    EXPECT_EQ(raceTrack.windowHeight, 288);
    EXPECT_FLOAT_EQ(raceTrack.viewer.aspect, 640.0f / 288.0f);
    EXPECT_EQ(viewOriginY, 96);
    EXPECT_EQ(viewport(), (std::vector<int>{0, 96, 640, 288}));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLint drawBuffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    EXPECT_EQ(drawBuffer, GL_BACK);
}

TEST_F(FullScreen, OddSizeCutsTheBandAndPassesTheBannerBoundsAsFloats) {
    zrRecordStart();
    zrLayout(400, 303);
    zrRecordStop();
    const LayoutCase& c = layout400;
    const std::vector<GlCall> rects = zrCallsNamed("glRectf");
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].args, (std::vector<double>{0, 0, 400, c.bottomBannerTop}));
    // The top quad's lower edge, in both passes.
    int topEdges = 0;
    for (const GlCall& call : zrCallsNamed("glVertex2f")) {
        topEdges += call.args[1] == (double)c.topBannerBottom ? 1 : 0;
    }
    EXPECT_EQ(topEdges, 4);
    EXPECT_EQ(zrCallsNamed("glViewport").back().args, (std::vector<double>{0, 60, 400, 181}));
    EXPECT_EQ(zrCallsNamed("glScissor").back().args, (std::vector<double>{0, 60, 400, 181}));
    EXPECT_EQ(raceTrack.windowHeight, 181);
    EXPECT_EQ(viewOriginY, 60);
}

TEST_F(FullScreen, FTwiceReturnsToThePlainLayoutAfterTheReshape) {
    TkRect before;
    tkGetWindowRect(mainWindow, &before);
    const int w = before.right - before.left, h = before.bottom - before.top;
    zrReshape(w, h);

    zrToggleFullScreen();
    EXPECT_EQ(fullScreen, 1);
    EXPECT_EQ(relayoutPending, 1);
    EXPECT_FALSE(tkWindowHasCaption(mainWindow));
    EXPECT_EQ(corners(savedWindowRect), corners(before));
    // No window manager maximises the window here: the layout is made for the size it has.
    BannerBands bands;
    zrBannerBands(h, &bands);
    EXPECT_EQ(raceTrack.windowWidth, w);
    EXPECT_EQ(raceTrack.windowHeight, bands.viewHeight);
    EXPECT_EQ(viewOriginY, bands.viewY);
    EXPECT_GT(viewOriginY, 0);

    zrToggleFullScreen();
    EXPECT_EQ(fullScreen, 0);
    EXPECT_TRUE(tkWindowHasCaption(mainWindow));
    EXPECT_FALSE(tkWindowMaximized(mainWindow));
    tkPollEvents();  // the toolkit reshapes after the window was moved and sized
    expectPlainLayout(w, h);
    EXPECT_EQ(windowRect(), corners(before));
}

TEST_F(FullScreen, AReshapeDuringTheBannerLayoutReturnsToThePlainOne) {
    zrReshape(320, 200);
    zrToggleFullScreen();
    ASSERT_EQ(viewOriginY, 40);
    zrReshape(320, 200);
    expectPlainLayout(320, 200);
    EXPECT_EQ(fullScreen, 1);  // only F leaves full screen
}

TEST_F(FullScreen, InsetLiesInTheUpperMiddleOfTheBand) {
    zrReshape(320, 200);
    zrToggleFullScreen();
    showInset = 1;
    zrRecordStart();
    zrDisplay();  // the pending layout first, then the picture
    zrRecordStop();
    EXPECT_EQ(relayoutPending, 0);
    // Band 0, 40, 320 x 120; the inset a quarter of it high at three quarters up.
    const std::vector<GlCall> viewports = zrCallsNamed("glViewport");
    ASSERT_EQ(viewports.size(), 4u);
    EXPECT_EQ(viewports[0].args, (std::vector<double>{0, 0, 320, 200}));
    EXPECT_EQ(viewports[1].args, (std::vector<double>{0, 40, 320, 120}));
    EXPECT_EQ(viewports[2].args, (std::vector<double>{80, 130, 160, 30}));
    EXPECT_EQ(viewports[3].args, (std::vector<double>{0, 40, 320, 120}));
    const std::vector<GlCall> scissors = zrCallsNamed("glScissor");
    ASSERT_EQ(scissors.size(), 2u);
    EXPECT_EQ(scissors[1].args, (std::vector<double>{80, 130, 160, 30}));
    EXPECT_EQ(viewport(), (std::vector<int>{0, 40, 320, 120}));
}

TEST_F(FullScreen, TwoPressesBeforeAFrameLeaveNoLayoutForIt) {
    zrReshape(320, 200);
    zrToggleFullScreen();
    zrToggleFullScreen();
    EXPECT_EQ(relayoutPending, 0);
    zrRecordStart();
    zrDisplay();
    zrRecordStop();
    EXPECT_EQ(zrCallsNamed("gluOrtho2D").size(), 0u);
    EXPECT_EQ(zrCountCalls("glDrawBuffer", GL_FRONT_AND_BACK), 0);
    tkPollEvents();
    expectPlainLayout(320, 200);
}

TEST_F(FullScreen, MaximisedWindowIsLeftAloneAndNeverShrunkToAnEmptyRectangle) {
    TkRect before;
    tkGetWindowRect(mainWindow, &before);
    tkMaximizeWindow(mainWindow);  // as the user would; nothing changes size without a manager
    ASSERT_TRUE(tkWindowMaximized(mainWindow));
    zrReshape(before.right - before.left, before.bottom - before.top);

    zrRecordStart();
    zrToggleFullScreen();
    zrRecordStop();
    EXPECT_EQ(fullScreen, 1);
    EXPECT_EQ(relayoutPending, 0);
    EXPECT_TRUE(zrRecordedCalls().empty());
    EXPECT_TRUE(tkWindowHasCaption(mainWindow));
    EXPECT_EQ(viewOriginY, 0);

    // Leaving: the rectangle was never saved, so the window keeps its place and size.
    zrToggleFullScreen();
    tkPollEvents();
    EXPECT_EQ(fullScreen, 0);
    EXPECT_FALSE(tkWindowMaximized(mainWindow));
    EXPECT_EQ(windowRect(), corners(before));
    expectPlainLayout(before.right - before.left, before.bottom - before.top);
}

TEST_F(FullScreen, BannersFillBothBuffersAndTheFrameDrawsOnlyIntoTheBand) {
    for (const LayoutCase* c : {&layout640, &layout400}) {
        SCOPED_TRACE(c->width);
        sizeWindow(c->width, c->height);
        // The plain picture in both buffers, as frames leave it.
        glClear(GL_DEPTH_BUFFER_BIT);
        zrFrame();
        zrDisplay();
        ASSERT_GT(bandCoverage(readBackBuffer(c->width, c->height), 0, c->height), 0.95);

        zrToggleFullScreen();
        Picture picture = readBackBuffer(c->width, c->height);
        EXPECT_EQ(bannerMismatches(picture, *c), 0);
        EXPECT_EQ(bandCoverage(picture, c->viewY, c->viewHeight), 0.0) << "band not cleared";
        // Rows between the band and the top banner are black, not left from the plain picture.
        for (int y = c->viewY + c->viewHeight; y + 0.5 < c->topBannerBottom; ++y) {
            for (int x = 0; x < c->width; ++x) {
                ASSERT_TRUE(picture.black(x, y)) << x << "," << y;
            }
        }

        // The next frame lays out again and draws the scene into the band only.
        zrDisplay();
        picture = readBackBuffer(c->width, c->height);
        EXPECT_EQ(bannerMismatches(picture, *c), 0);
        EXPECT_GT(bandCoverage(picture, c->viewY, c->viewHeight), 0.95);
        // A whole frame cycle later the banners are still there.
        zrFrame();
        zrDisplay();
        picture = readBackBuffer(c->width, c->height);
        EXPECT_EQ(bannerMismatches(picture, *c), 0);
        EXPECT_GT(bandCoverage(picture, c->viewY, c->viewHeight), 0.95);

        zrToggleFullScreen();
        tkPollEvents();
        expectPlainLayout(c->width, c->height);
        zrDisplay();
        EXPECT_GT(bandCoverage(readBackBuffer(c->width, c->height), 0, c->height), 0.95);
    }
}

TEST_F(FullScreen, WireframeFramesClearTheBannersAway) {
    sizeWindow(640, 480);
    zrToggleFullScreen();
    zrDisplay();
    wireframe = 1;
    zrFrame();  // clears the whole window after the swap
    const Picture picture = readBackBuffer(640, 480);
    EXPECT_EQ(bandCoverage(picture, 0, 96), 0.0);
    EXPECT_EQ(bandCoverage(picture, 384, 96), 0.0);
}

// The saved picture is the 3D band between the banners, as the frame draws it: its own
// rectangle, not the window's lower left corner.
TEST_F(FullScreen, PictureSavedInTheBannerLayoutIsTheBand) {
    sizeWindow(640, 480);
    zrToggleFullScreen();
    zrDisplay();
    char folder[] = "/tmp/zr_band_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/band.raw";
    setenv("ZR_IMG_FILE", path.c_str(), 1);
    stopped = 1;
    firstFrame = 0;
    saveImageRequest = 1;
    zrFrame();
    unsetenv("ZR_IMG_FILE");
    // The swap keeps the back buffer here and a filled frame clears only depth afterwards.
    const Picture window = readBackBuffer(640, 480);
    std::vector<unsigned char> saved;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        saved.resize(640 * 288 * 3 + 1);
        saved.resize(fread(saved.data(), 1, saved.size(), file));
        fclose(file);
    }
    remove(path.c_str());
    rmdir(folder);
    ASSERT_EQ(saved.size(), 640u * 288u * 3u);
    const std::vector<unsigned char> band(window.rgb.begin() + 96 * 640 * 3,
                                          window.rgb.begin() + 384 * 640 * 3);
    EXPECT_TRUE(saved == band) << "the saved picture is not the band";
}
