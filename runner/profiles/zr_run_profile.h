// Where a run's counted instructions went: callgrind's profile of the timed frames, function by
// function, its names lined up across builds, and merged over the runs of an arm. Free of GL
// and of files: the text is read elsewhere.
#pragma once

#include <string>
#include <vector>

// What callgrind names code it found no symbol for: llvmpipe's generated shader code lies at
// another address in every run, so all of it is one entry.
#define ZR_PROFILE_GENERATED_LIBRARY "(no library)"
#define ZR_PROFILE_GENERATED_FUNCTION "(generated code)"
// A profile cut to its larger functions (as an expected count keeps it) holds the rest of its
// count as one entry of this name, with an empty library.
#define ZR_PROFILE_REST_FUNCTION "(other functions)"

// The instructions one function executed itself (callees not included).
struct FunctionCost {
    std::string library;   // the file name of its library or program, without its folder
    std::string function;  // as callgrind names it, recursion levels ('2) merged
    double instructions = 0;
};

// One run's profile of its timed frames, by library and function, sorted by them.
struct RunProfile {
    std::vector<FunctionCost> functions;
    double total = 0;
};

// A function over an arm's runs: its instructions per timed frame, the mean over the runs,
// and their standard deviation over the runs (0 with one run).
struct ArmFunction {
    std::string library, function;
    double perFrame = 0;
    double spread = 0;
};

// An arm's profile: every function any of its runs executed, sorted by library and function.
struct ArmProfile {
    int runs = 0;  // 0: no profile (not counted by callgrind)
    std::vector<ArmFunction> functions;
    double perFrame = 0;  // all of them
};

// Reads callgrind's output (one dump): each function's own instructions (the first event, Ir),
// names lined up as zrProfileLibrary and zrProfileFunction make them. Returns 0 with the
// problem where the text is not callgrind's output or holds no Ir.
int zrReadCallgrindProfile(const std::string& text, RunProfile* profile, std::string* error);
// The library of an object path, as two builds name it alike: its file name alone, without a
// " (deleted)" that a replaced file gets; code without an object is ZR_PROFILE_GENERATED_LIBRARY.
std::string zrProfileLibrary(const std::string& object);
// A function's name with callgrind's recursion level ("name'2") taken off; a bare address of
// code without a library is ZR_PROFILE_GENERATED_FUNCTION.
std::string zrProfileFunction(const std::string& library, const std::string& name);
// The runs' profiles merged: each function's instructions per timed frame in each run (frames:
// each run's timed frames), their mean and spread; a function missing from a run counts 0 there.
ArmProfile zrMergeProfiles(const std::vector<const RunProfile*>& runs, const std::vector<int>& frames);
