#include "tests/gl/gl_program_support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <string.h>

#include "app/zr_app.h"
#include "core/zr_diag.h"
#include "core/zr_options.h"
#include "tests/gl/gl_recorder.h"
#include "track/zr_track.h"

static std::vector<GlCall> startUpCalls;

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
    // Every call of the start-up, unless a test records calls of its own across this one.
    const bool recordStartUp = !zrRecording();
    if (recordStartUp) zrRecordStart(true);
    zrInit();
    if (recordStartUp) {
        startUpCalls = zrRecordedCalls();
        zrRecordStop();
    }
    initOutput = testing::internal::GetCapturedStderr();
    debugEnabled = 0;
    // The toolkit's main loop reshapes once more when it starts, now with the viewer's defaults.
    zrReshape(320, 200);
    return initOutput;
}

const std::vector<GlCall>& zrTestStartUpCalls() { return startUpCalls; }

std::vector<unsigned char> zrTestReadPixels() {
    glFinish();
    std::vector<unsigned char> rgb(320 * 200 * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 320, 200, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}
