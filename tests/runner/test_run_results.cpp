// Result files and reports of the runner: JSON, CSV, the text table, the comparison, the
// plot, the picture file and its hash.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runner/files/zr_run_files.h"
#include "runner/measure/zr_run_loop.h"
#include "runner/record/zr_run_metric.h"
#include "runner/record/zr_run_workload.h"
#include "runner/results/zr_run_compare.h"
#include "runner/results/zr_run_messages.h"
#include "runner/results/zr_run_plot.h"
#include "runner/results/zr_run_results.h"
#include "runner/results/zr_run_table.h"
#include "runner/stats/zr_run_stats.h"

namespace {

// Builds one run's result with the fields the tests below read filled in. The scale multiplies
// only the frame times, so two runs built at different scales share workload, memory, params and
// picture hash, and differ by exactly that factor in every time statistic.
RunResult sampleRun(double scale) {
    RunResult run;
    run.version = "0.1.0";
    run.vendor = "Mesa/X.org";
    run.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    run.glVersion = "4.5 (Compatibility Profile) Mesa 22.3.6";
    run.videoDriver = "x11";
    // The JSON test reads these back as 24 depth bits, 16 accumulation bits and double buffering.
    run.visual = {8, 8, 8, 0, 24, 16, true};
    run.swapIntervalZero = false;
    run.width = run.windowWidth = 320;
    run.height = run.windowHeight = 200;
    run.keys = "<t*4>p";
    run.step = 1.0 / 60.0;
    run.warmup = 120;
    run.peakRssWarmupKb = 98000;
    run.peakRssEndKb = 98304;
    run.rssWarmupKb = 97000;
    run.rssEndKb = 97100;
    run.hash = 0x0123456789abcdefull;
    // At scale 1 these sort to 1.5, 1.75, 2.0, 9.25: the median is (1.75 + 2.0) / 2 = 1.875 and
    // the mean is 14.5 / 4 = 3.625. The p99 and the maximum are both 9.25, because with four
    // frames the top percentile falls on the slowest frame.
    run.frameMs = {1.5 * scale, 2.0 * scale, 1.75 * scale, 9.25 * scale};
    run.params = {3.0f, 3.25f, 3.5f, 3.75f};
    // The stats are derived from frameMs, so any change to the frame times must be followed by
    // this call, as the plot tests do.
    run.stats = zrFrameStats(run.frameMs.data(), (int)run.frameMs.size());
    return run;
}

// Each call makes a new, empty folder. mkdtemp replaces the X's of the array in place, so the
// returned string holds the real name. A failure is only reported, and the template is then
// returned as it stands.
std::string temporaryFolder() {
    char name[] = "/tmp/zr-run-test-XXXXXX";
    EXPECT_NE(mkdtemp(name), nullptr);
    return name;
}

// True when stat finds the path, whether it is a file or a folder.
bool exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// Counts the folder's entries by counting the newlines of ls -A. Into a pipe, ls prints one name
// per line, and -A includes hidden names, so a leftover dot file would be counted too.
int countFiles(const std::string& folder) {
    std::string listing;
    FILE* pipe = popen(("ls -A " + folder).c_str(), "r");
    int lines = 0, c;
    while ((c = fgetc(pipe)) != EOF) lines += c == '\n';
    pclose(pipe);
    return lines;
}

}  // namespace

// The JSON is read back by an independent parser for every field a reader relies on, and by
// the runner's own reader (which the comparison and the suite use) to the same values.
TEST(RunJson, EveryFieldIsWrittenAndReadsBack) {
    const RunResult run = sampleRun(1.0);
    const std::string text = zrRunJson(&run);
    const nlohmann::json j = nlohmann::json::parse(text);
    // The program name is what the reader checks to tell a result from other JSON; the refusal
    // test below changes only this field.
    EXPECT_EQ(j["program"], "tarnwheel-bench");
    EXPECT_EQ(j["version"], "0.1.0");
    EXPECT_EQ(j["gl"]["vendor"], "Mesa/X.org");
    EXPECT_EQ(j["gl"]["renderer"], run.renderer);
    EXPECT_EQ(j["gl"]["version"], run.glVersion);
    EXPECT_EQ(j["video_driver"], "x11");
    EXPECT_EQ(j["visual"]["depth_bits"], 24);
    EXPECT_EQ(j["visual"]["accum_bits"], 16);
    EXPECT_EQ(j["visual"]["double_buffer"], true);
    EXPECT_EQ(j["swap_interval_0"], false);
    EXPECT_EQ(j["size"]["width"], 320);
    EXPECT_EQ(j["size"]["height"], 200);
    EXPECT_EQ(j["keys"], "<t*4>p");
    // Compared here within a double's tolerance; the read-back below demands the exact value.
    EXPECT_DOUBLE_EQ(j["step_s"].get<double>(), 1.0 / 60.0);
    EXPECT_EQ(j["warmup"], 120);
    EXPECT_EQ(j["stats"]["frames"], 4);
    EXPECT_DOUBLE_EQ(j["stats"]["p99_ms"].get<double>(), 9.25);
    EXPECT_DOUBLE_EQ(j["stats"]["median_ms"].get<double>(), 1.875);
    // These figures are only checked to be numbers, since their values follow from zrFrameStats.
    for (const char* key : {"total_s", "fps", "min_ms", "mean_ms", "p95_ms", "max_ms", "stddev_ms"}) {
        EXPECT_TRUE(j["stats"][key].is_number()) << key;
    }
    EXPECT_EQ(j["memory_kb"]["peak_after_warmup"], 98000);
    EXPECT_EQ(j["memory_kb"]["peak_at_end"], 98304);
    // The 64-bit hash is written as 16 lowercase hex digits, the same text that zrHashText gives.
    EXPECT_EQ(j["hash"], "0123456789abcdef");

    RunResult back;
    std::string error;
    // 1 means the text was read, and otherwise error says why; the assert stops the test so the
    // checks below never read a half-filled result.
    ASSERT_EQ(zrReadRunJson(text, &back, &error), 1) << error;
    EXPECT_EQ(back.renderer, run.renderer);
    EXPECT_EQ(back.keys, run.keys);
    // Exact equality: the JSON text must carry enough digits for 1/60 to come back bit for bit.
    EXPECT_EQ(back.step, run.step);
    EXPECT_EQ(back.hash, run.hash);
    EXPECT_EQ(back.visual.accumBits, 16);
    EXPECT_EQ(back.stats.p95Ms, run.stats.p95Ms);
    EXPECT_EQ(back.stats.stddevMs, run.stats.stddevMs);
    EXPECT_EQ(back.peakRssEndKb, run.peakRssEndKb);
}

// The busy-machine flag of one of several runs is judged by the load before the first run, not
// by the run's own load average, which the runner's earlier runs raise on a small machine; the
// run's other flags stay as the run raised them. Two cores: busy above a load of 1.
TEST(ValidityFlags, BusyMachineJudgedByTheLoadBeforeTheFirstRun) {
    // loadStart is the run's own load at its start; sessionLoad is the load measured before the
    // session's first run.
    struct Case {
        const char* name;
        double loadStart, sessionLoad;
        std::vector<std::string> raisedByTheRun, expected;
    };
    const Case cases[] = {
        {"quiet session, raised by the runner's own runs", 1.6, 0.1,
         {"software_renderer", "busy_machine"}, {"software_renderer"}},
        {"busy session, a quiet moment at the run", 0.3, 1.8,
         {"software_renderer"}, {"software_renderer", "busy_machine"}},
        {"other flags kept as raised", 0.2, 0.2, {"slow_build", "cpu_governor"}, {"slow_build", "cpu_governor"}},
    };
    for (const Case& c : cases) {
        RunResult run = sampleRun(1.0);
        // environmentKnown must be set for the environment's figures to count, and two logical
        // cores fix the busy limit used by every case.
        run.environmentKnown = true;
        run.environment.logicalCores = 2;
        run.environment.loadStart = c.loadStart;
        // The flags the run raised by itself stand in validity before the session load is applied.
        run.validity = c.raisedByTheRun;
        // Case one: a loadStart of 1.6 is above the limit and raised busy_machine, but the session
        // load of 0.1 is not, so the flag is dropped. Case two reverses this with 0.3 and 1.8, and
        // the flag is added.
        zrSetSessionLoad(&run, c.sessionLoad);
        EXPECT_EQ(run.validity, c.expected) << c.name;
        RunResult back;
        std::string error;
        // The session load and the rewritten flags must both survive a JSON round trip; the load
        // comes back as loadSessionStart.
        ASSERT_EQ(zrReadRunJson(zrRunJson(&run), &back, &error), 1) << error;
        EXPECT_EQ(back.environment.loadSessionStart, c.sessionLoad) << c.name;
        EXPECT_EQ(back.validity, c.expected) << c.name;
    }
    // A run on its own is judged by its own load at the start.
    RunResult lone = sampleRun(1.0);
    lone.environmentKnown = true;
    lone.environment.logicalCores = 2;
    // 1.5 is above the limit for two cores, and no session load was set, so zrValidityFlags judges
    // by loadStart alone.
    lone.environment.loadStart = 1.5;
    const std::vector<std::string> flags = zrValidityFlags(&lone);
    EXPECT_NE(std::find(flags.begin(), flags.end(), "busy_machine"), flags.end());
}

TEST(RunJson, ForeignOrDamagedFilesAreRefused) {
    const RunResult run = sampleRun(1.0);
    // Each damaged copy starts from valid output and changes one thing, so a refusal can only come
    // from that change.
    const std::string good = zrRunJson(&run);
    nlohmann::json missing = nlohmann::json::parse(good);
    missing["stats"].erase("p99_ms");
    nlohmann::json wrongType = nlohmann::json::parse(good);
    wrongType["size"]["width"] = "wide";
    nlohmann::json foreign = nlohmann::json::parse(good);
    foreign["program"] = "something else";
    struct Case {
        std::string text;
        const char* named;
    };
    // The second field is text the error must contain: a parse failure, valid JSON of the wrong
    // shape or from another program, and the quoted name of a missing or mistyped field.
    const Case cases[] = {
        {"{ not json", "not JSON"},
        {"[1, 2]", "not a result"},
        {foreign.dump(), "not a result"},
        {missing.dump(), "\"p99_ms\""},
        {wrongType.dump(), "\"width\""},
    };
    for (const Case& c : cases) {
        RunResult run;
        std::string error;
        // A refused text gives 0, and the error must name the cause.
        EXPECT_EQ(zrReadRunJson(c.text, &run, &error), 0) << c.text;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

TEST(SuiteJson, ScenariosInOrderWithTheirOutcomes) {
    // suite[0] has only run set, with runs left empty; suite[1] is skipped and holds no run at
    // all.
    std::vector<ScenarioResult> suite(2);
    suite[0].name = "default";
    suite[0].run = sampleRun(1.0);
    suite[1].name = "accumulation";
    suite[1].outcome = ZR_SCENARIO_SKIPPED;
    suite[1].note = "no accumulation buffer";
    const std::string text = zrSuiteJson(suite, "0.1.0");
    const nlohmann::json j = nlohmann::json::parse(text);
    ASSERT_EQ(j["suite"].size(), 2u);
    EXPECT_EQ(j["suite"][0]["scenario"], "default");
    EXPECT_EQ(j["suite"][0]["outcome"], "ran");
    // Only run was filled, yet the written runs array holds one entry, so the writer takes the
    // single run when runs is empty.
    ASSERT_EQ(j["suite"][0]["runs"].size(), 1u) << "every run of the scenario";
    EXPECT_EQ(j["suite"][0]["runs"][0]["stats"]["frames"], 4);
    // With one run, the median of p99 over the runs is that run's own 9.25.
    EXPECT_EQ(j["suite"][0]["summary"]["statistics"]["p99_ms"]["median"], 9.25);
    EXPECT_EQ(j["schema_version"], 6);
    EXPECT_EQ(j["metric"], "time");
    EXPECT_EQ(j["suite"][1]["outcome"], "skipped");
    EXPECT_EQ(j["suite"][1]["note"], "no accumulation buffer");

    std::vector<ScenarioResult> back;
    bool isSuite = false;
    std::string error;
    // zrReadResults accepts either a suite or a single run, and reports which one through isSuite.
    ASSERT_EQ(zrReadResults(text, &back, &isSuite, &error), 1) << error;
    EXPECT_TRUE(isSuite);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].run.stats.maxMs, 9.25);
    EXPECT_EQ(back[1].outcome, ZR_SCENARIO_SKIPPED);
    EXPECT_EQ(back[1].note, "no accumulation buffer");
}

TEST(RunCsv, OneRowPerTimedFrameAndReadsBack) {
    const RunResult run = sampleRun(1.0);
    const std::string text = zrRunCsv(&run);
    // The run column comes first even when there is a single run.
    EXPECT_EQ(text.substr(0, text.find('\n')), "run,frame,frame_ms,param");
    int lines = 0;
    for (char c : text) lines += c == '\n';
    // One header line plus one line per frame, each ending in a newline: 4 frames give 5.
    EXPECT_EQ(lines, 1 + 4);
    // Run 1 (runs count from 1), frame 3 (frames count from 0), the 9.25 ms frame and its param
    // 3.75, each with six decimals.
    EXPECT_NE(text.find("\n1,3,9.250000,3.750000\n"), std::string::npos) << text;
    RunResult back;
    std::string error;
    ASSERT_EQ(zrReadRunCsv(text, &back, &error), 1) << error;
    EXPECT_EQ(back.frameMs, run.frameMs);
    EXPECT_EQ(back.params, run.params);
    // Frame numbers must run 0, 1, 2 in order; a jump from 0 to 2 is refused, and the error names
    // row 1.
    EXPECT_EQ(zrReadRunCsv("frame,frame_ms,param\n0,1.0,3.0\n2,1.0,3.0\n", &back, &error), 0);
    EXPECT_NE(error.find("row 1"), std::string::npos);
    // A file from before the run column still reads.
    ASSERT_EQ(zrReadRunCsv("frame,frame_ms,param\n0,1.5,3.0\n1,2.5,3.25\n", &back, &error), 1) << error;
    EXPECT_EQ(back.frameMs, (std::vector<double>{1.5, 2.5}));
}

// Several runs, and the GL time beside the frame time where it was measured: the run column
// counts from 1, and gpu_ms reads back.
TEST(RunCsv, RunsAndGpuTimeColumns) {
    // The first run is at scale 1 and the second at scale 2, each with its own GL times.
    RunResult first = sampleRun(1.0), second = sampleRun(2.0);
    first.gpuMs = {0.5, 0.25, 0.75, 1.0};
    second.gpuMs = {1.5, 1.25, 1.75, 2.0};
    const std::string text = zrRunsCsv({first, second});
    // gpu_ms appears as a column because these runs carry GL times.
    EXPECT_EQ(text.substr(0, text.find('\n')), "run,frame,frame_ms,param,gpu_ms");
    EXPECT_NE(text.find("\n1,3,9.250000,3.750000,1.000000\n"), std::string::npos) << text;
    // The first frame of run 2: 1.5 ms at scale 2 is 3.0; the param of 3.0 is not scaled; the GL
    // time is 1.5.
    EXPECT_NE(text.find("\n2,0,3.000000,3.000000,1.500000\n"), std::string::npos) << text;
    RunResult back;
    std::string error;
    // Keeps the header and run 1's rows, cutting just after the newline before run 2's first row,
    // so the reader sees a single run.
    const std::string firstRows = text.substr(0, text.find("\n2,0,") + 1);
    ASSERT_EQ(zrReadRunCsv(firstRows, &back, &error), 1) << error;
    EXPECT_EQ(back.gpuMs, first.gpuMs);
    EXPECT_EQ(back.frameMs, first.frameMs);
    std::vector<ScenarioResult> suite(1);
    suite[0].name = "default";
    suite[0].runs = {first, second};
    // The suite CSV puts the scenario name before the run column and writes every run in runs.
    const std::string rows = zrSuiteCsv(suite);
    EXPECT_EQ(rows.substr(0, rows.find('\n')), "scenario,run,frame,frame_ms,param,gpu_ms");
    // Run 2's last frame: 9.25 at scale 2 is 18.5.
    EXPECT_NE(rows.find("\ndefault,2,3,18.500000,3.750000,2.000000\n"), std::string::npos) << rows;
}

TEST(ResultTable, ColumnsLineUpAndSkippedRowsSayWhy) {
    std::vector<ScenarioResult> rows(3);
    rows[0].name = "default";
    rows[0].run = sampleRun(1.0);
    rows[1].name = "watch-20-cars";
    // Scale 100 makes the p99 925.000, so the columns must widen to fit the longest cell while the
    // headers still line up.
    rows[1].run = sampleRun(100.0);  // wider numbers
    rows[2].name = "accumulation";
    rows[2].outcome = ZR_SCENARIO_SKIPPED;
    rows[2].note = "no accumulation buffer";
    const std::string table = zrResultTable(rows, true);
    std::vector<std::string> lines;
    // Splits at each newline; text after the last newline would be dropped, so the count of four
    // also shows that the table ends with a newline.
    for (size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(table.substr(start, end - start));
    }
    // The header, the two measured rows and the skipped row.
    ASSERT_EQ(lines.size(), 4u);
    // Right-aligned columns: every cell of a column ends where its header ends.
    EXPECT_EQ(lines[0].size(), lines[1].size());
    EXPECT_EQ(lines[0].size(), lines[2].size());
    for (const char* header : {"fps", "p99 ms", "peak MiB"}) {
        const size_t end = lines[0].find(header) + strlen(header);
        // A cell is right-aligned when its character at the header's last column is not a space,
        // and the next character is a space or the end of the line.
        EXPECT_EQ(lines[1][end - 1] != ' ' && (end == lines[1].size() || lines[1][end] == ' '), true)
            << header << "\n" << table;
        EXPECT_EQ(lines[2][end - 1] != ' ' && (end == lines[2].size() || lines[2][end] == ' '), true)
            << header << "\n" << table;
    }
    EXPECT_EQ(lines[1].find("default"), 0u);
    EXPECT_NE(lines[1].find(" 9.250 "), std::string::npos) << "p99 of the first row";
    EXPECT_NE(lines[1].find("0123456789abcdef"), std::string::npos);
    // A skipped row is not padded into the columns: it is the name, two spaces, then the reason.
    EXPECT_EQ(lines[3], "accumulation  skipped: no accumulation buffer");
}

// Collects every output of one zrCompareResults call; status starts at -1, so a call that never
// sets it shows.
struct Compared {
    int ok = 0, status = -1;
    std::string report, warnings, error;
};

// The threshold defaults to 2 %, as the decision lines of later tests quote.
Compared compareTexts(const std::string& a, const std::string& b, bool force = false, double threshold = 2.0) {
    Compared c;
    CompareRequest request;
    request.force = force;
    request.thresholdPct = threshold;
    // ok tells whether the comparison could be made at all; status is the exit status the
    // comparison chose.
    c.ok = zrCompareResults(a, b, &request, &c.report, &c.warnings, &c.error, &c.status);
    return c;
}

TEST(Comparison, RatiosOfEveryStatisticAndNoWarningForLikeRuns) {
    RunResult a = sampleRun(1.0), b = sampleRun(2.0);  // B takes twice as long
    // Both sides get their workload hash before being written, so the same workload is seen on
    // both sides.
    zrSetWorkloadHash(&a);
    zrSetWorkloadHash(&b);
    const Compared c = compareTexts(zrRunJson(&a), zrRunJson(&b));
    ASSERT_EQ(c.ok, 1) << c.error;
    EXPECT_EQ(c.status, 125) << "one run each: nothing decided, never \"good\"";
    EXPECT_EQ(c.warnings, "");
    EXPECT_NE(c.report.find("B/A"), std::string::npos);
    EXPECT_NE(c.report.find("verdict   none possible: A holds 1 run(s) and B 1"), std::string::npos) << c.report;
    struct Row {
        const char* start;
        const char* ratio;
    };
    // B's frame times are double A's: the mean of 3.625 becomes 7.25, a ratio of 2.000, and fps
    // halves to 0.500. The frame count and memory are unchanged at 1.000.
    const Row rows[] = {{"fps ", "0.500"}, {"mean ms ", "2.000"}, {"p99 ms ", "2.000"},
                        {"frames ", "1.000"}, {"peak MiB ", "1.000"}};
    for (const Row& r : rows) {
        // Each row is found by its label at the start of a line, and the ratio is taken as the
        // last five characters of that line.
        const size_t at = c.report.find(std::string("\n") + r.start);
        ASSERT_NE(at, std::string::npos) << r.start << "\n" << c.report;
        const std::string line = c.report.substr(at + 1, c.report.find('\n', at + 1) - at - 1);
        EXPECT_EQ(line.substr(line.size() - 5), r.ratio) << line;
    }
}

// A different workload is refused (exit status 2) unless forced, and then named in a warning;
// a different renderer or environment is no refusal but a possible explanation in the report.
TEST(Comparison, WorkloadRefusedEnvironmentExplained) {
    struct Case {
        const char* named;
        void (*change)(RunResult*);
        bool refused;
    };
    // The cases before renderer change the workload and must be refused; from renderer on, they
    // change only what the run ran on.
    const Case cases[] = {
        {"size", [](RunResult* r) { r->width = 1024; }, true},
        {"keys", [](RunResult* r) { r->keys = "w"; }, true},
        {"step", [](RunResult* r) { r->step = 0.02; }, true},
        {"warm-up", [](RunResult* r) { r->warmup = 60; }, true},
        {"frames", [](RunResult* r) { r->stats.frames = 900; }, true},
        {"runner version", [](RunResult* r) { r->version = "0.2.0"; }, true},
        {"track", [](RunResult* r) { r->trackHash = 7; }, true},
        {"textures", [](RunResult* r) { r->texturesHash = 7; }, true},
        {"renderer", [](RunResult* r) { r->renderer = "softpipe"; }, false},
        {"GALLIUM_DRIVER", [](RunResult* r) { r->environment.variables = {{"GALLIUM_DRIVER", "softpipe"}}; }, false},
        {"governor", [](RunResult* r) { r->environment.cpuGovernor = "powersave"; }, false},
        {"revision", [](RunResult* r) { r->environment.revision = "abc+dirty"; }, false},
    };
    RunResult a = sampleRun(1.0);
    // A is built once; each B is built afresh, so exactly one item differs in each case.
    zrSetWorkloadHash(&a);
    for (const Case& c : cases) {
        RunResult b = sampleRun(1.0);
        c.change(&b);
        // The hash is set after the change, so B's workload hash is computed from the changed run.
        zrSetWorkloadHash(&b);
        const Compared refused = compareTexts(zrRunJson(&a), zrRunJson(&b));
        // A refusal still returns ok as 1: the call worked, and the refusal is carried by status 2
        // and the error text.
        ASSERT_EQ(refused.ok, 1) << c.named;
        if (c.refused) {
            EXPECT_EQ(refused.status, 2) << c.named;
            EXPECT_NE(refused.error.find(std::string("the workloads differ: ") + c.named + " (A "), std::string::npos)
                << refused.error;
            EXPECT_NE(refused.error.find("--force"), std::string::npos) << refused.error;
            EXPECT_EQ(refused.report, "") << "nothing compared";
            // Forcing the same pair compares it anyway and moves the difference into the warnings.
            const Compared forced = compareTexts(zrRunJson(&a), zrRunJson(&b), true);
            EXPECT_EQ(forced.status, 125) << c.named << ": one run each decides nothing";
            EXPECT_NE(forced.warnings.find(std::string("different workloads: ") + c.named), std::string::npos)
                << forced.warnings;
            EXPECT_NE(forced.report.find("B/A"), std::string::npos);
        } else {
            EXPECT_EQ(refused.status, 125) << c.named << ": compared, one run each: nothing decided";
            EXPECT_EQ(refused.warnings, "") << c.named;
            // The changed item must be named after the start of this line.
            const size_t line = refused.report.find("environment differs, possible explanations: ");
            ASSERT_NE(line, std::string::npos) << refused.report;
            EXPECT_NE(refused.report.find(std::string(c.named) + " (A ", line), std::string::npos) << refused.report;
        }
    }
    // The same environment: no line.
    const Compared same = compareTexts(zrRunJson(&a), zrRunJson(&a));
    EXPECT_EQ(same.report.find("environment differs"), std::string::npos) << same.report;
}

// A variable the runner gave both sides' runs itself (a counted session's private shader cache,
// in a folder of its own each session) is no difference between them; one that a person set
// on either side is. A result written before runs named them (schema 5) shows the runner's
// cache by its place, in the session's own folder.
TEST(Comparison, VariablesTheRunnerSetAreNoDifference) {
    struct Side {
        const char* cache;  // MESA_SHADER_CACHE_DIR; null: unset
        bool runnerSet;     // the run names it as set by the runner
        bool older;         // written before runs named them
    };
    struct Case {
        const char* what;
        Side a, b;
        bool explained;
    };
    const char* const sessionA = "/tmp/tarnwheel-bench-0004021-OP96UJ/shader-cache";
    const char* const sessionB = "/tmp/tarnwheel-bench-s63a8M/shader-cache";  // an older runner's name
    const Case cases[] = {
        {"the runner's own on both sides", {sessionA, true, false}, {sessionB, true, false}, false},
        {"the runner's own, in files of before", {sessionA, false, true}, {sessionB, false, true}, false},
        {"the runner's own and a file of before", {sessionA, true, false}, {sessionB, false, true}, false},
        {"set by a person on B", {sessionA, true, false}, {"/home/tester/cache", false, false}, true},
        {"set by a person on both, to other places", {"/srv/cache-a", false, false}, {"/srv/cache-b", false, false}, true},
        {"a file of before with a person's cache", {sessionA, false, true}, {"/home/tester/cache", false, true}, true},
        {"unset on B", {sessionA, true, false}, {nullptr, false, false}, true},
    };
    // Writes one side's result. For a file of before, it sets schema 5 and drops set_by_runner,
    // the list of variables the runner set.
    auto text = [](const Side& side) {
        RunResult run = sampleRun(1.0);
        if (side.cache) run.environment.variables = {{"MESA_SHADER_CACHE_DIR", side.cache}};
        if (side.runnerSet) run.environment.runnerVariables = {"MESA_SHADER_CACHE_DIR"};
        zrSetWorkloadHash(&run);
        nlohmann::json j = nlohmann::json::parse(zrRunJson(&run));
        if (side.older) {
            j["schema_version"] = 5;
            j["environment"].erase("set_by_runner");
        }
        return j.dump();
    };
    for (const Case& c : cases) {
        const Compared compared = compareTexts(text(c.a), text(c.b));
        ASSERT_EQ(compared.ok, 1) << c.what << ": " << compared.error;
        // Only the cache variable can differ between the sides, so whether the environment line
        // names it decides each case.
        const bool named = compared.report.find("environment differs, possible explanations: MESA_SHADER_CACHE_DIR (A ") !=
                           std::string::npos;
        EXPECT_EQ(named, c.explained) << c.what << "\n" << compared.report;
    }
    // The names go into the result file and come back.
    RunResult run = sampleRun(1.0);
    // Two names, which must come back in this order.
    run.environment.runnerVariables = {"LP_NUM_THREADS", "MESA_SHADER_CACHE_DIR"};
    RunResult back;
    std::string error;
    ASSERT_TRUE(zrReadRunJson(zrRunJson(&run), &back, &error)) << error;
    EXPECT_EQ(back.environment.runnerVariables, run.environment.runnerVariables);
}

// Several runs on both sides: the verdict on the runs' median frame times paired in run order,
// with the exit status of --threshold. Ratios here are B's medians over A's: 1.10 in every
// pair, or from 0.99 to 1.01.
TEST(Comparison, SeveralRunsGiveAVerdict) {
    // Builds one scenario with one run per scale and writes it as the JSON of repeated runs, with
    // run set to the first of them.
    auto runsWith = [](const std::vector<double>& scales) {
        ScenarioResult s;
        s.name = "run";
        for (double scale : scales) {
            RunResult run = sampleRun(scale);
            zrSetWorkloadHash(&run);
            s.runs.push_back(run);
        }
        s.run = s.runs[0];
        return zrRepeatedJson(&s, "0.1.0");
    };
    const std::vector<double> a = {1.0, 1.02, 0.98, 1.01, 0.99, 1.0};
    std::vector<double> slower, same = {1.0, 1.0302, 0.9702, 1.01, 0.9999, 0.99};
    // Each slower run is its A partner times 1.1, so every pair's ratio of medians is exactly 1.10
    // and the interval collapses to 10.0–10.0 %.
    for (double x : a) slower.push_back(x * 1.1);
    const Compared c = compareTexts(runsWith(a), runsWith(slower));
    ASSERT_EQ(c.ok, 1) << c.error;
    // Status 1: B is slower by more than the 2 % threshold.
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.report.find("A: llvmpipe (LLVM 15.0.6, 256 bits), 320x200, keys \"<t*4>p\", median of 6 runs"),
              std::string::npos) << c.report;
    EXPECT_NE(c.report.find("verdict   B is slower by 10.0 % (95 % CI 10.0\xe2\x80\x93" "10.0 %)"), std::string::npos)
        << c.report;
    // Pair ratios 1, 1.01, 0.99, 1, 1.0101, 0.99: [0.99, 1.0101] at 96.9 %.
    const Compared d = compareTexts(runsWith(a), runsWith(same));
    // The interval from −1 to +1 % lies inside ±2 %, so B is decided to be not slower beyond the
    // threshold: status 0.
    EXPECT_EQ(d.status, 0) << d.report;
    EXPECT_NE(d.report.find("no difference detected (95 % CI \xe2\x88\x92" "1.0 to +1.0 %)"), std::string::npos)
        << d.report;
    // The same interval reaches past +0.5 %, so against that threshold it neither clears nor
    // convicts B, and the status is 125.
    EXPECT_EQ(compareTexts(runsWith(a), runsWith(same), false, 0.5).status, 125) << "spans a 0.5 % threshold";
}

TEST(Comparison, SuitesScenarioByScenario) {
    std::vector<ScenarioResult> a(2), b(2);
    a[0].name = b[0].name = "default";
    a[0].run = sampleRun(1.0);
    // B at scale 4 takes four times as long, so the fps ratio is 0.250.
    b[0].run = sampleRun(4.0);
    a[1].name = b[1].name = "accumulation";
    a[1].run = sampleRun(1.0);
    b[1].outcome = ZR_SCENARIO_SKIPPED;
    b[1].note = "no accumulation buffer";
    // Each scenario is reported in its own section, headed by == and its name.
    const Compared c = compareTexts(zrSuiteJson(a, "1"), zrSuiteJson(b, "1"));
    ASSERT_EQ(c.ok, 1) << c.error;
    EXPECT_NE(c.report.find("== default\n"), std::string::npos) << c.report;
    EXPECT_NE(c.report.find("0.250"), std::string::npos) << "fps ratio of default\n" << c.report;
    EXPECT_NE(c.report.find("== accumulation\nskipped in B (no accumulation buffer)"), std::string::npos)
        << c.report;
    // A workload difference in one scenario refuses the whole comparison, with that scenario's
    // name before the reason.
    b[0].run.keys = "w";
    const Compared refused = compareTexts(zrSuiteJson(a, "1"), zrSuiteJson(b, "1"));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.error.find("default: the workloads differ: keys (A \"<t*4>p\", B \"w\")"), std::string::npos)
        << refused.error;
    const Compared forced = compareTexts(zrSuiteJson(a, "1"), zrSuiteJson(b, "1"), true);
    EXPECT_NE(forced.warnings.find("default: different workloads: keys"), std::string::npos) << forced.warnings;
    // A suite compared with a single run's file gives ok 0: the call itself fails, rather than
    // refusing with status 2.
    EXPECT_EQ(compareTexts(zrSuiteJson(a, "1"), zrRunJson(&a[0].run)).ok, 0);
}

// Ten scenarios compared at once: each verdict gets its share of the 5 %, 99.5 %, so that A
// against itself stays below 5 % wrong over the whole suite. Nine scenarios alike and one
// exactly 10 % slower: 6 paired runs ([min, max] at 1 - 2/64 = 96.9 %) decide nothing, exit 125;
// 9 pairs (1 - 2/512 = 99.6 %) call it, exit 1.
TEST(Comparison, SuiteScenariosShareTheFivePercent) {
    // Ten scenarios of the given number of runs. Run r is scaled by 1 + 0.01r so the runs of a
    // side differ, and only the tenth scenario (i == 9) is also multiplied by lastScale.
    auto suite = [](int runs, double lastScale) {
        std::vector<ScenarioResult> scenarios(10);
        for (size_t i = 0; i < scenarios.size(); ++i) {
            scenarios[i].name = "scenario-" + std::to_string(i);
            for (int r = 0; r < runs; ++r) {
                RunResult run = sampleRun((1.0 + 0.01 * r) * (i == 9 ? lastScale : 1.0));
                zrSetWorkloadHash(&run);
                scenarios[i].runs.push_back(run);
            }
            scenarios[i].run = scenarios[i].runs[0];
        }
        return zrSuiteJson(scenarios, "1");
    };
    const Compared six = compareTexts(suite(6, 1.0), suite(6, 1.1));
    ASSERT_EQ(six.ok, 1) << six.error;
    EXPECT_EQ(six.status, 125) << six.report;
    // The interval is still printed, at the 96.9 % that six pairs reach, which falls short of 99.5
    // % (5 % split over 10 verdicts leaves 0.5 % each), so it decides nothing.
    EXPECT_NE(six.report.find("B is slower by 10.0 % (96.9 % CI 10.0\xe2\x80\x93" "10.0 %)"), std::string::npos)
        << six.report;
    EXPECT_NE(six.report.find("decision  exit 125: undecided at the threshold of 2 % (10 scenarios with a verdict, "
                              "each at 99.5 %: its share of 5 %)"),
              std::string::npos) << six.report;
    // Nine pairs reach 99.6 %, enough for 99.5 %, so the same 10 % slowdown now decides: status 1.
    const Compared nine = compareTexts(suite(9, 1.0), suite(9, 1.1));
    EXPECT_EQ(nine.status, 1) << nine.report;
    EXPECT_NE(nine.report.find("B is slower by 10.0 % (99.5 % CI 10.0\xe2\x80\x93" "10.0 %)"), std::string::npos)
        << nine.report;
    EXPECT_NE(nine.report.find("decision  exit 1: B is slower than the threshold of 2 %"), std::string::npos)
        << nine.report;
}

// Where nothing was decided the status is 125, never 0: a bisection reads 0 as "good".
TEST(Comparison, NothingDecidedIsNeverGood) {
    // Six identical runs at scale 1: every pair ratio is 1, so two like sides decide 0 when
    // nothing else stands in the way.
    auto measured = [](const char* name) {
        ScenarioResult s;
        s.name = name;
        for (int i = 0; i < 6; ++i) s.runs.push_back(sampleRun(1.0));
        s.run = s.runs[0];
        return s;
    };
    // A failed scenario with its reason and no runs.
    auto failed = [](const char* name, const char* note) {
        ScenarioResult s;
        s.name = name;
        s.outcome = ZR_SCENARIO_FAILED;
        s.note = note;
        return s;
    };
    auto skipped = [](const char* name) {
        ScenarioResult s;
        s.name = name;
        s.outcome = ZR_SCENARIO_SKIPPED;
        s.note = "no accumulation buffer";
        return s;
    };
    struct Case {
        const char* what;
        std::vector<ScenarioResult> a, b;
        int status;
    };
    // Only the first two cases decide. A scenario skipped on both sides adds nothing, while a
    // failure on either side, a scenario on one side only, or no scenarios at all gives 125.
    const Case cases[] = {
        {"alike, decided", {measured("default")}, {measured("default")}, 0},
        {"skipped in both: the rest decides", {measured("default"), skipped("accumulation")},
         {measured("default"), skipped("accumulation")}, 0},
        {"failed in B", {measured("default")}, {failed("default", "the run was ended by signal 11 (Segmentation fault)")}, 125},
        {"one of two failed in B", {measured("default"), measured("fog-off")},
         {measured("default"), failed("fog-off", "signal 11")}, 125},
        {"failed in A", {failed("default", "signal 11")}, {measured("default")}, 125},
        {"B has no scenarios", {measured("default")}, {}, 125},
        {"only in B", {}, {measured("default")}, 125},
        {"both empty", {}, {}, 125},
    };
    for (const Case& c : cases) {
        // Empty scenario lists still make a readable suite, so ok must be 1 even when both are
        // empty.
        const Compared got = compareTexts(zrSuiteJson(c.a, "1"), zrSuiteJson(c.b, "1"));
        ASSERT_EQ(got.ok, 1) << c.what << ": " << got.error;
        EXPECT_EQ(got.status, c.status) << c.what << "\n" << got.report;
    }
}

// A session that failed, or measured nothing, or whose runs failed on one side only, decides
// nothing (125) and names its failures; failures on both sides, measured again, leave the
// verdict standing. Counts of different meters are refused (2).
TEST(Comparison, FailedSessionsDecideNothing) {
    // One failure in the scenario named run; repeated says whether the failed run was measured
    // again.
    auto failure = [](int run, bool repeated) {
        RunFailure f;
        f.arm = "run";
        f.run = run;
        f.status = -1;
        f.reason = "the run was ended by signal 11 (Segmentation fault)";
        f.repeated = repeated;
        return f;
    };
    // Writes a session of identical runs with the given failures. A non-empty meter marks the runs
    // as counted by that meter, at a million instructions per frame.
    auto session = [](int runs, std::vector<RunFailure> failures, const char* meter = "") {
        ScenarioResult s;
        s.name = "run";
        for (int i = 0; i < runs; ++i) {
            RunResult run = sampleRun(1.0);
            run.meter = meter;
            // *meter is the first character, so an empty meter name leaves instructions unset.
            if (*meter) run.instructions = 1e6 * run.stats.frames;
            zrSetWorkloadHash(&run);
            s.runs.push_back(run);
        }
        if (runs > 0) s.run = s.runs[0];
        // With no runs left, the session is marked failed and s.run stays default.
        if (runs == 0) s.outcome = ZR_SCENARIO_FAILED;  // as a session whose every run failed ends
        s.failures = failures;
        return zrRepeatedJson(&s, "0.1.0");
    };
    const std::string crashed = "the run was ended by signal 11 (Segmentation fault)";
    struct Case {
        const char* what;
        std::string a, b;
        int status;
        std::string line;
    };
    // line is text the report must contain, ending with the decision line or its start.
    const Case cases[] = {
        {"clean sides decide", session(7, {}), session(7, {}), 0,
         "decision  exit 0: B is not slower than the threshold of 2 %\n"},
        {"B's seventh run crashed, not measured again", session(7, {}), session(6, {failure(7, false)}), 125,
         "failed    B: run 7 of run: " + crashed + "; not measured again\n"
         "decision  exit 125: undecided at the threshold of 2 %: B's session failed (1 run not measured again)\n"},
        {"every run of B failed", session(7, {}), session(0, {failure(1, false)}), 125,
         "failed    B: run 1 of run: " + crashed + "; not measured again\n"
         "decision  exit 125: undecided at the threshold of 2 %: B holds no measured run\n"},
        {"no run of A", session(0, {}), session(7, {}), 125,
         "decision  exit 125: undecided at the threshold of 2 %: A holds no measured run\n"},
        {"B crashed once and was measured again, A never", session(7, {}), session(7, {failure(3, true)}), 125,
         "failed    B: run 3 of run: " + crashed + "; measured again\n"
         "decision  exit 125: undecided at the threshold of 2 %: 1 run failed in B and none in A: a failure on one "
         "side only is a finding about that side"},
        {"both crashed once, both measured again", session(7, {failure(2, true)}), session(7, {failure(5, true)}), 0,
         "failed    A: run 2 of run: " + crashed + "; measured again\nfailed    B: run 5 of run: " + crashed +
         "; measured again\ndecision  exit 0: B is not slower"},
    };
    for (const Case& c : cases) {
        const Compared got = compareTexts(c.a, c.b);
        ASSERT_EQ(got.ok, 1) << c.what << ": " << got.error;
        EXPECT_EQ(got.status, c.status) << c.what << "\n" << got.report;
        EXPECT_NE(got.report.find(c.line), std::string::npos) << c.what << "\n" << got.report;
    }

    // A suite scenario whose runs failed in B only.
    std::vector<ScenarioResult> a(1), b(1);
    a[0].name = b[0].name = "default";
    for (int i = 0; i < 6; ++i) a[0].runs.push_back(sampleRun(1.0));
    a[0].run = a[0].runs[0];
    // B starts as a copy of A, so the runs are alike and only the failure differs; its arm is
    // renamed to the suite's scenario.
    b[0] = a[0];
    b[0].failures = {failure(2, true)};
    b[0].failures[0].arm = "default";
    const Compared suite = compareTexts(zrSuiteJson(a, "1"), zrSuiteJson(b, "1"));
    EXPECT_EQ(suite.status, 125) << suite.report;
    // In a suite report, the reason follows the word undecided.
    EXPECT_NE(suite.report.find("undecided 1 run failed in B and none in A"), std::string::npos) << suite.report;

    // Counted by two meters: not comparable, whatever --force says.
    for (bool force : {false, true}) {
        CompareRequest request;
        request.force = force;
        // The meters only matter when instructions are compared, and compareTexts does not set the
        // metric, so the call is made directly.
        request.metric = ZR_METRIC_INSTRUCTIONS;
        Compared got;
        got.ok = zrCompareResults(session(6, {}, "callgrind"), session(6, {}, "perf"), &request, &got.report,
                                  &got.warnings, &got.error, &got.status);
        EXPECT_EQ(got.ok, 1);
        // Different meters give status 2 with and without force; the same meter on both sides
        // compares and decides 0.
        EXPECT_EQ(got.status, 2) << got.report;
        EXPECT_EQ(got.error.find("A was counted by callgrind and B by perf: counts of different meters are not "
                                 "comparable"), 0u) << got.error;
        got.ok = zrCompareResults(session(6, {}, "perf"), session(6, {}, "perf"), &request, &got.report,
                                  &got.warnings, &got.error, &got.status);
        EXPECT_EQ(got.status, 0) << "one meter on both sides: " << got.report;
    }
}

// A result written before there was a schema version (version 1: one run, no pacing, no
// environment, no workload hash) still compares.
TEST(Comparison, VersionOneFilesStillRead) {
    RunResult run = sampleRun(1.0);
    nlohmann::json old = nlohmann::json::parse(zrRunJson(&run));
    // Removes what a version 1 result lacks: the schema version, CPU time, workload, environment
    // and validity flags.
    for (const char* key : {"schema_version", "cpu_time", "workload", "environment", "validity"}) old.erase(key);
    // The pacing figures of the stats are removed as well.
    for (const char* key : {"low_1pct_fps", "low_0_1pct_fps", "stutter_frames", "refresh_period_ms"}) old["stats"].erase(key);
    RunResult back;
    std::string error;
    ASSERT_EQ(zrReadRunJson(old.dump(), &back, &error), 1) << error;
    // A missing schema version reads as 1, and the missing parts read as unknown.
    EXPECT_EQ(back.schemaVersion, 1);
    EXPECT_FALSE(back.pacingKnown);
    EXPECT_FALSE(back.environmentKnown);
    EXPECT_EQ(back.workloadHash, "");
    // Compared with itself: one run per side gives 125, along with a warning about the older
    // runner.
    const Compared c = compareTexts(old.dump(), old.dump());
    ASSERT_EQ(c.ok, 1) << c.error;
    EXPECT_EQ(c.status, 125) << "one run each decides nothing";
    EXPECT_NE(c.warnings.find("A was written by an older runner"), std::string::npos) << c.warnings;
    EXPECT_EQ(c.report.find("1% low"), std::string::npos) << "no figure it does not have\n" << c.report;
}

TEST(Plot, PanelsWithMarksAndLabels) {
    // The second run is at scale 2, so its p99 doubles to 18.50.
    const RunResult a = sampleRun(1.0), b = sampleRun(2.0);
    // Each panel gets a title and a run; the first title carries <, > and & to test escaping.
    const std::string svg = zrPlotSvg({{"default <320x200> & co", &a}, {"second", &b}});
    EXPECT_EQ(svg.find("<?xml"), 0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_NE(svg.find("default &lt;320x200&gt; &amp; co"), std::string::npos) << "title escaped";
    // The median of 1.875 is shown to two decimals.
    EXPECT_NE(svg.find(">median 1.88 ms<"), std::string::npos);
    EXPECT_NE(svg.find(">p99 9.25 ms<"), std::string::npos);
    EXPECT_NE(svg.find(">p99 18.50 ms<"), std::string::npos) << "second panel";
    EXPECT_NE(svg.find(">frame time (ms)<"), std::string::npos);
    EXPECT_NE(svg.find(">frame index<"), std::string::npos);
    EXPECT_NE(svg.find("height=\"600.0\""), std::string::npos) << "two panels of 300";
}

// The frame-index labels under the axis (y = 270 in the first panel): whole frames, none
// past the last frame.
TEST(Plot, FrameIndexLabelsAreWholeAndWithinTheAxis) {
    struct Case {
        int frames;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {4, {"0", "1", "2", "3"}},
        {61, {"0", "10", "20", "30", "40", "50", "60"}},
        {62, {"0", "10", "20", "30", "40", "50", "60"}},
    };
    // 61 frames end at index 60, which gets a label; 62 frames end at 61, and the next label, 70,
    // would lie past the last frame, so both give the same labels.
    for (const Case& c : cases) {
        RunResult run;
        // A run with only frame times and stats, every frame 2 ms.
        run.frameMs.assign((size_t)c.frames, 2.0);
        run.stats = zrFrameStats(run.frameMs.data(), c.frames);
        const std::string svg = zrPlotSvg({{"ticks", &run}});
        std::vector<std::string> labels;
        const std::string mark = "y=\"270.0\" text-anchor=\"middle\">";
        // Collects every label at the first panel's axis height with centered text, in the order
        // they appear.
        for (size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
            const size_t start = at + mark.size();
            labels.push_back(svg.substr(start, svg.find('<', start) - start));
        }
        EXPECT_EQ(labels, c.labels) << c.frames << " frames";
    }
}

// 100 000 frames in fewer pixel columns: one 50 ms spike among 1 ms frames still reaches the
// top of the scale (y = 46, the panel's top margin) instead of being averaged away.
TEST(Plot, SingleSpikeSurvivesManyFrames) {
    RunResult run;
    // 100 000 frames of 1 ms, with a single 50 ms frame at index 61234.
    run.frameMs.assign(100000, 1.0);
    run.frameMs[61234] = 50.0;
    run.stats = zrFrameStats(run.frameMs.data(), (int)run.frameMs.size());
    const std::string svg = zrPlotSvg({{"soak", &run}});
    // " V46.0 " is a vertical path step to y = 46.
    EXPECT_NE(svg.find(" V46.0 "), std::string::npos);
    // Under 100 000 bytes is less than a byte per frame, so the path cannot hold a segment for
    // each frame.
    EXPECT_LT(svg.size(), 100000u) << "one segment per pixel column, not per frame";
}

TEST(Files, WrittenWholeOrNotAtAll) {
    const std::string folder = temporaryFolder();
    std::string error;
    // zrWriteResultFile returns 1 when the whole content was written.
    ASSERT_EQ(zrWriteResultFile(folder + "/r.json", "{}\n", &error), 1) << error;
    std::string content;
    ASSERT_EQ(zrReadFile(folder + "/r.json", &content, &error), 1);
    EXPECT_EQ(content, "{}\n");
    // ls -A would list a hidden temporary file as well.
    EXPECT_EQ(countFiles(folder), 1) << "no temporary file left beside it";
    // A folder in the way, and a folder that does not exist: refused, nothing left behind.
    mkdir((folder + "/sub").c_str(), 0755);
    // The check refuses a path that is a folder and says so in the error.
    EXPECT_EQ(zrCheckWritable(folder + "/sub", &error), 0);
    EXPECT_NE(error.find("is a folder"), std::string::npos);
    // Writing onto the folder is refused as well.
    EXPECT_EQ(zrWriteResultFile(folder + "/sub", "x", &error), 0);
    EXPECT_EQ(zrCheckWritable(folder + "/missing/r.json", &error), 0);
    EXPECT_NE(error.find("cannot write " + folder + "/missing/r.json"), std::string::npos) << error;
    // A new name in an existing folder passes the check.
    EXPECT_EQ(zrCheckWritable(folder + "/new.json", &error), 1) << error;
    EXPECT_FALSE(exists(folder + "/new.json")) << "the check leaves nothing behind";
    // Only r.json and sub remain: neither the failed write nor the checks left a file.
    EXPECT_EQ(countFiles(folder), 2);
    // Removes the folder with everything in it.
    system(("rm -rf " + folder).c_str());
}

// A 2 x 2 picture in GL's order (bottom row first) comes out of the PNG top row first.
TEST(Files, PngHoldsThePictureTopRowFirst) {
    const std::string folder = temporaryFolder();
    const std::string path = folder + "/p.png";
    // Three bytes per pixel and two pixels per row; GL reads rows from the bottom up.
    const unsigned char rgb[] = {10, 20, 30, 40, 50, 60,    // bottom row
                                 70, 80, 90, 100, 110, 120};  // top row
    std::string error;
    ASSERT_EQ(zrWritePng(path, rgb, 2, 2, &error), 1) << error;
    // The simplified libpng reader needs a zeroed struct with its version set before the read
    // begins.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
    // Asking for RGB makes the finishing read convert to 3 bytes per pixel, whatever the file
    // stores.
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, 2u);
    ASSERT_EQ(image.height, 2u);
    unsigned char read[12];
    // A row stride of 0 lets libpng work it out from the width and format: 6 bytes per row here.
    ASSERT_NE(png_image_finish_read(&image, nullptr, read, 0, nullptr), 0);
    // The top row first, then the bottom row.
    const unsigned char expected[] = {70, 80, 90, 100, 110, 120, 10, 20, 30, 40, 50, 60};
    EXPECT_EQ(memcmp(read, expected, sizeof expected), 0);
    // A path into a missing folder is refused, and the count of 1 shows that no partial file was
    // left beside p.png.
    EXPECT_EQ(zrWritePng(folder + "/none/p.png", rgb, 2, 2, &error), 0);
    EXPECT_EQ(countFiles(folder), 1);
    system(("rm -rf " + folder).c_str());
}

TEST(Files, HashIsFnv1a64) {
    // Published test values of the 64-bit FNV-1a hash.
    EXPECT_EQ(zrHashBytes((const unsigned char*)"", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(zrHashBytes((const unsigned char*)"a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(zrHashBytes((const unsigned char*)"foobar", 6), 0x85944171f73967e8ull);
    // zrHashText writes 16 lowercase hex digits, zero-padded, as the value 1 shows.
    EXPECT_EQ(zrHashText(0xaf63dc4c8601ec8cull), "af63dc4c8601ec8c");
    EXPECT_EQ(zrHashText(0x1ull), "0000000000000001");
}

// 32 MiB touched show in both figures; the peak never falls below a resident figure read
// before it.
TEST(Files, MemoryFiguresOfThisProcess) {
    // zrRssKb is the resident size now, and zrPeakRssKb the highest it has been in this process.
    const long residentBefore = zrRssKb();
    const long peakBefore = zrPeakRssKb();
    EXPECT_GT(residentBefore, 0);
    EXPECT_GE(peakBefore, residentBefore);
    // 32 << 20 bytes is 32 MiB, or 32768 KiB; the checks ask for 30000, which leaves some room.
    std::vector<char> block(32 << 20);
    // Writing one byte in every 4096-byte page makes sure each page of the block is touched.
    for (size_t i = 0; i < block.size(); i += 4096) block[i] = (char)i;
    EXPECT_GE(zrRssKb(), residentBefore + 30000);
    // The bound works out to residentBefore + 30000, so the peak must at least cover the resident
    // size checked just above.
    EXPECT_GE(zrPeakRssKb(), peakBefore + 30000 - (peakBefore - residentBefore));
}
