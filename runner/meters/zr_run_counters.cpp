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
    FILE* file = fopen("/proc/sys/kernel/perf_event_paranoid", "r");
    if (!file) return "unknown";
    int level = 0;
    const bool read = fscanf(file, "%d", &level) == 1;
    fclose(file);
    return read ? std::to_string(level) : "unknown";
}

}  // namespace

std::string zrCounterRefusal(int error) {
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
    attr.disabled = 1;
    attr.inherit = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    const long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    if (fd < 0) {
        *why = zrCounterRefusal(errno);
        counter->fd = -1;
        return 0;
    }
    counter->fd = (int)fd;
    counter->start = 0;
    return 1;
}

int zrInstructionCounterOpen(EventCounter* counter, std::string* why) {
    return zrCounterOpen(counter, PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS, why);
}

// The ioctls act on the inherited counters of the threads too.
void zrCounterEnable(EventCounter* counter) {
    if (counter->fd < 0) return;
    ioctl(counter->fd, PERF_EVENT_IOC_RESET, 0);
    ioctl(counter->fd, PERF_EVENT_IOC_ENABLE, 0);
}

void zrCounterDisable(EventCounter* counter) {
    if (counter->fd >= 0) ioctl(counter->fd, PERF_EVENT_IOC_DISABLE, 0);
}

uint64_t zrCounterRead(const EventCounter* counter) {
    uint64_t value = 0;
    if (counter->fd < 0 || read(counter->fd, &value, sizeof value) != (ssize_t)sizeof value) return 0;
    return value;
}

void zrCounterClose(EventCounter* counter) {
    if (counter->fd >= 0) close(counter->fd);
    counter->fd = -1;
}
