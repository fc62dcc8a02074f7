// Where a change of instructions per frame went: two arms' profiles side by side, function by
// function, the changes above their noise ranked by size until they make most of the gross
// change (the sizes of the changes up and down added together).
#pragma once

#include <string>
#include <vector>

#include "runner/profiles/zr_run_profile.h"

enum { ZR_ATTRIBUTION_LINES = 10 };      // at most this many functions are named
#define ZR_ATTRIBUTION_EXPLAINED_PCT 90.0  // or fewer, once they make this much of the gross change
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
    // The size of its change in per cent of the gross change (0 to 100, whatever the sign of
    // the change); 0 for a change within the noise.
    double sharePct = 0;
    int presence = ZR_PRESENT_BOTH;  // added: in B only; removed: in A only
};

struct Attribution {
    bool known = false;        // both arms have profiles
    int runsA = 0, runsB = 0;
    double a = 0, b = 0;       // the whole, instructions per frame
    double change = 0;         // b - a: the net change
    // The changes above their noise: those up (rise, a positive figure, over `rising`
    // functions), those down (fall, also a positive figure, over `falling` functions), and the
    // gross change, rise + fall. Work that moves from one function to another adds to both,
    // however little the net change.
    double rise = 0, fall = 0, gross = 0;
    int rising = 0, falling = 0;
    std::vector<FunctionChange> lines;  // ranked, the largest change first
    double explainedPct = 0;   // of the gross change, by the lines: at most 100
    int aboveNoise = 0;        // functions whose change is above their noise
    FunctionChange largest;    // the largest change of any function, above the noise or not
};

// The functions whose instructions per frame changed from a to b by more than their noise,
// the largest change (up or down) first, until they make ZR_ATTRIBUTION_EXPLAINED_PCT % of the
// gross change or ZR_ATTRIBUTION_LINES are named. Where changes go both ways, the largest of the
// other way than the first line is always among them (the counterpart of a move, named in the
// last place if the list would end without it). Not known where an arm has no profile.
Attribution zrAttribute(const ArmProfile* a, const ArmProfile* b);
