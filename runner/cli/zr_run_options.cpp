// The runner's command line.
#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "runner/cli/zr_run_options.h"
#include "runner/files/zr_run_files.h"
#include "runner/files/zr_run_text.h"
#include "runner/pictures/zr_run_checkpoints.h"
#include "runner/pictures/zr_run_driver.h"
#include "runner/pictures/zr_run_expectations.h"
#include "runner/pictures/zr_run_picture_diff.h"
#include "runner/record/zr_run_keys.h"
#include "runner/record/zr_run_metric.h"
#include "runner/results/zr_run_messages.h"
#include "runner/sessions/zr_run_variables.h"
#include "runner/stats/zr_run_numbers.h"

namespace {

// Seconds as a decimal ("0.02") or a fraction ("1/60").
bool parseStep(const char* text, double* step) {
    // The number is read first and `end` is left just after it, so a '/' there means a fraction.
    // "1/60" gives 1, then divisor 60, so step ≈ 0.016667; "0.02" stops at '\0' and is kept as is.
    // "1/60x" fails because the divisor must also end the text.
    const char* end = nullptr;
    double value = 0;
    if (!zrParseDecimal(text, &end, &value)) return false;
    if (*end == '/') {
        double divisor = 0;
        const char* divisorEnd = nullptr;
        if (!zrParseDecimal(end + 1, &divisorEnd, &divisor) || *divisorEnd != '\0') return false;
        // A zero divisor is refused before dividing, so "1/0" never produces an infinite or NaN
        // step.
        if (divisor == 0) return false;
        value /= divisor;
    } else if (*end != '\0') {
        // Any trailing text after a plain decimal, as in "0.02s", is refused.
        return false;
    }
    // The ride keeps it as a float: it must be finite and positive there too.
    const float asFloat = (float)value;
    // The double and its float conversion are both tested: 1e300 is finite as a double but becomes
    // infinite as a float, and 1e-50 rounds to 0.0f. Writing !(asFloat > 0) also refuses NaN, zero
    // and negative values. `step` is written only when every test passes.
    if (!isfinite(value) || !isfinite(asFloat) || !(asFloat > 0.0f)) return false;
    *step = value;
    return true;
}

// The text is split at its first 'x', and each side must be a count from 1 to ZR_RUN_MAX_SIZE, as
// in "640x480". Width and height are written only after both sides have parsed, so a failed value
// leaves the options unchanged.
bool parseSize(const char* text, int* width, int* height) {
    const char* cross = strchr(text, 'x');
    if (!cross) return false;
    // The width part is copied into its own string so that it ends at the 'x' and can be passed as
    // a terminated C string.
    const std::string w(text, cross - text);
    long wide = 0, high = 0;
    if (!zrParseCount(w.c_str(), 1, ZR_RUN_MAX_SIZE, &wide)) return false;
    if (!zrParseCount(cross + 1, 1, ZR_RUN_MAX_SIZE, &high)) return false;
    *width = (int)wide;
    *height = (int)high;
    return true;
}

// Holds the state that every setter shares during one parseRunOptions call. The *Given flags let
// the later checks tell an option that was typed from a default. The key text and the car count
// are kept here until the end, where keyCodes is built from them.
struct Parse {
    RunOptions* options;
    std::string keyText;
    // The --cars count, turned into that many 't' key codes once every option has been read.
    long cars = 0;
    bool sizeGiven = false;
    // Set by every option whose setter is not setHelp, setVersion, setThreshold, setForce or
    // setMetric. --compare never reaches that test. With --compare, this flag is what refuses the
    // other options.
    bool runOptionGiven = false;  // anything but --compare
    bool versionAsked = false;    // --version, whatever else is given
    bool helpAsked = false;       // --help, whatever else is given but --version
    bool runsGiven = false, maxRunsGiven = false, thresholdGiven = false, forceGiven = false;
    bool abGiven = false, suiteGiven = false;
    bool checkGiven = false, blessGiven = false, toleranceGiven = false;
    bool trackGiven = false;
    bool jobsGiven = false;
};

// Each setter gets the shared Parse and the option's value, which is null for options that take
// none. On failure it writes a message and returns false, and parsing stops there.
typedef bool (*OptionSetter)(Parse* parse, const char* value, std::string* error);

bool setSize(Parse* p, const char* value, std::string* error) {
    if (parseSize(value, &p->options->width, &p->options->height)) {
        p->sizeGiven = true;
        return true;
    }
    *error = "--size wants WIDTHxHEIGHT, each from 1 to " + std::to_string(ZR_RUN_MAX_SIZE) +
             ", not \"" + value + "\"";
    return false;
}

// The key string is parsed here only to reject a bad one early; the codes are thrown away. The
// text is kept and parsed again at the end, after the --cars codes, so a repeated --keys keeps
// only the last text.
bool setKeys(Parse* p, const char* value, std::string* error) {
    std::vector<int> codes;
    if (!zrParseKeyString(value, &codes, error)) return false;
    p->keyText = value;
    p->options->keysGiven = true;
    return true;
}

// --cars also sets keysGiven, so it counts as a key option in the --suite and --scenario
// conflicts.
bool setCars(Parse* p, const char* value, std::string* error) {
    if (zrParseCount(value, 0, ZR_RUN_MAX_CARS, &p->cars)) {
        p->options->keysGiven = true;
        return true;
    }
    *error = "--cars wants a whole number from 0 to " + std::to_string(ZR_RUN_MAX_CARS) +
             ", not \"" + value + "\"";
    return false;
}

// parseStep writes the step only on success, so a refused value leaves the default in place.
bool setStep(Parse* p, const char* value, std::string* error) {
    p->options->stepGiven = true;
    if (parseStep(value, &p->options->step)) return true;
    *error = std::string("--step wants a finite positive number of seconds (as 0.02 or 1/50), "
                         "not \"") + value + "\"";
    return false;
}

// Shared by --warmup, whose lower bound is 0 because no untimed frames is allowed, and --frames,
// whose lower bound is 1 because at least one frame must be timed. The target is written only on
// success.
bool setFrameCount(int* target, long low, const char* name, const char* value,
                   std::string* error) {
    long count = 0;
    if (zrParseCount(value, low, ZR_RUN_MAX_FRAMES, &count)) {
        *target = (int)count;
        return true;
    }
    *error = std::string(name) + " wants a whole number from " + std::to_string(low) + " to " +
             std::to_string(ZR_RUN_MAX_FRAMES) + ", not \"" + value + "\"";
    return false;
}

bool setWarmup(Parse* p, const char* value, std::string* error) {
    p->options->warmupGiven = true;
    return setFrameCount(&p->options->warmup, 0, "--warmup", value, error);
}
bool setFrames(Parse* p, const char* value, std::string* error) {
    p->options->framesGiven = true;
    return setFrameCount(&p->options->frames, 1, "--frames", value, error);
}

// Only an empty name is refused here. "-" is accepted and is checked against ZR_STANDARD_OUTPUT
// once all options are read.
bool setPath(std::string* target, const char* name, const char* value, std::string* error) {
    if (value[0] != '\0') {
        *target = value;
        return true;
    }
    *error = std::string(name) + " wants a file name";
    return false;
}
bool setJson(Parse* p, const char* v, std::string* e) { return setPath(&p->options->jsonPath, "--json", v, e); }
bool setCsv(Parse* p, const char* v, std::string* e) { return setPath(&p->options->csvPath, "--csv", v, e); }
bool setPng(Parse* p, const char* v, std::string* e) { return setPath(&p->options->pngPath, "--png", v, e); }
bool setPlot(Parse* p, const char* v, std::string* e) { return setPath(&p->options->plotPath, "--plot", v, e); }
bool setHistory(Parse* p, const char* v, std::string* e) {
    return setPath(&p->options->historyPath, "--history", v, e);
}
bool setMachine(Parse* p, const char* value, std::string* error) {
    if (!zrParseMachineName(value, error)) return false;
    p->options->machine = value;
    return true;
}
// Tags are compared by name only, so "--tag branch=a --tag branch=b" fails on the second one. Tags
// keep the order in which they were given.
bool setTag(Parse* p, const char* value, std::string* error) {
    std::pair<std::string, std::string> tag;
    if (!zrParseTag(value, &tag, error)) return false;
    for (auto& t : p->options->tags) {
        if (t.first == tag.first) {
            *error = "--tag " + tag.first + " is given twice";
            return false;
        }
    }
    p->options->tags.push_back(tag);
    return true;
}
bool setHash(Parse* p, const char*, std::string*) { p->options->printHash = true; return true; }
bool setHeadless(Parse* p, const char*, std::string*) { p->options->headless = true; return true; }
// The suite mode is set straight away. The --ab conflict is checked later in checkRepetition,
// before --ab can replace the mode.
bool setSuite(Parse* p, const char*, std::string*) {
    p->options->mode = ZR_MODE_SUITE;
    p->suiteGiven = true;
    return true;
}
bool setHelp(Parse* p, const char*, std::string*) { p->helpAsked = true; return true; }
bool setVersion(Parse* p, const char*, std::string*) { p->versionAsked = true; return true; }
bool setGpuTime(Parse* p, const char*, std::string*) { p->options->gpuTime = true; return true; }
// One chained assignment sets both the option and its flag to true.
bool setForce(Parse* p, const char*, std::string*) { p->options->force = p->forceGiven = true; return true; }

// Shared by --runs and --max-runs with the range 1 to ZR_RUN_MAX_RUNS. Whether max-runs is below
// runs is checked in checkRepetition, after every option is read, so their order on the command
// line does not matter.
bool setRunCount(int* target, const char* name, const char* value, std::string* error) {
    long count = 0;
    if (zrParseCount(value, 1, ZR_RUN_MAX_RUNS, &count)) {
        *target = (int)count;
        return true;
    }
    *error = std::string(name) + " wants a whole number from 1 to " + std::to_string(ZR_RUN_MAX_RUNS) +
             ", not \"" + value + "\"";
    return false;
}
bool setRuns(Parse* p, const char* v, std::string* e) {
    p->runsGiven = true;
    return setRunCount(&p->options->runs, "--runs", v, e);
}
bool setMaxRuns(Parse* p, const char* v, std::string* e) {
    p->maxRunsGiven = true;
    return setRunCount(&p->options->maxRuns, "--max-runs", v, e);
}

// Zero is allowed here, unlike --runs and --jobs.
bool setRetries(Parse* p, const char* value, std::string* error) {
    long count = 0;
    if (zrParseCount(value, 0, ZR_RUN_MAX_RETRIES, &count)) {
        p->options->retries = (int)count;
        return true;
    }
    *error = "--retries wants a whole number from 0 to " + std::to_string(ZR_RUN_MAX_RETRIES) +
             ", not \"" + value + "\"";
    return false;
}

// jobsGiven is set only when the value is accepted. checkMetric uses it to refuse --jobs under any
// metric but instructions.
bool setJobs(Parse* p, const char* value, std::string* error) {
    long count = 0;
    if (zrParseCount(value, 1, ZR_RUN_MAX_JOBS, &count)) {
        p->options->jobs = (int)count;
        p->jobsGiven = true;
        return true;
    }
    *error = "--jobs wants a whole number from 1 to " + std::to_string(ZR_RUN_MAX_JOBS) + ", not \"" +
             value + "\"";
    return false;
}

// A number of per cent, 0 or more, at most `high`.
bool parsePercent(const char* text, double high, double* value) {
    const char* end = nullptr;
    double parsed = 0;
    if (!zrParseDecimal(text, &end, &parsed) || *end != '\0' || !isfinite(parsed) || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}
bool setUntil(Parse* p, const char* value, std::string* error) {
    // Zero is refused because an untilPct of 0 is what checkRepetition reads as no --until at all.
    if (parsePercent(value, 100.0, &p->options->untilPct) && p->options->untilPct > 0) return true;
    *error = std::string("--until wants a precision in per cent above 0 and at most 100, not \"") +
             value + "\"";
    return false;
}
bool setThreshold(Parse* p, const char* value, std::string* error) {
    p->thresholdGiven = true;
    // The flag keeps a typed threshold, even 0, from being replaced by the metric's default in
    // checkMetric or the --compare branch.
    if (parsePercent(value, 1000.0, &p->options->thresholdPct)) return true;
    *error = std::string("--threshold wants a slowdown in per cent from 0 to 1000, not \"") + value + "\"";
    return false;
}
bool setMetric(Parse* p, const char* value, std::string* error) {
    // A negative result from zrMetricByName is treated as an unknown name.
    p->options->metric = zrMetricByName(value);
    if (p->options->metric >= 0) return true;
    *error = "--metric wants " + zrMetricNames() + ", not \"" + value + "\"";
    return false;
}
bool setAb(Parse* p, const char* value, std::string* error) {
    p->abGiven = true;
    return zrParseAbVariables(value, &p->options->abVariables, error) != 0;
}

// Pictures and drivers.
bool setCheckpoints(Parse* p, const char* value, std::string* error) {
    // Only ZR_RUN_MAX_FRAMES bounds the count here. It is checked against the timed frames in
    // checkPictureOptions, because --frames may come later on the line or not at all.
    long count = 0;
    if (zrParseCount(value, 1, ZR_RUN_MAX_FRAMES, &count)) {
        p->options->checkpointCount = (int)count;
        return true;
    }
    *error = std::string("--checkpoints wants a whole number from 1 to the number of timed "
                         "frames, not \"") + value + "\"";
    return false;
}
bool setCheckpointFrames(Parse* p, const char* value, std::string* error) {
    std::string problem;
    if (zrParseCheckpointList(value, &p->options->checkpointList, &problem)) return true;
    *error = "--checkpoint-frames wants timed-frame indices as 0,400,1799: " + problem;
    return false;
}
// --check and --bless both write pictureMode, so the last one sets the mode. Both flags stay set,
// which lets checkPictureOptions refuse the pair.
bool setCheck(Parse* p, const char*, std::string*) {
    p->checkGiven = true;
    p->options->pictureMode = ZR_PICTURES_CHECK;
    return true;
}
bool setBless(Parse* p, const char*, std::string*) {
    p->blessGiven = true;
    p->options->pictureMode = ZR_PICTURES_BLESS;
    return true;
}
bool setExpectations(Parse* p, const char* v, std::string* e) {
    return setPath(&p->options->expectationsPath, "--expectations", v, e);
}
bool setDifferences(Parse* p, const char* v, std::string* e) {
    return setPath(&p->options->differencesPath, "--differences", v, e);
}
// The message is built around the problem text that zrParseTolerance returns.
bool setTolerance(Parse* p, const char* value, std::string* error) {
    const char* problem = nullptr;
    if (zrParseTolerance(value, &p->options->tolerance, &problem)) {
        p->toleranceGiven = true;
        return true;
    }
    *error = std::string("--tolerance ") + problem + ", not \"" + value + "\"";
    return false;
}
bool setSafeName(std::string* target, const char* name, const char* value, std::string* error) {
    if (zrSafeName(value)) {
        *target = value;
        return true;
    }
    *error = std::string(name) + " wants 1 to 64 letters, digits, '.', '_', '-' or '@' (not "
             "first '.'), not \"" + value + "\"";
    return false;
}
bool setAgainst(Parse* p, const char* v, std::string* e) {
    return setSafeName(&p->options->against, "--against", v, e);
}
bool setName(Parse* p, const char* v, std::string* e) {
    return setSafeName(&p->options->name, "--name", v, e);
}
bool setScenario(Parse* p, const char* v, std::string* e) {
    return setSafeName(&p->options->scenario, "--scenario", v, e);
}
// trackGiven is set before the name is checked. An empty name fails the whole parse anyway.
bool setTrack(Parse* p, const char* v, std::string* e) {
    p->trackGiven = true;
    return setPath(&p->options->track, "--track", v, e);
}
bool setDriver(Parse* p, const char* value, std::string* error) {
    if (zrKnownDriver(value)) {
        p->options->driver = value;
        return true;
    }
    *error = std::string("--driver wants llvmpipe or softpipe, not \"") + value + "\"";
    return false;
}
bool setDrivers(Parse* p, const char* value, std::string* error) {
    std::string problem;
    if (zrParseDriverList(value, &p->options->drivers, &problem)) return true;
    *error = "--drivers wants a list as llvmpipe,softpipe: " + problem;
    return false;
}

// What the picture and driver options ask must make sense together, and with the run.
bool checkPictureOptions(const Parse* p, std::string* error) {
    // The rules are tried in order and the first one broken returns its message. Checkpoints are
    // compared with --frames only when it was typed. Without --frames, they are compared with the
    // default only when pictures are off. This runs before checkMetric, so the default here is the
    // one before the instruction metric replaces it.
    const RunOptions* o = p->options;
    const bool suite = o->mode == ZR_MODE_SUITE;
    if (p->checkGiven && p->blessGiven) {
        *error = "--check and --bless exclude each other: --bless writes what --check compares "
                 "with; bless first, review, then check";
        return false;
    }
    if (o->checkpointCount && !o->checkpointList.empty()) {
        *error = "--checkpoints and --checkpoint-frames exclude each other: give one";
        return false;
    }
    // For example, "--frames 100 --checkpoints 200" is refused here.
    if (o->checkpointCount > o->frames && o->framesGiven) {
        *error = "--checkpoints " + std::to_string(o->checkpointCount) +
                 " wants at most as many checkpoints as timed frames (--frames " +
                 std::to_string(o->frames) + ")";
        return false;
    }
    // Only the last listed index is compared. With "--frames 1800" and "0,400,1800", 1800 >= 1800,
    // so the message says the frames run from 0 to 1799.
    if (!o->checkpointList.empty() && o->checkpointList.back() >= o->frames && o->framesGiven) {
        *error = "--checkpoint-frames names frame " + std::to_string(o->checkpointList.back()) +
                 ", but the timed frames are 0 to " + std::to_string(o->frames - 1);
        return false;
    }
    if (o->pictureMode == ZR_PICTURES_OFF && !o->framesGiven &&
        (o->checkpointCount > o->frames ||
         (!o->checkpointList.empty() && o->checkpointList.back() >= o->frames))) {
        *error = "--checkpoints asks for frames beyond the " + std::to_string(o->frames) +
                 " timed frames: give --frames";
        return false;
    }
    // A tolerance or a family to compare against means nothing without --check, so either one is
    // refused in any other picture mode. The message names --tolerance when both are given.
    if ((p->toleranceGiven || !o->against.empty()) && o->pictureMode != ZR_PICTURES_CHECK) {
        *error = std::string(p->toleranceGiven ? "--tolerance" : "--against") +
                 " is for --check: it says what a comparison lets through";
        return false;
    }
    // Pictures are on here through --check or --bless, so checkGiven alone picks the option named
    // in the message.
    if (o->pictureMode != ZR_PICTURES_OFF && !suite && o->name.empty() && o->scenario.empty()) {
        *error = std::string(p->checkGiven ? "--check" : "--bless") +
                 " needs --suite, --scenario NAME or --name NAME: expected pictures are kept "
                 "by scenario";
        return false;
    }
    // A scenario brings its own size, keys, track and name, so giving any of them alongside it is
    // refused. keysGiven covers both --keys and --cars.
    if (!o->scenario.empty() &&
        (suite || !o->name.empty() || p->sizeGiven || o->keysGiven || p->trackGiven)) {
        *error = "--scenario sets the size, keys, track and name of the run: leave out "
                 "--suite, --name, --size, --keys, --cars and --track";
        return false;
    }
    if (suite && (!o->name.empty() || p->trackGiven)) {
        *error = "--suite names each scenario and sets its track: leave out --name and --track";
        return false;
    }
    // --drivers needs --suite and refuses --driver. For example, "--suite --driver llvmpipe
    // --drivers llvmpipe,softpipe" fails here.
    if (!o->drivers.empty() && (!suite || !o->driver.empty())) {
        *error = "--drivers runs the suite once per driver: give it with --suite and without "
                 "--driver";
        return false;
    }
    return true;
}

// The metric's own defaults, and what it cannot go with.
bool checkMetric(Parse* p, std::string* error) {
    // The metric's default threshold is used unless one was typed. The verdict rule is always
    // taken from the metric. Under the instruction metric, frames and warmup take their
    // instruction defaults unless they were typed.
    RunOptions* o = p->options;
    if (!p->thresholdGiven) o->thresholdPct = zrMetricRow(o->metric)->defaultThresholdPct;
    o->verdictRule = zrMetricRow(o->metric)->verdictRule;
    // Any metric but instructions refuses --jobs.
    if (o->metric != ZR_METRIC_INSTRUCTIONS && p->jobsGiven) {
        // Timed runs side by side take each other's cores and caches: the times would measure that.
        *error = "--jobs goes with --metric instructions: timed runs side by side slow each other "
                 "down, so they run one at a time";
        return false;
    }
    // Every check below applies only to the instruction metric.
    if (o->metric != ZR_METRIC_INSTRUCTIONS) return true;
    if (o->gpuTime) {
        *error = "--gpu-time goes with --metric time: GL time is a time, and under the "
                 "instruction meter the clock measures the meter";
        return false;
    }
    // Under valgrind a frame costs about 100 times its native time: a short ride counts the
    // same work to well under 0.1 %, and keeps an A/B session within minutes.
    if (!o->framesGiven) o->frames = ZR_RUN_INSTRUCTIONS_FRAMES;
    if (!o->warmupGiven) o->warmup = ZR_RUN_INSTRUCTIONS_WARMUP;
    return true;
}

// `values` is 0, 1 or 2. A null `set` marks --compare, which parseRunOptions handles itself.
struct OptionRow {
    const char* name;
    int values;  // arguments it takes
    OptionSetter set;
};

// findOption compares whole names, so "--check" never matches "--checkpoints". Setters are also
// compared by address in parseRunOptions to decide which options count toward runOptionGiven.
const OptionRow optionTable[] = {
    {"--size", 1, setSize},       {"--keys", 1, setKeys},       {"--cars", 1, setCars},
    {"--step", 1, setStep},       {"--warmup", 1, setWarmup},   {"--frames", 1, setFrames},
    {"--json", 1, setJson},       {"--csv", 1, setCsv},         {"--png", 1, setPng},
    {"--plot", 1, setPlot},       {"--hash", 0, setHash},       {"--headless", 0, setHeadless},
    {"--suite", 0, setSuite},     {"--compare", 2, nullptr},    {"--help", 0, setHelp},
    {"--version", 0, setVersion},  {"--runs", 1, setRuns},       {"--max-runs", 1, setMaxRuns}, {"--until", 1, setUntil},
    {"--ab", 1, setAb},           {"--threshold", 1, setThreshold}, {"--force", 0, setForce},
    {"--gpu-time", 0, setGpuTime},  {"--retries", 1, setRetries}, {"--metric", 1, setMetric},
    {"--jobs", 1, setJobs},
    {"--checkpoints", 1, setCheckpoints},   {"--checkpoint-frames", 1, setCheckpointFrames},
    {"--check", 0, setCheck},     {"--bless", 0, setBless},
    {"--expectations", 1, setExpectations}, {"--differences", 1, setDifferences},
    {"--tolerance", 1, setTolerance},       {"--against", 1, setAgainst},
    {"--name", 1, setName},       {"--scenario", 1, setScenario}, {"--track", 1, setTrack},
    {"--driver", 1, setDriver},   {"--drivers", 1, setDrivers},
    {"--history", 1, setHistory}, {"--tag", 1, setTag}, {"--machine", 1, setMachine},
};

// What goes with what among the repetition options, and their defaults. Returns 0 with the
// problem.
int checkRepetition(Parse* p, bool suite, std::string* error) {
    // This runs after every setter, so metric and pictureMode already hold their final values.
    // Runs default to the metric's A/B block count with --ab, to 1 when pictures are checked or
    // blessed, and otherwise to ZR_RUN_DEFAULT_RUNS. Max-runs defaults to the metric's A/B cap, to
    // ZR_RUN_DEFAULT_UNTIL_CAP with --until, and otherwise to runs.
    RunOptions* o = p->options;
    if (p->abGiven && suite) {
        *error = "--ab measures one scenario: leave out --suite";
        return 0;
    }
    if (p->abGiven && o->untilPct > 0) {
        *error = "--ab adds blocks by its own rule: leave out --until";
        return 0;
    }
    if (!p->abGiven && (p->thresholdGiven || p->forceGiven)) {
        *error = "--threshold and --force go with --ab or --compare";
        return 0;
    }
    // Without --until or --ab, the run count is fixed, so a cap has nothing to limit.
    if (p->maxRunsGiven && !p->abGiven && o->untilPct == 0) {
        *error = "--max-runs goes with --until or --ab";
        return 0;
    }
    if (p->abGiven && o->pictureMode != ZR_PICTURES_OFF) {
        *error = "--check and --bless go with a run or the suite, not --ab: check the pictures "
                 "first, then compare the times";
        return 0;
    }
    // The pictures repeat from run to run: a picture check needs one run unless asked for more.
    if (!p->runsGiven) {
        o->runs = p->abGiven                            ? zrMetricRow(o->metric)->abBlocks
                  : o->pictureMode != ZR_PICTURES_OFF ? 1
                                                      : ZR_RUN_DEFAULT_RUNS;
    }
    if (!p->maxRunsGiven) {
        o->maxRuns = p->abGiven ? zrMetricRow(o->metric)->abMaxBlocks
                     : o->untilPct > 0 ? ZR_RUN_DEFAULT_UNTIL_CAP
                                       : o->runs;
        // A default cap never stays below the run count: "--runs 40 --until 1" raises the cap to
        // 40 if the default cap is lower.
        if (o->maxRuns < o->runs) o->maxRuns = o->runs;
    } else if (o->maxRuns < o->runs) {
        *error = "--max-runs " + std::to_string(o->maxRuns) + " is below --runs " + std::to_string(o->runs);
        return 0;
    }
    return 1;
}


// A linear search of the whole table; a null result means the option is unknown.
const OptionRow* findOption(const std::string& name) {
    for (const OptionRow& row : optionTable) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

// Options are reset first. Each argument is matched against the table, its values are taken, and
// its setter runs. Help and version are decided only after the whole line parses, so a bad option
// is reported even with --help. Version wins over help. The cross checks run only for a measuring
// run.
int parseRunOptions(int argc, const char* const* argv, RunOptions* options, std::string* error) {
    *options = RunOptions();
    Parse parse;
    parse.options = options;
    bool compare = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        const char* inlineValue = nullptr;
        const size_t equals = name.find('=');
        // The split is at the first '=', so "--tag=branch=main" gives "--tag" with the value
        // "branch=main". An argument that does not start with "--" keeps its '=' and fails as an
        // unexpected argument.
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            inlineValue = argv[i] + equals + 1;
            name.resize(equals);
        }
        const OptionRow* row = findOption(name);
        if (!row) {
            *error = name.compare(0, 1, "-") == 0 ? "unknown option " + name
                                                  : "unexpected argument \"" + name + "\"";
            return 0;
        }
        // Only options that take one value accept "=": "--hash=1" takes no value, and
        // "--compare=a" takes two files.
        if (inlineValue && row->values != 1) {
            *error = name + " takes " + (row->values == 0 ? "no value" : "two files");
            return 0;
        }
        const char* values[2] = {inlineValue, nullptr};
        if (!inlineValue) {
            // Separate values are taken from the next arguments, and i moves past them. A value
            // that starts with '-' is still taken as the value.
            for (int v = 0; v < row->values; ++v) {
                if (i + 1 >= argc) {
                    *error = name + (row->values == 2 ? " wants two files" : " wants a value");
                    return 0;
                }
                values[v] = argv[++i];
            }
        }
        // A repeated --compare simply overwrites both file paths.
        if (row->set == nullptr) {  // --compare
            compare = true;
            options->compareA = values[0];
            options->compareB = values[1];
            continue;
        }
        if (row->set != setHelp && row->set != setVersion && row->set != setThreshold &&
            row->set != setForce && row->set != setMetric) {
            parse.runOptionGiven = true;
        }
        // The first setter that fails ends the parse with the message it wrote.
        if (!row->set(&parse, values[0], error)) return 0;
    }
    if (parse.versionAsked) {
        options->mode = ZR_MODE_VERSION;
        return 1;
    }
    if (parse.helpAsked) {
        options->mode = ZR_MODE_HELP;
        return 1;
    }
    // --compare reads files, so the run checks below are skipped. Only the metric, threshold and
    // force are allowed with it.
    if (compare) {
        if (parse.abGiven) {
            *error = "--ab and --compare exclude each other: --ab measures, --compare reads files";
            return 0;
        }
        if (parse.runOptionGiven) {
            *error = "--compare takes its two files, --metric, --threshold and --force, and no other option";
            return 0;
        }
        if (!parse.thresholdGiven) options->thresholdPct = zrMetricRow(options->metric)->defaultThresholdPct;
        options->mode = ZR_MODE_COMPARE;
        return 1;
    }
    // --ab becomes the mode only after checkRepetition has refused --ab with --suite.
    if (!checkRepetition(&parse, parse.suiteGiven, error)) return 0;
    if (parse.abGiven) options->mode = ZR_MODE_AB;
    if (options->mode == ZR_MODE_SUITE && (parse.sizeGiven || options->keysGiven)) {
        *error = "--suite sets the size and keys of each scenario: leave out --size, --keys "
                 "and --cars";
        return 0;
    }
    // --png is left out of this count because it may never go to the standard output; the next
    // check refuses it on its own.
    int toStandardOutput = 0;
    for (const std::string* path : {&options->jsonPath, &options->csvPath, &options->plotPath}) {
        if (*path == ZR_STANDARD_OUTPUT) ++toStandardOutput;
    }
    if (toStandardOutput > 1) {
        *error = "only one of --json, --csv and --plot can go to the standard output (-)";
        return 0;
    }
    if (options->pngPath == ZR_STANDARD_OUTPUT) {
        *error = "--png wants a file name: the picture does not go to the standard output (-)";
        return 0;
    }
    if (!checkPictureOptions(&parse, error)) return 0;
    if (!checkMetric(&parse, error)) return 0;
    // keyCodes starts as one 't' per car, so 3 cars give three 't' codes. The saved --keys text is
    // then parsed into the same vector. Its result goes unchecked because setKeys already accepted
    // this text, and the text is empty when --keys was not given.
    options->keyCodes.assign((size_t)parse.cars, 't');
    zrParseKeyString(parse.keyText.c_str(), &options->keyCodes, error);
    return 1;
}

}  // namespace

// Only a failure message passes through zrPrintable; on success the error string is not touched.
int zrParseRunOptions(int argc, const char* const* argv, RunOptions* options, std::string* error) {
    if (parseRunOptions(argc, argv, options, error)) return 1;
    // The messages quote what was typed, which may hold a newline or another control character.
    *error = zrPrintable(*error);
    return 0;
}

// The usage fits a terminal of 80 columns and 40 rows: the common options first, by what a
// user decides (what to run, how often, what to write, how to compare), the rest by name. The
// manual page, made from the reference's option table, holds every option's rule.
const char* zrRunUsage() {
    // The defaults in this text, such as 5 runs, 1800 frames and 120 warmup, are written out as
    // literals. If a default constant changes, this text must change with it.
    return "usage: tarnwheel-bench [options]             a timed ride of the demo, 5 runs\n"
           "       tarnwheel-bench --suite [options]     every scenario of the suite\n"
           "       tarnwheel-bench --ab \"VAR=VALUE ...\" [options]   A against B, a verdict\n"
           "       tarnwheel-bench --compare A.json B.json [--metric M] [--threshold PCT]\n"
           "       tarnwheel-bench history COMMAND ...   read the history (history --help)\n"
           "What to run:\n"
           "  --headless        no display server: SDL's offscreen driver (no accumulation)\n"
           "  --scenario NAME   one scenario of the suite   --track FILE  a track file\n"
           "  --size WxH        window size (320x200)       --cars N      N extra cars\n"
           "  --keys STRING     keys pressed first, as in the demo: ttttp, w, o, <ENTER>,\n"
           "                    <SPACE>, <LEFT*90> (90 presses of LEFT)\n"
           "  --driver NAME     Mesa's llvmpipe or softpipe, checked against the renderer\n"
           "  --drivers A,B     with --suite: the suite on each driver, one table\n"
           "How often:\n"
           "  --frames N        frames timed (1800), after --warmup N frames untimed (120)\n"
           "  --step SECONDS    ride time per frame, as 0.02 or 1/50 (1/60)\n"
           "  --runs N          runs, each a fresh process (5); --ab: A B B A blocks (9)\n"
           "  --until PCT       add runs until the median is known to +-PCT %\n"
           "  --max-runs N      the cap of --until (30) and of --ab (15 blocks)\n"
           "What to write (FILE - is the standard output, for one of the text files):\n"
           "  --json FILE       the result                  --csv FILE    every frame\n"
           "  --png FILE        the last frame              --plot FILE   frame times, SVG\n"
           "  --hash            print the last frame's hash\n"
           "  --history FILE    record the session here (else ZR_HISTORY): a file,\n"
           "                    or a server's postgresql://USER@HOST/DATABASE\n"
           "  --tag NAME=VALUE  a tag of the recorded session, as branch=main (repeatable)\n"
           "  --machine NAME    the machine's name in the history (the host name)\n"
           "How to compare:\n"
           "  --ab \"V=X ...\"    A: this environment, B: with these variables; exit 0 not\n"
           "                    slower, 1 slower, 125 undecided (for git bisect run)\n"
           "  --threshold PCT   the slowdown a verdict ignores (2; 0.5 with instructions)\n"
           "  --metric NAME     time (the median frame time) or instructions (counted)\n"
           "  --jobs N          counted runs side by side (under valgrind one per core)\n"
           "  --check           checkpoints against the expected pictures; 3 if one differs\n"
           "More: --force --retries N --gpu-time --checkpoints K --checkpoint-frames LIST\n"
           "  --bless --name NAME --expectations FILE --differences DIR --against FAMILY\n"
           "  --tolerance PSNR,PERCENT --help --version\n"
           "Every option and its rule: man tarnwheel-bench (docs/runner.md in the source).\n";
}

// The json, csv, png and plot paths are checked; --history is not. Empty paths are skipped, and
// "-" is passed to zrCheckWritable like any other name. The first path that fails returns 0.
int zrCheckResultPaths(const RunOptions* options, std::string* error) {
    const std::string* paths[] = {&options->jsonPath, &options->csvPath, &options->pngPath,
                                  &options->plotPath};
    for (const std::string* path : paths) {
        if (!path->empty() && !zrCheckWritable(*path, error)) return 0;
    }
    return 1;
}

int zrParseMachineName(const char* text, std::string* error) {
    const size_t length = strlen(text);
    // The length is counted in bytes and must be 1 to 64. The character loop still runs to the end
    // of the text after a failure.
    bool ok = length >= 1 && length <= 64;
    // The cast to unsigned char keeps isalnum defined for bytes above 127.
    for (const char* c = text; *c; ++c) ok = ok && (isalnum((unsigned char)*c) || *c == '_' || *c == '-' || *c == '.');
    if (ok) return 1;
    *error = "--machine wants a name of 1 to 64 letters, digits, _ - and ., as a host name, not \"" +
             std::string(text).substr(0, 80) + "\"";
    return 0;
}

int zrParseTag(const char* text, std::pair<std::string, std::string>* tag, std::string* error) {
    const char* equals = strchr(text, '=');
    // The name is the text before the first '=' and the value is everything after it:
    // "branch=main" gives ("branch", "main"), and "a=b=c" gives ("a", "b=c"). Text with no '='
    // fails because nameOk needs `equals`.
    const std::string name = equals ? std::string(text, (size_t)(equals - text)) : std::string(text);
    bool nameOk = equals && !name.empty() && name.size() <= 64;
    for (char c : name) nameOk = nameOk && (isalnum((unsigned char)c) || c == '_' || c == '-' || c == '.');
    // The value is text that every kind of history keeps as it is: UTF-8 (a server in UTF-8
    // refuses anything else), without control characters.
    const std::string value = equals ? equals + 1 : "";
    // The value must be 1 to 256 bytes of UTF-8 that zrUtf8Escaped leaves unchanged, so "branch="
    // fails as an empty value.
    bool valueOk = !value.empty() && value.size() <= 256 && zrIsUtf8Text(value) && zrUtf8Escaped(value, 1) == value;
    if (nameOk && valueOk) {
        *tag = {name, value};
        return 1;
    }
    *error = std::string("--tag wants NAME=VALUE: a name of letters, digits, _ - and . (at most 64), "
                         "a value of 1 to 256 bytes of printable UTF-8 text, not \"") + zrUtf8Escaped(text, 1) + "\"";
    return 0;
}
