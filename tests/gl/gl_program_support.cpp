#include "tests/gl/gl_program_support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <string.h>

#include "app/zr_app.h"
#include "core/zr_diag.h"
#include "core/zr_options.h"
#include "track/zr_track.h"

const std::string& zrTestStartProgram() {
    static bool started = false;
    static std::string initOutput;
    if (started) return initOutput;
    started = true;
    zrResetOptions();
    raceTrack.windowWidth = 320;
    raceTrack.windowHeight = 200;
    strcpy(raceTrack.trackFileName, "track.rg");
    EXPECT_EQ(zrLoadTrack(&raceTrack, raceTrack.trackFileName), 1);
    zrReshape(320, 200);
    debugEnabled = 1;
    testing::internal::CaptureStderr();
    zrInit();
    initOutput = testing::internal::GetCapturedStderr();
    debugEnabled = 0;
    // The toolkit's main loop reshapes once more when it starts, now with the viewer's defaults.
    zrReshape(320, 200);
    return initOutput;
}

std::vector<unsigned char> zrTestReadPixels() {
    glFinish();
    std::vector<unsigned char> rgb(320 * 200 * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 320, 200, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}
