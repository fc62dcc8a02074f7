// The runner's messages on standard error, and every warning and refusal of the picture
// checks and the driver choice, each ending with what the user can do about it.
#pragma once

#include <string>

// One line: "tarnwheel-bench: PROBLEM".
void zrRunFail(const std::string& problem);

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
