// libFuzzer target of the expectations file (pictures/expectations.json): any bytes in; an
// accepted file gives entries that --check can use, and what --bless writes back from it
// reads again with the same entries.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "runner/pictures/zr_run_expectations.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool sameEntry(const ExpectedEntry& a, const ExpectedEntry& b) {
    if (a.scenario != b.scenario || a.family != b.family || a.label != b.label ||
        a.reason != b.reason || !zrWorkloadDifference(a.workload, b.workload).empty() ||
        a.checkpoints.size() != b.checkpoints.size()) {
        return false;
    }
    for (size_t i = 0; i < a.checkpoints.size(); ++i) {
        const ExpectedCheckpoint& x = a.checkpoints[i];
        const ExpectedCheckpoint& y = b.checkpoints[i];
        if (x.frame != y.frame || x.hasHash != y.hasHash || x.hash != y.hash ||
            x.picture != y.picture || x.label != y.label || x.reason != y.reason) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text((const char*)data, size);
    const std::string path = "pictures/expectations.json";
    Expectations expectations;
    std::string error;
    if (!zrParseExpectations(path, text, &expectations, &error)) {
        // One line naming the file.
        ZR_FUZZ_REQUIRE(error.rfind(path + ": ", 0) == 0 && error.find('\n') == std::string::npos);
        return 0;
    }
    for (const ExpectedEntry& entry : expectations.entries) {
        ZR_FUZZ_REQUIRE(zrSafeName(entry.scenario) && zrSafeName(entry.family));
        ZR_FUZZ_REQUIRE(zrFindExpectation(&expectations, entry.scenario, entry.family) == &entry);
        const PictureWorkload& w = entry.workload;
        ZR_FUZZ_REQUIRE(w.width >= 1 && w.width <= 16384 && w.height >= 1 && w.height <= 16384);
        ZR_FUZZ_REQUIRE(w.frames >= 1 && w.step > 0);
        for (size_t i = 0; i < entry.checkpoints.size(); ++i) {
            const ExpectedCheckpoint& c = entry.checkpoints[i];
            ZR_FUZZ_REQUIRE(c.frame >= 0 && c.frame < w.frames);
            ZR_FUZZ_REQUIRE(i == 0 || c.frame > entry.checkpoints[i - 1].frame);
            // A reference picture stays inside the file's folder.
            ZR_FUZZ_REQUIRE(!c.hasHash || (c.picture[0] != '/' && c.picture[0] != '.' &&
                                           c.picture.find("/.") == std::string::npos &&
                                           zrExpectationsPicturePath(&expectations, c.picture) ==
                                               "pictures/" + c.picture));
        }
        // Blessing the entry again writes a file that reads back with the same entry.
        Expectations again;
        const std::string written = zrExpectationsWith(&expectations, entry);
        ZR_FUZZ_REQUIRE(zrParseExpectations(path, written, &again, &error));
        ZR_FUZZ_REQUIRE(again.entries.size() == expectations.entries.size());
        const ExpectedEntry* back = zrFindExpectation(&again, entry.scenario, entry.family);
        ZR_FUZZ_REQUIRE(back != nullptr && sameEntry(*back, entry));
    }
    return 0;
}
