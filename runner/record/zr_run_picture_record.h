// What a run records about its pictures: the driver asked for and obtained, the checkpoint
// frames' hashes, and the outcome of comparing them with the expected pictures.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

// What --tolerance lets through: exact (the default) or a PSNR floor and a share of pixels.
struct PictureTolerance {
    bool exact = true;
    double minPsnrDb = 0;           // the PSNR must be at least this
    double maxDifferingPercent = 0; // and at most this per cent of the pixels may differ
};

// The GL driver asked for with --driver and the one obtained.
struct DriverRecord {
    std::string asked;         // "llvmpipe", "softpipe"; empty: whatever the system chose
    std::string family;        // of the renderer obtained: "llvmpipe", "softpipe", ...
    std::string mesaVersion;   // from the GL version string ("22.3.6"); empty when not Mesa
};

// One checkpoint frame: its index among the timed frames and the hash of its picture.
struct CheckpointHash {
    int frame = 0;
    uint64_t hash = 0;
};

// How the checkpoints compared with the expected pictures (--check), or that they were
// written as the expected ones (--bless).
enum {
    ZR_CHECK_NONE,     // no --check or --bless
    ZR_CHECK_MATCH,    // every compared checkpoint matched (or was within tolerance)
    ZR_CHECK_DIFFER,   // a checkpoint differed: firstFrame and the figures below
    ZR_CHECK_SKIPPED,  // the expectations say skip for the whole scenario
    ZR_CHECK_BLESSED,  // written as the expected pictures
};
struct PictureCheck {
    int outcome = ZR_CHECK_NONE;
    std::string against;        // renderer family of the expectations compared with
    int compared = 0;           // checkpoints compared
    int withinTolerance = 0;    // of them, differing but let through by --tolerance
    int firstFrame = -1;        // the first checkpoint that differed
    long differingPixels = 0;   // its pixels with any channel differing
    long pixels = 0;            // its pixel count
    int largestDifference = 0;  // its largest difference of one channel (0 to 255)
    double psnrDb = 0;          // its PSNR over the RGB bytes; infinite when identical
    bool figures = false;       // the figures above were worked out (a reference was there)
    int laterDiffering = 0;     // later checkpoints that differ too (beyond any tolerance)
    std::string folder;         // where its three pictures were written
    std::vector<std::string> notes;  // labels honoured, tolerances used, likely causes
};

// A run's pictures beside the last frame's hash.
struct RunPictures {
    std::string track;                      // ZR_TRACK of the run; empty: the built-in track
    std::vector<CheckpointHash> checkpoints;
    PictureCheck check;
};
