// Where a change of instructions per frame went: two arms' profiles side by side, function by
// function, the changes above their noise ranked by size until they explain most of the whole.
#pragma once

#include <string>
#include <vector>

#include "runner/profiles/zr_run_profile.h"

enum { ZR_ATTRIBUTION_LINES = 10 };      // at most this many functions are named
#define ZR_ATTRIBUTION_EXPLAINED_PCT 90.0  // or fewer, once they explain this much of the change
// A function's change is above the noise when it exceeds this many standard errors of the
// difference of its means (from the runs' spread), and at least the floor below.
#define ZR_ATTRIBUTION_SIGMAS 4.0
// The floor, in per cent of the instructions per frame: 0.001 % where both sides have two runs
// or more; 0.02 % where a side has one, whose spread is unknown (a run's malloc and string
// functions wander by about 0.01 % of the frame between runs).
#define ZR_ATTRIBUTION_FLOOR_PCT 0.001
#define ZR_ATTRIBUTION_SINGLE_RUN_FLOOR_PCT 0.02

enum { ZR_PRESENT_BOTH, ZR_PRESENT_ADDED, ZR_PRESENT_REMOVED };

struct FunctionChange {
    std::string library, function;
    double a = 0, b = 0;    // instructions per frame
    double change = 0;      // b - a
    double noise = 0;       // the least change that counts for this function
    double sharePct = 0;    // of the whole change
    int presence = ZR_PRESENT_BOTH;  // added: in B only; removed: in A only
};

struct Attribution {
    bool known = false;        // both arms have profiles
    int runsA = 0, runsB = 0;
    double a = 0, b = 0;       // the whole, instructions per frame
    double change = 0;
    std::vector<FunctionChange> lines;  // ranked, the largest change first
    double explainedPct = 0;   // of the whole change, by the lines
    int aboveNoise = 0;        // functions whose change is above their noise
    FunctionChange largest;    // the largest change of any function, above the noise or not
};

// The functions whose instructions per frame changed from a to b by more than their noise,
// the largest first, until they explain ZR_ATTRIBUTION_EXPLAINED_PCT % of the whole change or
// ZR_ATTRIBUTION_LINES are named. Not known where an arm has no profile.
Attribution zrAttribute(const ArmProfile* a, const ArmProfile* b);
