// perf_event_open counters.
#include <errno.h>
#include <linux/perf_event.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runner/meters/zr_run_counters.h"

namespace {

std::string paranoidLevel() {
    // This is read only to name the current level in the refusal message. It gives "unknown" when
    // the file is missing or holds no integer.
    FILE* file = fopen("/proc/sys/kernel/perf_event_paranoid", "r");
    if (!file) return "unknown";
    int level = 0;
    const bool read = fscanf(file, "%d", &level) == 1;
    fclose(file);
    return read ? std::to_string(level) : "unknown";
}

}  // namespace

std::string zrCounterRefusal(int error) {
    // ENOENT and EOPNOTSUPP share one message, as do EACCES and EPERM. Any other errno gets
    // strerror's text.
    switch (error) {
    case ENOENT:
    case EOPNOTSUPP:
        return "the processor exposes no such counter (\"not supported\": a virtual machine "
               "usually hides them; run on bare metal, or let the hypervisor pass the PMU through)";
    case ENODEV:
        return "this kernel or processor has no counters for it (ENODEV)";
    case EACCES:
    case EPERM:
        return "the kernel refuses counters to this process (kernel.perf_event_paranoid is " +
               paranoidLevel() + "; set it to 2 or lower with sysctl, or, in a container, allow "
               "perf_event_open in its seccomp profile or give it CAP_PERFMON)";
    case ENOSYS:
        return "this kernel has no perf_event_open (built without CONFIG_PERF_EVENTS)";
    default:
        return std::string("perf_event_open failed: ") + strerror(error);
    }
}

int zrCounterOpen(EventCounter* counter, uint32_t type, uint64_t config, std::string* why) {
    struct perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = type;
    attr.config = config;
    // The counter is created disabled, so nothing counts until zrCounterEnable. inherit extends it
    // to threads created after this call, and the two excludes keep it to user space.
    attr.disabled = 1;
    attr.inherit = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // With its times, so that a multiplexed count can be scaled to the time it was enabled.
    attr.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
    // pid 0 with cpu -1 means this process on whichever CPU it runs, with no group leader and no
    // flags. On failure fd is set to -1, so the other calls here treat the counter as closed.
    const long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    if (fd < 0) {
        *why = zrCounterRefusal(errno);
        counter->fd = -1;
        return 0;
    }
    counter->fd = (int)fd;
    // The start reading is reset, so a reused EventCounter carries no earlier times.
    counter->start = CounterReading();
    return 1;
}

int zrInstructionCounterOpen(EventCounter* counter, std::string* why) {
    return zrCounterOpen(counter, PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS, why);
}

// The ioctls act on the inherited counters of the threads too.
void zrCounterEnable(EventCounter* counter) {
    if (counter->fd < 0) return;
    // Reset comes before enable, so the count starts from zero.
    ioctl(counter->fd, PERF_EVENT_IOC_RESET, 0);
    ioctl(counter->fd, PERF_EVENT_IOC_ENABLE, 0);
}

void zrCounterDisable(EventCounter* counter) {
    if (counter->fd >= 0) ioctl(counter->fd, PERF_EVENT_IOC_DISABLE, 0);
}

int zrCounterRead(const EventCounter* counter, CounterReading* reading) {
    uint64_t values[3] = {0, 0, 0};  // as read_format asks: value, time enabled, time running
    // A short or failed read leaves reading untouched and returns 0.
    if (counter->fd < 0 || read(counter->fd, values, sizeof values) != (ssize_t)sizeof values) return 0;
    reading->value = values[0];
    reading->enabled = values[1];
    reading->running = values[2];
    return 1;
}

double zrCounterDelta(const CounterReading* before, const CounterReading* after, double* fraction) {
    *fraction = 0;
    // No field may go backwards, since the unsigned differences below would otherwise wrap.
    if (after->value < before->value || after->enabled < before->enabled || after->running < before->running) {
        return -1;
    }
    const uint64_t enabled = after->enabled - before->enabled;
    const uint64_t running = after->running - before->running;
    const double count = (double)(after->value - before->value);
    // Equal times, including both zero, mean the counter ran throughout, so the raw difference is
    // exact.
    if (running == enabled) {
        *fraction = 1;
        return count;
    }
    // For example, 4000 events counted while running 1 ms of 2 ms enabled give fraction 0.5 and a
    // scaled count of 4000 × 2 / 1 = 8000.
    if (running == 0) return -1;
    *fraction = (double)running / (double)enabled;
    return count * (double)enabled / (double)running;
}

void zrCounterClose(EventCounter* counter) {
    // Setting fd to -1 makes a second close, and any later read, enable or disable, do nothing.
    if (counter->fd >= 0) close(counter->fd);
    counter->fd = -1;
}
