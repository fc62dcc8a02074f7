// The instruction meters: the per-frame reading of a kernel counter (with the task clock, which
// these machines give where they give no hardware counter), the refusal lines, callgrind's dump
// files, the metrics table and --metric on the command line.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <linux/perf_event.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runner/cli/zr_run_options.h"
#include "runner/measure/zr_run_loop.h"
#include "runner/meters/zr_run_callgrind.h"
#include "runner/meters/zr_run_meter.h"
#include "runner/record/zr_run_metric.h"
#include "runner/results/zr_run_efficiency.h"

namespace {

FrameMeter meter;
int cycle = 0;  // frame cycles so far, warm-up included

double threadCpuMs() {
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1e3 + (double)now.tv_nsec * 1e-6;
}

// Warm-up cycles burn 30 ms of CPU each; timed cycle i burns 4 x (i + 1) ms.
const int warmupCycles = 2;
void burningFrame() {
    const double burn = cycle < warmupCycles ? 30.0 : 4.0 * (cycle - warmupCycles + 1);
    const double start = threadCpuMs();
    while (threadCpuMs() - start < burn) {
    }
    ++cycle;
}
void countStart() { zrMeterFrameStart(&meter); }
void countEnd(int index) { zrMeterFrameEnd(&meter, index); }

TEST(RunMeters, TaskClockCountsEachTimedFrameAndNotTheWarmUp) {
    std::string why;
    meter = FrameMeter();
    ASSERT_TRUE(zrMeterOpenCounter(&meter, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_TASK_CLOCK, &why)) << why;
    const int frames = 4;
    std::vector<double> frameMs(frames), unusedMs(frames);
    std::vector<float> params(frames);
    FrameLoop loop;
    loop.frame = burningFrame;
    loop.clock = zrSteadyClockNs;
    loop.frameMs = frameMs.data();
    loop.params = params.data();
    loop.capacity = frames;
    cycle = 0;
    ASSERT_EQ(zrRunFrames(&loop, warmupCycles, 0, "warm-up"), 1);
    zrMeterStart(&meter, frames);
    loop.countStart = countStart;
    loop.countEnd = countEnd;
    ASSERT_EQ(zrRunFrames(&loop, frames, 1, "frames"), 1);
    zrMeterStop(&meter);
    RunResult run;
    run.stats.frames = frames;
    std::string error;
    ASSERT_TRUE(zrMeterFinish(&meter, frames, &run, &error)) << error;
    ASSERT_EQ(run.frameInstructions.size(), (size_t)frames);
    EXPECT_EQ(run.meter, "perf");
    double total = 0;
    for (int i = 0; i < frames; ++i) {
        // The task clock counts nanoseconds of this thread's CPU: each frame its own burn, give
        // or take 1.5 ms of scheduling and the loop; a warm-up's 30 ms would stand out.
        const double ms = run.frameInstructions[(size_t)i] * 1e-6;
        EXPECT_NEAR(ms, 4.0 * (i + 1), 1.5) << "frame " << i;
        total += run.frameInstructions[(size_t)i];
    }
    EXPECT_DOUBLE_EQ(run.instructions, total);
}

TEST(RunMeters, RefusalLinesSayWhyAndWhatToChange) {
    const struct {
        int error;
        const char* says;
    } cases[] = {
        {ENOENT, "not supported"},       {EOPNOTSUPP, "bare metal"},
        {EACCES, "perf_event_paranoid"}, {EPERM, "CAP_PERFMON"},
        {ENOSYS, "CONFIG_PERF_EVENTS"},  {EINVAL, "perf_event_open failed"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(zrCounterRefusal(c.error).find(c.says), std::string::npos)
            << c.error << ": " << zrCounterRefusal(c.error);
    }
}

// These virtual machines have no hardware counters: the meter says so in its line. Where the
// machine has them, the counter counts.
TEST(RunMeters, HardwareInstructionCounterOpensOrSaysWhyNot) {
    EventCounter counter;
    std::string why;
    if (!zrInstructionCounterOpen(&counter, &why)) {
        EXPECT_NE(why.find("not supported"), std::string::npos) << why;
        FrameMeter frameMeter;
        std::string line;
        EXPECT_FALSE(zrMeterOpen(&frameMeter, &line));
        EXPECT_EQ(line.find("no hardware instruction counter: "), 0u) << line;
        return;
    }
    zrCounterEnable(&counter);
    volatile long sink = 0;
    for (long i = 0; i < 100000; ++i) sink += i;
    CounterReading reading;
    ASSERT_TRUE(zrCounterRead(&counter, &reading));
    EXPECT_GT(reading.value, 100000u);
    zrCounterClose(&counter);
}

// A multiplexed counter ran only part of the time it was enabled: its count between two
// readings is scaled to the whole time; where it never ran, or a reading went backwards, the
// count is not known.
TEST(RunMeters, CounterDeltaIsScaledByTheTimeItRan) {
    const struct {
        CounterReading before, after;
        double count, fraction;
    } cases[] = {
        {{100, 10, 10}, {1100, 20, 20}, 1000, 1},     // ran all the time: exact
        {{100, 10, 10}, {1100, 30, 20}, 2000, 0.5},   // ran half of it: twice the count
        {{100, 10, 5}, {1100, 50, 15}, 4000, 0.25},
        {{100, 10, 10}, {100, 20, 10}, -1, 0},        // never ran in between
        {{1100, 10, 10}, {100, 20, 20}, -1, 0},       // went backwards
    };
    for (const auto& c : cases) {
        double fraction = -1;
        EXPECT_DOUBLE_EQ(zrCounterDelta(&c.before, &c.after, &fraction), c.count) << c.after.value;
        EXPECT_DOUBLE_EQ(fraction, c.fraction) << c.after.value;
    }
}

// A reading that fails between a frame's start and end gives that frame no count, never the
// wrapped difference of an unsigned 0 and the start: the run then fails and names the frame.
TEST(RunMeters, AFailedReadFailsTheRunInsteadOfWrapping) {
    std::string why;
    FrameMeter failing;
    ASSERT_TRUE(zrMeterOpenCounter(&failing, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_TASK_CLOCK, &why)) << why;
    zrMeterStart(&failing, 2);
    zrMeterFrameStart(&failing);
    zrMeterFrameEnd(&failing, 0);
    zrMeterFrameStart(&failing);
    // The counter's descriptor now reads nothing.
    const int counterFd = failing.counter.fd;
    failing.counter.fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(failing.counter.fd, 0);
    zrMeterFrameEnd(&failing, 1);
    close(counterFd);
    RunResult run;
    run.stats.frames = 2;
    std::string error;
    EXPECT_FALSE(zrMeterFinish(&failing, 2, &run, &error));
    EXPECT_NE(error.find("could not be read around timed frame 1"), std::string::npos) << error;
    EXPECT_LT(run.instructions, 0);
}

TEST(RunMeters, CallgrindOutFileKeepsPercentSignsOfTheFolder) {
    const struct {
        const char* path;
        const char* option;
    } cases[] = {
        {"/tmp/tarnwheel-bench-x/run.cg", "--callgrind-out-file=/tmp/tarnwheel-bench-x/run.cg"},
        {"/tmp/a%p/run.cg", "--callgrind-out-file=/tmp/a%%p/run.cg"},
        {"/t/%q{HOME}%%/r", "--callgrind-out-file=/t/%%q{HOME}%%%%/r"},
    };
    for (const auto& c : cases) EXPECT_EQ(zrCallgrindOutFileOption(c.path), c.option);
}

TEST(RunMeters, CallgrindDumpsGiveEachFrame) {
    EXPECT_EQ(zrCallgrindDumpInstructions("version: 1\ncmd: x\nevents: Ir\nsummary: 13400123\n"
                                          "totals: 13400123\n"), 13400123.0);
    EXPECT_EQ(zrCallgrindDumpInstructions("events: Ir\nfn=main\n0 5\ntotals: 42\n"), 42.0);
    EXPECT_EQ(zrCallgrindDumpInstructions("events: Ir\nfn=main\n0 5\n"), -1.0);
    char folder[] = "/tmp/zr-meters-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string base = std::string(folder) + "/out";
    const char* counts[] = {"1000", "2500"};
    for (int i = 0; i < 2; ++i) {
        FILE* file = fopen((base + "." + std::to_string(i + 1)).c_str(), "w");
        ASSERT_NE(file, nullptr);
        fprintf(file, "events: Ir\nsummary: %s\n", counts[i]);
        fclose(file);
    }
    std::vector<double> frames;
    std::string error;
    ASSERT_TRUE(zrCallgrindReadDumps(base, 2, &frames, &error)) << error;
    EXPECT_EQ(frames, (std::vector<double>{1000, 2500}));
    // Kept for the session, which reads the profile in them.
    EXPECT_EQ(access((base + ".1").c_str(), F_OK), 0);
    unlink((base + ".1").c_str());
    unlink((base + ".2").c_str());
    // A frame without its dump: the run's count is incomplete, and says which.
    EXPECT_FALSE(zrCallgrindReadDumps(base, 1, &frames, &error));
    EXPECT_NE(error.find("out.1"), std::string::npos) << error;
    rmdir(folder);
}

TEST(RunMeters, MetricFigureOfARun) {
    RunResult run;
    run.stats.frames = 60;
    run.stats.medianMs = 1.5;
    EXPECT_EQ(zrRunFigure(ZR_METRIC_TIME, &run), 1.5);
    EXPECT_LT(zrRunFigure(ZR_METRIC_INSTRUCTIONS, &run), 0);  // not counted
    run.instructions = 804e6;
    EXPECT_DOUBLE_EQ(zrRunFigure(ZR_METRIC_INSTRUCTIONS, &run), 13.4e6);
    EXPECT_EQ(zrMetricByName("instructions"), ZR_METRIC_INSTRUCTIONS);
    EXPECT_EQ(zrMetricByName("cycles"), -1);
}

RunOptions parsed(std::vector<const char*> arguments, std::string* error) {
    arguments.insert(arguments.begin(), "tarnwheel-bench");
    RunOptions options;
    if (!zrParseRunOptions((int)arguments.size(), arguments.data(), &options, error)) options.mode = -1;
    return options;
}

TEST(RunMeters, MetricOptionSetsItsDefaultsAndRefusesWhatCannotGoWithIt) {
    std::string error;
    RunOptions o = parsed({"--ab", "", "--metric", "instructions"}, &error);
    ASSERT_EQ(o.mode, ZR_MODE_AB) << error;
    EXPECT_EQ(o.metric, ZR_METRIC_INSTRUCTIONS);
    EXPECT_EQ(o.thresholdPct, 0.5);
    EXPECT_EQ(o.frames, 30);
    EXPECT_EQ(o.warmup, 10);
    o = parsed({"--ab", "", "--metric", "instructions", "--threshold", "1", "--frames", "30"}, &error);
    EXPECT_EQ(o.thresholdPct, 1.0);
    EXPECT_EQ(o.frames, 30);
    o = parsed({"--ab", ""}, &error);
    EXPECT_EQ(o.metric, ZR_METRIC_TIME);
    EXPECT_EQ(o.thresholdPct, 2.0);
    EXPECT_EQ(o.frames, 1800);
    o = parsed({"--compare", "a.json", "b.json", "--metric", "instructions"}, &error);
    EXPECT_EQ(o.mode, ZR_MODE_COMPARE) << error;
    EXPECT_EQ(o.thresholdPct, 0.5);
    const struct {
        std::vector<const char*> arguments;
        const char* says;
    } refused[] = {
        {{"--metric", "cycles"}, "--metric wants time|instructions, not \"cycles\""},
        {{"--metric", "instructions", "--gpu-time"}, "--gpu-time goes with --metric time"},
        {{"--jobs", "2"}, "--jobs goes with --metric instructions: timed runs side by side"},
        {{"--ab", "", "--jobs", "2"}, "--jobs goes with --metric instructions"},
        {{"--metric", "instructions", "--jobs", "0"}, "--jobs wants a whole number from 1 to 256, not \"0\""},
    };
    o = parsed({"--metric", "instructions", "--runs", "3", "--jobs", "3"}, &error);
    EXPECT_EQ(o.jobs, 3) << error;
    for (const auto& r : refused) {
        error.clear();
        EXPECT_EQ(parsed(r.arguments, &error).mode, -1);
        EXPECT_EQ(error.find(r.says), 0u) << error;
    }
}

}  // namespace

namespace {

ScenarioResult countedScenario(const char* name, const char* renderer, double perFrame) {
    ScenarioResult s;
    s.name = name;
    s.run.renderer = renderer;
    s.run.stats.frames = 10;
    s.run.instructions = perFrame * 10;
    s.run.meter = "callgrind";
    s.run.workloadHash = "w1";
    s.runs = {s.run};
    return s;
}

TEST(RunEfficiency, BlessedCountsPassAndARiseFailsWithItsFigures) {
    const char* llvm = "llvmpipe (LLVM 15.0.6, 256 bits)";
    std::string blessed, report, error;
    ASSERT_TRUE(zrBlessEfficiency("", {countedScenario("default", llvm, 13400000)}, &blessed, &report, &error));
    // The same count: passes.
    report.clear();
    EXPECT_EQ(zrCheckEfficiency(blessed, {countedScenario("default", llvm, 13400000)}, 1.0, &report, &error), 0)
        << report;
    EXPECT_NE(report.find("efficiency default: passed"), std::string::npos) << report;
    // A scratch file whose count is lower by 2 %: the run's count rose by 2.04 %, above 1 %.
    const std::string lower = "{\"renderers\": {\"" + std::string(llvm) +
                              "\": {\"default\": {\"instructions_per_frame\": 13132000, \"workload\": \"w1\", "
                              "\"meter\": \"callgrind\"}}}}";
    const struct {
        double perFrame;
        int status;
        const char* says;
    } cases[] = {
        {13400000, 1, "efficiency default: ROSE, 13132000 -> 13400000 instructions per frame (+2.04 %; tolerance 1 %)"},
        {13263320, 0, "efficiency default: passed, 13132000 -> 13263320 instructions per frame (+1.00 %"},
        {13000000, 0, "efficiency default: passed, 13132000 -> 13000000 instructions per frame (-1.01 %"},
    };
    for (const auto& c : cases) {
        report.clear();
        EXPECT_EQ(zrCheckEfficiency(lower, {countedScenario("default", llvm, c.perFrame)}, 1.0, &report, &error),
                  c.status);
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
    }
    // What is not compared is never a pass: RunEfficiency.NothingComparedIsNeverAPass.
    EXPECT_EQ(zrCheckEfficiency("{\"pictures\": 1}", {}, 1.0, &report, &error), 2);
}

// A blessed count keeps where it went; a rise names the functions that rose, a pass names none.
TEST(RunEfficiency, ARiseSaysWhereItWent) {
    const char* llvm = "llvmpipe (LLVM 15.0.6, 256 bits)";
    auto withProfile = [&](double extra) {
        ScenarioResult s = countedScenario("default", llvm, 13400000 + extra);
        s.profile.runs = 1;
        s.profile.functions = {{"libc.so.6", "memset", 400000, 0}, {"swrast_dri.so", "0x00000000006e01f0", 13000000, 0}};
        if (extra > 0) s.profile.functions.insert(s.profile.functions.begin(), {"libzr_extra_work.so", "SDL_GL_SwapWindow", extra, 0});
        s.profile.perFrame = 13400000 + extra;
        return s;
    };
    std::string blessed, report, error;
    ASSERT_TRUE(zrBlessEfficiency("", {withProfile(0)}, &blessed, &report, &error));
    const nlohmann::json kept = nlohmann::json::parse(blessed)["renderers"][llvm]["default"]["profile"];
    ASSERT_EQ(kept.size(), 2u) << blessed;
    report.clear();
    EXPECT_EQ(zrCheckEfficiency(blessed, {withProfile(268000)}, 1.0, &report, &error), 1) << report;
    EXPECT_NE(report.find("efficiency default: ROSE"), std::string::npos) << report;
    EXPECT_NE(report.find("where     +268000 instructions per frame (A 13400000, B 13668000); above their noise: "
                          "+268000 in 1 function; the function that changed most makes 100.0 % of that:"),
              std::string::npos) << report;
    EXPECT_NE(report.find("libzr_extra_work.so SDL_GL_SwapWindow"), std::string::npos) << report;
    report.clear();
    EXPECT_EQ(zrCheckEfficiency(blessed, {withProfile(1000)}, 1.0, &report, &error), 0) << report;
    EXPECT_EQ(report.find("where "), std::string::npos) << report;
}

}  // namespace
