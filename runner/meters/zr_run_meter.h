// The meter that counts the instructions of a run's timed frames: the hardware counter where
// the kernel gives one, with a count per frame; callgrind where the run is under valgrind, with
// the total of the timed frames (a dump per frame would cost more than the frame).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "runner/meters/zr_run_counters.h"
#include "runner/record/zr_run_record.h"

enum { ZR_METER_NONE, ZR_METER_PERF, ZR_METER_CALLGRIND };

struct FrameMeter {
    int kind = ZR_METER_NONE;
    EventCounter counter;           // ZR_METER_PERF
    std::string dumpBase;           // ZR_METER_CALLGRIND: its --callgrind-out-file
    std::vector<double> frames;     // ZR_METER_PERF: each timed frame's count
    bool startRead = false;         // the reading at the current frame's start is good
    int unreadFrame = -1;           // the first timed frame the counter could not be read around
    double leastFraction = 1;       // the least share of a frame's time the counter ran
};

// "perf", "callgrind" or "" as the result files write it.
const char* zrMeterName(int kind);
// In the run's process, before the GL context starts its threads: callgrind when the process
// runs under valgrind (the session started it so), else the hardware instruction counter.
// Returns 0 with why neither can count.
int zrMeterOpen(FrameMeter* meter, std::string* why);
// The same with a counter of the caller's choosing (a software event where there is no
// hardware one: the per-frame reading is the same).
int zrMeterOpenCounter(FrameMeter* meter, uint32_t type, uint64_t config, std::string* why);
// At the first timed frame (frames: how many will be timed), around each, and after the last.
void zrMeterStart(FrameMeter* meter, int frames);
void zrMeterFrameStart(FrameMeter* meter);
void zrMeterFrameEnd(FrameMeter* meter, int index);
void zrMeterStop(FrameMeter* meter);
// The frames' counts and their total into the run. Returns 0 with the problem.
int zrMeterFinish(FrameMeter* meter, int frames, RunResult* run, std::string* error);

// Which meter a session's runs will use: the hardware counter when this process can open one,
// else callgrind (*valgrind its path). Returns ZR_METER_NONE with the line that says why
// neither is there and what to install or change.
int zrChooseSessionMeter(std::string* valgrind, std::string* why);
