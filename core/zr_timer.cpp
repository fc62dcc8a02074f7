// Frame timer on a millisecond clock counted from program start.
#include "core/zr_timer.h"

#include <chrono>

int frameCount = 0;
int markedTime = 0;
float frameTimeSum = 0.0f;
float frameRate = 0.0f;
float averageFrameRate = 0.0f;

static const int framesPerAverage = 50;

// The start is taken on first use, and that use is forced during static initialisation, so
// it lies before main even if another initialiser reads the clock first.
static std::chrono::steady_clock::time_point zrProgramStart() {
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}
static const std::chrono::steady_clock::time_point programStart = zrProgramStart();

static int zrRealClock() {
    const auto elapsed = std::chrono::steady_clock::now() - zrProgramStart();
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

static ZrClock currentClock = zrRealClock;

void zrSetClock(ZrClock clock) { currentClock = clock != nullptr ? clock : zrRealClock; }

int zrClockMs() { return currentClock(); }

void zrMarkTime() { markedTime = zrClockMs(); }

float zrElapsedTime() {
    const int milliseconds = zrClockMs() - markedTime;
    return (float)milliseconds * 0.001f;
}

float zrFrameTime() {
    float dt = 0.0f;
    if (frameCount == 0) {
        zrMarkTime();
        frameTimeSum = 0.0f;
    } else {
        dt = zrElapsedTime();
        frameTimeSum = frameTimeSum + dt;
        // Two frames within one clock tick keep the last real rate.
        if (dt != 0.0f) frameRate = (float)(1.0 / (double)dt);
        if (frameCount % framesPerAverage == 0) {
            if (frameTimeSum != 0.0f) averageFrameRate = (float)(50.0 / (double)frameTimeSum);
            frameTimeSum = 0.0f;
        }
        // Marked after the measurement: the next frame time spans one whole frame cycle.
        zrMarkTime();
    }
    frameCount = frameCount + 1;
    return dt;
}

float zrGetFrameRate() { return frameRate; }
