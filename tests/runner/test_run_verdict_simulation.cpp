// The whole sequential A/B rule on simulated machines whose truth is known: sessions of the real
// A B B A loop on a fake launcher, run medians drawn log-normal with a stated coefficient of
// variation, and the decisions counted against the truth. The bounds checked are the promises
// (at most 5 % wrong decisions), not the rule's own formulas.
//
// ZR_SIMULATION_SESSIONS=100000 ./runner_unit_tests --gtest_filter='VerdictSimulation.*'
// prints the figures of docs/comparing.md; the default, 2000 sessions a case, keeps the test fast.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>

#include "runner/sessions/zr_run_ab.h"

namespace {

struct Machine {
    double sigma = 0;    // of the log of a run's median: sqrt(ln(1 + cv^2))
    double bFactor = 1;  // B's true ratio
    std::mt19937_64 random{7};
};

int launch(void* context, const RunArm* arm, int, RunResult* result, std::string*) {
    Machine* m = (Machine*)context;
    std::normal_distribution<double> normal(0.0, m->sigma);
    const double ms = 2.0 * exp(normal(m->random)) * (arm->variables.empty() ? 1.0 : m->bFactor);
    result->stats.frames = 100;
    result->stats.medianMs = ms;
    result->stats.framesPerSecond = 1000.0 / ms;
    result->version = "0.1.0";
    result->workloadHash = "same";
    return 0;
}

int sessionCount() {
    const char* text = getenv("ZR_SIMULATION_SESSIONS");
    return text && atoi(text) > 0 ? atoi(text) : 2000;
}

struct Tally {
    int sessions = 0, slower = 0, notSlower = 0, undecided = 0;
    double blocks = 0;             // summed over the sessions
    int slowerNear1 = 0;           // "slower", by 0.8 to 1.2 %
    double rate(int count) const { return (double)count / sessions; }
};

Tally simulate(const char* name, double cv, double bFactor, int rule, int firstBlock, int lastBlock,
               double thresholdPct) {
    Machine machine;
    machine.sigma = sqrt(log(1 + cv * cv));
    machine.bFactor = bFactor;
    RunSchedule schedule;
    schedule.launch = launch;
    schedule.context = &machine;
    RunArm a;
    a.name = "run";
    RunOptions options;
    options.runs = firstBlock;
    options.maxRuns = lastBlock;
    options.abVariables = {"B=1"};
    options.thresholdPct = thresholdPct;
    options.verdictRule = rule;
    Tally t;
    t.sessions = sessionCount();
    for (int i = 0; i < t.sessions; ++i) {
        AbOutcome outcome;
        const int status = zrRunAb(&a, &options, &schedule, &outcome);
        t.slower += status == ZR_EXIT_SLOWER;
        t.notSlower += status == ZR_EXIT_NOT_SLOWER;
        t.undecided += status == ZR_EXIT_UNDECIDED;
        t.blocks += (double)outcome.blocks.size();
        t.slowerNear1 += status == ZR_EXIT_SLOWER && fabs(outcome.frameTime.changePct - 1.0) <= 0.2;
    }
    printf("[ figures  ] %-44s %d sessions: exit 1 %.3f %%, exit 0 %.3f %%, exit 125 %.3f %%, %.2f blocks on average\n",
           name, t.sessions, 100.0 * t.rate(t.slower), 100.0 * t.rate(t.notSlower), 100.0 * t.rate(t.undecided),
           t.blocks / t.sessions);
    return t;
}

}  // namespace

// B is A. At a threshold of 0 the truth lies exactly on the threshold, the hardest case: any
// decision, 0 or 1, comes from an interval that missed the true ratio, and all of them together
// must stay at or below 5 %. At the default 2 % a "slower" is wrong.
TEST(VerdictSimulation, SelfComparisonsRarelyDecideWrongly) {
    struct Case {
        const char* name;
        double cv;
        int rule, first, last;
    };
    const Case cases[] = {
        {"time, A against A, CV 7.5 %, 9..15", 0.075, ZR_RULE_ORDER, 9, 15},
        {"count, A against A, CV 0.05 %, 3..10", 0.0005, ZR_RULE_COUNTED, 3, 10},
        // Near the switch, where the rule takes either interval by the spread.
        {"count, A against A, CV 1 %, 3..10", 0.01, ZR_RULE_COUNTED, 3, 10},
    };
    for (const Case& c : cases) {
        const Tally atZero = simulate((std::string(c.name) + ", threshold 0").c_str(), c.cv, 1.0, c.rule, c.first,
                                      c.last, 0.0);
        EXPECT_LE(atZero.rate(atZero.slower + atZero.notSlower), 0.05) << c.name;
        const Tally atTwo = simulate((std::string(c.name) + ", threshold 2").c_str(), c.cv, 1.0, c.rule, c.first,
                                     c.last, 2.0);
        EXPECT_LE(atTwo.rate(atTwo.slower), 0.05) << c.name;
    }
}

// A count 1 % higher, known to 0.05 %, is called slower by 1.0 +- 0.2 % at a 0.5 % threshold
// within a few blocks.
TEST(VerdictSimulation, OnePercentMoreWorkIsCalledQuickly) {
    const Tally t = simulate("count, B 1 % more, CV 0.05 %, 3..10", 0.0005, 1.01, ZR_RULE_COUNTED, 3, 10, 0.5);
    EXPECT_GE(t.rate(t.slower), 0.99);
    EXPECT_GE(t.rate(t.slowerNear1), 0.99);
    EXPECT_LE(t.blocks / t.sessions, 4.0);
}

// A 10 % slowdown under a 7.5 % run-to-run spread, the default 9 to 15 blocks: paying only for
// the looks that can decide calls it in most sessions (all seven looks paid for: 43 %).
TEST(VerdictSimulation, TenPercentSlowerInTimeIsCalledMostly) {
    const Tally t = simulate("time, B 10 % slower, CV 7.5 %, 9..15", 0.075, 1.10, ZR_RULE_ORDER, 9, 15, 2.0);
    EXPECT_GE(t.rate(t.slower), 0.55);
    EXPECT_LE(t.rate(t.notSlower), 0.001) << "never 'not slower'";
}
