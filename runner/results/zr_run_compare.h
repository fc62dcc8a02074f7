// Two result files compared.
#pragma once

#include <string>

#include "runner/stats/zr_run_verdict.h"

struct CompareRequest {
    double thresholdPct = 2.0;  // for the exit status of a verdict
    bool force = false;         // compare different workloads anyway
    int rule = ZR_RULE_ORDER;   // the verdict's rule, as the metric asks
    int metric = 0;             // a RunMetric: what the verdict's ratios are of
};

// Two result files (two runs, repeated runs, or two suites scenario by scenario) side by side:
// each statistic of A and B (the median over the runs where a file holds several) and the
// ratio B / A. Where both hold several runs, the verdict on the ratios of their median frame
// times, paired in run order; of m scenarios with a verdict, each at 1 - 0.05 / m, so that the
// chance of any wrong verdict over the suite stays at 5 %. Returns 0 with error when a file
// cannot be read. Otherwise 1 and the exit status: 0 not slower than the threshold, 1 slower,
// 125 undecided (no verdict possible; a side that measured no run or whose session failed;
// runs that failed on one side only, each named in the report); 2 with error when the
// workloads differ and force is off, or when the metric is instructions and the two sides were
// counted by different meters. Warnings name what was compared despite differing.
int zrCompareResults(const std::string& textA, const std::string& textB, const CompareRequest* request,
                     std::string* report, std::string* warnings, std::string* error, int* status);
