// libFuzzer target of the expected instructions file (pictures/instructions.json): any bytes
// in, checked against a few counted scenarios as --metric instructions --check does, then
// blessed as --bless does; a blessed file must then pass the same scenarios.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "runner/record/zr_run_request.h"
#include "runner/results/zr_run_efficiency.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The renderer and two scenarios of the repository's file (the seeds), so that mutations of
// it reach the comparison; a third scenario it does not hold, and one of another renderer.
std::vector<ScenarioResult> countedScenarios() {
    struct Row {
        const char *name, *renderer, *workload;
        double instructions;
    } const rows[] = {
        {"default", "llvmpipe (LLVM 15.0.6, 256 bits)", "88f37baa22374c84", 23921648.25 * 4},
        {"fog-off", "llvmpipe (LLVM 15.0.6, 256 bits)", "ebb72a1822d91a73", 22000000.0 * 4},
        {"new-scenario", "llvmpipe (LLVM 15.0.6, 256 bits)", "0123456789abcdef", 1000.0},
        {"default", "softpipe", "88f37baa22374c84", 5e9},
    };
    std::vector<ScenarioResult> results;
    for (const Row& row : rows) {
        ScenarioResult s;
        s.name = row.name;
        s.run.renderer = row.renderer;
        s.run.workloadHash = row.workload;
        s.run.meter = "callgrind";
        s.run.stats.frames = 4;
        s.run.instructions = row.instructions;
        s.runs.push_back(s.run);
        results.push_back(s);
    }
    return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<ScenarioResult> results = countedScenarios();
    const std::string text((const char*)data, size);
    std::string report, error;
    const int status = zrCheckEfficiency(text, results, ZR_EFFICIENCY_TOLERANCE_PCT, &report, &error);
    ZR_FUZZ_REQUIRE(status == ZR_EXIT_OK || status == ZR_EXIT_FAILED || status == ZR_EXIT_REFUSED ||
                    status == ZR_EXIT_UNDECIDED);
    // A refusal or an undecided check always says why; a rise is told in the report.
    ZR_FUZZ_REQUIRE((status == ZR_EXIT_REFUSED || status == ZR_EXIT_UNDECIDED) == !error.empty());

    std::string updated, blessReport, blessError;
    const int blessed = zrBlessEfficiency(text, results, &updated, &blessReport, &blessError);
    // Only a text that is no expectations file at all cannot be blessed, and the check refuses it.
    ZR_FUZZ_REQUIRE(blessed || status == ZR_EXIT_REFUSED);
    if (!blessed) return 0;
    // What was just blessed passes: every scenario compared, none risen.
    std::string check, checkError;
    ZR_FUZZ_REQUIRE(zrCheckEfficiency(updated, results, ZR_EFFICIENCY_TOLERANCE_PCT, &check,
                                      &checkError) == 0);
    size_t passed = 0;
    for (size_t at = check.find(": passed, "); at != std::string::npos; at = check.find(": passed, ", at + 1)) {
        ++passed;
    }
    ZR_FUZZ_REQUIRE(passed == results.size());
    return 0;
}
