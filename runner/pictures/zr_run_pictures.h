// A run's picture check or bless: the workload settled with the expected pictures before
// the run, the checkpoints compared with them (or written as them) after it, and the lines
// of the report.
#pragma once

#include <string>

#include "runner/pictures/zr_run_checkpoints.h"
#include "runner/pictures/zr_run_expectations.h"
#include "runner/record/zr_run_record.h"
#include "runner/record/zr_run_request.h"

// What a run does with its pictures, settled once the renderer is known.
struct PictureTask {
    int mode = ZR_PICTURES_OFF;
    std::string name;          // the run's name among the expected pictures
    std::string family;        // of the expectations used: the renderer's, or --against
    Expectations expectations;
    bool hasEntry = false;     // entry below holds the expected pictures (for --bless: old)
    ExpectedEntry entry;
    PictureWorkload workload;  // this run's, checkpoint frames included
};

// Before anything runs: --scenario names a scenario of the suite (its size, keys, track and
// name become the run's); the expectations file reads without fault; for --check, it holds
// every scenario for each renderer family known before the start (--driver, --drivers,
// --against); the checkpoint pictures fit in memory. 0 with the problem (bad input).
int zrCheckPictureInput(RunOptions* options, std::string* error);
// Before the window system starts: ZR_TRACK for --track, Mesa's variables for --driver.
void zrSetRunEnvironment(const RunOptions* options);
// After start-up, once the renderer is known, before the keys: the renderer is the one
// --driver asked for; the expected pictures are found and the workload (step, warm-up,
// frames, checkpoint frames) taken from them where the command line leaves it open, or
// compared with them where it does not. options gets the settled workload. Returns
// ZR_EXIT_OK, or ZR_EXIT_REFUSED with the problem.
int zrSettlePictures(RunOptions* options, RunResult* run, PictureTask* task,
                     std::string* problem);
// After the run: the checkpoint hashes into run, then the comparison or the bless. Returns
// ZR_EXIT_OK, ZR_EXIT_PICTURES_DIFFER, or ZR_EXIT_FAILED when a file could not be written.
int zrFinishPictures(const RunOptions* options, RunResult* run,
                     const CheckpointPictures* pictures, PictureTask* task);
// Report lines: the checkpoint hashes of a run, and the outcome of its check or bless.
std::string zrCheckpointLines(const RunResult* run);
std::string zrPictureCheckLines(const std::string& name, const RunResult* run);
// The exit status a run's pictures ask for: ZR_EXIT_PICTURES_DIFFER or ZR_EXIT_OK.
int zrPictureStatus(const RunResult* run);
