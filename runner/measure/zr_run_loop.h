// The timed frame loop, free of GL, and the memory figures of the process.
#pragma once

#include <stdint.h>

// The timed loop, free of GL: each frame's time runs from the start of its cycle to the
// return of its swap (reported through zrMarkSwapReturn), less any time the cycle asked to
// leave out (the read-back of the last picture). Nothing is allocated or printed in a frame;
// the progress line is written between frames.
typedef int64_t (*RunClock)();  // nanoseconds, monotonic
struct ProgressLine {
    int fd = -1;                  // where it goes; -1: no progress line
    int64_t nextUpdateNs = 0;     // not before this time
    int64_t lastNs = 0;           // time of the last update
    int lastDone = 0;             // frames done at the last update
    bool shown = false;           // something is on the line to clear
};
struct FrameLoop {
    void (*frame)() = nullptr;   // one frame cycle
    int (*poll)() = nullptr;     // window messages between frames; 0 once the window closed
    RunClock clock = nullptr;
    const float* param = nullptr;  // ride parameter the next frame draws
    double* frameMs = nullptr;   // room for the timed frames
    float* params = nullptr;
    int capacity = 0;
    int recorded = 0;            // timed frames so far
    int recording = 0;           // 1 while the timed frames run
    int64_t cycleStartNs = 0;
    int64_t swapReturnNs = 0;
    int64_t excludedNs = 0;      // left out of the current frame
    // Around each timed frame's cycle, outside its time: the meter counting its instructions.
    void (*countStart)() = nullptr;
    void (*countEnd)(int index) = nullptr;
    ProgressLine progress;
};
// Runs count frame cycles; with record, times and records each one. Returns 0 when the window
// was closed.
int zrRunFrames(FrameLoop* loop, int count, int record, const char* phase);
void zrMarkSwapReturn(FrameLoop* loop);
int64_t zrSteadyClockNs();
// At most four updates a second: "PHASE done/total  rate fps".
void zrProgressUpdate(ProgressLine* progress, int64_t nowNs, const char* phase, int done,
                      int total);
void zrProgressClear(ProgressLine* progress);

// Resident memory of this process from /proc: the peak so far and the current, in KiB.
long zrPeakRssKb();
long zrRssKb();
