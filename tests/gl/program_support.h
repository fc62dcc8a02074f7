// The whole program started once in the test process, as zrMain starts it once the window is
// open, and a fixture that gives every test the started state back afterwards.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/zr_app.h"
#include "app/zr_diag.h"
#include "app/zr_options.h"
#include "app/zr_timer.h"
#include "track/zr_track.h"

namespace programtest {

inline std::string initOutput;  // what zrInit printed with debug lines on

inline void startOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    zrResetOptions();
    raceTrack.windowWidth = 320;
    raceTrack.windowHeight = 200;
    strcpy(raceTrack.trackFileName, "track.rg");
    ASSERT_EQ(zrLoadTrack(&raceTrack, raceTrack.trackFileName), 1);
    zrReshape(320, 200);
    debugEnabled = 1;
    testing::internal::CaptureStderr();
    zrInit();
    initOutput = testing::internal::GetCapturedStderr();
    debugEnabled = 0;
    // The toolkit's main loop reshapes once more when it starts, now with the viewer's defaults.
    zrReshape(320, 200);
}

// A picture of the given size, bottom row first, as glReadPixels delivers it.
struct Picture {
    int width = 320;
    int height = 200;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[3 * (y * width + x)]; }
};

inline Picture readBackBuffer(int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize((size_t)width * height * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb.data());
    return picture;
}

// One picture as the frame cycle draws it, read from the back buffer.
inline Picture drawFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    zrDisplay();
    glFinish();
    return readBackBuffer(raceTrack.windowWidth, raceTrack.windowHeight);
}

class Program : public testing::Test {
protected:
    void SetUp() override {
        startOnce();
        savedTrack = raceTrack;
    }
    void TearDown() override {
        zrSetClock(nullptr);
        const int keepWidth = raceTrack.windowWidth;
        raceTrack = savedTrack;
        raceTrack.windowWidth = keepWidth;
        zrResetOptions();
        debugEnabled = 0;
        zrReshape(320, 200);
    }
    Track savedTrack;
};

}  // namespace programtest
