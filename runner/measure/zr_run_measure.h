// One measured run in this process: the demo's start-up and frame cycle, timed.
#pragma once

#include <string>
#include <vector>

#include "runner/pictures/zr_run_checkpoints.h"
#include "runner/pictures/zr_run_pictures.h"
#include "runner/record/zr_run_record.h"
#include "runner/record/zr_run_request.h"

// The last timed frame's picture: RGB bytes, bottom row first, as GL reads them.
struct RunPicture {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    CheckpointPictures checkpoints;  // the whole window at each checkpoint frame
};

// The demo's start-up, the keys, the warm-up and the timed frames. Returns an exit status;
// with ZR_EXIT_OK, run and picture are complete, and task says what is left to do with the
// checkpoint pictures (zrFinishPictures).
int zrMeasureRun(const RunOptions* options, RunResult* run, RunPicture* picture,
                 PictureTask* task);
