// libFuzzer target of the runner's command line: the bytes are its arguments, separated by NUL
// bytes as the kernel hands them over, parsed as tarnwheel-bench parses them and nothing run.
// --ab's assignments are reached through the option; fuzz_ab_variables takes them alone.
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "runner/cli/zr_run_options.h"
#include "runner/record/zr_run_keys.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool printableLine(const std::string& text) {
    for (char c : text) {
        if ((unsigned char)c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = {"tarnwheel-bench"};
    const std::string input((const char*)data, size);
    for (size_t start = 0; start < input.size();) {
        const size_t end = input.find('\0', start);
        words.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);

    RunOptions options;
    std::string error;
    if (!zrParseRunOptions((int)words.size(), argv.data(), &options, &error)) {
        // One line that says what is wrong.
        ZR_FUZZ_REQUIRE(!error.empty() && printableLine(error));
        return 0;
    }
    const RunOptions& o = options;
    ZR_FUZZ_REQUIRE(o.mode >= ZR_MODE_RUN && o.mode <= ZR_MODE_AB);
    if (o.mode == ZR_MODE_COMPARE || o.mode == ZR_MODE_HELP || o.mode == ZR_MODE_VERSION) return 0;
    // What a run is asked for lies within the limits the usage gives.
    ZR_FUZZ_REQUIRE(o.width >= 1 && o.width <= ZR_RUN_MAX_SIZE && o.height >= 1 &&
                    o.height <= ZR_RUN_MAX_SIZE);
    ZR_FUZZ_REQUIRE(o.frames >= 1 && o.frames <= ZR_RUN_MAX_FRAMES && o.warmup >= 0 &&
                    o.warmup <= ZR_RUN_MAX_FRAMES);
    ZR_FUZZ_REQUIRE(isfinite(o.step) && (float)o.step > 0.0f && isfinite((float)o.step));
    ZR_FUZZ_REQUIRE(o.runs >= 1 && o.runs <= o.maxRuns && o.maxRuns <= ZR_RUN_MAX_RUNS);
    ZR_FUZZ_REQUIRE(o.thresholdPct >= 0 && o.thresholdPct <= 1000);
    ZR_FUZZ_REQUIRE(o.untilPct >= 0 && o.untilPct <= 100);
    ZR_FUZZ_REQUIRE(o.mode == ZR_MODE_AB || o.abVariables.empty());
    for (size_t i = 1; i < o.checkpointList.size(); ++i) {
        ZR_FUZZ_REQUIRE(o.checkpointList[i - 1] < o.checkpointList[i]);
    }
    // The keys as the result files and the expected pictures write them read back the same.
    std::vector<int> again;
    std::string keyError;
    ZR_FUZZ_REQUIRE(zrParseKeyString(zrKeyString(o.keyCodes).c_str(), &again, &keyError));
    ZR_FUZZ_REQUIRE(again == o.keyCodes);
    return 0;
}
