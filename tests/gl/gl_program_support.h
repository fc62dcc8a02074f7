// The whole program started once in the test process, as zrMain starts it once the window
// is open, for every test that draws real frames; and a fixture that gives every test the
// started state back afterwards.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/zr_app.h"
#include "core/zr_diag.h"
#include "core/zr_options.h"
#include "core/zr_timer.h"
#include "tests/gl/gl_recorder.h"
#include "track/zr_track.h"

// Runs the start-up on the first call only (debug lines on); returns what it printed.
const std::string& zrTestStartProgram();
// Every GL call of that start-up (gl_recorder.h, every call), the lists it compiles among them;
// empty when it ran while a test recorded.
const std::vector<GlCall>& zrTestStartUpCalls();

// The back buffer of the 320 x 200 window as RGB bytes, bottom row first, once GL has
// finished drawing: the picture a frame shows before its swap.
std::vector<unsigned char> zrTestReadPixels();

namespace programtest {

// A picture of the given size, bottom row first, as glReadPixels delivers it.
struct Picture {
    int width = 320;
    int height = 200;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[3 * ((size_t)y * width + x)]; }
    bool black(int x, int y) const {
        const unsigned char* p = at(x, y);
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
};

// The back buffer once GL has finished drawing into it.
inline Picture readBackBuffer(int width, int height) {
    glFinish();
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize((size_t)width * height * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb.data());
    return picture;
}

// The back buffer as it stands: after a frame's drawing, before its swap, it is what the
// window will show.
inline Picture readBack() {
    return readBackBuffer(raceTrack.windowWidth, raceTrack.windowHeight);
}

// One picture as the frame cycle draws it, read from the back buffer.
inline Picture drawFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    zrDisplay();
    return readBack();
}

class Program : public testing::Test {
protected:
    void SetUp() override {
        zrTestStartProgram();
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
