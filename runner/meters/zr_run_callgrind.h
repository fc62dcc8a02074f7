// Counting under valgrind's callgrind, where the machine has no hardware counters: the runner's
// child is started with instrumentation off (--instr-atstart=no), switches it on at the first
// timed frame and dumps the count once after the last (zrCallgrindFrameEnd), to base.1.
#pragma once

#include <string>
#include <vector>

// The environment variable through which the session tells a child where callgrind writes
// (its --callgrind-out-file); the frames' dumps are that name with .1, .2, ... appended.
#define ZR_CALLGRIND_OUT_VARIABLE "ZR_CALLGRIND_OUT"

// 1 when the process runs under valgrind (any tool).
int zrOnValgrind();
// At the first timed frame: instrumentation on, from zero.
void zrCallgrindStart();
// Around each timed frame: the count from zero, then dumped to the next file.
void zrCallgrindFrameStart();
void zrCallgrindFrameEnd();
void zrCallgrindStop();
// The instructions ("summary:" line) of dumps base.1 ... base.count, left for the session,
// which reads the profile in them and removes them.
// Returns 0 with the problem when one is missing or unreadable.
int zrCallgrindReadDumps(const std::string& base, int count, std::vector<double>* frames,
                         std::string* error);
// The Ir of one dump's text: its "summary:" line, or else "totals:"; -1 without either.
double zrCallgrindDumpInstructions(const std::string& text);
// callgrind's --callgrind-out-file option naming a file: its % signs doubled, since callgrind
// expands %p, %q{NAME} and %% in the name.
std::string zrCallgrindOutFileOption(const std::string& path);
// Where valgrind is on PATH, or empty.
std::string zrFindValgrind();
