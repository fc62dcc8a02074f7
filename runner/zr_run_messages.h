// The runner's messages on standard error, and the validity flags: the conditions under which
// a number is not what it seems, each with what to do about it.
#pragma once

#include <string>
#include <vector>

#include "runner/zr_run_record.h"

// One line: "tarnwheel-bench: PROBLEM".
void zrRunFail(const std::string& problem);

// A condition of a run that changes what its numbers mean.
struct ValidityFlag {
    const char* id;      // as the JSON writes it
    int (*raised)(const RunResult* run);
    const char* text;    // what the numbers then are
    const char* advice;  // what to do
};
extern const ValidityFlag validityFlags[];
extern const int validityFlagCount;

// The identifiers of the flags a run raises, in table order.
std::vector<std::string> zrValidityFlags(const RunResult* run);
const ValidityFlag* zrFindValidityFlag(const std::string& id);
// The printed lines for the flags raised by any of the runs: "flag      TEXT; ADVICE", with
// "(in k of n runs)" where not every run raised it.
std::string zrValidityLines(const std::vector<const RunResult*>& runs);
