// What the machine and the build were while a run was measured: the record that explains why
// two runs of the same workload may differ.
#pragma once

#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

struct RunEnvironment {
    std::string kernel;        // uname: system, release, machine
    std::string cpuModel;      // /proc/cpuinfo "model name"; empty where unreadable
    int logicalCores = 0;      // online
    std::string cpuGovernor;   // cpu0's frequency governor; empty where unreadable
    double loadStart = -1;     // 1-minute load average at the start of the run; -1 unknown
    double loadEnd = -1;       // and at its end
    // Of one of several runs: the load average before the runner started the first of them,
    // which the runner's own earlier runs have not raised yet; -1 for a run on its own.
    double loadSessionStart = -1;
    // MESA_*, LIBGL_*, GALLIUM_*, LP_* and vblank_mode, sorted by name.
    std::vector<std::pair<std::string, std::string>> variables;
    std::string buildType;     // of the runner: CMake's build type
    bool sanitized = false;    // AddressSanitizer and UndefinedBehaviorSanitizer build
    std::string compiler;
    std::string revision;      // source revision at configure time
    std::string dateUtc;       // start of the run, ISO 8601
    // The run's process, so that the order of runs can be read from their results.
    long processId = 0;
    int64_t startMonotonicNs = 0;
};

// 1 for the variables the record keeps.
int zrRecordedVariable(const char* name);
// The variables the record keeps, from an environment list as environ holds it.
std::vector<std::pair<std::string, std::string>> zrRecordedVariables(const char* const* environment);
// The record at the start of a run (everything but loadEnd).
void zrEnvironmentAtStart(RunEnvironment* environment);
void zrEnvironmentAtEnd(RunEnvironment* environment);
// The 1-minute load average, or -1.
double zrLoadAverage();
