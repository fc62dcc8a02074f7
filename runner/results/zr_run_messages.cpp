// The runner's messages on standard error in one place: the validity flags, and the
// warnings and refusals of the picture checks and the driver choice.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "runner/results/zr_run_messages.h"

// Writes the problem on one line, prefixed with the program's name, and flushes stderr so the line
// is out before the caller goes on.
void zrRunFail(const std::string& problem) {
    fprintf(stderr, "tarnwheel-bench: %s\n", problem.c_str());
    fflush(stderr);
}

// Bytes from 0x20 upward, except DEL (0x7f), are copied unchanged, so the bytes of a UTF-8
// sequence pass through whole. Newline, carriage return and tab become two-character escapes, and
// every other control byte becomes a four-character \xNN. For example, "a", 0x01, "b" becomes
// a\x01b.
std::string zrPrintable(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The cast matters where char is signed: without it, bytes of 0x80 and up would compare as
        // negative and be escaped, which would break UTF-8 text.
        if ((unsigned char)c >= 0x20 && c != 0x7f) {
            out += c;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
        } else {
            // "\xNN" and its terminating NUL take five bytes, so eight is enough.
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", (unsigned char)c);
            out += escaped;
        }
    }
    return out;
}

namespace {

// Matches each known software rasterizer's name as a case-sensitive substring anywhere in the GL
// renderer string, so a renderer string with text around "llvmpipe" still raises the flag.
int softwareRenderer(const RunResult* run) {
    static const char* const names[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer",
                                        "lavapipe", "SwiftShader"};
    for (const char* name : names) {
        if (strstr(run->renderer.c_str(), name)) return 1;
    }
    return 0;
}

int refreshCapped(const RunResult* run) {
    // Raised only when all three hold: swap interval 0 was not obtained, the pacing figures are
    // known (a file without them has pacingKnown false) and a refresh period above zero was found
    // in the frame times.
    return !run->swapIntervalZero && run->pacingKnown && run->pacing.refreshPeriodMs > 0 ? 1 : 0;
}

// Of several runs, the load before the first counts: a run's own 1-minute load average also
// holds the runner's earlier runs, which are no competing work.
int busyMachine(const RunResult* run) {
    const RunEnvironment& e = run->environment;
    // A negative session load means no session load was given, so the run's own load at its start
    // is used. Example: with 8 logical cores the limit is 4.0, so a load of 4.5 raises the flag
    // and 4.0 does not.
    const double load = e.loadSessionStart >= 0 ? e.loadSessionStart : e.loadStart;
    // A run without a recorded environment, or one with no core count, never raises this flag.
    return run->environmentKnown && e.logicalCores > 0 && load > e.logicalCores / 2.0 ? 1 : 0;
}

int slowBuild(const RunResult* run) {
    const RunEnvironment& e = run->environment;
    // Only the exact build type "Debug" counts; other types raise the flag only when the build is
    // sanitized.
    return run->environmentKnown && (e.sanitized || e.buildType == "Debug") ? 1 : 0;
}

int governorNotPerformance(const RunResult* run) {
    const RunEnvironment& e = run->environment;
    // An empty governor, one that was not read (written as null), does not raise the flag.
    return run->environmentKnown && !e.cpuGovernor.empty() && e.cpuGovernor != "performance" ? 1 : 0;
}

int counterMultiplexed(const RunResult* run) {
    // Only runs counted with the "perf" meter can raise this flag. A fraction of 0.5 means the
    // counter ran half the time and its counts were scaled up.
    return run->meter == "perf" && run->counterFraction < 1 ? 1 : 0;
}

}  // namespace

// Table order is the order of the identifiers that zrValidityFlags returns and of the lines that
// zrValidityLines prints. Each id is the string written to the result file and looked up by
// zrFindValidityFlag, so renaming an id loses it in files already written.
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
    {"counter_multiplexed", counterMultiplexed,
     "the hardware instruction counter shared the processor with other counters and ran only "
     "part of the time: its counts are scaled estimates",
     "stop other counting tools (perf stat, perf record) while measuring"},
};
// Derived from the array itself, so adding an entry to the table updates the count.
const int validityFlagCount = sizeof validityFlags / sizeof validityFlags[0];

// Judges every predicate afresh against the run's current fields, unlike zrSetSessionLoad, which
// keeps the flags already recorded.
std::vector<std::string> zrValidityFlags(const RunResult* run) {
    std::vector<std::string> raised;
    for (const ValidityFlag& flag : validityFlags) {
        if (flag.raised(run)) raised.push_back(flag.id);
    }
    return raised;
}

void zrSetSessionLoad(RunResult* run, double sessionLoad) {
    // Must be set before the loop, because busyMachine reads loadSessionStart.
    run->environment.loadSessionStart = sessionLoad;
    std::vector<std::string> kept;
    for (const ValidityFlag& flag : validityFlags) {
        // Matches by function pointer: only the busy-machine flag is judged again. Every other
        // flag is kept only if its id is already in run->validity, so this never raises a new one.
        // Rebuilding from the table keeps table order and drops ids the table does not know.
        const bool raised = flag.raised == busyMachine
                                ? busyMachine(run) != 0
                                : std::find(run->validity.begin(), run->validity.end(), flag.id) != run->validity.end();
        if (raised) kept.push_back(flag.id);
    }
    run->validity = kept;
}

// Linear search by id. It returns nullptr for an id the table lacks, which runJson then writes
// with empty text and advice.
const ValidityFlag* zrFindValidityFlag(const std::string& id) {
    for (const ValidityFlag& flag : validityFlags) {
        if (id == flag.id) return &flag;
    }
    return nullptr;
}

// Every occurrence of an id in every run adds one to the count. When the count is below the number
// of runs, the line names the share: a flag in 2 of 5 runs ends with "(in 2 of 5 runs)". An empty
// run list gives an empty string.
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

std::string zrFailureLines(const std::vector<RunFailure>& failures) {
    std::string out;
    for (const RunFailure& f : failures) {
        out += "failed    run " + std::to_string(f.run) + " of " + f.arm;
        // A block of 0 means the run was not part of an A/B session, so no block is named.
        if (f.block) out += " (block " + std::to_string(f.block) + ")";
        out += ": " + (f.reason.empty() ? std::string("no output") : f.reason);
        // Three endings: a repeated A/B block, a repeated plain run, or no repeat.
        out += f.repeated ? (f.block ? "; the block was measured again\n" : "; measured again\n")
                          : "; not measured again\n";
    }
    return out;
}

std::string zrMsgNoAccumulation() {
    return "accumulation (key u) needs an accumulation buffer, and this visual has none: run it "
           "on an X display (xvfb-run offers one), not --headless";
}

namespace {

// Ends in "commit " so that each caller finishes the sentence with "what it writes".
const char* const blessHint =
    "run the same command with --bless instead of --check, then review and commit ";

}  // namespace

std::string zrMsgNoExpectations(const std::string& scenario, const std::string& family,
                                const std::string& file) {
    // The file is named in the message so that the user can find where --bless will write.
    return "no expected pictures of scenario " + scenario + " on " + family + " in " + file +
           ": to make them, " + blessHint + "what it writes";
}

std::string zrMsgWorkloadDiffers(const std::string& scenario, const std::string& family,
                                 const std::string& difference) {
    // The difference is inserted as given, so the caller's text has to read as the object of "made
    // with".
    return "the expected pictures of " + scenario + " on " + family + " were made with " +
           difference + ", so they cannot be compared: leave that option out to run the "
           "blessed workload, or, if the change is meant, " + blessHint + "what it writes";
}

std::string zrMsgDriverNotObtained(const std::string& asked, const std::string& renderer) {
    return "--driver " + asked + " was asked for, but the renderer obtained is \"" + renderer +
           "\": check that Mesa's software drivers are installed (package libgl1-mesa-dri) "
           "and that nothing else in the environment picks the driver";
}

std::string zrMsgDriverVariableIgnored(const std::string& variable, const std::string& value,
                                       const std::string& renderer) {
    return "warning: " + variable + "=" + value + " is set, but the renderer obtained is \"" +
           renderer + "\": Mesa did not take it; use --driver llvmpipe or --driver softpipe, "
           "which checks what it gets";
}

std::string zrMsgOverrideRemoved(const std::string& value, const std::string& driver) {
    return "warning: MESA_LOADER_DRIVER_OVERRIDE=" + value + " is left out so that --driver " +
           driver + " takes effect; leave out --driver to run with the override";
}

std::string zrMsgBlessedElsewhere(const std::string& what, const std::string& blessed,
                                  const std::string& now) {
    return "blessed with " + what + " " + blessed + ", this run has " + now +
           ": that alone may change pixels; if the pictures look right, bless them for this one";
}

std::string zrMsgReferenceUnreadable(const std::string& problem) {
    // The caller's problem text opens the message, followed by what is lost because of it.
    return problem + ": no figures and no difference picture; bless anew to restore it";
}

std::string zrMsgReferenceDisagrees(const std::string& path) {
    return "the reference picture " + path + " is not the one its hash records: the "
           "expectations file and its pictures disagree; bless anew to set both";
}

std::string zrMsgReferenceSize(int width, int height, int obtainedWidth, int obtainedHeight) {
    // Gives both sizes as WIDTHxHEIGHT, reference first, then the size obtained.
    return "the reference picture is " + std::to_string(width) + "x" + std::to_string(height) +
           " and this one " + std::to_string(obtainedWidth) + "x" +
           std::to_string(obtainedHeight) + ": no difference picture; check the window size "
           "(a window manager may have resized it)";
}

std::string zrMsgBrokenMatches(int frame, const std::string& reason) {
    return "frame " + std::to_string(frame) + " is labelled broken (" + reason +
           ") but now matches its expected picture: remove the label if it is mended";
}
