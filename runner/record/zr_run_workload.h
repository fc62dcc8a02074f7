// The comparability key of a run: what was drawn and timed, hashed, so that results of
// different workloads are never compared by mistake.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "runner/record/zr_run_record.h"

struct Track;

// The texture files the demo reads from its working folder.
extern const char* const zrTextureFiles[];
extern const int zrTextureFileCount;

// Of the track definition: control points, banking angles, section types, start and ends.
uint64_t zrTrackHash(const Track* track);
// Of the texture files the program loads (the working folder's, else those of its data
// folder), names and contents; a missing file counts as missing.
uint64_t zrTexturesHash();
// The text the workload hash is taken of: the runner's version, keys, size, step, warm-up,
// frames, and the track and texture hashes.
std::string zrWorkloadKey(const RunResult* run);
// Sets run->workloadHash from the run's fields.
void zrSetWorkloadHash(RunResult* run);
// The workload fields in which two runs differ, one "name (A x, B y)" each; empty when the
// workloads are equal. Fields a version 1 file lacks (track, textures) are not compared.
std::vector<std::string> zrWorkloadDifferences(const RunResult* a, const RunResult* b);
