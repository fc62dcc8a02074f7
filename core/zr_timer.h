// Frame timer on a millisecond clock counted from program start.
#pragma once

extern int frameCount;          // zrFrameTime calls so far
extern int markedTime;          // clock at the last mark, ms
extern float frameTimeSum;      // seconds since the last block average
extern float frameRate;         // 1 / last non-zero frame time
extern float averageFrameRate;  // 50 / frameTimeSum at the end of the last block of 50

typedef int (*ZrClock)();
// The clock, replaceable so tests can feed exact readings; null restores the real one.
void zrSetClock(ZrClock clock);
int zrClockMs();

void zrMarkTime();
float zrElapsedTime();
float zrFrameTime();
float zrGetFrameRate();
