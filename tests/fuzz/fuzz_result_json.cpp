// libFuzzer target of the result files' reader, as --compare and `history import` call it
// (both read with zrReadResults). The bytes are file A, or A and B split at the first NUL byte,
// which no JSON text holds; a lone file is compared with itself.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "runner/record/zr_run_metric.h"
#include "runner/record/zr_run_request.h"
#include "runner/results/zr_run_compare.h"
#include "runner/results/zr_run_results.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// What `history import` reads: a file of one scenario gives one entry, and each measured
// scenario holds at least one run.
void readAsImport(const std::string& text) {
    std::vector<ScenarioResult> results;
    bool isSuite = false;
    std::string error;
    if (!zrReadResults(text, &results, &isSuite, &error)) {
        ZR_FUZZ_REQUIRE(!error.empty());
        return;
    }
    ZR_FUZZ_REQUIRE(isSuite || results.size() == 1);
    for (const ScenarioResult& r : results) {
        if (r.outcome != ZR_SCENARIO_RAN) continue;
        ZR_FUZZ_REQUIRE(!r.runs.empty());
    }
}

void compare(const std::string& a, const std::string& b, int metric, bool force) {
    CompareRequest request;
    request.metric = metric;
    request.rule = zrMetricRow(metric)->verdictRule;
    request.thresholdPct = zrMetricRow(metric)->defaultThresholdPct;
    request.force = force;
    std::string report, warnings, error;
    int status = -1;
    if (!zrCompareResults(a, b, &request, &report, &warnings, &error, &status)) {
        ZR_FUZZ_REQUIRE(!error.empty());
        return;
    }
    ZR_FUZZ_REQUIRE(status == ZR_EXIT_NOT_SLOWER || status == ZR_EXIT_SLOWER ||
                    status == ZR_EXIT_UNDECIDED || status == ZR_EXIT_REFUSED);
    ZR_FUZZ_REQUIRE(status != ZR_EXIT_REFUSED || !error.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input((const char*)data, size);
    const size_t split = input.find('\0');
    const std::string a = input.substr(0, split);
    const std::string b = split == std::string::npos ? a : input.substr(split + 1);
    readAsImport(a);
    if (split != std::string::npos) readAsImport(b);
    compare(a, b, ZR_METRIC_TIME, false);
    compare(a, b, ZR_METRIC_INSTRUCTIONS, true);
    return 0;
}
