// What a run is asked to do: the record the command line fills and every room reads, with
// the limits of its values and the runner's exit statuses.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runner/record/zr_run_picture_record.h"
#include "runner/stats/zr_run_verdict.h"

enum {
    ZR_RUN_MAX_SIZE = 16384,        // pixels, each side
    ZR_RUN_MAX_FRAMES = 10000000,   // timed frames, and warm-up frames
    ZR_RUN_MAX_CARS = 10000,        // --cars
    ZR_RUN_MAX_RUNS = 1000,         // --runs and --max-runs
    ZR_RUN_DEFAULT_RUNS = 5,        // runs of a scenario
    ZR_RUN_DEFAULT_UNTIL_CAP = 30,  // runs at most with --until and no --max-runs
    ZR_AB_DEFAULT_BLOCKS = 9,       // A B B A blocks: with 15, 3 looks that can decide (9, 11, 14)
    ZR_RUN_DEFAULT_RETRIES = 1,     // failed runs of a session measured again
    ZR_RUN_MAX_RETRIES = 100,
    ZR_AB_DEFAULT_MAX_BLOCKS = 15,  // blocks at most with --ab and no --max-runs
    ZR_RUN_INSTRUCTIONS_FRAMES = 30,  // timed frames with --metric instructions
    ZR_RUN_INSTRUCTIONS_WARMUP = 10,  // and warm-up frames
    ZR_RUN_MAX_JOBS = 256,          // --jobs: counted runs side by side
};

// Exit statuses of the runner.
enum {
    ZR_EXIT_OK = 0,
    ZR_EXIT_FAILED = 1,   // the run could not be carried out (no window, window closed, I/O)
    ZR_EXIT_REFUSED = 2,  // bad input, or a run that would measure something else than asked
    ZR_EXIT_PICTURES_DIFFER = 3,  // --check: a checkpoint's picture differs from the expected
};

// What is done with the checkpoint pictures.
enum { ZR_PICTURES_OFF, ZR_PICTURES_CHECK, ZR_PICTURES_BLESS };

enum RunMode {
    ZR_MODE_RUN,      // one run
    ZR_MODE_SUITE,    // every scenario of the suite table
    ZR_MODE_COMPARE,  // two result files side by side
    ZR_MODE_HELP,     // usage on stdout
    ZR_MODE_VERSION,  // version and source revision on stdout
    ZR_MODE_AB,       // one scenario as A and as B, interleaved, with a verdict
};

// What the command line asks for.
struct RunOptions {
    int mode = ZR_MODE_RUN;
    int width = 320;               // window client size, pixels
    int height = 200;
    std::vector<int> keyCodes;     // key presses before the warm-up: --cars' t first, then --keys
    bool keysGiven = false;        // --keys or --cars given (not with --suite)
    double step = 1.0 / 60.0;      // seconds of ride per frame
    int warmup = 120;              // frames drawn and not counted
    int frames = 1800;             // frames timed
    std::string jsonPath;          // result files; empty: not written
    std::string csvPath;
    std::string pngPath;
    std::string plotPath;
    bool printHash = false;        // --hash
    bool headless = false;         // SDL's offscreen driver, no display server
    std::string compareA;          // --compare A B
    std::string compareB;
    // Repetition. With --ab, runs and maxRuns count A B B A blocks.
    int runs = ZR_RUN_DEFAULT_RUNS;  // runs of each scenario (--runs), blocks with --ab
    int maxRuns = ZR_RUN_DEFAULT_RUNS;  // the cap of --until and --ab
    double untilPct = 0;           // --until: precision goal in per cent; 0: none
    std::vector<std::string> abVariables;  // --ab: NAME=VALUE added to B's environment
    double thresholdPct = 2.0;     // --threshold: a slowdown a verdict may ignore, per cent
    int verdictRule = ZR_RULE_ORDER;  // the verdict's rule, as the metric asks (zr_run_verdict.h)
    bool force = false;            // --force: compare different workloads anyway
    bool gpuTime = false;          // --gpu-time: GL time per frame from timer queries
    int retries = ZR_RUN_DEFAULT_RETRIES;  // --retries: failed runs (A/B: blocks) measured again
    int metric = 0;                // --metric: a RunMetric (zr_run_metric.h); 0 is time
    int jobs = 0;                  // --jobs: counted runs side by side; 0: as the meter suits

    // Pictures and drivers.
    bool stepGiven = false, warmupGiven = false, framesGiven = false;  // else --check and
                                   // --bless take them from the expected pictures
    int checkpointCount = 0;       // --checkpoints K; 0: none asked for
    std::vector<int> checkpointList;  // --checkpoint-frames: timed-frame indices, ascending
    int pictureMode = ZR_PICTURES_OFF;  // --check or --bless
    std::string expectationsPath;  // --expectations; default: the repository's file
    std::string differencesPath = "picture-differences";  // --differences
    PictureTolerance tolerance;    // --tolerance; exact by default
    std::string against;           // --against FAMILY: expectations of another renderer
    std::string name;              // the run's name in the expectations: --name or --scenario
    std::string scenario;          // --scenario: one scenario of the suite
    std::string track;             // --track: ZR_TRACK for the run; empty: the environment's
    std::string driver;            // --driver
    std::vector<std::string> drivers;  // --drivers, with --suite

    // The history every session is recorded in (--history, else ZR_HISTORY); empty: none.
    std::string historyPath;
    std::string machine;           // --machine: its name there; empty: the host name
    std::vector<std::pair<std::string, std::string>> tags;  // --tag NAME=VALUE, in order given
};
