// Hardware and software counters of the kernel (perf_event_open): one counter of this process
// and of every thread it starts after the counter is opened, read whenever asked.
#pragma once

#include <stdint.h>

#include <string>

struct EventCounter {
    int fd = -1;         // the counter; -1 when not open
    uint64_t start = 0;  // its value at the start of the current frame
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
// The count so far, over the process and its threads; 0 where it cannot be read.
uint64_t zrCounterRead(const EventCounter* counter);
void zrCounterClose(EventCounter* counter);
// Why the kernel refused a counter (errno of perf_event_open) and what to change.
std::string zrCounterRefusal(int error);
