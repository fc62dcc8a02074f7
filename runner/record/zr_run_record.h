// The records of a measured run: what was asked, what the driver gave, what was measured.
#pragma once

#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

#include "runner/profiles/zr_run_profile.h"
#include "runner/record/zr_run_picture_record.h"
#include "runner/stats/zr_run_pacing.h"
#include "runner/stats/zr_run_stats.h"

// What the machine and the build were while a run was measured: the record that explains why
// two runs of the same workload may differ.
struct RunEnvironment {
    std::string kernel;        // uname: system, release, machine
    std::string hostName;      // gethostname; empty where unknown
    std::string cpuModel;      // /proc/cpuinfo "model name"; empty where unreadable
    int logicalCores = 0;      // online
    long memoryKb = 0;         // physical memory (/proc/meminfo MemTotal); 0 where unknown
    std::string cpuGovernor;   // cpu0's frequency governor; empty where unreadable
    double loadStart = -1;     // 1-minute load average at the start of the run; -1 unknown
    double loadEnd = -1;       // and at its end
    // Of one of several runs: the load average before the runner started the first of them,
    // which the runner's own earlier runs have not raised yet; -1 for a run on its own.
    double loadSessionStart = -1;
    // MESA_*, LIBGL_*, GALLIUM_*, LP_* and vblank_mode, sorted by name.
    std::vector<std::pair<std::string, std::string>> variables;
    // Of those, the ones the runner gave the run itself (a counted session's private shader
    // cache, its one rasterizing thread), by name: no difference between two sessions' runs.
    std::vector<std::string> runnerVariables;
    std::string buildType;     // of the runner: CMake's build type
    bool sanitized = false;    // AddressSanitizer and UndefinedBehaviorSanitizer build
    std::string compiler;
    std::string revision;      // source revision at configure time
    std::string dateUtc;       // start of the run, ISO 8601
    // The run's process, so that the order of runs can be read from their results.
    long processId = 0;
    int64_t startMonotonicNs = 0;
};

// The GL visual the window was given.
struct VisualInfo {
    int redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0;
    int depthBits = 0;
    int accumBits = 0;  // red component of the accumulation buffer
    bool doubleBuffer = false;
};

// One run's result: what was asked, what the driver gave, and what was measured.
struct RunResult {
    std::string version;          // the runner's version
    std::string vendor, renderer, glVersion;
    std::string videoDriver;      // "x11", "offscreen", ...
    VisualInfo visual;
    bool swapIntervalZero = false;
    int width = 0, height = 0;    // window client size asked for
    int windowWidth = 0, windowHeight = 0;  // as the last reshape left it
    std::string keys;             // canonical key string
    double step = 0;
    int warmup = 0;
    long peakRssWarmupKb = 0;     // peak resident memory at the end of the warm-up
    long peakRssEndKb = 0;        // and at the end of the run
    long rssWarmupKb = 0;         // resident memory at those two moments
    long rssEndKb = 0;
    uint64_t hash = 0;            // of the last timed frame's RGB bytes
    std::vector<std::string> glErrors;  // GL errors pending after the run
    FrameStats stats;
    std::vector<double> frameMs;  // per timed frame (CSV and plot; not in the JSON)
    std::vector<float> params;    // ride parameter drawn by each timed frame

    int schemaVersion = 2;        // of the file it was read from; 1: written before there was one
    PacingStats pacing;           // 1 % and 0.1 % lows, stutters (not in version 1 files)
    bool pacingKnown = true;
    RunEnvironment environment;   // the machine and the build (not in version 1 files)
    bool environmentKnown = true;
    // The comparability key: equal hashes, equal workload (not in version 1 files).
    std::string workloadHash;
    uint64_t trackHash = 0;       // of the track definition ridden, built in or from a file
    uint64_t texturesHash = 0;    // of the five texture files read
    std::vector<std::string> validity;  // identifiers of the validity flags raised
    // CPU time of the process over the timed frames (getrusage: every thread, the GL
    // driver's included); negative where unknown.
    double cpuUserSeconds = -1;
    double cpuSystemSeconds = -1;
    // GL time per timed frame from timer queries (--gpu-time), empty when not measured;
    // gpuTimeNote says why where it was asked for and could not be measured.
    std::vector<double> gpuMs;
    std::string gpuTimeNote;
    // Instructions of the timed frames (--metric instructions): the meter that counted them
    // ("perf": hardware counters, "callgrind": valgrind; empty: not counted), their total,
    // negative where not counted, and each frame's count where the meter gives it.
    std::string meter;
    double instructions = -1;
    std::vector<double> frameInstructions;
    // The least share of a timed frame's time the hardware counter really ran: below 1 the
    // kernel multiplexed it with other counters, and the counts are scaled estimates.
    double counterFraction = 1;
    // Counted by callgrind: where the timed frames' instructions went, function by function
    // (read from its output by the session; not in the run's JSON, whose arm holds the merge).
    RunProfile profile;
    DriverRecord driver;          // asked for and obtained
    RunPictures pictures;         // checkpoint hashes and how they compared
};

// A scenario of the suite in its result: measured, skipped (not available here) or failed.
enum { ZR_SCENARIO_RAN, ZR_SCENARIO_SKIPPED, ZR_SCENARIO_FAILED };
// "ran", "skipped" or "failed", as the result files and the table write it.
inline const char* zrOutcomeName(int outcome) {
    return outcome == ZR_SCENARIO_RAN ? "ran" : outcome == ZR_SCENARIO_SKIPPED ? "skipped" : "failed";
}
// A run that failed and was not measured: ended by a signal, not started, or exited with a
// failure. It is kept and reported even when the run was measured again successfully.
struct RunFailure {
    std::string arm;     // the scenario, or "A"/"B" of an A/B session
    int run = 0;         // its run number within the arm, from 1
    int block = 0;       // of an A/B session: the block it was in, from 1; 0 otherwise
    int status = -1;     // exit status; -1 when ended by a signal or not started
    std::string reason;  // the run's own last line ("the run was ended by signal 11 (...)")
    std::string output;  // what it printed (the end of it, at most ZR_FAILURE_OUTPUT_BYTES)
    bool repeated = false;  // measured again (within --retries)
};
enum { ZR_FAILURE_OUTPUT_BYTES = 4096 };

struct ScenarioResult {
    std::string name;
    int outcome = ZR_SCENARIO_RAN;
    int exitStatus = 0;  // of the scenario's process
    std::string note;  // why it was skipped or failed
    RunResult run;     // the first run
    std::vector<RunResult> runs;  // every run, in the order they ran (run is the first)
    std::vector<RunFailure> failures;  // every run that failed, repeated or not
    ArmProfile profile;  // counted by callgrind: the runs' profiles merged
};
