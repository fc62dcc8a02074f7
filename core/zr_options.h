// Option flags and view values changed by keys and read by the next frame.
#pragma once

extern int rideView;
extern int flushAfterDraw;
extern int showInset;
extern int stopped;
extern int smoothShading;
extern int wireframe;
extern int dither;
extern int appCulling;
extern int fogEnabled;
extern int backfaceCulling;
extern int showFrameRate;
extern int showHelp;
extern int lowDetailCars;
extern int showCars;
extern int saveImageRequest;
extern int accumulate;
extern int fogMode;
extern int lodEnabled;
extern int feedbackStats;
extern int singleStep;
extern int extraCars;
extern int selectedCar;

extern float viewYaw;    // degrees
extern float viewPitch;  // degrees

// Every option and view value back to its initial value (start of run; tests).
void zrResetOptions();
