// The whole program started once in the GL tests' process, shared by the test files that
// drive its frame cycle.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "app/zr_app.h"
#include "app/zr_diag.h"
#include "app/zr_options.h"
#include "track/zr_track.h"

// Start-up as the program runs it once the window is open, on the first call only. Returns
// what the initialisation printed with debug lines on.
inline const std::string& zrTestStartProgram() {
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
