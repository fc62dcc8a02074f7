// Checkpoint frames: the index rule, explicit lists, and the pictures' room and hashes.
#include <limits.h>

#include <algorithm>
#include <new>

#include "runner/files/zr_run_files.h"
#include "runner/pictures/zr_run_checkpoints.h"
#include "runner/stats/zr_run_numbers.h"

// Rounding up is done by adding count - 1 before the division. For example, count 3 and frames 10
// give (10+2)/3-1 = 3, (20+2)/3-1 = 6 and (30+2)/3-1 = 9. When count equals frames, each i gives i
// - 1, so every frame is picked. Since frames >= count, each result is above the one before, so
// the list is strictly ascending with no repeats.
int zrCheckpointFrames(int count, int frames, std::vector<int>* indices) {
    indices->clear();
    // When count is out of range the vector stays empty, as it was just cleared.
    if (count < 1 || count > frames) return 0;
    for (long long i = 1; i <= count; ++i) {
        // ceil(i N / K) in whole numbers; 64 bits, since i N reaches 10^14.
        const long long frame = (i * frames + count - 1) / count - 1;
        indices->push_back((int)frame);
    }
    return 1;
}

// Items are taken between commas, and the last one runs to the end of the text. If an item fails,
// indices keeps the items already parsed and error names the failing item.
int zrParseCheckpointList(const char* text, std::vector<int>* indices, std::string* error) {
    indices->clear();
    const std::string all = text;
    size_t start = 0;
    for (;;) {
        const size_t comma = all.find(',', start);
        const std::string item = all.substr(start, comma == std::string::npos ? std::string::npos
                                                                                : comma - start);
        long frame = 0;
        // The bounds 0 to INT_MAX keep the cast to int below within range.
        if (!zrParseCount(item.c_str(), 0, INT_MAX, &frame)) {
            *error = "\"" + item + "\" is not a frame index (a whole number from 0)";
            return 0;
        }
        indices->push_back((int)frame);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Sorting and then removing duplicates turns "400,0,400" into 0,400. Nothing here compares the
    // indices with how many frames will be timed.
    std::sort(indices->begin(), indices->end());
    indices->erase(std::unique(indices->begin(), indices->end()), indices->end());
    return 1;
}

// The output takes the same form zrParseCheckpointList reads. An empty vector gives an empty
// string.
std::string zrCheckpointListText(const std::vector<int>& indices) {
    std::string text;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i) text += ",";
        text += std::to_string(indices[i]);
    }
    return text;
}

int zrCheckpointsFit(size_t count, int width, int height, std::string* error) {
    const size_t one = (size_t)width * (size_t)height * 3;
    // The test divides the limit by one picture's size rather than multiplying count by it, so a
    // large count cannot wrap the product. For example, 1920x1080 is 6,220,800 bytes per picture,
    // and 512 MiB divided by that allows 86 pictures. A zero width or height passes.
    if (one == 0 || count <= ZR_RUN_MAX_CHECKPOINT_BYTES / one) return 1;
    *error = std::to_string(count) + " checkpoint pictures of " + std::to_string(width) + "x" +
             std::to_string(height) + " would hold more than " +
             std::to_string(ZR_RUN_MAX_CHECKPOINT_BYTES >> 20) + " MiB: at most " +
             std::to_string(ZR_RUN_MAX_CHECKPOINT_BYTES / one) + " fit";
    return 0;
}

// Every field is reset first, so nothing from an earlier run survives a failure. An empty frame
// list succeeds with no block.
int zrAllocateCheckpoints(CheckpointPictures* pictures, const std::vector<int>& frames,
                          int width, int height, std::string* error) {
    pictures->frames = frames;
    pictures->width = width;
    pictures->height = height;
    pictures->taken = 0;
    pictures->rgb.reset();
    if (frames.empty()) return 1;
    if (!zrCheckpointsFit(frames.size(), width, height, error)) return 0;
    // zrCheckpointBytes reads the width and height stored just above, so those assignments must
    // come first.
    const size_t bytes = zrCheckpointBytes(pictures) * frames.size();
    // The trailing () zero-fills the block. With nothrow, a failed allocation gives null and an
    // error message instead of an exception.
    pictures->rgb.reset(new (std::nothrow) unsigned char[bytes]());
    if (!pictures->rgb) {
        *error = "no memory for the checkpoint pictures (" + std::to_string(bytes >> 20) + " MiB)";
        return 0;
    }
    return 1;
}

size_t zrCheckpointBytes(const CheckpointPictures* pictures) {
    return (size_t)pictures->width * (size_t)pictures->height * 3;
}

const unsigned char* zrCheckpointPicture(const CheckpointPictures* pictures, size_t k) {
    return pictures->rgb.get() + k * zrCheckpointBytes(pictures);
}

// Only the next unfilled checkpoint can match, so frames must be offered in ascending order. With
// frames {3,6,9}, frame 3 gets picture 0 and taken becomes 1; then frame 4 gets null and frame 6
// gets picture 1. If a checkpoint frame is never offered, every later one also returns null.
unsigned char* zrCheckpointSlot(CheckpointPictures* pictures, int frame) {
    if (!pictures->rgb || pictures->taken >= pictures->frames.size() ||
        pictures->frames[pictures->taken] != frame) {
        return nullptr;
    }
    return pictures->rgb.get() + pictures->taken++ * zrCheckpointBytes(pictures);
}

// Only the first `taken` pictures are hashed, each paired with its frame index.
std::vector<CheckpointHash> zrCheckpointHashes(const CheckpointPictures* pictures) {
    std::vector<CheckpointHash> hashes;
    for (size_t k = 0; k < pictures->taken; ++k) {
        hashes.push_back({pictures->frames[k], zrHashBytes(zrCheckpointPicture(pictures, k),
                                                           zrCheckpointBytes(pictures))});
    }
    return hashes;
}
