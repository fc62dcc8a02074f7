// The expectations file: the expected pictures of each scenario, per renderer family, with
// what they depend on. A JSON file in the repository with the reference PNGs beside it.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

// What a scenario's pictures depend on besides the renderer: the run that made them.
struct PictureWorkload {
    int width = 0, height = 0;     // window size asked for
    std::string keys;              // canonical key string
    std::string track;             // ZR_TRACK as given; empty: the built-in track
    double step = 0;               // seconds of ride per frame
    int warmup = 0;
    int frames = 0;                // timed frames
    std::vector<int> checkpoints;  // timed-frame indices read back, ascending
};

// One checkpoint's expectation: its picture's hash, or a label with a reason, or both.
struct ExpectedCheckpoint {
    int frame = 0;
    bool hasHash = false;
    uint64_t hash = 0;
    std::string picture;  // reference PNG, relative to the expectations file's folder
    std::string label;    // "", "skip", "flaky" or "broken"
    std::string reason;   // why the label, for the person who reads it
};

// The driver, visual and program the pictures were blessed with.
struct BlessedOn {
    std::string renderer, glVersion, mesaVersion, videoDriver, visual, program;
};

// The expected pictures of one scenario on one renderer family.
struct ExpectedEntry {
    std::string scenario, family;
    BlessedOn blessedOn;
    PictureWorkload workload;
    std::string label, reason;  // for every checkpoint that has no label of its own
    std::vector<ExpectedCheckpoint> checkpoints;
};

struct Expectations {
    std::string path;         // the file
    bool exists = false;      // false: not there yet, a first --bless makes it
    std::string text;         // as read, so that other entries are written back unchanged
    std::vector<ExpectedEntry> entries;
};

// Reads and checks the file. A missing file is an empty set when mayBeMissing, else an error.
// 0 with one line naming the file and the field at fault.
int zrLoadExpectations(const std::string& path, bool mayBeMissing, Expectations* expectations,
                       std::string* error);
int zrParseExpectations(const std::string& path, const std::string& text,
                        Expectations* expectations, std::string* error);
// The entry of a scenario on a renderer family, or null.
const ExpectedEntry* zrFindExpectation(const Expectations* expectations,
                                       const std::string& scenario, const std::string& family);
// The file's text with the entry put in, replacing the one of the same scenario and family;
// every other entry is kept as it was read.
std::string zrExpectationsWith(const Expectations* expectations, const ExpectedEntry& entry);
// A picture path of an entry, resolved beside the expectations file.
std::string zrExpectationsPicturePath(const Expectations* expectations, const std::string& picture);
// Where --bless puts a checkpoint's reference: "SCENARIO/FAMILY/frame-0059.png".
std::string zrReferencePictureName(const std::string& scenario, const std::string& family,
                                   int frame);
// A name that can be a folder of reference pictures: 1 to 64 letters, digits, '.', '_', '-',
// '@', not beginning with '.'.
int zrSafeName(const std::string& name);
// The first way two workloads differ, as "frames 60, this run 120"; empty when they do not.
std::string zrWorkloadDifference(const PictureWorkload& blessed, const PictureWorkload& now);
