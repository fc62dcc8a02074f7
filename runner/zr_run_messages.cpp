// The runner's messages on standard error, and the list of validity flags.
#include <stdio.h>
#include <string.h>

#include "runner/zr_run_messages.h"

void zrRunFail(const std::string& problem) {
    fprintf(stderr, "tarnwheel-bench: %s\n", problem.c_str());
    fflush(stderr);
}

namespace {

int softwareRenderer(const RunResult* run) {
    static const char* const names[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer",
                                        "lavapipe", "SwiftShader"};
    for (const char* name : names) {
        if (strstr(run->renderer.c_str(), name)) return 1;
    }
    return 0;
}

int refreshCapped(const RunResult* run) {
    return !run->swapIntervalZero && run->pacingKnown && run->pacing.refreshPeriodMs > 0 ? 1 : 0;
}

int busyMachine(const RunResult* run) {
    const RunEnvironment& e = run->environment;
    return run->environmentKnown && e.logicalCores > 0 && e.loadStart > e.logicalCores / 2.0 ? 1 : 0;
}

int slowBuild(const RunResult* run) {
    const RunEnvironment& e = run->environment;
    return run->environmentKnown && (e.sanitized || e.buildType == "Debug") ? 1 : 0;
}

int governorNotPerformance(const RunResult* run) {
    const RunEnvironment& e = run->environment;
    return run->environmentKnown && !e.cpuGovernor.empty() && e.cpuGovernor != "performance" ? 1 : 0;
}

}  // namespace

const ValidityFlag validityFlags[] = {
    {"software_renderer", softwareRenderer,
     "software renderer: this measures this CPU, not a GPU",
     "compare it only with runs on the same renderer and CPU"},
    {"refresh_capped", refreshCapped,
     "swap interval 0 was refused and the frame times cluster at multiples of a display refresh "
     "period: the rate is the display's, not the renderer's",
     "turn vertical sync off in the driver (Mesa: vblank_mode=0) or run with --headless"},
    {"busy_machine", busyMachine,
     "the load average at the start was above half the logical cores: other work competed for "
     "the CPU",
     "measure on a quiet machine, or use --ab so that the load falls on A and B alike"},
    {"slow_build", slowBuild,
     "the runner is a Debug or sanitizer build: its own code runs slower than in a release build",
     "build with -DCMAKE_BUILD_TYPE=RelWithDebInfo and without ZR_SANITIZE for figures to keep"},
    {"cpu_governor", governorNotPerformance,
     "the CPU frequency governor is not \"performance\": the clock rate may change during the run",
     "set the governor to performance while measuring (cpupower frequency-set -g performance)"},
};
const int validityFlagCount = sizeof validityFlags / sizeof validityFlags[0];

std::vector<std::string> zrValidityFlags(const RunResult* run) {
    std::vector<std::string> raised;
    for (const ValidityFlag& flag : validityFlags) {
        if (flag.raised(run)) raised.push_back(flag.id);
    }
    return raised;
}

const ValidityFlag* zrFindValidityFlag(const std::string& id) {
    for (const ValidityFlag& flag : validityFlags) {
        if (id == flag.id) return &flag;
    }
    return nullptr;
}

std::string zrValidityLines(const std::vector<const RunResult*>& runs) {
    std::string out;
    for (const ValidityFlag& flag : validityFlags) {
        int count = 0;
        for (const RunResult* run : runs) {
            for (const std::string& id : run->validity) count += id == flag.id;
        }
        if (count == 0) continue;
        out += std::string("flag      ") + flag.text + "; " + flag.advice;
        if (count < (int)runs.size()) {
            out += " (in " + std::to_string(count) + " of " + std::to_string(runs.size()) + " runs)";
        }
        out += "\n";
    }
    return out;
}
