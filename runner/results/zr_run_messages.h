// The runner's messages on standard error: the validity flags (the conditions under which a
// number is not what it seems) and every warning and refusal of the picture checks and the
// driver choice, each with what the user can do about it.
#pragma once

#include <string>
#include <vector>

#include "runner/record/zr_run_record.h"

// One line: "tarnwheel-bench: PROBLEM".
void zrRunFail(const std::string& problem);
// Text typed or read from a file, as a message quotes it: control characters (a newline, say)
// are written \n, \r, \t or \xNN, so that the message stays one line.
std::string zrPrintable(const std::string& text);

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
// Gives one of several runs the load average measured before the first of them, and judges
// the busy-machine flag by it; the run's other flags stay as the run raised them.
void zrSetSessionLoad(RunResult* run, double sessionLoad);
// The printed lines for the flags raised by any of the runs: "flag      TEXT; ADVICE", with
// "(in k of n runs)" where not every run raised it.
std::string zrValidityLines(const std::vector<const RunResult*>& runs);

// One line per failed run, measured again or not: "failed    run 3 of default: REASON;
// measured again" (an A/B run names its block). A crash is never silent, even when the repeat
// succeeded.
std::string zrFailureLines(const std::vector<RunFailure>& failures);
// The refusal of a run that needs the accumulation buffer on a visual without one; the suite
// skips such a scenario.
std::string zrMsgNoAccumulation();

// Refusals (exit status 2) and warnings of the picture checks and the driver choice.
std::string zrMsgNoExpectations(const std::string& scenario, const std::string& family,
                                const std::string& file);
std::string zrMsgWorkloadDiffers(const std::string& scenario, const std::string& family,
                                 const std::string& difference);
std::string zrMsgDriverNotObtained(const std::string& asked, const std::string& renderer);
std::string zrMsgDriverVariableIgnored(const std::string& variable, const std::string& value,
                                       const std::string& renderer);
std::string zrMsgOverrideRemoved(const std::string& value, const std::string& driver);
// A note on a mismatch: the pictures were blessed on another renderer, Mesa, visual, ...
std::string zrMsgBlessedElsewhere(const std::string& what, const std::string& blessed,
                                  const std::string& now);
std::string zrMsgReferenceUnreadable(const std::string& problem);
std::string zrMsgReferenceDisagrees(const std::string& path);
std::string zrMsgReferenceSize(int width, int height, int obtainedWidth, int obtainedHeight);
std::string zrMsgBrokenMatches(int frame, const std::string& reason);
