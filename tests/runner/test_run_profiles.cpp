// callgrind's profiles: the output format read into each function's own instructions, names
// lined up across builds, runs merged, and the attribution of a change to the functions that
// made it, on two small hand-written outputs of two builds (tests/runner/profiles).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "runner/files/zr_run_files.h"
#include "runner/profiles/zr_run_attribution.h"
#include "runner/profiles/zr_run_profile.h"
#include "runner/record/zr_run_ab_record.h"
#include "runner/record/zr_run_metric.h"
#include "runner/results/zr_run_compare.h"
#include "runner/results/zr_run_results.h"
#include "runner/results/zr_run_where.h"

namespace {

RunProfile fixture(const char* name) {
    std::string text, error;
    RunProfile profile;
    EXPECT_TRUE(zrReadFile(std::string(ZR_PROFILE_FIXTURES) + "/" + name, &text, &error)) << error;
    EXPECT_TRUE(zrReadCallgrindProfile(text, &profile, &error)) << error;
    return profile;
}

double costOf(const RunProfile& profile, const std::string& library, const std::string& function) {
    for (const FunctionCost& f : profile.functions) {
        if (f.library == library && f.function == function) return f.instructions;
    }
    return -1;
}

ArmProfile arm(const std::vector<RunProfile>& runs, int frames = 1) {
    std::vector<const RunProfile*> pointers;
    for (const RunProfile& r : runs) pointers.push_back(&r);
    return zrMergeProfiles(pointers, std::vector<int>(runs.size(), frames));
}

// The profile with one function's count scaled.
RunProfile scaled(RunProfile profile, const std::string& function, double factor) {
    for (FunctionCost& f : profile.functions) {
        if (f.function == function) f.instructions *= factor;
    }
    return profile;
}

}  // namespace

// Each function's own cost: a call's line holds the callee's inclusive cost and is left out,
// cost lines after fi= and fe= stay the function's, recursion levels merge, names defined in a
// call's cob= and cfn= are used later, and every address of generated code is one entry.
TEST(RunProfiles, CallgrindOutputGivesEachFunctionsOwnInstructions) {
    const RunProfile one = fixture("one.cg");
    EXPECT_DOUBLE_EQ(one.total, 10000);
    const struct {
        const char* library;
        const char* function;
        double instructions;
    } expected[] = {
        {"tarnwheel-bench", "zrFrame()", 2000},
        {"tarnwheel-bench", "zrDraw(Track*)", 1500},
        {"tarnwheel-bench", "zrOldPath()", 400},
        {"libc.so.6", "memset", 2500},
        {ZR_PROFILE_GENERATED_LIBRARY, ZR_PROFILE_GENERATED_FUNCTION, 3600},
    };
    EXPECT_EQ(one.functions.size(), sizeof expected / sizeof expected[0]);
    for (const auto& e : expected) EXPECT_DOUBLE_EQ(costOf(one, e.library, e.function), e.instructions) << e.function;
}

TEST(RunProfiles, NamesLineUpAcrossBuildsAndRecursion) {
    const struct {
        const char* object;
        const char* library;
    } libraries[] = {
        {"/build/one/tarnwheel-bench", "tarnwheel-bench"},
        {"/home/someone/mesa-build/two/tarnwheel-bench (deleted)", "tarnwheel-bench"},
        {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"},
        {"???", ZR_PROFILE_GENERATED_LIBRARY},
        {"", ZR_PROFILE_GENERATED_LIBRARY},
    };
    for (const auto& l : libraries) EXPECT_EQ(zrProfileLibrary(l.object), l.library) << l.object;
    const struct {
        const char* library;
        const char* name;
        const char* function;
    } functions[] = {
        {"tarnwheel-bench", "zrDraw(Track*)'2", "zrDraw(Track*)"},
        {"tarnwheel-bench", "operator'(x)", "operator'(x)"},
        {ZR_PROFILE_GENERATED_LIBRARY, "0x0000000004c4f000", ZR_PROFILE_GENERATED_FUNCTION},
        {"swrast_dri.so", "0x00000000006e01f0", "0x00000000006e01f0"},  // an offset in a stripped library
    };
    for (const auto& f : functions) EXPECT_EQ(zrProfileFunction(f.library, f.name), f.function) << f.name;
    std::string error;
    RunProfile profile;
    EXPECT_FALSE(zrReadCallgrindProfile("fn=main\nsummary: 5\n", &profile, &error));
    EXPECT_NE(error.find("no events line"), std::string::npos) << error;
    EXPECT_FALSE(zrReadCallgrindProfile("fn=main\n0 5\nevents: Ir\n", &profile, &error));
    EXPECT_NE(error.find("before the events line"), std::string::npos) << error;
    EXPECT_FALSE(zrReadCallgrindProfile("events: Dr Dw\nfn=main\n0 5 6\n", &profile, &error));
    EXPECT_NE(error.find("no Ir"), std::string::npos) << error;
    EXPECT_FALSE(zrReadCallgrindProfile("events: Ir\nfn=main\n0 five\n", &profile, &error));
    // Ir need not be the first event.
    ASSERT_TRUE(zrReadCallgrindProfile("positions: instr line\nevents: Dr Ir\nfn=main\n0x10 3 7 40\n", &profile, &error)) << error;
    EXPECT_DOUBLE_EQ(costOf(profile, ZR_PROFILE_GENERATED_LIBRARY, "main"), 40);
}

// The second build moved its program, added a preloaded library's work in every swap and
// dropped a function: the added work is named first, as added, with its whole count; the
// program's functions line up although their paths differ, and an unchanged one is not named.
TEST(RunProfiles, AttributionNamesTheAddedWorkFirstAndWhatIsOnOneSideOnly) {
    const RunProfile one = fixture("one.cg"), two = fixture("two.cg");
    const ArmProfile a = arm({one}), b = arm({two});
    const Attribution forward = zrAttribute(&a, &b);
    ASSERT_TRUE(forward.known);
    EXPECT_DOUBLE_EQ(forward.change, 2100);
    ASSERT_FALSE(forward.lines.empty());
    EXPECT_EQ(forward.lines[0].library, "libzr_extra_work.so");
    EXPECT_EQ(forward.lines[0].function, "SDL_GL_SwapWindow");
    EXPECT_EQ(forward.lines[0].presence, ZR_PRESENT_ADDED);
    EXPECT_DOUBLE_EQ(forward.lines[0].change, 3000);
    // Of the gross change, 3000 up and 500 + 400 down: 3000 / 3900.
    EXPECT_NEAR(forward.lines[0].sharePct, 76.923076923, 1e-6);
    EXPECT_EQ(forward.lines.size(), 3u) << "76.9 % and 12.8 % make less than 90 %";
    EXPECT_EQ(forward.aboveNoise, 3) << "SDL_GL_SwapWindow, zrFrame() and zrOldPath()";
    const Attribution backward = zrAttribute(&b, &a);
    ASSERT_FALSE(backward.lines.empty());
    EXPECT_EQ(backward.lines[0].presence, ZR_PRESENT_REMOVED);
    EXPECT_EQ(backward.lines[0].function, "SDL_GL_SwapWindow");
    const std::string where = zrWhereLines(&forward, "callgrind");
    EXPECT_EQ(where, "where     +2100 instructions per frame (A 10000, B 12100); above their noise: +3000 in 1 "
                     "function, -900 in 2 functions, 3900 in all; the 3 functions that changed most make 100.0 % of "
                     "that:\n"
                     "          library and function                      A     B  change   share\n"
                     "          libzr_extra_work.so SDL_GL_SwapWindow     0  3000   +3000  76.9 %    added\n"
                     "          tarnwheel-bench zrFrame()              2000  1500    -500  12.8 %\n"
                     "          tarnwheel-bench zrOldPath()             400     0    -400  10.3 %  removed\n");
    // A function only A has, named in the JSON as removed.
    ArmProfile dropped = a;
    dropped.functions.erase(dropped.functions.begin() + 4);  // sorted: tarnwheel-bench zrOldPath() last
    dropped.perFrame -= 400;
    const Attribution removed = zrAttribute(&a, &dropped);
    ASSERT_EQ(removed.lines.size(), 1u);
    EXPECT_EQ(removed.lines[0].function, "zrOldPath()");
    const nlohmann::json j = nlohmann::json::parse(zrAttributionJson(&removed));
    EXPECT_EQ(j["functions"][0]["presence"], "removed");
    EXPECT_EQ(j["functions"][0]["library"], "tarnwheel-bench");
    EXPECT_DOUBLE_EQ(j["functions"][0]["change_per_frame"].get<double>(), -400);
}

// Worked cases, their shares computed by hand: each is the size of a function's change over
// the gross change (the sizes of the changes above the noise, up and down, added together), the
// list stops once the named make 90 % of it or ten are named, and where work went both ways the
// largest change of the other way than the first is named as well. Two runs a side, without
// spread: the noise is the floor, 0.001 % of the frame (about 230 instructions here).
TEST(RunProfiles, AttributionRanksOnTheGrossChangeAndNamesBothSidesOfAMove) {
    struct Function {
        const char* name;
        double a, b;  // instructions per frame; 0: not on that side
    };
    struct Named {
        const char* name;
        double change, sharePct;
    };
    struct Case {
        const char* what;
        std::vector<Function> functions;
        std::vector<Named> named;
        double rise, fall, explainedPct;
    };
    const Function big = {"big", 20e6, 20e6};  // the rest of the frame, unchanged
    std::vector<Function> twelve = {big};
    for (int i = 0; i < 12; ++i) twelve.push_back({nullptr, 1e6, 1e6 + 10000});
    twelve.push_back({"down", 1e6, 995000});
    const Case cases[] = {
        // +630,000 and -420,000 a frame: net +210,000 (+0.9 % of 23.3 M); 1,050,000 gross.
        {"offsetting changes", {big, {"up", 1e6, 1630000}, {"down", 2.3e6, 1880000}},
         {{"up", 630000, 60.0}, {"down", -420000, 40.0}}, 630000, 420000, 100.0},
        // Net +10: 200,010 / 400,010 = 50.00125 %, 200,000 / 400,010 = 49.99875 %.
        {"a net of ten", {big, {"up", 1e6, 1200010}, {"down", 1e6, 800000}},
         {{"up", 200010, 50.001249969}, {"down", -200000, 49.998750031}}, 200010, 200000, 100.0},
        // Inlined: the callee's work moves into its caller, nothing changes in all.
        {"a move between two functions", {big, {"caller", 1e6, 1300000}, {"inlined", 300000, 0}},
         {{"caller", 300000, 50.0}, {"inlined", -300000, 50.0}}, 300000, 300000, 100.0},
        // 1,000,000 / 1,021,000 = 97.94 % stops the list, but the one that fell is named:
        // 20,000 / 1,021,000 = 1.96 %; the rise of 1,000 (0.10 %) is not.
        {"the counterpart past 90 %", {big, {"grew", 1e6, 2e6}, {"shrank", 500000, 480000}, {"little", 500000, 501000}},
         {{"grew", 1e6, 97.943192948}, {"shrank", -20000, 1.958863859}}, 1001000, 20000, 99.902056807},
        // Twelve rises of 10,000 (8 % each of 125,000) would fill the ten lines; the fall of
        // 5,000 (4 %) takes the tenth: 9 x 8 + 4 = 76 %.
        {"the counterpart at the tenth line", twelve,
         {{"f10", 10000, 8.0}, {"f11", 10000, 8.0}, {"f12", 10000, 8.0}, {"f13", 10000, 8.0}, {"f14", 10000, 8.0},
          {"f15", 10000, 8.0}, {"f16", 10000, 8.0}, {"f17", 10000, 8.0}, {"f18", 10000, 8.0}, {"down", -5000, 4.0}},
         120000, 5000, 76.0},
    };
    for (const Case& c : cases) {
        ArmProfile a, b;
        a.runs = b.runs = 2;
        int unnamed = 10;
        for (const Function& f : c.functions) {
            const std::string name = f.name ? f.name : "f" + std::to_string(unnamed++);
            if (f.a > 0) a.functions.push_back({"lib.so", name, f.a, 0});
            if (f.b > 0) b.functions.push_back({"lib.so", name, f.b, 0});
            a.perFrame += f.a;
            b.perFrame += f.b;
        }
        const Attribution where = zrAttribute(&a, &b);
        EXPECT_TRUE(where.known) << c.what;
        EXPECT_NEAR(where.rise, c.rise, 1e-6) << c.what;
        EXPECT_NEAR(where.fall, c.fall, 1e-6) << c.what;
        EXPECT_NEAR(where.gross, c.rise + c.fall, 1e-6) << c.what;
        EXPECT_NEAR(where.explainedPct, c.explainedPct, 1e-6) << c.what;
        EXPECT_EQ(where.lines.size(), c.named.size()) << c.what << "\n" << zrWhereLines(&where, "callgrind");
        for (size_t i = 0; i < c.named.size() && i < where.lines.size(); ++i) {
            EXPECT_EQ(where.lines[i].function, c.named[i].name) << c.what << ", line " << i;
            EXPECT_NEAR(where.lines[i].change, c.named[i].change, 1e-6) << c.what << ", line " << i;
            EXPECT_NEAR(where.lines[i].sharePct, c.named[i].sharePct, 1e-6) << c.what << ", line " << i;
        }
    }
    // As printed: the net, both ways and the gross, both functions, no share above 100 %.
    ArmProfile a, b;
    a.runs = b.runs = 2;
    a.functions = {{"lib.so", "big", 20e6, 0}, {"lib.so", "down", 2.3e6, 0}, {"lib.so", "up", 1e6, 0}};
    b.functions = {{"lib.so", "big", 20e6, 0}, {"lib.so", "down", 1880000, 0}, {"lib.so", "up", 1630000, 0}};
    a.perFrame = 23.3e6;
    b.perFrame = 23.51e6;
    const Attribution offsetting = zrAttribute(&a, &b);
    EXPECT_EQ(zrWhereLines(&offsetting, "callgrind"),
              "where     +210000 instructions per frame (A 23300000, B 23510000); above their noise: +630000 in 1 "
              "function, -420000 in 1 function, 1050000 in all; the 2 functions that changed most make 100.0 % of "
              "that:\n"
              "          library and function        A        B   change   share\n"
              "          lib.so up             1000000  1630000  +630000  60.0 %\n"
              "          lib.so down           2300000  1880000  -420000  40.0 %\n");
    const nlohmann::json j = nlohmann::json::parse(zrAttributionJson(&offsetting));
    EXPECT_DOUBLE_EQ(j["gross_change_per_frame"].get<double>(), 1050000);
    EXPECT_DOUBLE_EQ(j["rise_per_frame"].get<double>(), 630000);
    EXPECT_DOUBLE_EQ(j["fall_per_frame"].get<double>(), 420000);
    EXPECT_NEAR(j["functions"][1]["share_pct"].get<double>(), 40.0, 1e-9);
    EXPECT_NEAR(j["explained_pct"].get<double>(), 100.0, 1e-9);
}

// A against itself, each of three runs a little apart in the functions that wander (malloc's):
// no function changed by more than its noise, and the line says so.
TEST(RunProfiles, AAgainstItselfNamesNothingAboveTheNoise) {
    const RunProfile one = fixture("one.cg");
    const ArmProfile a = arm({scaled(one, "memset", 1.004), scaled(one, "memset", 0.996), one});
    const ArmProfile b = arm({scaled(one, "memset", 0.998), one, scaled(one, "memset", 1.004)});
    const Attribution same = zrAttribute(&a, &b);
    ASSERT_TRUE(same.known);
    EXPECT_TRUE(same.lines.empty());
    EXPECT_EQ(same.aboveNoise, 0);
    EXPECT_EQ(zrWhereLines(&same, "callgrind").find("where     no function changed by more than the noise (the "
                                                    "largest change: libc.so.6 memset, +2 per frame, within +-29)"),
              0u) << zrWhereLines(&same, "callgrind");
    const Attribution identical = zrAttribute(&a, &a);
    EXPECT_EQ(zrWhereLines(&identical, "callgrind"),
              "where     no function changed by more than the noise (none changed at all)\n");
    // The same wander with a real change beside it: only the change is named.
    const ArmProfile c = arm({scaled(scaled(one, "memset", 0.998), "zrDraw(Track*)", 1.1), scaled(one, "zrDraw(Track*)", 1.1),
                              scaled(scaled(one, "memset", 1.004), "zrDraw(Track*)", 1.1)});
    const Attribution changed = zrAttribute(&a, &c);
    ASSERT_EQ(changed.lines.size(), 1u);
    EXPECT_EQ(changed.lines[0].function, "zrDraw(Track*)");
    EXPECT_NEAR(changed.lines[0].change, 150, 1e-9);
}

// Lines until 90 % of the change is explained, or ten: twelve functions each adding the same
// need ten lines; three of which the largest two explain 90 % need two.
TEST(RunProfiles, LinesStopAtNinetyPerCentOrTen) {
    ArmProfile a, b;
    a.runs = b.runs = 2;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(10 + i);
        a.functions.push_back({"lib.so", name, 1e6, 0});
        b.functions.push_back({"lib.so", name, 1e6 + 1000, 0});
    }
    a.perFrame = 12e6;
    b.perFrame = 12e6 + 12000;
    Attribution even = zrAttribute(&a, &b);
    EXPECT_EQ(even.lines.size(), (size_t)ZR_ATTRIBUTION_LINES);
    EXPECT_NEAR(even.explainedPct, 1000.0 * ZR_ATTRIBUTION_LINES / 12000 * 100, 1e-9);
    for (int i = 0; i < 12; ++i) b.functions[(size_t)i].perFrame = 1e6 + (i == 0 ? 6000 : i == 1 ? 3000 : i == 2 ? 1000 : 0);
    b.perFrame = 12e6 + 10000;
    const Attribution ranked = zrAttribute(&a, &b);
    ASSERT_EQ(ranked.lines.size(), 2u);
    EXPECT_EQ(ranked.lines[0].function, "f10");
    EXPECT_EQ(ranked.lines[1].function, "f11");
    EXPECT_NEAR(ranked.explainedPct, 90.0, 1e-9);
    // Without profiles nothing can be named, and the line says why.
    const ArmProfile none;
    const Attribution unknown = zrAttribute(&a, &none);
    EXPECT_FALSE(unknown.known);
    EXPECT_NE(zrWhereLines(&unknown, "perf").find("the hardware counter counts the whole process"), std::string::npos);
}

// The merged profile goes into the result file and comes back.
TEST(RunProfiles, ProfileSurvivesTheResultFile) {
    ScenarioResult s;
    s.name = "run";
    RunResult run;
    run.version = "0.1.0";
    run.stats.frames = 2;
    run.meter = "callgrind";
    run.instructions = 20000;
    run.profile = fixture("one.cg");
    s.runs = {run, run};
    s.run = run;
    std::vector<ScenarioResult> results = {s};
    zrMergeArmProfiles(&results);
    ASSERT_EQ(results[0].profile.runs, 2);
    EXPECT_DOUBLE_EQ(results[0].profile.perFrame, 5000);
    std::vector<ScenarioResult> back;
    bool suite = false;
    std::string error;
    ASSERT_TRUE(zrReadResults(zrRepeatedJson(&results[0], "0.1.0"), &back, &suite, &error)) << error;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].profile.runs, 2);
    ASSERT_EQ(back[0].profile.functions.size(), results[0].profile.functions.size());
    for (size_t i = 0; i < back[0].profile.functions.size(); ++i) {
        EXPECT_EQ(back[0].profile.functions[i].function, results[0].profile.functions[i].function);
        EXPECT_DOUBLE_EQ(back[0].profile.functions[i].perFrame, results[0].profile.functions[i].perFrame);
    }
    EXPECT_TRUE(zrAttribute(&back[0].profile, &results[0].profile).lines.empty());
}

// --compare of two counted result files names where the change went, from their profiles.
TEST(RunProfiles, CompareOfCountedResultsSaysWhereTheChangeWent) {
    auto counted = [](const char* name) {
        ScenarioResult s;
        s.name = "run";
        RunResult run;
        run.version = "0.1.0";
        run.stats.frames = 1;
        run.stats.medianMs = 100;
        run.meter = "callgrind";
        run.workloadHash = "same";
        run.profile = fixture(name);
        run.instructions = run.profile.total;
        s.runs = {run, run};
        s.run = run;
        std::vector<ScenarioResult> results = {s};
        zrMergeArmProfiles(&results);
        return zrRepeatedJson(&results[0], "0.1.0");
    };
    CompareRequest request;
    request.metric = ZR_METRIC_INSTRUCTIONS;
    request.rule = zrMetricRow(ZR_METRIC_INSTRUCTIONS)->verdictRule;
    request.thresholdPct = 0.5;
    std::string report, warnings, error;
    int status = -1;
    ASSERT_TRUE(zrCompareResults(counted("one.cg"), counted("two.cg"), &request, &report, &warnings, &error, &status))
        << error;
    EXPECT_NE(report.find("where     +2100 instructions per frame (A 10000, B 12100)"), std::string::npos) << report;
    EXPECT_NE(report.find("libzr_extra_work.so SDL_GL_SwapWindow     0  3000   +3000  76.9 %    added\n"), std::string::npos)
        << report;
    // By time, no attribution.
    request.metric = ZR_METRIC_TIME;
    ASSERT_TRUE(zrCompareResults(counted("one.cg"), counted("two.cg"), &request, &report, &warnings, &error, &status));
    EXPECT_EQ(report.find("where "), std::string::npos) << report;
}
