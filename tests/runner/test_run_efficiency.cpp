// The efficiency check's statuses: a count compared passes or rises; a count that could not be
// compared is never a pass. Expectations that do not fit a renderer they know are refused (2:
// bless again); a renderer or meter they hold no count of cannot be judged here (125, which
// ctest takes as a skip). The figure compared is the median over the scenario's runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/results/zr_run_efficiency.h"

namespace {

const char* const llvm = "llvmpipe (LLVM 15.0.6, 256 bits)";

// A scenario whose runs counted these instructions per frame, over 10 frames each.
ScenarioResult counted(const char* name, std::vector<double> perFrame, const char* renderer = llvm,
                       const char* meter = "callgrind", const char* workload = "w1") {
    ScenarioResult s;
    s.name = name;
    for (double count : perFrame) {
        RunResult run;
        run.renderer = renderer;
        run.stats.frames = 10;
        run.instructions = count * 10;
        run.meter = meter;
        run.workloadHash = workload;
        s.runs.push_back(run);
    }
    s.run = s.runs[0];
    return s;
}

// The shipped file's shape: counts of the default scenario on one renderer.
const std::string expected = std::string("{\"renderers\": {\"") + llvm +
                             "\": {\"default\": {\"instructions_per_frame\": 1000000, \"workload\": \"w1\", "
                             "\"meter\": \"callgrind\"}, \"no-meter\": {\"instructions_per_frame\": 1000000, "
                             "\"workload\": \"w1\"}}}}";

}  // namespace

TEST(RunEfficiency, NothingComparedIsNeverAPass) {
    struct Case {
        const char* what;
        std::vector<ScenarioResult> results;
        int status;
        const char* line;   // in the report
        const char* error;  // the one line the runner prints, "" where none
    };
    ScenarioResult skipped = counted("accumulation", {1000000});
    skipped.outcome = ZR_SCENARIO_SKIPPED;
    // A run that crashed with no retry left: the scenario failed, with no count.
    ScenarioResult crashed;
    crashed.name = "fog-off";
    crashed.outcome = ZR_SCENARIO_FAILED;
    crashed.note = "could not be started, or was ended by a signal";
    RunFailure crash;
    crash.arm = "fog-off";
    crash.run = 1;
    crash.reason = "the run was ended by signal 11 (Segmentation fault)";
    crashed.failures = {crash};
    const Case cases[] = {
        {"the same count", {counted("default", {1000000})}, 0,
         "efficiency default: passed, 1000000 -> 1000000 instructions per frame (+0.00 %; tolerance 1 %)", ""},
        // The median of three runs, not the first: a first run 3 % up passes with the others.
        {"a first run off, the median not", {counted("default", {1030000, 1000000, 1001000})}, 0,
         "efficiency default: passed, 1000000 -> 1001000 instructions per frame (+0.10 %; tolerance 1 %; "
         "median of 3 runs)", ""},
        {"the first run alike, the median risen", {counted("default", {1000000, 1030000, 1020000})}, 1,
         "efficiency default: ROSE, 1000000 -> 1020000 instructions per frame (+2.00 %", ""},
        // Another machine's renderer or meter: nothing to judge here.
        {"a renderer the file does not know", {counted("default", {1000000}, "llvmpipe (LLVM 16.0.6, 256 bits)")},
         125, "efficiency default: not compared, no expected count for renderer \"llvmpipe (LLVM 16.0.6, 256 bits)\"",
         "nothing compared for 1 scenario(s): no expected counts for renderer \"llvmpipe (LLVM 16.0.6, 256 bits)\""},
        {"counted by perf, expected by callgrind", {counted("default", {1000000}, llvm, "perf")}, 125,
         "efficiency default: not compared, counted by perf and the expected count by callgrind: counts of different "
         "meters are not comparable",
         "nothing compared for 1 scenario(s): counted by perf, expected by callgrind"},
        {"no scenario counted", {skipped}, 125, "", "nothing compared: no scenario was counted"},
        // A renderer the file knows, and an entry that does not fit: to bless again.
        {"a workload the file does not know", {counted("default", {1000000}, llvm, "callgrind", "w2")}, 2,
         "efficiency default: not compared, the expected count is of another workload",
         "1 scenario has no fitting expected count: --bless records them"},
        {"a scenario the file does not know", {counted("default", {1000000}), counted("fog-off", {1000000})}, 2,
         "efficiency fog-off: not compared, no expected count of this scenario for renderer", "1 scenario has"},
        {"an entry without its meter", {counted("no-meter", {1000000})}, 2,
         "efficiency no-meter: not compared, its expected entry has no count or no meter", "1 scenario has"},
        // A rise is the finding, whatever else could not be compared.
        {"risen beside one not compared", {counted("default", {1100000}), counted("fog-off", {1000000})}, 1,
         "efficiency default: ROSE", ""},
        {"risen beside one whose run failed", {counted("default", {1100000}), crashed}, 1, "efficiency default: ROSE",
         ""},
        // A run that failed leaves its scenario without a count: nothing is decided of it,
        // whatever the others did, and the failure is named.
        {"a run failed", {crashed}, 125,
         "efficiency fog-off: not compared, run 1 failed: the run was ended by signal 11 (Segmentation fault)\n",
         "1 scenario not compared: fog-off, run 1 failed: the run was ended by signal 11 (Segmentation fault); a check "
         "whose run failed decides nothing (exit 125)"},
        {"a run failed beside one that passed", {counted("default", {1000000}), crashed}, 125,
         "efficiency fog-off: not compared, run 1 failed: the run was ended by signal 11", "1 scenario not compared: "},
    };
    for (const Case& c : cases) {
        std::string report, error;
        EXPECT_EQ(zrCheckEfficiency(expected, c.results, 1.0, &report, &error), c.status) << c.what << "\n" << report;
        EXPECT_NE(report.find(c.line), std::string::npos) << c.what << "\n" << report;
        if (c.error[0]) {
            EXPECT_EQ(error.find(c.error), 0u) << c.what << ": " << error;
        } else {
            EXPECT_EQ(error, "") << c.what;
        }
    }
}

// A bless records the median of the runs and the meter that counted them.
TEST(RunEfficiency, BlessRecordsTheMedianAndItsMeter) {
    std::string updated, report, error;
    ASSERT_TRUE(zrBlessEfficiency("", {counted("default", {1030000, 1000000, 1001000}, llvm, "perf")}, &updated,
                                  &report, &error));
    EXPECT_NE(updated.find("\"instructions_per_frame\": 1001000.0"), std::string::npos) << updated;
    EXPECT_NE(updated.find("\"meter\": \"perf\""), std::string::npos) << updated;
    EXPECT_EQ(report, "efficiency default: blessed 1001000 instructions per frame for \"" + std::string(llvm) +
                          "\", counted by perf (median of 3 runs)\n");
    std::string checked;
    EXPECT_EQ(zrCheckEfficiency(updated, {counted("default", {1001000}, llvm, "perf")}, 1.0, &checked, &error), 0)
        << checked;
}

// A file whose renderer or scenario entry is not an object is refused before anything is
// measured, by the check and by bless alike (bless once ended the runner writing into it).
TEST(RunEfficiency, MalformedEntriesAreRefusedByReadCheckAndBless) {
    const std::string notObjects[] = {
        std::string("{\"renderers\": {\"") + llvm + "\": []}}",
        std::string("{\"renderers\": {\"") + llvm + "\": 5}}",
        std::string("{\"renderers\": {\"softpipe\": {\"default\": 1}}}"),
    };
    for (const std::string& text : notObjects) {
        std::string error, report, updated;
        EXPECT_EQ(zrReadEfficiencyExpectations(text, &error), 0) << text;
        EXPECT_NE(error.find("not an instruction expectations file"), std::string::npos) << error;
        error.clear();
        EXPECT_EQ(zrCheckEfficiency(text, {counted("default", {1000000})}, 1.0, &report, &error), 2) << text;
        EXPECT_EQ(zrBlessEfficiency(text, {counted("default", {1000000})}, &updated, &report, &error), 0) << text;
    }
}

// A bless keeps the functions of at least 0.01 % of the count; the rest of it is one entry,
// "(other functions)", on both sides of a rise's attribution, so that each side's whole is its
// count on the line above. Blessed: 1,000,000 a frame, 990,000 of it listed (f1 600,000, f2
// 390,000), 10,000 the rest. Now: 1,032,000, of which f1 600,000, f2 385,000, an added loop
// 35,000, and 200 small functions of 60 (each under the cut of 103.2) make 12,000. Changes:
// the loop +35,000, the rest +2,000, f2 -5,000; 42,000 in all: 83.3 % (35,000 / 42,000), then
// 11.9 % (5,000 / 42,000) makes 95.2 %, and the rest (4.8 %) is not named.
TEST(RunEfficiency, RiseIsPlacedAgainstTheWholeBlessedCount) {
    const std::string blessed = std::string("{\"renderers\": {\"") + llvm +
                                "\": {\"default\": {\"instructions_per_frame\": 1000000, \"workload\": \"w1\", "
                                "\"meter\": \"callgrind\", \"profile\": [{\"library\": \"lib.so\", \"function\": \"f1\", "
                                "\"per_frame\": 600000}, {\"library\": \"lib.so\", \"function\": \"f2\", \"per_frame\": 390000}]}}}}";
    ScenarioResult now = counted("default", {1032000});
    now.profile.runs = 1;
    now.profile.functions = {{"lib.so", "f1", 600000, 0}, {"lib.so", "f2", 385000, 0}, {"lib.so", "loop", 35000, 0}};
    for (int i = 0; i < 200; ++i) now.profile.functions.push_back({"libc.so.6", "small" + std::to_string(100 + i), 60, 0});
    now.profile.perFrame = 1032000;
    std::string report, error;
    EXPECT_EQ(zrCheckEfficiency(blessed, {now}, 1.0, &report, &error), 1) << report;
    EXPECT_EQ(report,
              "efficiency default: ROSE, 1000000 -> 1032000 instructions per frame (+3.20 %; tolerance 1 %)\n"
              "where     +32000 instructions per frame (A 1000000, B 1032000); above their noise: +37000 in 2 functions, "
              "-5000 in 1 function, 42000 in all; the 2 functions that changed most make 95.2 % of that:\n"
              "          library and function       A       B  change   share\n"
              "          lib.so loop                0   35000  +35000  83.3 %  added\n"
              "          lib.so f2             390000  385000   -5000  11.9 %\n"
              "          (A is the blessed profile: the functions of at least 0.01 % of its count, the rest as (other "
              "functions), and B the same; a function marked added is not among A's)\n");
    // The rest is named where it changed: a thousand small functions of 62 (under the cut of
    // 108.2) make 62,000, 52,000 more than A's rest; 52,000 / 92,000 = 56.5 %.
    now.profile.functions.resize(3);
    for (int i = 0; i < 1000; ++i) now.profile.functions.push_back({"libc.so.6", "small" + std::to_string(1000 + i), 62, 0});
    now.profile.perFrame = 1082000;
    now.runs[0].instructions = 1082000.0 * 10;
    report.clear();
    EXPECT_EQ(zrCheckEfficiency(blessed, {now}, 1.0, &report, &error), 1) << report;
    EXPECT_NE(report.find("where     +82000 instructions per frame (A 1000000, B 1082000)"), std::string::npos) << report;
    const size_t rest = report.find("\n          (other functions) ");
    ASSERT_NE(rest, std::string::npos) << report;
    const std::string line = report.substr(rest + 1, report.find('\n', rest + 1) - rest - 1);
    EXPECT_NE(line.find(" 10000 "), std::string::npos) << line;
    EXPECT_NE(line.find(" 62000 "), std::string::npos) << line;
    EXPECT_NE(line.find(" +52000 "), std::string::npos) << line;
    EXPECT_NE(line.find(" 56.5 %"), std::string::npos) << line;
}
