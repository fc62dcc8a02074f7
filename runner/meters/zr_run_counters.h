// Hardware and software counters of the kernel (perf_event_open): one counter of this process
// and of every thread it starts after the counter is opened, read whenever asked.
#pragma once

#include <stdint.h>

#include <string>

// One reading: the count, and how long the counter was enabled and how long it really ran
// (nanoseconds). The kernel multiplexes counters when more are asked for than the processor
// has: a counter then runs only part of the time it is enabled, and its count is scaled.
struct CounterReading {
    uint64_t value = 0;
    uint64_t enabled = 0;
    uint64_t running = 0;
};

struct EventCounter {
    int fd = -1;            // the counter; -1 when not open
    CounterReading start;   // its reading at the start of the current frame
};

// Opens a counter, disabled, of user-space events only, inherited by the threads the process
// starts from now on: open it before the GL context, whose driver starts its threads with it.
// type and config as perf_event_open takes them (PERF_TYPE_HARDWARE with
// PERF_COUNT_HW_INSTRUCTIONS, PERF_TYPE_SOFTWARE with PERF_COUNT_SW_TASK_CLOCK, ...). Returns 0
// with why it cannot be opened and what to change.
int zrCounterOpen(EventCounter* counter, uint32_t type, uint64_t config, std::string* why);
// The user-space instructions of the process and its threads.
int zrInstructionCounterOpen(EventCounter* counter, std::string* why);
// Sets it to 0 and starts it, in every thread it follows.
void zrCounterEnable(EventCounter* counter);
void zrCounterDisable(EventCounter* counter);
// The count so far, over the process and its threads, with its times. Returns 0 where it
// cannot be read.
int zrCounterRead(const EventCounter* counter, CounterReading* reading);
// The count between two readings, scaled by the share of that time the counter ran (exact
// where it ran all the time); *fraction gets that share. Negative where it cannot be known:
// the counter never ran in between, or a reading went backwards.
double zrCounterDelta(const CounterReading* before, const CounterReading* after, double* fraction);
void zrCounterClose(EventCounter* counter);
// Why the kernel refused a counter (errno of perf_event_open) and what to change.
std::string zrCounterRefusal(int error);
