// The program as it starts: this process runs the real start-up (window, vendor check, reshape,
// initialisation) once, then checks what a freshly started program holds and draws.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <vector>

#include "app/zr_app.h"
#include "core/zr_options.h"
#include "platform/zr_tk.h"
#include "tests/unit/initial_options.h"
#include "track/zr_track.h"

// The GL driver and the window system keep allocations until the process ends.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

TEST(StartUp, OptionsHoldTheirInitialValues) {
    EXPECT_EQ(valuesOffTheirInitialValues(), "");
    EXPECT_FLOAT_EQ(raceTrack.viewer.viewDistance, 0.8f);
}

TEST(StartUp, TheRideBeginsAtTheStartOnTheLeadCarLookingAhead) {
    EXPECT_EQ(raceTrack.param, raceTrack.startParam);
    EXPECT_FLOAT_EQ(raceTrack.viewer.aspect, 1.6f);
    EXPECT_EQ(raceTrack.windowWidth, 320);
    EXPECT_EQ(raceTrack.windowHeight, 200);
    // Riding: the eye sits on the lead car's frame, just above and behind its position.
    const Vec4& eye = raceTrack.viewer.eye;
    const Vec4& position = raceTrack.frame.position;
    const float dx = eye.x - position.x, dy = eye.y - position.y, dz = eye.z - position.z;
    EXPECT_LT(dx * dx + dy * dy + dz * dz, 0.07f * 0.07f);
    // Looking ahead along the track: the forward axis points along the tangent.
    const Vec4& forward = raceTrack.viewer.forward;
    const Vec4& tangent = raceTrack.frame.tangent;
    EXPECT_GT(forward.x * tangent.x + forward.y * tangent.y + forward.z * tangent.z, 0.9f);
}

TEST(StartUp, GlStateIsTheStartingOne) {
    GLfloat colour[4], start = 0, end = 0;
    glGetFloatv(GL_FOG_COLOR, colour);
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(start, 2.0f);
    EXPECT_EQ(end, 12.0f);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LEQUAL);
    EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
}

int blackPixelsOfTheBackBuffer() {
    glFinish();
    std::vector<unsigned char> rgb(320 * 200 * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 320, 200, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    int black = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        if (rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 0) ++black;
    }
    return black;
}

// The very first picture is drawn in full: nothing left in the depth buffer from before the
// start hides it.
TEST(StartUp, VeryFirstPictureIsDrawn) {
    zrDisplay();
    EXPECT_LT(blackPixelsOfTheBackBuffer(), 320 * 200 / 50);
}

// The first frame cycle draws the scene fogged, filled and in the ride view, and leaves the
// state the options ask for.
TEST(StartUp, FirstFrameDrawsWithTheStartingOptions) {
    zrFrame();
    EXPECT_EQ(firstFrame, 0);
    EXPECT_TRUE(glIsEnabled(GL_FOG) == GL_FALSE);  // the scene pass switches fog off at its end
    GLint polygonMode[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_FILL);
    EXPECT_TRUE(glIsEnabled(GL_DITHER));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // Filled, not wireframe: the picture covers the window.
    zrDisplay();
    EXPECT_LT(blackPixelsOfTheBackBuffer(), 320 * 200 / 50);
}

int main(int argc, char** argv) {
    bool listOnly = false;
    for (int i = 1; i < argc; ++i) listOnly = listOnly || std::string(argv[i]) == "--gtest_list_tests";
    testing::InitGoogleTest(&argc, argv);
    if (listOnly) return RUN_ALL_TESTS();
    // Nothing may touch the options before this: the start-up must give them their values.
    const int status = zrStartUp(320, 200, ZR_VENDOR_LINE);
    if (status != 0) {
        fprintf(stderr, "startup_tests: the start-up failed with status %d\n", status);
        return 1;
    }
    // As the toolkit's main loop does when it starts.
    zrReshape(320, 200);
    return RUN_ALL_TESTS();
}
