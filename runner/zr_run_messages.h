// The runner's messages on standard error.
#pragma once

#include <string>

// One line: "tarnwheel-bench: PROBLEM".
void zrRunFail(const std::string& problem);
