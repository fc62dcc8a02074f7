// The runner as a user runs it: a separate process in the build folder, headless with no
// DISPLAY at all, or on the X display; its exit status, its output and its files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "runner/zr_run_files.h"
#include "runner/zr_run_results.h"
#include "runner/zr_run_suite.h"
#include "tests/file_kinds.h"

extern char** environ;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::string text, error;
    zrReadFile(path, &text, &error);
    return text;
}

bool exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

class Runner : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zr-runner-cli-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override { system(("rm -rf " + folder).c_str()); }

    std::string file(const char* name) const { return folder + "/" + name; }

    // Runs the program in the build folder (where the texture pictures are), or in
    // workingFolder when one is set. Headless runs get an environment without DISPLAY, as on
    // a machine with no display server.
    Outcome run(std::vector<std::string> arguments, bool withDisplay) const {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            if (!withDisplay && strncmp(*e, "DISPLAY=", 8) == 0) continue;
            environment.push_back(*e);
        }
        std::vector<char*> envp, argv;
        for (std::string& e : environment) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        arguments.insert(arguments.begin(), ZR_RUNNER);
        for (std::string& a : arguments) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const std::string out = file("stdout"), err = file("stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!workingFolder.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        }
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        Outcome outcome;
        pid_t pid = 0;
        if (posix_spawn(&pid, ZR_RUNNER, &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        outcome.out = slurp(out);
        outcome.err = slurp(err);
        unlink(out.c_str());
        unlink(err.c_str());
        return outcome;
    }

    Outcome headless(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "--headless");
        return run(arguments, false);
    }

    std::string folder;
    std::string workingFolder;
};

std::string hashOf(const std::string& jsonPath) {
    const nlohmann::json j = nlohmann::json::parse(slurp(jsonPath), nullptr, false);
    return j.is_object() && j.contains("hash") ? j["hash"].get<std::string>() : "";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

}  // namespace

TEST_F(Runner, HeadlessRunWritesEveryResultFile) {
    const Outcome o = headless({"--runs", "1", "--frames", "25", "--warmup", "3", "--cars", "2", "--keys", "p",
                                "--json", file("r.json"), "--csv", file("r.csv"), "--png",
                                file("r.png"), "--plot", file("r.svg"), "--hash"});
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json j = nlohmann::json::parse(slurp(file("r.json")));
    EXPECT_EQ(j["program"], "tarnwheel-bench");
    EXPECT_FALSE(j["version"].get<std::string>().empty());
    EXPECT_FALSE(j["gl"]["vendor"].get<std::string>().empty());
    EXPECT_FALSE(j["gl"]["renderer"].get<std::string>().empty());
    EXPECT_FALSE(j["gl"]["version"].get<std::string>().empty());
    EXPECT_EQ(j["video_driver"], "offscreen");
    EXPECT_GE(j["visual"]["red_bits"].get<int>(), 5);
    EXPECT_GE(j["visual"]["depth_bits"].get<int>(), 16);
    EXPECT_TRUE(j["visual"]["accum_bits"].is_number_integer());
    EXPECT_TRUE(j["visual"]["double_buffer"].is_boolean());
    EXPECT_TRUE(j["swap_interval_0"].is_boolean());
    EXPECT_EQ(j["size"]["width"], 320);
    EXPECT_EQ(j["size"]["height"], 200);
    EXPECT_EQ(j["keys"], "ttp");
    EXPECT_DOUBLE_EQ(j["step_s"].get<double>(), 1.0 / 60.0);
    EXPECT_EQ(j["warmup"], 3);
    const nlohmann::json& s = j["stats"];
    EXPECT_EQ(s["frames"], 25);
    EXPECT_GT(s["min_ms"].get<double>(), 0.0);
    EXPECT_LE(s["min_ms"].get<double>(), s["median_ms"].get<double>());
    EXPECT_LE(s["median_ms"].get<double>(), s["p95_ms"].get<double>());
    EXPECT_LE(s["p95_ms"].get<double>(), s["p99_ms"].get<double>());
    EXPECT_LE(s["p99_ms"].get<double>(), s["max_ms"].get<double>());
    EXPECT_NEAR(s["mean_ms"].get<double>() * 25 / 1000.0, s["total_s"].get<double>(), 1e-9);
    EXPECT_NEAR(s["fps"].get<double>() * s["total_s"].get<double>(), 25.0, 1e-6);
    EXPECT_GT(j["memory_kb"]["peak_after_warmup"].get<long>(), 1000);
    EXPECT_GE(j["memory_kb"]["peak_at_end"].get<long>(), j["memory_kb"]["peak_after_warmup"].get<long>());
    const std::string hash = j["hash"];
    EXPECT_EQ(hash.size(), 16u);
    EXPECT_NE(o.out.find("hash      " + hash + "\n"), std::string::npos) << o.out;

    // One row per timed frame; the ride parameter moves on every frame.
    const std::vector<std::string> rows = linesOf(slurp(file("r.csv")));
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows[0], "run,frame,frame_ms,param");
    EXPECT_EQ(rows[25].substr(0, 5), "1,24,");
    double previous = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        double ms = 0, param = 0;
        ASSERT_EQ(sscanf(rows[i].c_str(), "1,%*d,%lf,%lf", &ms, &param), 2) << rows[i];
        EXPECT_GT(ms, 0.0);
        EXPECT_GE(param, 3.0);
        EXPECT_LT(param, 13.0);
        EXPECT_NE(param, previous);
        previous = param;
    }
    EXPECT_EQ(slurp(file("r.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
    const std::string svg = slurp(file("r.svg"));
    EXPECT_EQ(svg.substr(0, 5), "<?xml");
    EXPECT_NE(svg.find("p99 "), std::string::npos);
    EXPECT_EQ(o.err.find('\r'), std::string::npos) << "no progress line when stderr is a file";
    // The comparability key and the record beside it.
    EXPECT_EQ(j["schema_version"], 2);
    EXPECT_EQ(j["workload"]["hash"].get<std::string>().size(), 16u);
    EXPECT_EQ(j["environment"]["logical_cores"].get<int>(), (int)sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_FALSE(j["environment"]["kernel"].get<std::string>().empty());
    EXPECT_TRUE(j["environment"]["load_average_start"].is_number());
    EXPECT_TRUE(j["environment"]["variables"].is_object());
    EXPECT_FALSE(j["environment"]["revision"].get<std::string>().empty());
    EXPECT_GE(s["stutter_frames"].get<int>(), 0);
    EXPECT_GT(s["low_1pct_fps"].get<double>(), 0.0);
    EXPECT_LE(s["low_1pct_fps"].get<double>(), 1000.0 / s["mean_ms"].get<double>());
    EXPECT_GT(j["cpu_time"]["user_s"].get<double>() + j["cpu_time"]["system_s"].get<double>(), 0.0);
    EXPECT_FALSE(j.contains("gpu_time")) << "not asked for";
    // llvmpipe is a software renderer, and says so.
    ASSERT_TRUE(j["validity"].is_array());
    EXPECT_EQ(j["validity"][0]["flag"], "software_renderer") << j["validity"];
    EXPECT_NE(o.out.find("flag      software renderer: this measures this CPU, not a GPU"), std::string::npos) << o.out;
}

// Repeated runs: each a fresh process, every one kept with its frames, the summary with the
// interval's true level, and the same picture in every run.
TEST_F(Runner, RepeatedRunsKeepEveryRun) {
    const Outcome o = headless({"--runs", "2", "--frames", "6", "--warmup", "1", "--json", file("r.json"),
                                "--csv", file("r.csv"), "--hash"});
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json j = nlohmann::json::parse(slurp(file("r.json")));
    ASSERT_EQ(j["runs"].size(), 2u);
    EXPECT_NE(j["runs"][0]["environment"]["process_id"], j["runs"][1]["environment"]["process_id"]);
    EXPECT_EQ(j["runs"][0]["hash"], j["runs"][1]["hash"]);
    EXPECT_EQ(j["summary"]["runs"], 2);
    EXPECT_EQ(j["summary"]["interval_level"], 0.5);
    EXPECT_TRUE(j["summary"]["statistics"]["median_ms"]["low"].is_number());
    const std::vector<std::string> rows = linesOf(slurp(file("r.csv")));
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[6].substr(0, 4), "1,5,");
    EXPECT_EQ(rows[7].substr(0, 4), "2,0,");
    EXPECT_NE(o.out.find("covers the true median with 50.0 % (fewer than 6 runs cannot reach 95 %)"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("hash      " + j["runs"][0]["hash"].get<std::string>() + "\n"), std::string::npos) << o.out;
    // Compared with itself: the same workload, and a verdict over the two pairs' ratios at 50 %.
    const Outcome c = run({"--compare", file("r.json"), file("r.json")}, false);
    EXPECT_EQ(c.status, 125) << c.out << c.err << "50 % decides nothing";
    EXPECT_NE(c.out.find("verdict   no difference detected (50 % CI 0.0 to 0.0 %)"), std::string::npos) << c.out;
}

// The A B B A order and the environment given to B, as the child processes recorded them.
TEST_F(Runner, AbOrderAndEnvironmentSeenByTheChildren) {
    const Outcome o = headless({"--ab", "MESA_ZR_PROBE=b", "--runs", "1", "--max-runs", "1", "--frames", "3",
                                "--warmup", "0", "--json", file("ab.json")});
    EXPECT_EQ(o.status, 125) << "one block gives no 95 % interval\n" << o.out << o.err;
    const nlohmann::json j = nlohmann::json::parse(slurp(file("ab.json")));
    struct Seen {
        long long startNs;
        std::string side;
        long pid;
        bool probe;
    };
    std::vector<Seen> seen;
    for (const nlohmann::json& side : j["sides"]) {
        for (const nlohmann::json& r : side["runs"]) {
            const nlohmann::json& e = r["environment"];
            seen.push_back({e["start_monotonic_ns"].get<long long>(), side["side"].get<std::string>(),
                            e["process_id"].get<long>(), e["variables"].contains("MESA_ZR_PROBE")});
            if (seen.back().probe) {
                EXPECT_EQ(e["variables"]["MESA_ZR_PROBE"], "b");
            }
        }
    }
    ASSERT_EQ(seen.size(), 4u);
    std::sort(seen.begin(), seen.end(), [](const Seen& x, const Seen& y) { return x.startNs < y.startNs; });
    std::string order;
    for (const Seen& s : seen) {
        order += s.side;
        EXPECT_EQ(s.probe, s.side == "B") << "B's variable in B's runs only";
    }
    EXPECT_EQ(order, "ABBA");
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i].pid, seen[i - 1].pid) << "a process per run";
    EXPECT_EQ(j["ab"]["exit_status"], 125);
    EXPECT_NE(o.out.find("decision  exit 125"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("MESA_ZR_PROBE (A unset, B b)"), std::string::npos) << o.out;
}

// GL time per frame from timer queries on llvmpipe: recorded for every timed frame.
TEST_F(Runner, GpuTimeForEveryTimedFrame) {
    const Outcome o = headless({"--runs", "1", "--gpu-time", "--frames", "30", "--warmup", "2", "--json",
                                file("g.json"), "--csv", file("g.csv")});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> rows = linesOf(slurp(file("g.csv")));
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows[0], "run,frame,frame_ms,param,gpu_ms");
    for (size_t i = 1; i < rows.size(); ++i) {
        double frameMs = 0, gpuMs = -1;
        ASSERT_EQ(sscanf(rows[i].c_str(), "1,%*d,%lf,%*f,%lf", &frameMs, &gpuMs), 2) << rows[i];
        EXPECT_GT(gpuMs, 0.0) << rows[i];
    }
    const nlohmann::json j = nlohmann::json::parse(slurp(file("g.json")));
    EXPECT_EQ(j["gpu_time"]["frames"], 30);
    EXPECT_GT(j["gpu_time"]["median_ms"].get<double>(), 0.0);
    EXPECT_NE(o.out.find("GPU time  median "), std::string::npos) << o.out;
}

TEST_F(Runner, SameArgumentsSamePictureOtherStepOtherPicture) {
    const std::vector<std::string> common = {"--frames", "12", "--warmup", "5", "--cars", "1"};
    auto withFile = [&](const char* name, std::vector<std::string> extra) {
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.begin(), {"--runs", "1"});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back("--json");
        arguments.push_back(file(name));
        arguments.push_back("--csv");
        arguments.push_back(file((std::string(name) + ".csv").c_str()));
        return headless(arguments);
    };
    ASSERT_EQ(withFile("a.json", {}).status, 0);
    ASSERT_EQ(withFile("b.json", {}).status, 0);
    ASSERT_EQ(withFile("c.json", {"--step", "1/30"}).status, 0);
    EXPECT_EQ(hashOf(file("a.json")), hashOf(file("b.json")));
    EXPECT_NE(hashOf(file("a.json")), hashOf(file("c.json")));
    // The ride is the same frame by frame, whatever each frame took.
    RunResult a, b;
    std::string error;
    ASSERT_EQ(zrReadRunCsv(slurp(file("a.json.csv")), &a, &error), 1) << error;
    ASSERT_EQ(zrReadRunCsv(slurp(file("b.json.csv")), &b, &error), 1) << error;
    EXPECT_EQ(a.params, b.params);
}

// Started from any folder, the program finds its pictures and the shipped tracks beside
// itself, and a picture in the working folder wins over its own.
TEST_F(Runner, DataFilesAreFoundFromAnyFolderAndTheWorkingFolderWins) {
    const std::vector<std::string> run = {"--runs", "1", "--frames", "3", "--warmup", "2", "--hash"};
    auto withJson = [&](const char* name) {
        std::vector<std::string> arguments = run;
        arguments.push_back("--json");
        arguments.push_back(file(name));
        return arguments;
    };
    const Outcome inBuild = headless(withJson("build.json"));
    ASSERT_EQ(inBuild.status, 0) << inBuild.err;
    workingFolder = folder;
    setenv("ZR_DEBUG", "", 1);
    const Outcome elsewhere = headless(withJson("elsewhere.json"));
    ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
    EXPECT_EQ(hashOf(file("elsewhere.json")), hashOf(file("build.json")));
    EXPECT_EQ(elsewhere.err.find("No Texture File"), std::string::npos) << elsewhere.err;
    EXPECT_NE(elsewhere.err.find("/road.raw\n"), std::string::npos) << elsewhere.err;

    // A plain grey road of the right size in the working folder replaces the shipped one.
    {
        FILE* road = fopen(file("road.raw").c_str(), "wb");
        ASSERT_NE(road, nullptr);
        const std::string grey(256 * 256 * 3, (char)0x80);
        fwrite(grey.data(), 1, grey.size(), road);
        fclose(road);
    }
    const Outcome own = headless(withJson("own.json"));
    unsetenv("ZR_DEBUG");
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_NE(own.err.find("ZR:Loaded Texture road.raw\n"), std::string::npos) << own.err;
    EXPECT_NE(hashOf(file("own.json")), hashOf(file("build.json")));
    unlink(file("road.raw").c_str());

    // A bare track name is one of the shipped tracks, the same as its path in the sources.
    setenv("ZR_TRACK", "grand_loop.trk", 1);
    const Outcome shipped = headless(withJson("shipped.json"));
    setenv("ZR_TRACK", ZR_SOURCE_DIR "/data/tracks/grand_loop.trk", 1);
    workingFolder.clear();
    const Outcome source = headless(withJson("source.json"));
    unsetenv("ZR_TRACK");
    ASSERT_EQ(shipped.status, 0) << shipped.err;
    ASSERT_EQ(source.status, 0) << source.err;
    EXPECT_EQ(hashOf(file("shipped.json")), hashOf(file("source.json")));
    EXPECT_NE(hashOf(file("shipped.json")), hashOf(file("build.json")));
}

TEST_F(Runner, AccumulationWithoutItsBufferIsRefused) {
    const Outcome o = headless({"--runs", "1", "--frames", "5", "--keys", "u", "--json", file("r.json")});
    EXPECT_EQ(o.status, 2);
    int runnerLines = 0;
    for (const std::string& line : linesOf(o.err)) runnerLines += line.rfind("tarnwheel-bench:", 0) == 0;
    EXPECT_EQ(runnerLines, 1) << o.err;
    EXPECT_NE(o.err.find("accumulation"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(exists(file("r.json")));
    // Pressed twice, the option is off again: nothing needs the buffer.
    EXPECT_EQ(headless({"--runs", "1", "--frames", "2", "--warmup", "0", "--keys", "uu"}).status, 0);
    // Repeated runs are refused alike, and write nothing.
    EXPECT_EQ(headless({"--runs", "2", "--frames", "5", "--keys", "u", "--json", file("r.json")}).status, 2);
    EXPECT_FALSE(exists(file("r.json")));
}

TEST_F(Runner, BadInputIsRefusedBeforeAnythingRuns) {
    struct Case {
        std::vector<std::string> arguments;
        const char* named;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--frames", "0"}, "--frames"},
        {{"--size", "0x200"}, "--size"},
        {{"--size", "16385x200"}, "--size"},
        {{"--step", "nan"}, "--step"},
        {{"--keys", "ti"}, "'i' is not a key"},
        {{"--keys", "<ESC>"}, "ESC"},
        {{"--png", "/nonexistent-folder/p.png"}, "cannot write /nonexistent-folder/p.png"},
        {{"--compare", "/nonexistent-a.json", "/nonexistent-b.json"}, "cannot read"},
        {{"--runs", "0"}, "--runs"},
        {{"--runs", "1001"}, "--runs"},
        {{"--until", "101"}, "--until"},
        {{"--until", "3", "--runs", "5", "--max-runs", "4"}, "--max-runs 4 is below --runs 5"},
        {{"--ab", "NOT A PAIR"}, "--ab wants VAR=VALUE pairs"},
        {{"--ab", "X=1 X=1"}, "--ab names X twice"},
        {{"--ab", "X=1", "--threshold", "-2"}, "--threshold"},
        {{"--ab", "X=1", "--compare", "/nonexistent-a.json", "/nonexistent-b.json"}, "--ab and --compare"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        if (std::find(arguments.begin(), arguments.end(), "--compare") == arguments.end()) {
            arguments.insert(arguments.end(), {"--json", file("r.json"), "--csv", file("r.csv")});
        }
        const Outcome o = run(arguments, false);
        EXPECT_EQ(o.status, 2) << c.arguments[0];
        const std::vector<std::string> lines = linesOf(o.err);
        ASSERT_GE(lines.size(), 2u) << o.err;
        EXPECT_EQ(lines[0].rfind("tarnwheel-bench: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].rfind("usage: ", 0), 0u) << o.err;
        EXPECT_FALSE(exists(file("r.json"))) << c.arguments[0];
        EXPECT_FALSE(exists(file("r.csv"))) << c.arguments[0];
    }
    EXPECT_EQ(system(("test -z \"$(ls -A " + folder + ")\"").c_str()), 0) << "nothing left behind";
}

// --version and --help answer on standard output with status 0 and run nothing, whatever
// else the line asks for.
TEST_F(Runner, VersionAndHelpAnswerOnStandardOutputAndRunNothing) {
    // The version as CMakeLists.txt's project() line sets it, read here from the file.
    std::smatch project;
    const std::string lists = slurp(ZR_SOURCE_DIR "/CMakeLists.txt");
    ASSERT_TRUE(std::regex_search(lists, project, std::regex("project\\(Tarnwheel VERSION ([0-9.]+)")));
    const Outcome version = run({"--frames", "5", "--version", "--json", file("r.json")}, false);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    const std::vector<std::string> lines = linesOf(version.out);
    ASSERT_EQ(lines.size(), 3u) << version.out;
    EXPECT_EQ(lines[0], "tarnwheel-bench " + project[1].str());
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("source revision ([0-9a-f]{12}(\\+dirty)?|unknown)")))
        << lines[1];
    EXPECT_EQ(lines[2].rfind("built ", 0), 0u) << lines[2];

    const Outcome help = run({"--help", "--json", file("r.json")}, false);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: tarnwheel-bench", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\n  --version "), std::string::npos) << help.out;
    EXPECT_FALSE(exists(file("r.json")));
}

TEST_F(Runner, SuiteTableAndCombinedResults) {
    const Outcome o = headless({"--suite", "--runs", "1", "--frames", "4", "--warmup", "1", "--json",
                                file("s.json"), "--plot", file("s.svg")});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = linesOf(o.out);
    // Two driver lines, the header, a row per scenario, then the validity flags.
    ASSERT_GE(lines.size(), 3u + suiteScenarioCount) << o.out;
    for (size_t i = 3 + suiteScenarioCount; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("flag      ", 0), 0u) << lines[i];
    EXPECT_EQ(lines[2].rfind("scenario", 0), 0u) << o.out;
    int ran = 0;
    for (int i = 0; i < suiteScenarioCount; ++i) {
        const std::string& row = lines[3 + i];
        const std::string name = suiteScenarios[i].name;
        EXPECT_EQ(row.rfind(name + " ", 0), 0u) << row;
        if (suiteScenarios[i].needsAccum) {
            EXPECT_NE(row.find("skipped: accumulation"), std::string::npos) << row;
        } else {
            EXPECT_NE(row.find("  4  "), std::string::npos) << "frames column: " << row;
            ++ran;
        }
    }
    const nlohmann::json j = nlohmann::json::parse(slurp(file("s.json")));
    ASSERT_EQ(j["suite"].size(), (size_t)suiteScenarioCount);
    for (int i = 0; i < suiteScenarioCount; ++i) {
        const nlohmann::json& entry = j["suite"][i];
        EXPECT_EQ(entry["scenario"], suiteScenarios[i].name);
        EXPECT_EQ(entry["outcome"], suiteScenarios[i].needsAccum ? "skipped" : "ran");
        if (entry["outcome"] == "ran") {
            ASSERT_EQ(entry["runs"].size(), 1u);
            EXPECT_EQ(entry["runs"][0]["size"]["width"], suiteScenarios[i].width);
            EXPECT_EQ(entry["runs"][0]["stats"]["frames"], 4);
        }
    }
    const std::string svg = slurp(file("s.svg"));
    int panels = 0;
    for (size_t at = svg.find(">frame index<"); at != std::string::npos; at = svg.find(">frame index<", at + 1)) ++panels;
    EXPECT_EQ(panels, ran);
}

// Other keys are another workload: refused with exit status 2, compared with --force.
TEST_F(Runner, ComparisonRefusesAnotherWorkload) {
    ASSERT_EQ(headless({"--runs", "1", "--frames", "5", "--warmup", "0", "--json", file("a.json")}).status, 0);
    ASSERT_EQ(headless({"--runs", "1", "--frames", "5", "--warmup", "0", "--keys", "w", "--json", file("b.json")}).status, 0);
    const Outcome refused = run({"--compare", file("a.json"), file("b.json")}, false);
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("tarnwheel-bench: the workloads differ: keys (A \"\", B \"w\")"), std::string::npos)
        << refused.err;
    const Outcome o = run({"--compare", file("a.json"), file("b.json"), "--force"}, false);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("B/A"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nfps "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("verdict   none possible"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("warning: different workloads: keys (A \"\", B \"w\")"), std::string::npos) << o.err;
}

// On the X display the window gets an accumulation buffer: the same keys are measured.
TEST_F(Runner, OnTheDisplayAccumulationRunsAndPicturesRepeat) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under an X display (xvfb-run)";
    const std::vector<std::string> arguments = {"--runs", "1", "--frames", "3", "--warmup", "2", "--keys", "u"};
    std::vector<std::string> first = arguments, second = arguments;
    first.insert(first.end(), {"--json", file("a.json")});
    second.insert(second.end(), {"--json", file("b.json")});
    const Outcome o = run(first, true);
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(run(second, true).status, 0);
    const nlohmann::json j = nlohmann::json::parse(slurp(file("a.json")));
    EXPECT_EQ(j["video_driver"], "x11");
    EXPECT_GT(j["visual"]["accum_bits"].get<int>(), 0);
    EXPECT_EQ(hashOf(file("a.json")), hashOf(file("b.json")));
}

// Every kind of place a result file may name. A place that cannot take the file is refused
// before the run (status 2); one that fails at the end (a full device, a FIFO nobody reads)
// gives status 1 and the line naming it and why. "-" is the standard output: a pipe gets
// only the data and the table goes to the standard error.
TEST_F(Runner, EveryKindOfPlaceGetsItsRule) {
    const mode_t previousMask = umask(022);
    int index = 0;
    for (const filekinds::Case& c : filekinds::cases()) {
        if (c.needsRoot && !filekinds::isRoot()) continue;
        const std::string place = folder + "/" + std::to_string(index++);
        mkdir(place.c_str(), 0755);
        const std::string name = c.make(place);
        filekinds::FifoReader reader;
        if (c.fifoReader) reader.start(place + "/fifo");
        const Outcome o = headless({"--runs", "1", "--frames", "2", "--warmup", "0", "--json", name});
        const std::string received = reader.finish(true);
        EXPECT_EQ(o.status, c.runnerStatus) << c.what << ": " << o.err;
        const std::string reason = strerror(c.error);
        if (c.runnerStatus == 1) {
            EXPECT_NE(o.err.find("tarnwheel-bench: " + name + " could not be written: " + reason),
                      std::string::npos) << c.what << ": " << o.err;
        } else if (c.runnerStatus == 2) {
            const std::string because = c.error == EISDIR ? "it is a folder" : reason;
            EXPECT_EQ(linesOf(o.err).at(0), "tarnwheel-bench: cannot write " + name + ": " + because)
                << c.what;
        }
        const std::string landed = c.fifoReader            ? received
                                   : c.landed[0] != '\0' ? slurp(place + "/" + c.landed)
                                                          : "";
        if (c.fifoReader || c.landed[0] != '\0') {
            const nlohmann::json j = nlohmann::json::parse(landed, nullptr, false);
            EXPECT_TRUE(j.is_object() && j.value("program", "") == "tarnwheel-bench")
                << c.what << ": " << landed.substr(0, 80);
        }
        EXPECT_EQ(c.check(place), "") << c.what;
    }
    umask(previousMask);

    const Outcome piped = headless({"--runs", "1", "--frames", "2", "--warmup", "0", "--json", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    const nlohmann::json j = nlohmann::json::parse(piped.out, nullptr, false);
    EXPECT_TRUE(j.is_object() && j.value("program", "") == "tarnwheel-bench") << piped.out;
    EXPECT_NE(piped.err.find("renderer  "), std::string::npos) << "the table on stderr";
    EXPECT_NE(piped.err.find("median ms"), std::string::npos) << "the table on stderr";
    EXPECT_FALSE(exists("-")) << "no file named -";

    // /dev/stdout is the descriptor's file: the JSON follows the table there, and the link stays.
    const Outcome viaLink = headless({"--runs", "1", "--frames", "2", "--warmup", "0", "--json", "/dev/stdout"});
    ASSERT_EQ(viaLink.status, 0) << viaLink.err;
    const size_t json = viaLink.out.find("{\n");
    ASSERT_NE(json, std::string::npos) << viaLink.out;
    EXPECT_EQ(viaLink.out.rfind("renderer  ", 0), 0u) << "the table first";
    EXPECT_TRUE(nlohmann::json::parse(viaLink.out.substr(json), nullptr, false).is_object());
    EXPECT_EQ(filekinds::kindOf("/dev/stdout"), (mode_t)S_IFLNK);

    // One text file at most on the standard output, and never the picture.
    EXPECT_EQ(headless({"--json", "-", "--csv", "-"}).status, 2);
    EXPECT_EQ(headless({"--png", "-"}).status, 2);
}

