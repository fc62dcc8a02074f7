// The runner's command line: its parser and its usage text (the record it fills is
// runner/record/zr_run_request.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runner/record/zr_run_request.h"

// Returns 1 and fills options, or 0 with a one-line description of the first problem.
int zrParseRunOptions(int argc, const char* const* argv, RunOptions* options, std::string* error);
// The usage text (several lines, ending in a line feed).
const char* zrRunUsage();
// 0 and the problem when one of the result files cannot be written, so that a run is
// refused before it is measured.
int zrCheckResultPaths(const RunOptions* options, std::string* error);
// A tag NAME=VALUE (--tag): 1 and the pair, or 0 and the problem.
int zrParseTag(const char* text, std::pair<std::string, std::string>* tag, std::string* error);
// A machine's name (--machine): 1 to 64 letters, digits, _ - and ., as host names are.
int zrParseMachineName(const char* text, std::string* error);
