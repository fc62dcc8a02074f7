// Option flags and view values: what keys change and the drawing reads.
#include "core/zr_options.h"

int rideView;
int flushAfterDraw;
int showInset;
int stopped;
int smoothShading;
int wireframe;
int dither;
int appCulling;
int fogEnabled;
int backfaceCulling;
int showFrameRate;
int showHelp;
int lowDetailCars;
int showCars;
int saveImageRequest;
int accumulate;
int fogMode;
int lodEnabled;
int feedbackStats;
int singleStep;
int extraCars;
int selectedCar;
float viewYaw;
float viewPitch;

void zrResetOptions() {
    rideView = 1;
    flushAfterDraw = 1;
    showInset = 0;
    stopped = 0;
    smoothShading = 1;
    wireframe = 0;
    dither = 1;
    appCulling = 1;
    fogEnabled = 1;
    backfaceCulling = 1;
    showFrameRate = 0;
    showHelp = 0;
    lowDetailCars = 0;
    showCars = 1;
    saveImageRequest = 0;
    accumulate = 0;
    fogMode = 0;
    lodEnabled = 1;
    feedbackStats = 0;
    singleStep = 0;
    extraCars = 0;
    selectedCar = 0;
    viewYaw = 0.0f;
    viewPitch = 10.0f;
}

namespace {

// Runs before main so that the values hold from the very start of the process.
struct InitialOptions {
    InitialOptions() { zrResetOptions(); }
} initialOptions;

}  // namespace
