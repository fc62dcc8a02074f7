// Lights, material, fog and stipple as GL reports them, and what fog does to a picture.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <string.h>

#include "app/zr_keys.h"
#include "core/zr_options.h"
#include "render/zr_render.h"

namespace {

// Walks only as many entries as expected lists, so actual must hold at least that many;
// EXPECT_FLOAT_EQ allows a few units of last-place difference rather than exact equality.
void expectFloats(const GLfloat* actual, std::initializer_list<float> expected, const char* what) {
    int k = 0;
    for (float value : expected) {
        EXPECT_FLOAT_EQ(actual[k], value) << what << " [" << k << "]";
        ++k;
    }
}

// Restores every attribute and matrix the test touches: the binary shares one context.
class FixedState : public testing::Test {
protected:
    // Saves the program's state cache before pushing every attribute and both matrices, so
    // TearDown can pop in reverse order and then restore the cache, keeping the cache's idea of
    // what is enabled equal to what GL holds again; the modelview matrix is left current and set
    // to identity.
    void SetUp() override {
        saved = glStateCache;
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    void TearDown() override {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        glStateCache = saved;
    }
    GlStateCache saved;
};

}  // namespace

TEST_F(FixedState, FogStylesAsGlReportsThem) {
    struct Case {
        int style;
        float start, end;
        float colour[4];
    };
    const Case cases[] = {
        {0, 2.0f, 12.0f, {1.0f, 1.0f, 1.0f, 1.0f}},
        {1, -2.0f, 4.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
        {2, 2.0f, 12.0f, {1.0f, 1.0f, 1.0f, 1.0f}},  // anything but 1 is the white fog
        {0, 2.0f, 12.0f, {1.0f, 1.0f, 1.0f, 1.0f}},  // and back from black to white
    };
    // Fog off and mode GL_EXP beforehand, so the checks below prove zrSetupFog sets GL_LINEAR
    // itself and leaves GL_FOG as it found it.
    glDisable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP);
    for (const Case& c : cases) {
        zrSetupFog(c.style);
        // The -1 fill makes a colour GL did not write show up as a mismatch against any expected
        // value.
        GLfloat start = 0, end = 0, colour[4] = {-1, -1, -1, -1};
        GLint mode = 0;
        glGetFloatv(GL_FOG_START, &start);
        glGetFloatv(GL_FOG_END, &end);
        glGetFloatv(GL_FOG_COLOR, colour);
        glGetIntegerv(GL_FOG_MODE, &mode);
        EXPECT_EQ(start, c.start) << "style " << c.style;
        EXPECT_EQ(end, c.end) << "style " << c.style;
        expectFloats(colour, {c.colour[0], c.colour[1], c.colour[2], c.colour[3]}, "fog colour");
        EXPECT_EQ(mode, GL_LINEAR) << "style " << c.style;
        EXPECT_EQ(glIsEnabled(GL_FOG), GL_FALSE) << "the style alone does not switch fog on";
    }
}

// n and N pass the style that fogMode does not name yet: from the white fog of start-up to the
// black one and back, as GL receives it.
TEST_F(FixedState, FogKeysSwitchGlToTheOtherStyle) {
    // Runs the action of every table entry bound to the key, in table order.
    auto press = [](int key) {
        for (int i = 0; i < keyTableSize; ++i) {
            if (keyTable[i].keyCode == key) keyTable[i].action();
        }
    };
    struct Step {
        char key;
        float start, end, colour;
        int fogMode;
    };
    const Step steps[] = {
        {'n', -2.0f, 4.0f, 0.0f, 1},
        {'N', 2.0f, 12.0f, 1.0f, 0},
        {'N', -2.0f, 4.0f, 0.0f, 1},
        {'n', 2.0f, 12.0f, 1.0f, 0},
    };
    // Resetting first puts fogMode at 0, the white fog, so the first 'n' must give the black style
    // 1; resetting again at the end hands the defaults to later tests.
    zrResetOptions();
    for (const Step& s : steps) {
        // A fog neither style sets: the key has to set every value itself.
        const GLfloat marker[4] = {0.25f, 0.5f, 0.75f, 0.5f};
        // Values neither style uses: a key that skipped setting start, end or colour would leave
        // these and fail.
        glFogf(GL_FOG_START, 50.0f);
        glFogf(GL_FOG_END, 60.0f);
        glFogfv(GL_FOG_COLOR, marker);
        press(s.key);
        GLfloat start = 0, end = 0, colour[4] = {-1, -1, -1, -1};
        glGetFloatv(GL_FOG_START, &start);
        glGetFloatv(GL_FOG_END, &end);
        glGetFloatv(GL_FOG_COLOR, colour);
        EXPECT_EQ(start, s.start) << s.key;
        EXPECT_EQ(end, s.end) << s.key;
        expectFloats(colour, {s.colour, s.colour, s.colour, s.colour}, "fog colour");
        EXPECT_EQ(fogMode, s.fogMode) << s.key;
    }
    zrResetOptions();
}

TEST_F(FixedState, LightAndLightModelAsGlReportsThem) {
    zrSetupLights();  // identity modelview: the position is stored as given
    GLfloat v[4];
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, v);
    expectFloats(v, {0.4f, 0.4f, 0.4f, 0.0f}, "light ambient");
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, v);
    expectFloats(v, {1.0f, 1.0f, 1.0f, 0.0f}, "light diffuse");
    glGetLightfv(GL_LIGHT0, GL_POSITION, v);
    expectFloats(v, {1.0f, 3.0f, 9.0f, 0.0f}, "light position");
    glGetLightfv(GL_LIGHT0, GL_SPECULAR, v);
    // GL's default for light 0, so this shows zrSetupLights leaves the specular colour alone.
    expectFloats(v, {1.0f, 1.0f, 1.0f, 1.0f}, "light specular (GL's default for light 0)");
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, v);
    expectFloats(v, {0.4f, 0.4f, 0.4f, 0.0f}, "model ambient");
    GLint localViewer = -1;
    glGetIntegerv(GL_LIGHT_MODEL_LOCAL_VIEWER, &localViewer);
    EXPECT_EQ(localViewer, 0);
}

TEST_F(FixedState, MaterialSetsFrontFacesOnly) {
    // With colour material off, glMaterial calls set the material directly instead of having it
    // follow the current colour.
    glDisable(GL_COLOR_MATERIAL);
    const GLfloat marker[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Back-face marker values: they survive only if zrSetupMaterial writes GL_FRONT alone.
    glMaterialfv(GL_BACK, GL_DIFFUSE, marker);
    glMaterialf(GL_BACK, GL_SHININESS, 7.0f);
    zrSetupMaterial();
    GLfloat v[4];
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, v);
    expectFloats(v, {0.0f, 0.0f, 0.0f, 0.0f}, "front ambient");
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, v);
    expectFloats(v, {0.0f, 0.0f, 0.0f, 0.0f}, "front diffuse");
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, v);
    expectFloats(v, {0.626959f, 0.626959f, 0.626959f, 0.0f}, "front specular");
    glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
    EXPECT_FLOAT_EQ(v[0], 84.0f);
    glGetMaterialfv(GL_BACK, GL_DIFFUSE, v);
    expectFloats(v, {0.25f, 0.5f, 0.75f, 1.0f}, "back diffuse untouched");
    glGetMaterialfv(GL_BACK, GL_SHININESS, v);
    EXPECT_FLOAT_EQ(v[0], 7.0f);
}

TEST_F(FixedState, StippleIsAOnePixelCheckerboard) {
    zrSetupStipple();
    GLubyte mask[128];
    // 0x33 is neither 0xAA nor 0x55, so any byte GL does not write fails the check.
    memset(mask, 0x33, sizeof mask);
    // Pack settings give a 32 x 32 mask as 4 bytes per row, 128 bytes, most significant bit first;
    // pushing the client pixel store state puts them back for later tests.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
    glGetPolygonStipple(mask);
    glPopClientAttrib();
    for (int row = 0; row < 32; ++row) {
        for (int k = 0; k < 4; ++k) {
            // Even rows 0xAA (10101010) and odd rows 0x55 (01010101): each row is the previous one
            // moved by one pixel, which makes the checkerboard.
            EXPECT_EQ(mask[4 * row + k], row % 2 == 0 ? 0xAA : 0x55) << "row " << row << " byte " << k;
        }
    }
}

// A red quad filling the view at a given eye distance, fogged, read back from the back buffer
// before any swap (the front buffer reads as black on these machines).
class FogPicture : public FixedState {
protected:
    // With identity modelview the quad's eye distance is exactly distance; the 0.5 to 50 depth
    // range keeps every case's 1 to 12 inside, and the quad's corners at plus and minus 2 reach
    // past the -1 to 1 view, so the centre pixel read below is always covered.
    void drawAt(float distance) {
        glViewport(0, 0, 320, 200);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1.0, 1.0, -1.0, 1.0, 0.5, 50.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Each of these could change the red that reaches the pixel, so fog is left as the only
        // effect on its colour.
        for (GLenum capability : {GL_LIGHTING, GL_TEXTURE_2D, GL_DEPTH_TEST, GL_CULL_FACE, GL_POLYGON_STIPPLE,
                                  GL_ALPHA_TEST, GL_DITHER, GL_SCISSOR_TEST, GL_BLEND, GL_COLOR_MATERIAL}) {
            glDisable(capability);
        }
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_FOG);
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        // A blue clear colour makes an undrawn centre pixel read as blue, which no fogged red
        // could produce.
        glClearColor(0.0f, 0.0f, 1.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1.0f, 0.0f, 0.0f);
        glBegin(GL_QUADS);
        glVertex3f(-2.0f, -2.0f, -distance);
        glVertex3f(2.0f, -2.0f, -distance);
        glVertex3f(2.0f, 2.0f, -distance);
        glVertex3f(-2.0f, 2.0f, -distance);
        glEnd();
        // Waits for drawing to end before the pixel is read back.
        glFinish();
        glReadPixels(160, 100, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    }
    GLubyte pixel[3] = {0, 0, 0};
};

TEST_F(FogPicture, WhiteFogHalfAtSevenUnitsBlackFogWhole) {
    struct Case {
        int style;
        float distance;
        int red, green, blue;
    };
    // Linear fog mixes f times red with 1 - f times the fog colour, f = (end - d) / (end - start)
    // clamped to 0..1; at 3 units with the white fog f = 0.9, so green and blue are 0.1 x 255,
    // about 25.
    const Case cases[] = {
        {0, 7.0f, 255, 128, 128},  // (12 - 7) / (12 - 2): half red, half white
        {0, 3.0f, 255, 25, 25},    // 0.9 red
        {0, 12.0f, 255, 255, 255}, // fully fogged at the end
        {1, 7.0f, 0, 0, 0},        // past 4 units the black fog is complete
        {1, 1.0f, 128, 0, 0},      // (4 - 1) / (4 + 2): half fogged close to the eye
    };
    for (const Case& c : cases) {
        zrSetupFog(c.style);
        drawAt(c.distance);
        // The tolerance of 4 absorbs rounding, such as 127.5 for half red, and small differences
        // in how implementations evaluate fog.
        EXPECT_NEAR(pixel[0], c.red, 4) << "style " << c.style << " at " << c.distance;
        EXPECT_NEAR(pixel[1], c.green, 4) << "style " << c.style << " at " << c.distance;
        EXPECT_NEAR(pixel[2], c.blue, 4) << "style " << c.style << " at " << c.distance;
    }
}
