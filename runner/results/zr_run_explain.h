// What differs between the environments of two runs: possible explanations of a difference
// in their numbers.
#pragma once

#include <string>
#include <vector>

#include "runner/record/zr_run_record.h"

// One "name (A x, B y)" per field that differs: the GL strings, the video driver and visual,
// swap interval, kernel, CPU, cores, governor, the recorded variables one by one (but those the
// runner set itself on both sides), the build
// (type, sanitizer, compiler, revision), and the load average at the start where the two
// differ by more than 0.5. Fields a version 1 file lacks are left out.
std::vector<std::string> zrEnvironmentDifferences(const RunResult* a, const RunResult* b);
// "environment differs: X; Y\n", or empty.
std::string zrEnvironmentDifferenceLine(const RunResult* a, const RunResult* b);
