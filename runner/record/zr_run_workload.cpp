// The comparability key of a run.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "core/zr_data_path.h"
#include "runner/files/zr_run_files.h"
#include "runner/record/zr_run_workload.h"
#include "track/zr_track.h"

// The order here is the order zrTexturesHash folds the files into its bytes, so reordering the
// list changes every texture hash.
const char* const zrTextureFiles[] = {"road.raw", "ostrel.raw", "tree.raw", "tex1.raw", "tex2.raw"};
const int zrTextureFileCount = sizeof zrTextureFiles / sizeof zrTextureFiles[0];

namespace {

// Copies the value's in-memory bytes, so the track hash follows the host's byte order and float
// layout.
void appendBytes(std::string* bytes, const void* data, size_t size) {
    bytes->append((const char*)data, size);
}

// %.17g gives enough digits to tell any two doubles apart, so steps differing in the last bit give
// different keys; 1/60 prints as 0.016666666666666666.
std::string stepText(double step) {
    char text[40];
    snprintf(text, sizeof text, "%.17g", step);
    return text;
}

}  // namespace

uint64_t zrTrackHash(const Track* track) {
    std::string bytes;
    // Counts go in before their rows, so the boundary between point rows and section types cannot
    // shift without changing the bytes.
    appendBytes(&bytes, &track->pointCount, sizeof track->pointCount);
    // Three columns of each row: the fourth is unused.
    for (int i = 0; i < track->pointCount; ++i) {
        appendBytes(&bytes, track->controlPoints[i], 3 * sizeof(float));
        appendBytes(&bytes, track->anglePoints[i], 3 * sizeof(float));
    }
    appendBytes(&bytes, &track->sectionCount, sizeof track->sectionCount);
    // Widened to size_t before multiplying; a sectionCount of zero appends nothing.
    appendBytes(&bytes, track->sectionTypes, (size_t)track->sectionCount * sizeof(int));
    const float ends[] = {track->paramStart, track->paramEnd, track->startParam, track->lengthTolerance};
    appendBytes(&bytes, ends, sizeof ends);
    return zrHashBytes((const unsigned char*)bytes.data(), bytes.size());
}

uint64_t zrTexturesHash() {
    std::string bytes;
    for (int i = 0; i < zrTextureFileCount; ++i) {
        std::string content, error;
        bytes += zrTextureFiles[i];
        // The NUL ends each name, so a name cannot run into the following size or marker text.
        bytes += '\0';
        // The file the program loads: from the working folder, or else its data folder.
        char path[PATH_MAX];
        if (zrFindDataFile(zrTextureFiles[i], "", path, sizeof path) &&
            zrReadFile(path, &content, &error)) {
            // The length prefix keeps one file's content from blurring into the next name; an
            // empty file gives "0:", which differs from "missing".
            bytes += std::to_string(content.size()) + ":" + content;
        } else {
            // An absent or unreadable file still leaves the hash defined, and distinct from any
            // file that was read.
            bytes += "missing";
        }
    }
    return zrHashBytes((const unsigned char*)bytes.data(), bytes.size());
}

std::string zrWorkloadKey(const RunResult* run) {
    char text[512];
    snprintf(text, sizeof text,
             "version %s\nsize %dx%d\nstep %s\nwarmup %d\nframes %d\ntrack %s\ntextures %s\nkeys ",
             run->version.c_str(), run->width, run->height, stepText(run->step).c_str(),
             run->warmup, run->stats.frames, zrHashText(run->trackHash).c_str(),
             zrHashText(run->texturesHash).c_str());
    // Keys are appended outside the fixed buffer, so a key string of any length is kept whole.
    return text + run->keys + "\n";
}

void zrSetWorkloadHash(RunResult* run) {
    const std::string key = zrWorkloadKey(run);
    // Equal key texts give equal hashes, so two runs' workloads can be compared as one string.
    run->workloadHash = zrHashText(zrHashBytes((const unsigned char*)key.data(), key.size()));
}

std::vector<std::string> zrWorkloadDifferences(const RunResult* a, const RunResult* b) {
    struct Field {
        const char* name;
        std::string left, right;
        bool known;
    };
    // Track and texture hashes take part only when both runs carry a workload hash; a version 1
    // file carries none.
    const bool bothHashed = !a->workloadHash.empty() && !b->workloadHash.empty();
    const Field fields[] = {
        {"runner version", a->version, b->version, true},
        {"keys", "\"" + a->keys + "\"", "\"" + b->keys + "\"", true},
        {"size", std::to_string(a->width) + "x" + std::to_string(a->height),
         std::to_string(b->width) + "x" + std::to_string(b->height), true},
        {"step", stepText(a->step) + " s", stepText(b->step) + " s", true},
        {"warm-up", std::to_string(a->warmup), std::to_string(b->warmup), true},
        {"frames", std::to_string(a->stats.frames), std::to_string(b->stats.frames), true},
        {"track", zrHashText(a->trackHash), zrHashText(b->trackHash), bothHashed},
        {"textures", zrHashText(a->texturesHash), zrHashText(b->texturesHash), bothHashed},
    };
    std::vector<std::string> differences;
    for (const Field& f : fields) {
        // Fields compare as formatted text: step at full %.17g precision, keys in quotes so an
        // empty key string shows as "".
        if (f.known && f.left != f.right) {
            differences.push_back(std::string(f.name) + " (A " + f.left + ", B " + f.right + ")");
        }
    }
    // Equal fields and another hash: a file edited by hand, or a key this runner does not know.
    if (differences.empty() && bothHashed && a->workloadHash != b->workloadHash) {
        differences.push_back("workload hash (A " + a->workloadHash + ", B " + b->workloadHash + ")");
    }
    return differences;
}
