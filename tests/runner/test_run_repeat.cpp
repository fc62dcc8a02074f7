// Repeated runs and A/B blocks on a fake launcher and a fake clock: the order of the runs, the
// --until rule and its cap, and the verdict with its exit status on synthetic timings.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <math.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runner/cli/zr_run_options.h"
#include "runner/results/zr_run_messages.h"
#include "runner/results/zr_run_results.h"
#include "runner/sessions/zr_run_ab.h"
#include "runner/sessions/zr_run_repeat.h"
#include "runner/sessions/zr_run_variables.h"

namespace {

// A machine whose load drifts: at fake time t (one unit per run) a run of the workload takes
// base x (1 + drift x t) ms at its median, times B's factor for runs with B's variables, times
// noise drawn from a fixed seed.
struct FakeMachine {
    double baseMs = 2.0;
    double drift = 0.0;          // per run
    double bFactor = 1.0;
    double noise = 0.0;          // uniform in [-noise, +noise], relative
    std::mt19937 random{2024};
    int64_t now = 0;             // the injected clock: runs so far
    std::vector<std::string> order;  // "ARM:RUN" or "A"/"B" as launched
    std::vector<std::vector<std::string>> arguments;  // each launch's, in the same order
    std::vector<int> failAt;     // launches (from 1) that fail
    std::vector<int> crashAt;    // launches (from 1) ended by a signal
    int refuseArm = -1;          // an arm refused (exit status 2), by index in names
    std::vector<int> zeroAt;     // launches (from 1) whose median is 0
    uint64_t bTrackHash = 0;     // B's track, where it rides another one
    std::vector<std::string> names;
};
FakeMachine* machine = nullptr;

int64_t fakeClock() { return machine->now; }

int fakeLaunch(void* context, const RunArm* arm, int runNumber, RunResult* result, std::string* output) {
    FakeMachine* m = (FakeMachine*)context;
    ++m->now;
    const bool b = !arm->variables.empty();
    m->order.push_back(arm->name + (b ? "+" : "") + ":" + std::to_string(runNumber));
    m->arguments.push_back(arm->arguments);
    for (int at : m->failAt) {
        if (at == (int)m->order.size()) {
            *output = "tarnwheel-bench: the scene could not be started\n";
            return 1;
        }
    }
    for (int at : m->crashAt) {
        if (at == (int)m->order.size()) {
            *output = "frames 40/100\ntarnwheel-bench: the run was ended by signal 11 (Segmentation fault)\n";
            return -1;
        }
    }
    if (m->refuseArm >= 0 && arm->name == m->names[(size_t)m->refuseArm]) {
        *output = "tarnwheel-bench: " + zrMsgNoAccumulation() + "\n";
        return 2;
    }
    std::uniform_real_distribution<double> jitter(-m->noise, m->noise);
    const double ms = m->baseMs * (1.0 + m->drift * (double)m->now) * (b ? m->bFactor : 1.0) *
                      (1.0 + jitter(m->random));
    result->stats.frames = 100;
    result->stats.medianMs = ms;
    for (int at : m->zeroAt) {
        if (at == (int)m->order.size()) result->stats.medianMs = 0;
    }
    result->trackHash = b ? m->bTrackHash : 0;
    result->stats.framesPerSecond = 1000.0 / ms;
    result->version = "0.1.0";
    result->workloadHash = "same";
    return 0;
}

// Runs side by side on the fake machine: a run is measured when it starts, in start order (so a
// session made side by side measures what one made a run at a time would), and ends in the
// awaiter's order, the last started first, so that a result taken by start order rather than
// by its slot would land in another run's place.
struct FakeSlots {
    struct Held {
        int status = 0;
        RunResult result;
        std::string output;
    };
    std::vector<int> started;   // slots in start order, not yet awaited
    std::vector<Held> held;     // by slot
    std::vector<bool> busy;     // by slot
    int running = 0, mostRunning = 0;
    bool slotTakenTwice = false;
};
FakeSlots* slots = nullptr;

int fakeStart(void* context, const RunArm* arm, int runNumber, int slot, std::string* output) {
    if ((size_t)slot >= slots->held.size()) {
        slots->held.resize((size_t)slot + 1);
        slots->busy.resize((size_t)slot + 1, false);
    }
    if (slots->busy[(size_t)slot]) slots->slotTakenTwice = true;
    FakeSlots::Held& h = slots->held[(size_t)slot];
    h = FakeSlots::Held();
    h.status = fakeLaunch(context, arm, runNumber, &h.result, &h.output);
    output->clear();
    slots->busy[(size_t)slot] = true;
    slots->started.push_back(slot);
    ++slots->running;
    if (slots->running > slots->mostRunning) slots->mostRunning = slots->running;
    return 1;
}

int fakeAwait(void*, int* status, RunResult* result, std::string* output) {
    if (slots->started.empty()) return -1;
    const int slot = slots->started.back();
    slots->started.pop_back();
    slots->busy[(size_t)slot] = false;
    --slots->running;
    *status = slots->held[(size_t)slot].status;
    *result = slots->held[(size_t)slot].result;
    *output = slots->held[(size_t)slot].output;
    return slot;
}

class FakeRuns : public testing::Test {
protected:
    void SetUp() override {
        machine = &fake;
        schedule.launch = fakeLaunch;
        schedule.context = &fake;
        schedule.clock = fakeClock;
    }
    RunArm arm(const std::string& name) {
        RunArm a;
        a.name = name;
        fake.names.push_back(name);
        return a;
    }
    // The schedule runs jobs side by side.
    void sideBySide(int jobs) {
        slots = &fakeSlots;
        schedule.jobs = jobs;
        schedule.start = fakeStart;
        schedule.await = fakeAwait;
    }
    FakeMachine fake;
    RunSchedule schedule;
    FakeSlots fakeSlots;
};

RunOptions abOptions(int blocks, int maxBlocks, std::vector<std::string> variables = {"GALLIUM_DRIVER=softpipe"}) {
    RunOptions o;
    o.runs = blocks;
    o.maxRuns = maxBlocks;
    o.abVariables = variables;
    return o;
}

}  // namespace

TEST_F(FakeRuns, ArmsInterleaveRoundRobin) {
    const std::vector<RunArm> arms = {arm("default"), arm("wireframe"), arm("fog-off")};
    RepeatRule rule;
    rule.runs = rule.maxRuns = 2;
    std::vector<ScenarioResult> results;
    RepeatStop stop;
    ASSERT_EQ(zrRepeatRuns(arms, &rule, &schedule, &results, &stop), 1);
    const std::vector<std::string> expected = {"default:1", "wireframe:1", "fog-off:1",
                                               "default:2", "wireframe:2", "fog-off:2"};
    EXPECT_EQ(fake.order, expected);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].name, "wireframe");
    EXPECT_EQ(results[1].runs.size(), 2u);
    EXPECT_EQ(stop.rounds, 2);
    EXPECT_EQ(zrStopLine(&rule, &stop), "") << "no --until: nothing to say";
}

TEST_F(FakeRuns, SkippedAndFailedArmsDropOut) {
    const std::vector<RunArm> arms = {arm("default"), arm("accumulation"), arm("inset")};
    std::vector<RunArm> withSkip = arms;
    withSkip[1].mayBeSkipped = true;
    fake.refuseArm = 1;
    fake.failAt = {5};  // inset's second run, the fifth launch
    RepeatRule rule;
    rule.runs = rule.maxRuns = 3;
    std::vector<ScenarioResult> results;
    RepeatStop stop;
    EXPECT_EQ(zrRepeatRuns(withSkip, &rule, &schedule, &results, &stop), 0);
    const std::vector<std::string> expected = {"default:1", "accumulation:1", "inset:1", "default:2", "inset:2"};
    EXPECT_EQ(fake.order, expected) << "a failure ends the rounds";
    EXPECT_EQ(results[1].outcome, ZR_SCENARIO_SKIPPED);
    EXPECT_EQ(results[1].note, zrMsgNoAccumulation());
    EXPECT_EQ(results[2].outcome, ZR_SCENARIO_FAILED);
    EXPECT_EQ(results[2].note, "exit status 1");
    EXPECT_EQ(stop.failedStatus, 1);
}

// The --until rule: quiet timings (0.2 % noise) reach +-1 % as soon as a 95 % interval exists,
// at 6 runs; noisy ones (20 %) never do, and the cap stops them.
TEST_F(FakeRuns, UntilStopsEarlyWhenQuietAndAtTheCapWhenNot) {
    const std::vector<RunArm> arms = {arm("run")};
    RepeatRule rule;
    rule.runs = 1;
    rule.maxRuns = 12;
    rule.untilPct = 1.0;
    std::vector<ScenarioResult> results;
    RepeatStop stop;
    fake.noise = 0.002;
    ASSERT_EQ(zrRepeatRuns(arms, &rule, &schedule, &results, &stop), 1);
    EXPECT_TRUE(stop.byPrecision);
    EXPECT_EQ(stop.rounds, 6);
    EXPECT_EQ(fake.order.size(), 6u);
    EXPECT_LE(stop.precisionPct, 1.0);
    EXPECT_EQ(zrStopLine(&rule, &stop).rfind("until     stopped by the precision goal of +-1.0 % after 6 runs: "
                                             "the 95 % interval of the median frame time lies within +-", 0), 0u)
        << zrStopLine(&rule, &stop);

    fake.order.clear();
    fake.noise = 0.2;
    ASSERT_EQ(zrRepeatRuns(arms, &rule, &schedule, &results, &stop), 1);
    EXPECT_FALSE(stop.byPrecision);
    EXPECT_EQ(stop.rounds, 12);
    EXPECT_EQ(fake.order.size(), 12u) << "never past the cap";
    EXPECT_GT(stop.precisionPct, 1.0);
    EXPECT_EQ(zrStopLine(&rule, &stop).rfind("until     stopped by the cap of 12 runs before the goal of +-1.0 %", 0), 0u)
        << zrStopLine(&rule, &stop);
}

// B exactly 10 % slower on a machine whose load drifts linearly: every A B B A block gives 1.1
// exactly. Blocks 6 to 15 hold three looks that can decide, at 7, 11 and 14 blocks, each at
// 1 - 5 %/3 = 98.3 % (6 blocks' [min, max] covers 1 - 2/64 = 96.9 %, 7 blocks' 1 - 2/128 = 98.4 %):
// "slower" after 7 blocks, exit 1. Paying for all ten block counts, each at 99.5 %, needed 9.
TEST_F(FakeRuns, AbTenPercentSlowerIsSlower) {
    fake.drift = 0.01;
    fake.bFactor = 1.1;
    const RunArm a = arm("run");
    const RunOptions options = abOptions(6, 15);
    AbOutcome outcome;
    EXPECT_EQ(zrRunAb(&a, &options, &schedule, &outcome), ZR_EXIT_SLOWER);
    EXPECT_EQ(outcome.blocks.size(), 7u);
    for (const AbBlock& b : outcome.blocks) EXPECT_NEAR(b.ratio, 1.1, 1e-12) << "the drift cancels";
    EXPECT_EQ(zrVerdictLine(&outcome.frameTime), "B is slower by 10.0 % (98.3 % CI 10.0\xe2\x80\x93" "10.0 %)");
    EXPECT_NEAR(outcome.fps.ratio.median, 1 / 1.1, 0.002);
    EXPECT_EQ(outcome.stopped, "decided after 7 blocks");
    // The order, run by run, and B's variables only on B's runs.
    ASSERT_GE(fake.order.size(), 8u);
    const std::vector<std::string> firstTwo = {"run:1", "run+:1", "run+:2", "run:2",
                                               "run:3", "run+:3", "run+:4", "run:4"};
    EXPECT_EQ(std::vector<std::string>(fake.order.begin(), fake.order.begin() + 8), firstTwo);
    const std::string report = zrAbReport(&outcome, &options);
    EXPECT_NE(report.find("B         the current environment plus GALLIUM_DRIVER=softpipe\n"), std::string::npos) << report;
    EXPECT_NE(report.find("median frame time  1.100  1.100  1.100  98.3 %\n"), std::string::npos) << report;
    EXPECT_NE(report.find("looks     3 looks that can decide, after 7, 11 and 14 blocks, each at 98.3 %"),
              std::string::npos) << report;
    EXPECT_NE(report.find("decision  exit 1: B is slower than the threshold of 2 % (decided after 7 blocks)"),
              std::string::npos) << report;
    const nlohmann::json j = nlohmann::json::parse(zrAbJson(&outcome, &options, "0.1.0"));
    EXPECT_EQ(j["ab"]["looks"], 3);
    EXPECT_EQ(j["ab"]["look_blocks"], nlohmann::json({7, 11, 14}));
    EXPECT_DOUBLE_EQ(j["ab"]["frame_time_ratio"]["wanted_level"].get<double>(), 1 - 0.05 / 3);
    EXPECT_DOUBLE_EQ(j["ab"]["frame_time_ratio"]["level"].get<double>(), 1 - 2.0 / 128);
    EXPECT_EQ(j["ab"]["frame_time_ratio"]["interval"], "order");
    EXPECT_EQ(j["ab"]["blocks"].size(), 7u);
}

// Identical sides: with one look (--runs = --max-runs = 6) 95 % is enough and 6 blocks decide;
// with the default 9 to 15 blocks, three looks at 98.3 % each, 9 blocks decide.
TEST_F(FakeRuns, AbIdenticalTimingsAreNoDifference) {
    fake.drift = 0.01;
    const RunArm a = arm("run");
    struct Case {
        int blocks, maxBlocks;
        size_t decidedAfter;
        const char* line;
    };
    const Case cases[] = {
        {6, 6, 6, "no difference detected (95 % CI 0.0 to 0.0 %)"},
        {ZR_AB_DEFAULT_BLOCKS, ZR_AB_DEFAULT_MAX_BLOCKS, 9, "no difference detected (98.3 % CI 0.0 to 0.0 %)"},
    };
    for (const Case& c : cases) {
        fake.order.clear();
        const RunOptions options = abOptions(c.blocks, c.maxBlocks, {});
        AbOutcome outcome;
        EXPECT_EQ(zrRunAb(&a, &options, &schedule, &outcome), ZR_EXIT_NOT_SLOWER) << c.blocks;
        EXPECT_EQ(outcome.blocks.size(), c.decidedAfter);
        EXPECT_EQ(zrVerdictLine(&outcome.frameTime), c.line);
        EXPECT_EQ(fake.order.size(), 4 * c.decidedAfter);
    }
}

// A block past the last look cannot decide: under 10 % noise the default 9 to 15 blocks stop,
// undecided, at 14, the last look, and block 15 is never run.
TEST_F(FakeRuns, AbStopsAtTheLastLook) {
    fake.bFactor = 1.01;
    fake.noise = 0.10;
    const RunArm a = arm("run");
    const RunOptions options = abOptions(ZR_AB_DEFAULT_BLOCKS, ZR_AB_DEFAULT_MAX_BLOCKS);
    AbOutcome outcome;
    EXPECT_EQ(zrRunAb(&a, &options, &schedule, &outcome), ZR_EXIT_UNDECIDED);
    EXPECT_EQ(outcome.blocks.size(), 14u);
    EXPECT_EQ(fake.order.size(), 56u);
    EXPECT_EQ(outcome.stopped, "undecided at the last look, after 14 blocks; more, up to the cap of 15, could not decide");
}

// A and B riding other tracks cannot be judged against each other: 125, which git bisect takes
// for "skip" (2 would read as "bad"). A block with a median of 0 gives no ratio: 125 too.
TEST_F(FakeRuns, AbUnjudgeableSessionsAreSkipped) {
    const RunArm a = arm("run");
    const RunOptions options = abOptions(6, 15);
    fake.bTrackHash = 7;
    AbOutcome other;
    EXPECT_EQ(zrRunAb(&a, &options, &schedule, &other), ZR_EXIT_UNDECIDED);
    EXPECT_EQ(other.workloadDifferences.size(), 1u);
    EXPECT_EQ(fake.order.size(), 4u) << "one block, then nothing more";
    EXPECT_NE(zrAbReport(&other, &options).find("decision  exit 125: cannot be judged (skip)"), std::string::npos)
        << zrAbReport(&other, &options);

    fake.bTrackHash = 0;
    fake.order.clear();
    fake.zeroAt = {11};  // block 3's second B
    AbOutcome zero;
    EXPECT_EQ(zrRunAb(&a, &options, &schedule, &zero), ZR_EXIT_UNDECIDED);
    EXPECT_EQ(zero.blocks.size(), 3u);
    EXPECT_EQ(zero.stopped, "block 3 gave no ratio (a median of 0 or not a number)");
}

// 1 % slower under 10 % noise: the interval keeps spanning the 2 % threshold, blocks are added
// one at a time up to the cap, and the status is 125.
TEST_F(FakeRuns, AbSmallDifferenceUnderHeavyNoiseIsUndecidedAtTheCap) {
    fake.bFactor = 1.01;
    fake.noise = 0.10;
    const RunArm a = arm("run");
    const RunOptions options = abOptions(6, 10);
    AbOutcome outcome;
    EXPECT_EQ(zrRunAb(&a, &options, &schedule, &outcome), ZR_EXIT_UNDECIDED);
    EXPECT_EQ(outcome.blocks.size(), 10u);
    EXPECT_EQ(fake.order.size(), 40u);
    EXPECT_LT(outcome.frameTime.lowPct, 2.0);
    EXPECT_GT(outcome.frameTime.highPct, 2.0);
    EXPECT_EQ(outcome.stopped, "undecided at the cap of 10 blocks");
}

TEST_F(FakeRuns, AbFailedRunIsUndecided) {
    fake.failAt = {3};
    const RunArm a = arm("run");
    RunOptions options = abOptions(6, 15);
    options.retries = 0;
    AbOutcome outcome;
    EXPECT_EQ(zrRunAb(&a, &options, &schedule, &outcome), ZR_EXIT_UNDECIDED);
    EXPECT_EQ(fake.order.size(), 3u) << "nothing more is run";
    EXPECT_EQ(outcome.stopped, "run 2 of B failed");
}

// One crashed run does not void a session: it is reported, kept, and measured again while the
// session has retries left; past them the session ends as before.
TEST_F(FakeRuns, CrashedRunIsMeasuredAgainWithinTheRetries) {
    const std::vector<RunArm> arms = {arm("default"), arm("inset")};
    RepeatRule rule;
    rule.runs = rule.maxRuns = 3;
    rule.retries = 1;
    fake.crashAt = {3};  // default's second run
    std::vector<ScenarioResult> results;
    RepeatStop stop;
    ASSERT_EQ(zrRepeatRuns(arms, &rule, &schedule, &results, &stop), 1);
    const std::vector<std::string> expected = {"default:1", "inset:1", "default:2",
                                               "default:2", "inset:2", "default:3", "inset:3"};
    EXPECT_EQ(fake.order, expected) << "the crashed run at once again, then on as planned";
    EXPECT_EQ(results[0].runs.size(), 3u);
    EXPECT_EQ(results[0].outcome, ZR_SCENARIO_RAN);
    ASSERT_EQ(results[0].failures.size(), 1u);
    EXPECT_EQ(results[0].failures[0].run, 2);
    EXPECT_EQ(results[0].failures[0].status, -1);
    EXPECT_TRUE(results[0].failures[0].repeated);
    EXPECT_EQ(results[0].failures[0].reason, "the run was ended by signal 11 (Segmentation fault)");
    EXPECT_EQ(stop.retried, 1);
    EXPECT_EQ(zrFailureLines(results[0].failures),
              "failed    run 2 of default: the run was ended by signal 11 (Segmentation fault); "
              "measured again\n");
    const nlohmann::json json = nlohmann::json::parse(zrSuiteJson(results, "0.1.0"));
    ASSERT_EQ(json["suite"][0]["failed_runs"].size(), 1u);
    EXPECT_TRUE(json["suite"][0]["failed_runs"][0]["exit_status"].is_null());
    EXPECT_EQ(json["suite"][0]["failed_runs"][0]["repeated"], true);
    EXPECT_EQ(json["suite"][1]["failed_runs"].size(), 0u);
}

TEST_F(FakeRuns, FailuresPastTheRetriesFailTheArmAndKeepItsRuns) {
    const std::vector<RunArm> arms = {arm("run")};
    RepeatRule rule;
    rule.runs = rule.maxRuns = 5;
    rule.retries = 1;
    fake.crashAt = {2, 4};  // run 2 crashes, is repeated, then run 3 crashes
    std::vector<ScenarioResult> results;
    RepeatStop stop;
    EXPECT_EQ(zrRepeatRuns(arms, &rule, &schedule, &results, &stop), 0);
    const std::vector<std::string> expected = {"run:1", "run:2", "run:2", "run:3"};
    EXPECT_EQ(fake.order, expected);
    EXPECT_EQ(results[0].outcome, ZR_SCENARIO_FAILED);
    EXPECT_EQ(results[0].runs.size(), 2u);
    ASSERT_EQ(results[0].failures.size(), 2u);
    EXPECT_TRUE(results[0].failures[0].repeated);
    EXPECT_FALSE(results[0].failures[1].repeated);
    EXPECT_EQ(results[0].failures[1].run, 3);
    const nlohmann::json json = nlohmann::json::parse(zrRepeatedJson(&results[0], "0.1.0"));
    EXPECT_EQ(json["runs"].size(), 2u) << "the runs measured before the failure are written";
    EXPECT_EQ(json["failed_runs"].size(), 2u);
}

TEST_F(FakeRuns, RefusalIsNotMeasuredAgain) {
    const std::vector<RunArm> arms = {arm("run")};
    fake.refuseArm = 0;
    RepeatRule rule;
    rule.retries = 5;
    std::vector<ScenarioResult> results;
    RepeatStop stop;
    EXPECT_EQ(zrRepeatRuns(arms, &rule, &schedule, &results, &stop), 0);
    EXPECT_EQ(fake.order.size(), 1u);
    EXPECT_EQ(stop.retried, 0);
}

// A/B: a crash throws away its block's runs so far and measures the whole block again; with
// crashes on both sides the verdict still comes. Two crashes past a limit of one end the
// session undecided (125), and the JSON lists every run and both failures.
TEST_F(FakeRuns, AbCrashRepeatsItsBlockAndTheVerdictStillComes) {
    fake.bFactor = 1.10;
    fake.crashAt = {7, 12};  // block 2, its third run (B); block 3, its first (A)
    const RunArm a = arm("run");
    RunOptions options = abOptions(6, 15);
    options.retries = 2;
    AbOutcome outcome;
    EXPECT_EQ(zrRunAb(&a, &options, &schedule, &outcome), ZR_EXIT_SLOWER);
    const size_t blocks = outcome.blocks.size();
    EXPECT_EQ(fake.order.size(), blocks * 4 + 3 + 1) << "the failed blocks' runs are run again";
    EXPECT_EQ(outcome.sides[0].runs.size(), 2 * blocks);
    EXPECT_EQ(outcome.sides[1].runs.size(), 2 * blocks);
    for (const AbBlock& b : outcome.blocks) EXPECT_NEAR(b.ratio, 1.10, 1e-12) << "blocks stay whole";
    ASSERT_EQ(outcome.failures.size(), 2u);
    EXPECT_EQ(outcome.failures[0].arm, "B");
    EXPECT_EQ(outcome.failures[0].block, 2);
    EXPECT_EQ(outcome.failures[0].run, 4);
    EXPECT_EQ(outcome.failures[1].arm, "A");
    EXPECT_EQ(outcome.failures[1].block, 3);
    const std::string report = zrAbReport(&outcome, &options);
    EXPECT_NE(report.find("failed    run 4 of B (block 2): the run was ended by signal 11 (Segmentation "
                          "fault); the block was measured again\n"),
              std::string::npos)
        << report;
}

// Retries are for a rare crash that can hit either side. Runs that failed on one side only,
// even where every block was measured again, leave the session undecided (125) whatever the
// blocks say: B whose first run of every block crashes (6 of 18 B launches), at a threshold of
// 1000 %, looks "not slower" and ends 125; so does a B 50 % slower, and an A that crashes.
TEST_F(FakeRuns, AbFailuresOnOneSideOnlyAreNeverAVerdict) {
    struct Case {
        const char* what;
        double bFactor, thresholdPct;
        std::vector<int> crashAt;  // launches, from 1
        int status;
        const char* stopped;
    };
    // Block by block: A, B (crash), then the block again: A B B A; six launches a block.
    const std::vector<int> firstBOfEveryBlock = {2, 8, 14, 20, 26, 32};
    const std::vector<int> firstAOfEveryBlock = {1, 6, 11, 16, 21, 26};
    const Case cases[] = {
        {"B crashes, looks not slower", 1.0, 1000, firstBOfEveryBlock, ZR_EXIT_UNDECIDED,
         "B looked not slower after 6 blocks, but 6 runs failed in B and none in A: a failure on one side only is a "
         "finding about that side, and the verdict rests on the runs that survived it"},
        {"B crashes, looks slower", 1.5, 2, firstBOfEveryBlock, ZR_EXIT_UNDECIDED,
         "B looked slower after 6 blocks, but 6 runs failed in B and none in A"},
        {"A crashes, B looks not slower", 1.0, 1000, firstAOfEveryBlock, ZR_EXIT_UNDECIDED,
         "B looked not slower after 6 blocks, but 6 runs failed in A and none in B"},
        {"no crash", 1.0, 1000, {}, ZR_EXIT_NOT_SLOWER, "decided after 6 blocks"},
        {"one crash each side", 1.0, 1000, {2, 11}, ZR_EXIT_NOT_SLOWER, "decided after 6 blocks"},
    };
    for (const Case& c : cases) {
        fake = FakeMachine();
        fake.bFactor = c.bFactor;
        fake.crashAt = c.crashAt;
        const RunArm a = arm("run");
        RunOptions options = abOptions(6, 6);
        options.retries = 6;
        options.thresholdPct = c.thresholdPct;
        AbOutcome outcome;
        EXPECT_EQ(zrRunAb(&a, &options, &schedule, &outcome), c.status) << c.what;
        EXPECT_EQ(outcome.stopped.rfind(c.stopped, 0), 0u) << c.what << ": " << outcome.stopped;
        EXPECT_EQ(outcome.failures.size(), c.crashAt.size()) << c.what;
        const std::string report = zrAbReport(&outcome, &options);
        EXPECT_NE(report.find("decision  exit " + std::to_string(c.status) + ": "), std::string::npos) << report;
    }
}

TEST_F(FakeRuns, AbCrashesPastTheRetriesAreUndecidedWithEveryRunWritten) {
    fake.crashAt = {2, 9};
    const RunArm a = arm("run");
    RunOptions options = abOptions(6, 15);
    options.retries = 1;
    AbOutcome outcome;
    EXPECT_EQ(zrRunAb(&a, &options, &schedule, &outcome), ZR_EXIT_UNDECIDED);
    // 1 A, crash; block 1 again (4 runs); block 2: A, crash.
    EXPECT_EQ(fake.order.size(), 2u + 4 + 3);
    EXPECT_EQ(outcome.stopped, "run 4 of B failed after 1 retry");
    ASSERT_EQ(outcome.failures.size(), 2u);
    EXPECT_TRUE(outcome.failures[0].repeated);
    EXPECT_FALSE(outcome.failures[1].repeated);
    const nlohmann::json json = nlohmann::json::parse(zrAbJson(&outcome, &options, "0.1.0"));
    EXPECT_EQ(json["ab"]["exit_status"], 125);
    EXPECT_EQ(json["ab"]["failed_runs"].size(), 2u);
    EXPECT_EQ(json["sides"][0]["runs"].size(), 3u) << "block 1's two A runs and block 2's first";
    EXPECT_EQ(json["sides"][1]["runs"].size(), 3u);
}

TEST(AbBlocks, RatioOfTheSums) {
    // (b1 + b2) / (a1 + a2) = (3 + 5) / (2 + 2).
    EXPECT_DOUBLE_EQ(zrBlockRatio(2, 3, 5, 2), 2.0);
    // A linear drift (A at t = 0 and 3, B at 1 and 2) cancels: (1.1 + 1.2) / (1.0 + 1.3) = 1.
    EXPECT_DOUBLE_EQ(zrBlockRatio(1.0, 1.1, 1.2, 1.3), 1.0);
    EXPECT_EQ(std::string(zrAbOrder, 4), "ABBA");
    // A run without a positive time gives the block no ratio, not half of one.
    EXPECT_EQ(zrBlockRatio(2, 3, 0, 2), 0.0);
    EXPECT_EQ(zrBlockRatio(2, NAN, 5, 2), 0.0);
}

TEST(AbVariables, ParsedStrictly) {
    struct Good {
        const char* text;
        std::vector<std::string> variables;
    };
    const Good good[] = {
        {"", {}},
        {"GALLIUM_DRIVER=softpipe", {"GALLIUM_DRIVER=softpipe"}},
        {"  LP_NUM_THREADS=1\tMESA_GL_VERSION_OVERRIDE=3.3 ", {"LP_NUM_THREADS=1", "MESA_GL_VERSION_OVERRIDE=3.3"}},
        {"LD_LIBRARY_PATH=/opt/mesa/lib:/usr/lib _X=", {"LD_LIBRARY_PATH=/opt/mesa/lib:/usr/lib", "_X="}},
        {"A=b=c", {"A=b=c"}},
    };
    for (const Good& g : good) {
        std::vector<std::string> variables;
        std::string error;
        EXPECT_EQ(zrParseAbVariables(g.text, &variables, &error), 1) << g.text << ": " << error;
        EXPECT_EQ(variables, g.variables) << g.text;
    }
    struct Bad {
        const char* text;
        const char* named;
    };
    const Bad bad[] = {
        {"softpipe", "wants VAR=VALUE pairs, not \"softpipe\""},
        {"=1", "\"\" is not a variable name"},
        {"1X=2", "\"1X\" is not a variable name"},
        {"A-B=2", "\"A-B\" is not a variable name"},
        {"A=1 A=2", "names A twice"},
        {"A=\"x y\"", "quote"},
        {"A='x'", "quote"},
        {"A=x\\ y", "backslash"},
        {"ZZ=1\nYY=2", "\"ZZ\" holds a control character"},
        {"ZZ=a\rb", "control character"},
        {"Z\x01Z=1", "\"Z\\x01Z\" holds a control character"},
        {"ZZ\nYY=1", "\"ZZ\\nYY\" holds a control character"},
    };
    for (const Bad& b : bad) {
        std::vector<std::string> variables;
        std::string error;
        EXPECT_EQ(zrParseAbVariables(b.text, &variables, &error), 0) << b.text;
        EXPECT_NE(error.find(b.named), std::string::npos) << b.text << " -> " << error;
        for (char c : error) EXPECT_TRUE((unsigned char)c >= 0x20 && c != 0x7f) << "one line: " << error;
    }
}

TEST(AbVariables, BEnvironmentAddsAndReplaces) {
    const char* base[] = {"PATH=/bin", "GALLIUM_DRIVER=llvmpipe", "HOME=/root", nullptr};
    const std::vector<std::string> environment = zrEnvironmentWith(base, {"GALLIUM_DRIVER=softpipe", "LP_X=1"});
    const std::vector<std::string> expected = {"PATH=/bin", "HOME=/root", "GALLIUM_DRIVER=softpipe", "LP_X=1"};
    EXPECT_EQ(environment, expected);
}

// Side by side, a session measures what it measures one run at a time: the same runs in the
// same order, every result in its own run's place, each block's ratio of its own four runs, and
// never more runs at once than the jobs, each in a slot of its own.
TEST(FakeRunsSideBySide, SameRunsSameResultsAsOneAtATime) {
    struct Outcome {
        std::vector<std::string> order;
        std::vector<double> ratios, medians;
        int status = -1, mostRunning = 0;
        bool slotTakenTwice = false;
    };
    auto abSession = [](int jobs) {
        FakeMachine fake;
        fake.drift = 0.01;
        fake.bFactor = 1.1;
        fake.noise = 0.02;
        machine = &fake;
        FakeSlots fakeSlots;
        slots = &fakeSlots;
        RunSchedule schedule;
        schedule.launch = fakeLaunch;
        schedule.context = &fake;
        schedule.clock = fakeClock;
        schedule.jobs = jobs;
        schedule.start = fakeStart;
        schedule.await = fakeAwait;
        RunArm a;
        a.name = "run";
        const RunOptions options = abOptions(6, 15);
        AbOutcome ab;
        Outcome o;
        o.status = zrRunAb(&a, &options, &schedule, &ab);
        o.order = fake.order;
        for (const AbBlock& b : ab.blocks) o.ratios.push_back(b.ratio);
        for (const ScenarioResult& side : ab.sides) {
            for (const RunResult& run : side.runs) o.medians.push_back(run.stats.medianMs);
        }
        o.mostRunning = fakeSlots.mostRunning;
        o.slotTakenTwice = fakeSlots.slotTakenTwice;
        return o;
    };
    const Outcome alone = abSession(1);
    ASSERT_EQ(alone.status, ZR_EXIT_SLOWER);
    for (int jobs : {2, 3, 4, 8}) {
        const Outcome together = abSession(jobs);
        EXPECT_EQ(together.status, alone.status) << jobs;
        EXPECT_EQ(together.order, alone.order) << jobs;
        EXPECT_EQ(together.ratios, alone.ratios) << jobs;
        EXPECT_EQ(together.medians, alone.medians) << jobs;
        EXPECT_EQ(together.mostRunning, jobs < 8 ? jobs : 8) << "blocks up to the next look go together";
        EXPECT_FALSE(together.slotTakenTwice) << jobs;
    }
    // Repeated runs of three arms, round 2 of one failing once.
    auto repeatSession = [](int jobs, std::vector<std::string>* order, std::vector<double>* medians) {
        FakeMachine fake;
        fake.drift = 0.01;
        fake.names = {"default", "wireframe", "fog-off"};
        fake.failAt = {5};  // round 2's wireframe, measured again
        machine = &fake;
        FakeSlots fakeSlots;
        slots = &fakeSlots;
        RunSchedule schedule;
        schedule.launch = fakeLaunch;
        schedule.context = &fake;
        schedule.clock = fakeClock;
        schedule.jobs = jobs;
        schedule.start = fakeStart;
        schedule.await = fakeAwait;
        std::vector<RunArm> arms(3);
        for (size_t i = 0; i < arms.size(); ++i) arms[i].name = fake.names[i];
        RepeatRule rule;
        rule.runs = rule.maxRuns = 3;
        rule.retries = 1;
        std::vector<ScenarioResult> results;
        RepeatStop stop;
        const int ran = zrRepeatRuns(arms, &rule, &schedule, &results, &stop);
        *order = fake.order;
        medians->clear();
        for (const ScenarioResult& r : results) {
            for (const RunResult& run : r.runs) medians->push_back(run.stats.medianMs);
        }
        EXPECT_LE(fakeSlots.mostRunning, jobs);
        EXPECT_FALSE(fakeSlots.slotTakenTwice);
        return ran;
    };
    std::vector<std::string> orderAlone, orderTogether;
    std::vector<double> mediansAlone, mediansTogether;
    ASSERT_EQ(repeatSession(1, &orderAlone, &mediansAlone), 1);
    ASSERT_EQ(mediansAlone.size(), 9u);
    ASSERT_EQ(repeatSession(4, &orderTogether, &mediansTogether), 1);
    EXPECT_EQ(mediansTogether.size(), 9u);
    // The failed run is measured again after the runs made ahead with it: the same runs, the
    // retry later in the order, each arm's runs in their own order.
    std::vector<std::string> sortedAlone = orderAlone, sortedTogether = orderTogether;
    std::sort(sortedAlone.begin(), sortedAlone.end());
    std::sort(sortedTogether.begin(), sortedTogether.end());
    EXPECT_EQ(sortedTogether, sortedAlone);
    EXPECT_EQ(orderTogether.back(), "wireframe:2") << "measured again once the runs made ahead ended";
}

TEST_F(FakeRuns, AbBlocksSideBySidePairTheirOwnRuns) {
    fake.drift = 0.05;
    fake.bFactor = 1.1;
    sideBySide(4);
    const RunArm a = arm("run");
    const RunOptions options = abOptions(6, 15);
    AbOutcome outcome;
    EXPECT_EQ(zrRunAb(&a, &options, &schedule, &outcome), ZR_EXIT_SLOWER);
    for (const AbBlock& b : outcome.blocks) EXPECT_NEAR(b.ratio, 1.1, 1e-12) << "the drift cancels within a block";
    EXPECT_EQ(fakeSlots.mostRunning, 4);
    // A crash with a retry left: the block is measured again, side by side too (the session
    // then ends undecided, since the crash fell on B's side only).
    fake.order.clear();
    fake.crashAt = {6};
    fakeSlots = FakeSlots();
    AbOutcome retried;
    EXPECT_EQ(zrRunAb(&a, &options, &schedule, &retried), ZR_EXIT_UNDECIDED);
    EXPECT_EQ(retried.retried, 1);
    EXPECT_GE(retried.blocks.size(), 6u);
    for (const AbBlock& b : retried.blocks) EXPECT_NEAR(b.ratio, 1.1, 1e-12);
}

// A counted session fills its shader cache first: one run of each arm (run number 0), side by
// side, riding the same frames with all but the last drawn as warm-up; the kept runs ride as
// asked.
TEST_F(FakeRuns, CacheIsFilledByOneCheapRunOfEachArmBeforeTheKeptRuns) {
    sideBySide(2);
    schedule.primeCache = true;
    schedule.primeArguments = {"--warmup", "39", "--frames", "1"};
    RunArm a = arm("run");
    a.arguments = {"--size", "320x200"};
    const RunOptions options = abOptions(3, 3);
    AbOutcome outcome;
    zrRunAb(&a, &options, &schedule, &outcome);
    ASSERT_EQ(fake.order.size(), 2u + 12u);
    EXPECT_EQ(std::vector<std::string>(fake.order.begin(), fake.order.begin() + 2),
              (std::vector<std::string>{"run:0", "run+:0"}));
    for (size_t i = 0; i < fake.order.size(); ++i) {
        const std::vector<std::string> expected =
            i < 2 ? std::vector<std::string>{"--size", "320x200", "--warmup", "39", "--frames", "1"}
                  : std::vector<std::string>{"--size", "320x200"};
        EXPECT_EQ(fake.arguments[i], expected) << fake.order[i];
    }
    EXPECT_EQ(outcome.sides[0].runs.size(), 6u) << "the filling runs are not kept";
}
