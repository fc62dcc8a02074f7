// Checkpoint frames: which timed frames are read back, and their pictures.
#pragma once

#include <stddef.h>
#include <memory>
#include <string>
#include <vector>

#include "runner/record/zr_run_picture_record.h"

// Checkpoint pictures of one run never take more memory than this, since all are held until
// the run ends (nothing is allocated inside the timed loop).
const size_t ZR_RUN_MAX_CHECKPOINT_BYTES = (size_t)512 << 20;

// K frames spread evenly over N timed frames (0-based), the last always included: for i = 1
// to K, frame ceil(i N / K) - 1. Returns 0 when K is not 1 to N.
int zrCheckpointFrames(int count, int frames, std::vector<int>* indices);
// A list of timed-frame indices as "0,400,1799": ascending afterwards, each once. Returns 0
// with the problem when it is not such a list.
int zrParseCheckpointList(const char* text, std::vector<int>* indices, std::string* error);
// "0,400,1799".
std::string zrCheckpointListText(const std::vector<int>& indices);
// 0 and the problem when count pictures of width x height would take more than the limit.
int zrCheckpointsFit(size_t count, int width, int height, std::string* error);

// The pictures of the checkpoint frames: RGB bytes, bottom row first (as GL reads them),
// all of one size, in one block allocated before the timed frames.
struct CheckpointPictures {
    std::vector<int> frames;              // timed-frame indices, ascending
    int width = 0, height = 0;            // of every picture
    std::unique_ptr<unsigned char[]> rgb; // picture k at k x width x height x 3
    size_t taken = 0;                     // pictures read so far
};
// Makes room for one picture per frame. 0 and the problem when it does not fit in memory.
int zrAllocateCheckpoints(CheckpointPictures* pictures, const std::vector<int>& frames,
                          int width, int height, std::string* error);
size_t zrCheckpointBytes(const CheckpointPictures* pictures);  // of one picture
const unsigned char* zrCheckpointPicture(const CheckpointPictures* pictures, size_t k);
// Where timed frame `frame` is to be read to: the next picture's room when frame is the next
// checkpoint (which then counts as taken), otherwise null.
unsigned char* zrCheckpointSlot(CheckpointPictures* pictures, int frame);
// The hash of every picture taken, in frame order.
std::vector<CheckpointHash> zrCheckpointHashes(const CheckpointPictures* pictures);
