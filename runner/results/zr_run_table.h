// The printed report: the aligned table of results and the lines around it.
#pragma once

#include <string>
#include <vector>

#include "runner/record/zr_run_record.h"

// The aligned table of the text report: a header and one row per result.
std::string zrResultTable(const std::vector<ScenarioResult>& rows, bool withHash);
// Rows of cells as aligned text: the first column left-aligned, the others right-aligned; a
// row of a single cell is written as it is.
std::string zrAlignedTable(const std::vector<std::vector<std::string>>& rows);
// The visual as every report and the expectations file write it: "RGBA 8/8/8/0, depth 24,
// accumulation 16, double-buffered".
std::string zrVisualText(const VisualInfo* visual);
// Lines above the table: renderer, visual, swap interval.
std::string zrDriverLines(const RunResult* run);
// Lines of one run below its table: what was asked, memory, hash.
std::string zrRunLines(const RunResult* run, bool withHash);
// A number with a fixed count of decimals, as every table writes it.
std::string zrFixed(double value, int decimals);
