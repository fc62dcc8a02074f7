// The runner's command line.
#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "runner/zr_run_files.h"
#include "runner/zr_run_keys.h"
#include "runner/zr_run_numbers.h"
#include "runner/zr_run_options.h"
#include "runner/zr_run_variables.h"

namespace {

// Seconds as a decimal ("0.02") or a fraction ("1/60").
bool parseStep(const char* text, double* step) {
    // Reads the leading number first. For "1/60", zrParseDecimal stops at '/', the divisor 60 is
    // read from the rest, and the step becomes about 0.016667 seconds.
    const char* end = nullptr;
    double value = 0;
    if (!zrParseDecimal(text, &end, &value)) return false;
    if (*end == '/') {
        double divisor = 0;
        const char* divisorEnd = nullptr;
        if (!zrParseDecimal(end + 1, &divisorEnd, &divisor) || *divisorEnd != '\0') return false;
        // A zero divisor is refused before the division, so "1/0" never produces an infinite step.
        if (divisor == 0) return false;
        value /= divisor;
    } else if (*end != '\0') {
        return false;
    }
    // The ride keeps it as a float: it must be finite and positive there too.
    const float asFloat = (float)value;
    // A double can pass while its float does not. For example, 1e-50 rounds to 0 as a float, and
    // 1e300 becomes infinite, so both are refused.
    if (!isfinite(value) || !isfinite(asFloat) || !(asFloat > 0.0f)) return false;
    *step = value;
    return true;
}

// Splits at the first 'x'. For "320x200", the width text is "320" and the height text is "200",
// and each must pass zrParseCount between 1 and ZR_RUN_MAX_SIZE.
bool parseSize(const char* text, int* width, int* height) {
    const char* cross = strchr(text, 'x');
    if (!cross) return false;
    const std::string w(text, cross - text);
    long wide = 0, high = 0;
    if (!zrParseCount(w.c_str(), 1, ZR_RUN_MAX_SIZE, &wide)) return false;
    if (!zrParseCount(cross + 1, 1, ZR_RUN_MAX_SIZE, &high)) return false;
    *width = (int)wide;
    *height = (int)high;
    return true;
}

// This state is shared by all setters during one call of zrParseRunOptions. The Given flags let
// the checks after the loop tell an explicit option from a default.
struct Parse {
    RunOptions* options;
    std::string keyText;
    // Kept here until the end of parsing, when one 't' key code per car is put into
    // options->keyCodes.
    long cars = 0;
    bool sizeGiven = false;
    bool runOptionGiven = false;  // anything but --compare
    bool versionAsked = false;    // --version, whatever else is given
    bool runsGiven = false, maxRunsGiven = false, thresholdGiven = false, forceGiven = false;
    bool abGiven = false, suiteGiven = false;
};

// Each setter gets the first value, or null for options that take none, and fills error when it
// returns false.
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

// The codes are parsed here only to validate the text and are then thrown away. The saved text is
// parsed again at the end, after --cars is known. A repeated --keys keeps the last text.
bool setKeys(Parse* p, const char* value, std::string* error) {
    std::vector<int> codes;
    if (!zrParseKeyString(value, &codes, error)) return false;
    p->keyText = value;
    p->options->keysGiven = true;
    return true;
}

bool setCars(Parse* p, const char* value, std::string* error) {
    // Also marks the keys as given, so that --suite refuses --cars just as it refuses --keys.
    if (zrParseCount(value, 0, ZR_RUN_MAX_CARS, &p->cars)) {
        p->options->keysGiven = true;
        return true;
    }
    *error = "--cars wants a whole number from 0 to " + std::to_string(ZR_RUN_MAX_CARS) +
             ", not \"" + value + "\"";
    return false;
}

bool setStep(Parse* p, const char* value, std::string* error) {
    if (parseStep(value, &p->options->step)) return true;
    *error = std::string("--step wants a finite positive number of seconds (as 0.02 or 1/50), "
                         "not \"") + value + "\"";
    return false;
}

// Shared by --warmup, which may be 0, and --frames, which needs at least 1. Both have
// ZR_RUN_MAX_FRAMES as the upper limit.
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
    return setFrameCount(&p->options->warmup, 0, "--warmup", value, error);
}
bool setFrames(Parse* p, const char* value, std::string* error) {
    return setFrameCount(&p->options->frames, 1, "--frames", value, error);
}

bool setPath(std::string* target, const char* name, const char* value, std::string* error) {
    // An empty name is refused, which also catches "--json=". The name "-" is accepted here and is
    // checked against the other paths after the loop.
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
// Options that take no value ignore the value pointer, which is null for them.
bool setHash(Parse* p, const char*, std::string*) { p->options->printHash = true; return true; }
bool setHeadless(Parse* p, const char*, std::string*) { p->options->headless = true; return true; }
// suiteGiven records --suite apart from mode, because a later option such as --help overwrites
// mode.
bool setSuite(Parse* p, const char*, std::string*) {
    p->options->mode = ZR_MODE_SUITE;
    p->suiteGiven = true;
    return true;
}
bool setHelp(Parse* p, const char*, std::string*) { p->options->mode = ZR_MODE_HELP; return true; }
bool setVersion(Parse* p, const char*, std::string*) { p->versionAsked = true; return true; }
bool setGpuTime(Parse* p, const char*, std::string*) { p->options->gpuTime = true; return true; }
// Sets both the run option and forceGiven, which checkRepetition uses to refuse --force without
// --ab.
bool setForce(Parse* p, const char*, std::string*) { p->options->force = p->forceGiven = true; return true; }

// Shared by --runs and --max-runs, both limited to 1 through ZR_RUN_MAX_RUNS.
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
    // Set whatever the value turns out to be, so that checkRepetition applies the default only
    // when --runs was never given.
    p->runsGiven = true;
    return setRunCount(&p->options->runs, "--runs", v, e);
}
bool setMaxRuns(Parse* p, const char* v, std::string* e) {
    p->maxRunsGiven = true;
    return setRunCount(&p->options->maxRuns, "--max-runs", v, e);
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
    // Zero is refused here, which keeps untilPct == 0 free to mean that --until was not given, as
    // checkRepetition assumes.
    if (parsePercent(value, 100.0, &p->options->untilPct) && p->options->untilPct > 0) return true;
    *error = std::string("--until wants a precision in per cent above 0 and at most 100, not \"") +
             value + "\"";
    return false;
}
bool setThreshold(Parse* p, const char* value, std::string* error) {
    p->thresholdGiven = true;
    // Unlike --until, 0 is allowed here: it means no slowdown is ignored.
    if (parsePercent(value, 1000.0, &p->options->thresholdPct)) return true;
    *error = std::string("--threshold wants a slowdown in per cent from 0 to 1000, not \"") + value + "\"";
    return false;
}
bool setAb(Parse* p, const char* value, std::string* error) {
    p->abGiven = true;
    return zrParseAbVariables(value, &p->options->abVariables, error) != 0;
}

// values is the count of arguments that follow the name, from 0 to 2. set is null only for
// --compare, which the parsing loop handles itself.
struct OptionRow {
    const char* name;
    int values;  // arguments it takes
    OptionSetter set;
};

// Names are matched exactly and in full, so no abbreviation of an option is accepted.
const OptionRow optionTable[] = {
    {"--size", 1, setSize},       {"--keys", 1, setKeys},       {"--cars", 1, setCars},
    {"--step", 1, setStep},       {"--warmup", 1, setWarmup},   {"--frames", 1, setFrames},
    {"--json", 1, setJson},       {"--csv", 1, setCsv},         {"--png", 1, setPng},
    {"--plot", 1, setPlot},       {"--hash", 0, setHash},       {"--headless", 0, setHeadless},
    {"--suite", 0, setSuite},     {"--compare", 2, nullptr},    {"--help", 0, setHelp},
    {"--version", 0, setVersion},  {"--runs", 1, setRuns},       {"--max-runs", 1, setMaxRuns}, {"--until", 1, setUntil},
    {"--ab", 1, setAb},           {"--threshold", 1, setThreshold}, {"--force", 0, setForce},
    {"--gpu-time", 0, setGpuTime},
};

// What goes with what among the repetition options, and their defaults. Returns 0 with the
// problem.
int checkRepetition(Parse* p, bool suite, std::string* error) {
    RunOptions* o = p->options;
    // The checks run in this order, and the first conflict found is the one reported.
    if (p->abGiven && suite) {
        *error = "--ab measures one scenario: leave out --suite";
        return 0;
    }
    // untilPct above 0 means that --until was given, because setUntil accepts only positive
    // values.
    if (p->abGiven && o->untilPct > 0) {
        *error = "--ab adds blocks by its own rule: leave out --until";
        return 0;
    }
    if (!p->abGiven && (p->thresholdGiven || p->forceGiven)) {
        *error = "--threshold and --force go with --ab or --compare";
        return 0;
    }
    if (p->maxRunsGiven && !p->abGiven && o->untilPct == 0) {
        *error = "--max-runs goes with --until or --ab";
        return 0;
    }
    // Defaults depend on the mode. With --ab they are the block counts, otherwise a plain run
    // count.
    if (!p->runsGiven) o->runs = p->abGiven ? ZR_AB_DEFAULT_BLOCKS : ZR_RUN_DEFAULT_RUNS;
    // Without --max-runs, the cap is ZR_AB_DEFAULT_MAX_BLOCKS with --ab, ZR_RUN_DEFAULT_UNTIL_CAP
    // with --until, and otherwise the run count itself. It is then raised to at least --runs, so a
    // large explicit --runs is not cut off.
    if (!p->maxRunsGiven) {
        o->maxRuns = p->abGiven ? ZR_AB_DEFAULT_MAX_BLOCKS
                     : o->untilPct > 0 ? ZR_RUN_DEFAULT_UNTIL_CAP
                                       : o->runs;
        if (o->maxRuns < o->runs) o->maxRuns = o->runs;
    } else if (o->maxRuns < o->runs) {
        *error = "--max-runs " + std::to_string(o->maxRuns) + " is below --runs " + std::to_string(o->runs);
        return 0;
    }
    return 1;
}


// Linear search; the table is small and each name appears once.
const OptionRow* findOption(const std::string& name) {
    for (const OptionRow& row : optionTable) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

}  // namespace

int zrParseRunOptions(int argc, const char* const* argv, RunOptions* options, std::string* error) {
    *options = RunOptions();
    Parse parse;
    parse.options = options;
    bool compare = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        const char* inlineValue = nullptr;
        const size_t equals = name.find('=');
        // Only arguments starting with "--" are split at '='. For example, "--size=640x480" gives
        // the name "--size" and the value "640x480", which points into argv itself. "-x=1" is not
        // split and is reported whole.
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
        // An inline value is allowed only for options that take one value: "--hash=1" reports
        // "takes no value", and "--compare=a" reports "takes two files".
        if (inlineValue && row->values != 1) {
            *error = name + " takes " + (row->values == 0 ? "no value" : "two files");
            return 0;
        }
        const char* values[2] = {inlineValue, nullptr};
        if (!inlineValue) {
            for (int v = 0; v < row->values; ++v) {
                if (i + 1 >= argc) {
                    *error = name + (row->values == 2 ? " wants two files" : " wants a value");
                    return 0;
                }
                // The following argument is taken as the value whatever it looks like, so "--json
                // -" gives the path "-".
                values[v] = argv[++i];
            }
        }
        // --compare has no setter. Its files are stored, and the mode is decided after the loop. A
        // repeated --compare keeps the last pair.
        if (row->set == nullptr) {  // --compare
            compare = true;
            options->compareA = values[0];
            options->compareB = values[1];
            continue;
        }
        // The options listed here do not count as run options, which is what lets --compare accept
        // --threshold and --force.
        if (row->set != setHelp && row->set != setVersion && row->set != setThreshold &&
            row->set != setForce) {
            parse.runOptionGiven = true;
        }
        // The first setter that fails stops parsing, with its error already written.
        if (!row->set(&parse, values[0], error)) return 0;
    }
    // --version wins over every other option, but only once every option has parsed.
    if (parse.versionAsked) {
        options->mode = ZR_MODE_VERSION;
        return 1;
    }
    if (options->mode == ZR_MODE_HELP) return 1;
    // checkRepetition is not called for --compare, so here --threshold and --force do not need
    // --ab.
    if (compare) {
        if (parse.abGiven) {
            *error = "--ab and --compare exclude each other: --ab measures, --compare reads files";
            return 0;
        }
        if (parse.runOptionGiven) {
            *error = "--compare takes its two files, --threshold and --force, and no other option";
            return 0;
        }
        options->mode = ZR_MODE_COMPARE;
        return 1;
    }
    // Repetition defaults are filled in before the mode becomes ZR_MODE_AB.
    if (!checkRepetition(&parse, parse.suiteGiven, error)) return 0;
    if (parse.abGiven) options->mode = ZR_MODE_AB;
    if (options->mode == ZR_MODE_SUITE && (parse.sizeGiven || options->keysGiven)) {
        *error = "--suite sets the size and keys of each scenario: leave out --size, --keys "
                 "and --cars";
        return 0;
    }
    int toStandardOutput = 0;
    // The JSON, CSV and plot texts can each go to standard output, but only one may, since they
    // would otherwise mix.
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
    // Fills the key codes with one 't' per car before passing them to zrParseKeyString with the
    // saved --keys text. The usage text describes the cars as presses of t made before the keys.
    options->keyCodes.assign((size_t)parse.cars, 't');
    zrParseKeyString(parse.keyText.c_str(), &options->keyCodes, error);
    return 1;
}

const char* zrRunUsage() {
    return "usage: tarnwheel-bench [options]            one timed run of the demo\n"
           "       tarnwheel-bench --suite [options]    every scenario of the suite\n"
           "       tarnwheel-bench --ab \"VAR=VALUE ...\" [options]   A against B, with a verdict\n"
           "       tarnwheel-bench --compare A.json B.json [--threshold PCT] [--force]\n"
           "  --size WxH      window size (320x200)\n"
           "  --keys STRING   keys pressed before the warm-up, as in the demo: letters and\n"
           "                  digits as typed, <ENTER> <SPACE> <LEFT> <RIGHT> <UP> <DOWN>,\n"
           "                  <K*N> for N presses (e.g. ttttp, w, o, c, u, a, <LEFT*90>)\n"
           "  --cars N        N extra cars (N presses of t before the keys)\n"
           "  --step SECONDS  ride time per frame, as 0.02 or 1/50 (1/60)\n"
           "  --warmup N      frames drawn before timing (120)\n"
           "  --frames N      frames timed (1800)\n"
           "  --json FILE     result as JSON          --csv FILE   one row per timed frame\n"
           "  --png FILE      last timed frame        --plot FILE  frame times as SVG\n"
           "                  (FILE - is the standard output, for one text file; the table\n"
           "                  then goes to the standard error)\n"
           "  --hash          print the hash of the last timed frame\n"
           "  --headless      no display server: SDL's offscreen driver (no accumulation)\n"
           "  --runs N        runs of each scenario, each a fresh process (5; 1 to 1000)\n"
           "  --until PCT     add runs until the 95 % interval of the median frame time is\n"
           "                  within +-PCT % of it          --max-runs N  at most N runs (30)\n"
           "  --ab \"V=X ...\"  A: this environment, B: with these variables; A B B A blocks,\n"
           "                  --runs blocks (6) and up to --max-runs blocks (15)\n"
           "  --threshold PCT a slowdown the verdict may ignore (2); exit 0 not slower,\n"
           "                  1 slower, 125 undecided\n"
           "  --force         compare different workloads anyway\n"
           "  --gpu-time      GL time of each frame from timer queries\n"
           "  --help          this text\n"
           "  --version       the version and the source revision of this build\n"
           "The texture pictures and the shipped tracks are found in the working folder, then in\n"
           "../share/tarnwheel beside the program's folder, then beside the program.\n";
}

// Each path that was given is checked with zrCheckWritable; an empty path means the file was not
// asked for. The first path that fails stops the check, and zrCheckWritable's message is returned.
int zrCheckResultPaths(const RunOptions* options, std::string* error) {
    const std::string* paths[] = {&options->jsonPath, &options->csvPath, &options->pngPath,
                                  &options->plotPath};
    for (const std::string* path : paths) {
        if (!path->empty() && !zrCheckWritable(*path, error)) return 0;
    }
    return 1;
}
