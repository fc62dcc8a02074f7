// The scene pass's call stream, and the terrain and sky lists.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zr_options.h"
#include "geometry/zr_geometry.h"
#include "render/zr_render.h"
#include "scenery/zr_scenery.h"
#include "tests/gl/gl_recorder.h"
#include "tests/gl/gl_state_support.h"
#include "track/zr_track.h"
#include "view/zr_view.h"

namespace {

// Builds the text that stream() makes for a glEnable, so an expected entry and a recorded one
// compare as plain strings: the call name, a space, then the enum as a decimal integer.
std::string on(GLenum capability) { return "glEnable " + std::to_string(capability); }
std::string off(GLenum capability) { return "glDisable " + std::to_string(capability); }
std::string shade(GLenum mode) { return "glShadeModel " + std::to_string(mode); }
std::string list(GLuint name) { return "glCallList " + std::to_string(name); }
// glPolygonMode is recorded with two arguments, face then mode, so the expected text carries
// GL_FRONT_AND_BACK before the mode.
std::string polygonMode(GLenum mode) {
    return "glPolygonMode " + std::to_string(GL_FRONT_AND_BACK) + " " + std::to_string(mode);
}

// The recorded calls with the arguments that identify state and lists; transforms and colours
// by name only.
std::vector<std::string> stream() {
    // Every recorded call gives one line, so a call that is missing, extra or out of order changes
    // the vector even when its arguments are left out.
    std::vector<std::string> result;
    for (const GlCall& call : zrRecordedCalls()) {
        std::string line = call.name;
        // Only these five calls keep their arguments, because their arguments name a capability, a
        // mode or a list; matrix and colour calls stay bare so the expectations don't depend on
        // the view or the palette.
        if (call.name == "glEnable" || call.name == "glDisable" || call.name == "glShadeModel" ||
            call.name == "glCallList" || call.name == "glPolygonMode") {
            // The cast to long is exact here because these arguments are enums or list names; for
            // example, glCallList(7000) becomes "glCallList 7000".
            for (double arg : call.args) line += " " + std::to_string((long)arg);
        }
        result.push_back(line);
    }
    return result;
}

// SetUp gives levels 1 to 3 the names 7001 to 7003, so a stray call to any other level would show
// up as a different number in the stream.
const GLuint sectionList = 7000;  // level 0 of the one section; fake names are harmless to call
const GLuint skyList = 7101;
const GLuint terrainList = 7102;
// The lead car's alternate list is 7202 and the other car's lists are 7301 and 7302; distinct
// names let a test tell which car list, if any, was called.
const GLuint leadList = 7201;

// One fake section drawn without culling (a marker in the stream), fake scenery and car lists,
// and every tracked capability off in GL and in the cache, nothing else set yet.
class ScenePass : public testing::Test {
protected:
    void SetUp() override {
        // Saves the state cache in saved so that TearDown can hand it back, and leaves the tracked
        // capabilities off as the fixture comment describes.
        zrTestBeginCleanState(&saved);
        // -1 matches no real mode, so a comparison against the cache can't match, and the first
        // glShadeModel and glPolygonMode of a pass are recorded, as every expected stream
        // requires.
        glStateCache.shadeModel = -1;
        glStateCache.polygonFace = -1;
        glStateCache.polygonMode = -1;

        // The first test's stream shows what these defaults switch on: dither, fog, filled
        // polygons, face culling, smooth shading, cars and a glFlush after each draw.
        zrResetOptions();
        // With culling off, the one section is drawn whatever the view, so list(sectionList)
        // appears in every stream without setting up a camera.
        appCulling = 0;
        zrLoadTrack(&track, "track.rg");
        track.param = track.startParam;
        // All four level slots get names so that the array is valid whichever level the pass
        // picks; the expected streams show level 0.
        for (int k = 0; k < 4; ++k) sections[k].displayList = sectionList + k;
        track.sections = sections;
        // One section and no extra slots keep the scene to a single glCallList for the track.
        track.sectionCount = 1;
        track.extraSectionCount = 0;
        sky.displayList = skyList;
        terrain.displayList = terrainList;
        leadModel.displayList = leadList;
        leadModel.altDisplayList = leadList + 1;
        otherModel.displayList = leadList + 100;
        otherModel.altDisplayList = leadList + 101;
    }
    void TearDown() override {
        // Stops recording here as well, so a test that fails between start and stop does not leave
        // the recorder running into the next test.
        zrRecordStop();
        zrTestEndCleanState(&saved);
        // The tests change option globals directly, so they are reset again for whatever runs
        // next.
        zrResetOptions();
    }
    void pass() { zrDrawScene(&track, &sky, &terrain, &leadModel, &otherModel); }

    GlStateCache saved;
    Track track{};
    SectionObject sections[4]{};
    SectionObject sky{}, terrain{}, leadModel{}, otherModel{};
};

}  // namespace

TEST_F(ScenePass, EverythingOnWatchingTheLeadCar) {
    // In this mode the lead car is drawn, which is what puts the push, transform, list and pop
    // block into the stream.
    rideView = 0;  // the lead car is in view, not ridden
    GLfloat before[16], after[16];
    // The modelview matrix is read before recording starts, so this query is not part of the
    // compared stream.
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    zrRecordStart();
    pass();
    zrRecordStop();
    // Lighting and colour material come on before the cars and stay on for the track, and they go
    // off before the terrain and sky. Fog is switched off as the last call.
    const std::vector<std::string> expected = {
        on(GL_DITHER), on(GL_FOG), polygonMode(GL_FILL), on(GL_CULL_FACE), shade(GL_SMOOTH), on(GL_DEPTH_TEST),
        // cars
        on(GL_LIGHTING), on(GL_LIGHT0), on(GL_COLOR_MATERIAL),
        "glPushMatrix", "glTranslatef", "glMultMatrixf", list(leadList), "glFlush", "glPopMatrix",
        // track, lit
        shade(GL_FLAT), list(sectionList), "glFlush",
        // terrain and sky, unlit
        off(GL_COLOR_MATERIAL), off(GL_LIGHTING), off(GL_LIGHT0),
        list(terrainList), "glFlush", "glColor3f", list(skyList), "glFlush",
        off(GL_FOG),
    };
    EXPECT_EQ(stream(), expected);

    // Checks the GL state itself, not only the calls, so the cache and GL are seen to agree after
    // the pass.
    EXPECT_EQ(glIsEnabled(GL_FOG), GL_FALSE) << "the overlays after the pass are never fogged";
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    // Every glPushMatrix in the stream is paired with a glPopMatrix, so the matrix must match
    // element for element.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(before[k], after[k]) << "the pass changes no matrix";
}

TEST_F(ScenePass, EverythingOffNoCarsNoFlushes) {
    // Every option that adds a call is turned off, and wireframe is turned on, so this stream is
    // the least the pass can emit.
    dither = 0;
    fogEnabled = 0;
    wireframe = 1;
    backfaceCulling = 0;
    smoothShading = 0;
    showCars = 0;
    flushAfterDraw = 0;
    // Dither, fog and face culling never appear, because SetUp already left them off in both GL
    // and the cache. With no cars there are no lighting calls, and with flushAfterDraw 0 there are
    // no glFlush calls.
    zrRecordStart();
    pass();
    zrRecordStop();
    // Everything already believed off: only the first shade model, polygon mode and depth test.
    const std::vector<std::string> expected = {
        polygonMode(GL_LINE), shade(GL_FLAT), on(GL_DEPTH_TEST),
        list(sectionList), list(terrainList), "glColor3f", list(skyList),
    };
    EXPECT_EQ(stream(), expected);
    // GL_POLYGON_MODE returns two values, front then back, so the buffer must hold two integers.
    GLint modes[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_LINE) << "the polygon mode stays after the pass";
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
}

TEST_F(ScenePass, WithoutCarsTheTrackIsDrawnUnlit) {
    rideView = 0;
    // This untraced pass leaves dither, culling, filled mode and depth test on and cached, which
    // is why none of them shows in the recorded second pass.
    pass();  // cars shown: lighting on for the track, off again before the terrain
    showCars = 0;
    zrRecordStart();
    // The first pass ended on flat shading, so the second pass sets smooth shading again before
    // switching to flat for the track. Lighting, which the first pass left off, is never touched.
    pass();
    zrRecordStop();
    const std::vector<std::string> expected = {
        on(GL_FOG), shade(GL_SMOOTH), shade(GL_FLAT), list(sectionList), "glFlush",
        list(terrainList), "glFlush", "glColor3f", list(skyList), "glFlush", off(GL_FOG),
    };
    EXPECT_EQ(stream(), expected);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_COLOR_MATERIAL), GL_FALSE);
}

TEST_F(ScenePass, RiddenCarIsNotDrawnButLightingStillComesOn) {
    // Ride view on car 0 with no extra cars: no car, yet the track is lit as with cars shown.
    zrRecordStart();
    // rideView is not set here, so this test takes the value that the loaded options leave in it.
    pass();
    zrRecordStop();
    const std::vector<std::string> calls = stream();
    const std::vector<std::string> expectedStart = {
        on(GL_DITHER), on(GL_FOG), polygonMode(GL_FILL), on(GL_CULL_FACE), shade(GL_SMOOTH), on(GL_DEPTH_TEST),
        on(GL_LIGHTING), on(GL_LIGHT0), on(GL_COLOR_MATERIAL), shade(GL_FLAT), list(sectionList),
    };
    // Guards the slice below, so a short stream fails here instead of reading past its end.
    ASSERT_GE(calls.size(), expectedStart.size());
    // Only the opening calls are compared, up to and including the track list; what follows the
    // track is not part of this check.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + expectedStart.size()), expectedStart);
    // The car block is the only one shown to push a matrix, so no glPushMatrix at all means no car
    // transform was applied.
    EXPECT_TRUE(zrCallsNamed("glPushMatrix").empty());
    EXPECT_EQ(zrCountCalls("glCallList", leadList), 0);
}

TEST(SceneryLists, TerrainIsSixteenCounterClockwiseStripsOverTheGrid) {
    // The call count below fixes n at 17, which gives 16 strips of 17 column pairs.
    const int n = ZR_TERRAIN_SIZE;
    // Later checks read terrainColours and terrainGrid, so they are prepared before the list is
    // made.
    zrPrepareScenery();
    zrRecordStart();
    SectionObject terrain = zrMakeTerrainObject();
    zrRecordStop();
    const std::vector<GlCall>& calls = zrRecordedCalls();
    // The count is one glNewList and one glNormal3d, then for each strip a glBegin and a glEnd
    // plus 17 pairs × 2 rows × (colour + vertex), then glEndList: 1 + 1 + 16 × 70 + 1 = 1123
    // calls.
    ASSERT_EQ(calls.size(), 1u + 1u + 16u * (2u + 4u * 17u) + 1u);
    EXPECT_EQ(calls[0].name, "glNewList");
    EXPECT_EQ(calls[0].args, (std::vector<double>{(double)terrain.displayList, GL_COMPILE}));
    EXPECT_EQ(calls[1].name, "glNormal3d");
    // One upward normal is set before the first strip and serves the whole terrain.
    EXPECT_EQ(calls[1].args, (std::vector<double>{0.0, 0.0, 1.0}));
    EXPECT_EQ(calls.back().name, "glEndList");

    // Starts after glNewList and the normal.
    size_t c = 2;
    int clockwise = 0;
    for (int s = 0; s < n - 1; ++s) {
        ASSERT_EQ(calls[c].name, "glBegin");
        EXPECT_EQ(calls[c].args[0], GL_TRIANGLE_STRIP);
        ++c;
        std::vector<std::vector<double>> strip;
        for (int k = 0; k < n; ++k) {
            // At each column, row s is sent before row s + 1, with index n × row + k. For s = 0
            // and k = 0 that gives indices 0 and then 17.
            for (int row : {s, s + 1}) {
                const int index = n * row + k;
                EXPECT_EQ(calls[c].name, "glColor3fv");
                EXPECT_EQ(calls[c].args, (std::vector<double>{terrainColours[index][0], terrainColours[index][1],
                                                              terrainColours[index][2]}))
                    << "strip " << s << " pair " << k;
                EXPECT_EQ(calls[c + 1].name, "glVertex3fv");
                EXPECT_EQ(calls[c + 1].args, (std::vector<double>{terrainGrid[index][0], terrainGrid[index][1],
                                                                  terrainGrid[index][2]}))
                    << "strip " << s << " pair " << k;
                // The vertex is kept so that the winding of the whole strip can be checked once
                // its glEnd has been seen.
                strip.push_back(calls[c + 1].args);
                c += 2;
            }
        }
        EXPECT_EQ(calls[c].name, "glEnd");
        ++c;
        // Seen from above every triangle of the strip winds counter-clockwise (front faces).
        for (size_t t = 0; t + 2 < strip.size(); ++t) {
            const std::vector<double>& a = strip[t];
            const std::vector<double>& b = strip[t % 2 == 0 ? t + 1 : t + 2];
            const std::vector<double>& d = strip[t % 2 == 0 ? t + 2 : t + 1];
            // This is the z part of the cross product of (b - a) and (d - a) in the ground plane.
            // For a = (0,0), b = (1,0), d = (0,1) it is 1 × 1 - 0 × 0 = 1, which is
            // counter-clockwise when seen from +z.
            const double cross = (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]);
            // A triangle of zero area is counted as a failure too.
            if (cross <= 0.0) ++clockwise;
        }
    }
    EXPECT_EQ(clockwise, 0);
    // The list was compiled into the real context, so its name is freed here.
    glDeleteLists(terrain.displayList, 1);
}

TEST(SceneryLists, SkyIsOneFanClosingOnItsFirstBaseCorner) {
    zrRecordStart();
    SectionObject sky = zrMakeSkyObject();
    zrRecordStop();
    const std::vector<GlCall>& calls = zrRecordedCalls();
    // Each row is a colour (r, g, b) followed by a vertex (x, y, z). Row 0 is the apex at height
    // 8, rows 1 to 4 are base corners just below z = 0, and row 5 repeats row 1 to close the fan.
    const double fan[6][6] = {
        {0, 0, 1, 0, 0, 8},          {0.1, 0.2, 1, -8, 8, -0.1}, {0.3, 0.2, 1, 8, 8, -0.1},
        {0.2, 0.2, 1, 8, -8, -0.1},  {0.3, 0.3, 1, -8, -8, -0.1}, {0.1, 0.2, 1, -8, 8, -0.1},
    };
    // The count is glNewList and glBegin, six colour and vertex pairs, then glEnd and glEndList.
    ASSERT_EQ(calls.size(), 2u + 12u + 2u);
    EXPECT_EQ(calls[0].name, "glNewList");
    EXPECT_EQ(calls[0].args[0], sky.displayList);
    EXPECT_EQ(calls[1].name, "glBegin");
    EXPECT_EQ(calls[1].args[0], GL_TRIANGLE_FAN);
    for (int v = 0; v < 6; ++v) {
        const GlCall& colour = calls[2 + 2 * v];
        const GlCall& vertex = calls[3 + 2 * v];
        // Either the scalar or the pointer form is accepted, so the check holds however the colour
        // is passed.
        EXPECT_TRUE(colour.name == "glColor3f" || colour.name == "glColor3fv") << colour.name;
        EXPECT_TRUE(vertex.name == "glVertex3f" || vertex.name == "glVertex3fv") << vertex.name;
        for (int k = 0; k < 3; ++k) {
            // The floats are widened to doubles when recorded, so values such as 0.1 are compared
            // with float tolerance, not exactly.
            EXPECT_FLOAT_EQ(colour.args[k], fan[v][k]) << "vertex " << v;
            EXPECT_FLOAT_EQ(vertex.args[k], fan[v][3 + k]) << "vertex " << v;
        }
    }
    EXPECT_EQ(calls[14].name, "glEnd");
    EXPECT_EQ(calls[15].name, "glEndList");
    glDeleteLists(sky.displayList, 1);
}
