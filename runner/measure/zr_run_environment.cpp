// The environment record of a run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "runner/measure/zr_run_environment.h"
#include "runner/measure/zr_run_loop.h"
#include "zr_build_info.h"

// The process environment as POSIX keeps it: a null-ended list of "NAME=value" strings.
extern char** environ;

namespace {

// The first line of a small file, without its line end; empty where unreadable.
std::string firstLine(const char* path) {
    FILE* file = fopen(path, "r");
    if (!file) return "";
    char line[256] = "";
    const bool read = fgets(line, sizeof line, file) != nullptr;
    fclose(file);
    if (!read) return "";
    // Cuts the line at its first CR or LF. A line longer than 255 characters keeps only its first
    // 255.
    line[strcspn(line, "\r\n")] = '\0';
    return line;
}

std::string cpuModel() {
    FILE* file = fopen("/proc/cpuinfo", "r");
    if (!file) return "";
    char line[512];
    std::string model;
    // Only the first "model name" line is taken, so on a machine with several processors it names
    // the first one listed; a file without such a line gives "".
    while (fgets(line, sizeof line, file)) {
        if (strncmp(line, "model name", 10) != 0) continue;
        const char* colon = strchr(line, ':');
        if (!colon) continue;
        model = colon + 1;
        break;
    }
    fclose(file);
    const size_t start = model.find_first_not_of(" \t");
    model = start == std::string::npos ? "" : model.substr(start);
    while (!model.empty() && (model.back() == '\n' || model.back() == ' ')) model.pop_back();
    return model;
}

}  // namespace

int zrRecordedVariable(const char* name) {
    // A case-sensitive prefix match: "MESA_DEBUG" is kept and "mesa_debug" is not. vblank_mode is
    // the one name that must match exactly.
    static const char* const prefixes[] = {"MESA_", "LIBGL_", "GALLIUM_", "LP_"};
    for (const char* prefix : prefixes) {
        if (strncmp(name, prefix, strlen(prefix)) == 0) return 1;
    }
    return strcmp(name, "vblank_mode") == 0 ? 1 : 0;
}

std::vector<std::pair<std::string, std::string>> zrRecordedVariables(const char* const* environment) {
    std::vector<std::pair<std::string, std::string>> variables;
    for (const char* const* e = environment; e && *e; ++e) {
        const char* equals = strchr(*e, '=');
        // An entry with no '=' is skipped. The value is everything after the first '=', so "A=b=c"
        // records A with "b=c".
        if (!equals) continue;
        const std::string name(*e, (size_t)(equals - *e));
        if (zrRecordedVariable(name.c_str())) variables.push_back({name, equals + 1});
    }
    // Sorted by name, then by value, so the same variables give the same list whatever order
    // environ held them in.
    std::sort(variables.begin(), variables.end());
    return variables;
}

double zrLoadAverage() {
    double load[1];
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

void zrEnvironmentAtStart(RunEnvironment* environment) {
    environment->startMonotonicNs = zrSteadyClockNs();
    environment->processId = (long)getpid();
    environment->loadStart = zrLoadAverage();
    struct utsname names;
    if (uname(&names) == 0) {
        environment->kernel = std::string(names.sysname) + " " + names.release + " " + names.machine;
    }
    char host[256] = "";
    // One byte short of the zeroed buffer, so a name cut off at 255 characters still ends in '\0'.
    if (gethostname(host, sizeof host - 1) == 0) environment->hostName = host;
    environment->cpuModel = cpuModel();
    environment->logicalCores = (int)sysconf(_SC_NPROCESSORS_ONLN);
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // Multiplied in long long before dividing, so the byte count does not overflow a 32-bit long:
    // 4,000,000 pages of 4096 bytes give 16,000,000 KB.
    environment->memoryKb = pages > 0 && pageSize > 0 ? (long)((long long)pages * pageSize / 1024) : 0;
    environment->cpuGovernor = firstLine("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
    environment->variables = zrRecordedVariables(environ);
    environment->buildType = ZR_BUILD_TYPE;
    environment->sanitized = ZR_SANITIZED != 0;
    environment->compiler = ZR_COMPILER;
    environment->revision = ZR_REVISION;
    char date[32];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    // Written in UTC with a Z suffix, so the record does not depend on the machine's time zone.
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    environment->dateUtc = date;
}

void zrEnvironmentAtEnd(RunEnvironment* environment) { environment->loadEnd = zrLoadAverage(); }
