// The runner's timed loop around the demo's frame cycle, its progress line, and the memory
// figures of the process.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>

#include "runner/measure/zr_run_loop.h"

static const int64_t progressIntervalNs = 250000000;  // four updates a second at most

int64_t zrSteadyClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Called from the frame cycle when the swap returns. zrRunFrames zeroes this before each frame, so
// a zero means the cycle made no report.
void zrMarkSwapReturn(FrameLoop* loop) { loop->swapReturnNs = loop->clock(); }

int zrRunFrames(FrameLoop* loop, int count, int record, const char* phase) {
    loop->recording = record;
    for (int i = 0; i < count; ++i) {
        // The parameter is read before the cycle runs, so each frame's time is paired with the
        // value in effect when that frame began.
        const float param = loop->param ? *loop->param : 0.0f;
        loop->excludedNs = 0;
        loop->swapReturnNs = 0;
        // Recording stops at capacity. Later frames still run, poll and update progress, but they
        // are neither timed nor counted.
        const bool counted = record && loop->recorded < loop->capacity;
        if (counted && loop->countStart) loop->countStart();
        loop->cycleStartNs = loop->clock();
        loop->frame();
        // Without a swap report the frame ends when the cycle returns.
        const int64_t end = loop->swapReturnNs ? loop->swapReturnNs : loop->clock();
        if (counted && loop->countEnd) loop->countEnd(loop->recorded);
        if (record && loop->recorded < loop->capacity) {
            // Frame time runs from cycle start to swap return, less excludedNs: a start at 0, a
            // swap at 18 ms and 3 ms excluded give 15 ms.
            const int64_t spent = end - loop->cycleStartNs - loop->excludedNs;
            loop->frameMs[loop->recorded] = (double)spent * 1e-6;
            loop->params[loop->recorded] = param;
            ++loop->recorded;
        }
        zrProgressUpdate(&loop->progress, end, phase, i + 1, count);
        // A poll that answers 0 stops the loop at once and returns 0; the frames recorded so far
        // stay.
        if (loop->poll && !loop->poll()) {
            loop->recording = 0;
            return 0;
        }
    }
    loop->recording = 0;
    return 1;
}

void zrProgressUpdate(ProgressLine* progress, int64_t nowNs, const char* phase, int done,
                      int total) {
    if (progress->fd < 0 || nowNs < progress->nextUpdateNs) return;
    // A stack buffer and one write: nothing is allocated between two frames.
    char line[160];
    int length;
    if (progress->shown && done > progress->lastDone && nowNs > progress->lastNs) {
        // The rate is measured since the previous write: 60 more frames over 0.25 s gives 240.0
        // frames/s. The first write, or one with no new frames or no time passed, shows only the
        // counts.
        const double rate = (double)(done - progress->lastDone) * 1e9 / (double)(nowNs - progress->lastNs);
        length = snprintf(line, sizeof line, "\r%s %d/%d  %.1f frames/s\033[K", phase, done,
                          total, rate);
    } else {
        length = snprintf(line, sizeof line, "\r%s %d/%d\033[K", phase, done, total);
    }
    // snprintf reports the length it wanted, so a line that was cut short is written only as far
    // as the buffer holds it.
    if (length > (int)sizeof line - 1) length = (int)sizeof line - 1;
    // A failed write sets fd to -1, which turns the line off: later updates and clears are then
    // skipped.
    if (write(progress->fd, line, (size_t)length) < 0) progress->fd = -1;
    progress->shown = true;
    progress->lastNs = nowNs;
    progress->lastDone = done;
    progress->nextUpdateNs = nowNs + progressIntervalNs;
}

void zrProgressClear(ProgressLine* progress) {
    if (progress->fd < 0 || !progress->shown) return;
    static const char clear[] = "\r\033[K";
    if (write(progress->fd, clear, sizeof clear - 1) < 0) progress->fd = -1;
    progress->shown = false;
}

namespace {

long procStatusKb(const char* field) {
    FILE* file = fopen("/proc/self/status", "r");
    if (!file) return 0;
    char line[256];
    long value = 0;
    const size_t length = strlen(field);
    while (fgets(line, sizeof line, file)) {
        // The name must be followed directly by ':', so a field that only begins with the name
        // does not match.
        if (strncmp(line, field, length) == 0 && line[length] == ':') {
            // strtol skips the spaces before the number and stops at the unit after it. The result
            // is 0 where the field or the file is missing.
            value = strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    fclose(file);
    return value;
}

}  // namespace

long zrPeakRssKb() { return procStatusKb("VmHWM"); }

long zrRssKb() { return procStatusKb("VmRSS"); }
