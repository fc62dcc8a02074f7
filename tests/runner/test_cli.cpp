// The runner as a user runs it: a separate process in the build folder, headless with no
// DISPLAY at all, or on the X display; its exit status, its output and its files.
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "runner/cli/zr_run_options.h"
#include "runner/files/zr_run_files.h"
#include "runner/files/zr_run_text.h"
#include "runner/history/zr_run_history.h"
#include "runner/history/zr_run_history_spool.h"
#include "runner/meters/zr_run_counters.h"
#include "runner/profiles/zr_run_attribution.h"
#include "runner/record/zr_run_metric.h"
#include "runner/results/zr_run_results.h"
#include "runner/sessions/zr_run_suite.h"
#include "tests/file_kinds.h"
#include "tests/runner/history_server.h"
#include "zr_build_info.h"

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
        // The runner keeps there what it could not write where asked.
        char keptName[] = "/tmp/zr-runner-kept-XXXXXX";
        ASSERT_NE(mkdtemp(keptName), nullptr);
        kept = keptName;
    }
    void TearDown() override {
        system(("rm -rf " + folder).c_str());
        system(("rm -rf " + kept).c_str());
        if (!plainFolder.empty()) system(("rm -rf " + plainFolder).c_str());
    }

    // The plain user's own copy of the program and of the texture pictures it reads, in a
    // folder of its own that the user can enter: the checkout may sit where other users
    // cannot (a mktemp folder or a home folder of mode 0700).
    std::string plainUserProgram() const {
        if (plainFolder.empty()) {
            char name[] = "/tmp/zr-runner-plain-XXXXXX";
            if (!mkdtemp(name)) return "(no folder for the plain user)";
            plainFolder = name;
            const std::string copy = "cp " + program + " " + plainFolder + "/ && cp " + std::string(ZR_TEXTURE_DIR) +
                                     "/*.raw " + plainFolder + "/ && chmod 0755 " + plainFolder + " && chmod 0644 " +
                                     plainFolder + "/*.raw";
            if (system(copy.c_str()) != 0) return "(the program could not be copied)";
        }
        return plainFolder + program.substr(program.rfind('/'));
    }

    std::string file(const char* name) const { return folder + "/" + name; }

    // Runs the program in the build folder (where the texture pictures are), or in
    // workingFolder when one is set. Headless runs get an environment without DISPLAY, as on
    // a machine with no display server.
    Outcome run(std::vector<std::string> arguments, bool withDisplay) const {
        return finish(start(arguments, withDisplay));
    }

    // The program started, and its outcome once it has ended.
    pid_t start(std::vector<std::string> arguments, bool withDisplay) const {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            if (!withDisplay && strncmp(*e, "DISPLAY=", 8) == 0) continue;
            if (strncmp(*e, "TMPDIR=", 7) == 0) continue;
            environment.push_back(*e);
        }
        environment.push_back("TMPDIR=" + kept);
        if (asPlainUser) environment.push_back("MESA_SHADER_CACHE_DISABLE=true");
        std::vector<char*> envp, argv;
        for (std::string& e : environment) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        const std::string path = asPlainUser ? plainUserProgram() : program;
        arguments.insert(arguments.begin(), path);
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
        pid_t pid = 0;
        if (asPlainUser) {
            // Where permissions must bind: the runner as a user who owns nothing here.
            posix_spawn_file_actions_destroy(&actions);
            pid = fork();
            if (pid == 0) {
                const int in = open("/dev/null", O_RDONLY);
                const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(120);
                const std::string& working = workingFolder.empty() ? plainFolder : workingFolder;
                if (chdir(working.c_str()) != 0) _exit(121);
                if (!filekinds::becomePlainUser()) _exit(122);
                execve(path.c_str(), argv.data(), envp.data());
                _exit(123);
            }
            return pid;
        }
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    Outcome finish(pid_t pid) const {
        const std::string out = file("stdout"), err = file("stderr");
        Outcome outcome;
        if (pid > 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        }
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

    // What the runner kept of a file it could not write: the one file in its TMPDIR, emptied.
    std::string takeKept() const {
        const std::vector<std::string> names = filekinds::entries(kept);
        std::string content = names.size() == 1 ? slurp(kept + "/" + names[0]) : "";
        system(("rm -f " + kept + "/*").c_str());
        return names.size() == 1 ? content : "(" + std::to_string(names.size()) + " kept files)";
    }

    std::string folder;
    std::string kept;  // the runner's TMPDIR
    std::string workingFolder;
    std::string program = ZR_RUNNER;
    bool asPlainUser = false;
    mutable std::string plainFolder;  // the plain user's copy of the program, made when first needed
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

nlohmann::json readJson(const std::string& path) {
    return nlohmann::json::parse(slurp(path), nullptr, false);
}

int runnerLines(const std::string& text) {
    int count = 0;
    for (const std::string& line : linesOf(text)) count += line.rfind("tarnwheel-bench:", 0) == 0;
    return count;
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
    EXPECT_EQ(j["schema_version"], 6);
    EXPECT_EQ(j["scenario"], "run");
    EXPECT_EQ(j["metric"], "time");
    EXPECT_EQ(j["workload"]["hash"].get<std::string>().size(), 16u);
    EXPECT_EQ(j["environment"]["logical_cores"].get<int>(), (int)sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_FALSE(j["environment"]["kernel"].get<std::string>().empty());
    EXPECT_TRUE(j["environment"]["load_average_start"].is_number());
    EXPECT_EQ(j["environment"]["load_average_session_start"], -1);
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
    // Both runs carry the load measured before the first of them; a lone run has none.
    EXPECT_GE(j["runs"][0]["environment"]["load_average_session_start"].get<double>(), 0.0);
    EXPECT_EQ(j["runs"][0]["environment"]["load_average_session_start"],
              j["runs"][1]["environment"]["load_average_session_start"]);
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

// A run that a signal ends (a crash in the driver, say) fails the repeated runs with status 1,
// and the runner names the signal.
// A run killed by a signal is named, kept and measured again once (--retries 1); the second
// kill ends the session with status 1, and the JSON lists both failures.
TEST_F(Runner, RunEndedByASignalIsNamedAndMeasuredAgain) {
    const pid_t runner = start({"--headless", "--runs", "2", "--frames", "10000000", "--warmup", "0", "--retries", "1",
                                "--json", file("killed.json"), "--history", file("history.db")},
                               false);
    ASSERT_GT(runner, 0);
    // The runner's child, from the kernel's list of its children: another process than before.
    const std::string children = "/proc/" + std::to_string(runner) + "/task/" + std::to_string(runner) + "/children";
    auto nextChild = [&](long before) {
        long child = 0;
        for (int i = 0; i < 600 && (child == 0 || child == before); ++i) {
            FILE* list = fopen(children.c_str(), "r");
            child = 0;
            if (list) {
                if (fscanf(list, "%ld", &child) != 1) child = 0;
                fclose(list);
            }
            if (child == 0 || child == before) usleep(50 * 1000);
        }
        return child == before ? 0 : child;
    };
    const long first = nextChild(0);
    ASSERT_GT(first, 0) << "no child run seen in 30 s";
    kill((pid_t)first, SIGKILL);
    const long second = nextChild(first);
    ASSERT_GT(second, 0) << "the killed run was not measured again";
    kill((pid_t)second, SIGKILL);
    const Outcome o = finish(runner);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_NE(o.err.find("tarnwheel-bench: the run was ended by signal 9 (Killed)\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("measured again (retry 1 of 1)"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("failed    run 1 of run: the run was ended by signal 9 (Killed); measured again\n"),
              std::string::npos) << o.out;
    EXPECT_NE(o.out.find("failed    run 1 of run: the run was ended by signal 9 (Killed); not measured again\n"),
              std::string::npos) << o.out;
    const nlohmann::json j = nlohmann::json::parse(slurp(file("killed.json")));
    ASSERT_EQ(j["failed_runs"].size(), 2u);
    EXPECT_TRUE(j["failed_runs"][0]["exit_status"].is_null());
    EXPECT_EQ(j["failed_runs"][0]["repeated"], true);
    EXPECT_EQ(j["failed_runs"][1]["repeated"], false);
    EXPECT_EQ(j["runs"].size(), 0u);
    // Such a session compares as nothing decided (125), its failures named; not as bad input.
    const Outcome compared = run({"--compare", file("killed.json"), file("killed.json")}, false);
    EXPECT_EQ(compared.status, 125) << compared.out << compared.err;
    EXPECT_NE(compared.out.find("failed    B: run 1 of run: the run was ended by signal 9 (Killed); not measured "
                                "again\n"), std::string::npos) << compared.out;
    EXPECT_NE(compared.out.find("decision  exit 125: undecided at the threshold of 2 %: A holds no measured run; "
                                "B holds no measured run\n"), std::string::npos) << compared.out;
    EXPECT_EQ(compared.err.find("usage"), std::string::npos) << compared.err;
    // The history keeps both failures with the session, as the JSON does.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file("history.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT s.exit_status, f.run, f.repeated, f.exit_status IS NULL, f.reason FROM"
                                     " failures f JOIN sessions s ON s.id = f.session_id ORDER BY f.failure",
                                 -1, &st, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        char row[256];
        snprintf(row, sizeof row, "%d|%d|%d|%d|%s", sqlite3_column_int(st, 0), sqlite3_column_int(st, 1),
                 sqlite3_column_int(st, 2), sqlite3_column_int(st, 3), (const char*)sqlite3_column_text(st, 4));
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(rows, (std::vector<std::string>{"1|1|1|1|the run was ended by signal 9 (Killed)",
                                              "1|1|0|1|the run was ended by signal 9 (Killed)"}));
}

// A runner ended by SIGTERM, SIGINT or SIGHUP during its runs ends the running one and leaves
// no temporary folder behind, then ends by that signal; a signal ignored when it was started
// (nohup) stays ignored.
TEST_F(Runner, EndedRunnerLeavesNoTemporaryFolder) {
    const std::vector<std::string> endless = {"--headless", "--runs", "2", "--frames", "10000000", "--warmup", "0"};
    auto childOf = [](pid_t runner) {
        const std::string children = "/proc/" + std::to_string(runner) + "/task/" + std::to_string(runner) + "/children";
        long child = 0;
        for (int i = 0; i < 600 && child == 0; ++i) {
            FILE* list = fopen(children.c_str(), "r");
            if (list) {
                if (fscanf(list, "%ld", &child) != 1) child = 0;
                fclose(list);
            }
            if (child == 0) usleep(50 * 1000);
        }
        return (pid_t)child;
    };
    // A run left going (where the runner did not end it) is ended here; only ours, named by
    // its result file in this test's TMPDIR, never a process that took its number since.
    auto endIfOurs = [&](pid_t child) {
        std::string line = slurp("/proc/" + std::to_string(child) + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(kept + "/tarnwheel-bench-") != std::string::npos) kill(child, SIGKILL);
    };
    // The runner starts with each signal's handling as given here (a test harness may have
    // left SIGINT ignored, as a shell does for a background job).
    auto startWith = [&](void (*hangUp)(int)) {
        struct sigaction saved[3], given = {};
        const int signals[] = {SIGTERM, SIGINT, SIGHUP};
        for (int i = 0; i < 3; ++i) {
            given.sa_handler = signals[i] == SIGHUP ? hangUp : SIG_DFL;
            sigaction(signals[i], &given, &saved[i]);
        }
        const pid_t runner = start(endless, false);
        for (int i = 0; i < 3; ++i) sigaction(signals[i], &saved[i], nullptr);
        return runner;
    };
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        const pid_t runner = startWith(SIG_DFL);
        ASSERT_GT(runner, 0);
        const pid_t child = childOf(runner);
        ASSERT_GT(child, 0) << "no child run seen in 30 s";
        ASSERT_EQ(filekinds::entries(kept).size(), 1u) << "the session's folder";
        kill(runner, signalNumber);
        const Outcome o = finish(runner);
        EXPECT_EQ(o.status, 1000 + signalNumber) << strsignal(signalNumber) << ": " << o.err;
        EXPECT_EQ(filekinds::entries(kept), std::vector<std::string>{}) << strsignal(signalNumber);
        EXPECT_NE(kill(child, 0), 0) << strsignal(signalNumber) << ": the run goes on";
        endIfOurs(child);
        system(("rm -rf " + kept + "/*").c_str());
    }
    // Started with SIGHUP ignored: a hang-up does not end it (it would end by SIGHUP before
    // the SIGTERM that follows), and SIGTERM still ends it cleanly.
    const pid_t runner = startWith(SIG_IGN);
    ASSERT_GT(runner, 0);
    const pid_t child = childOf(runner);
    ASSERT_GT(child, 0);
    kill(runner, SIGHUP);
    kill(runner, SIGTERM);
    const Outcome o = finish(runner);
    EXPECT_EQ(o.status, 1000 + SIGTERM) << o.err;
    EXPECT_EQ(filekinds::entries(kept), std::vector<std::string>{});
    endIfOurs(child);
}

// Counted runs side by side: SIGTERM ends every running run, and the folder goes with its
// shader cache.
TEST_F(Runner, EndedCountedSessionEndsEveryRunSideBySide) {
    if (ZR_SANITIZED) GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
    const pid_t runner = start({"--headless", "--metric", "instructions", "--ab", "", "--jobs", "2",
                                "--frames", "10000000", "--warmup", "0"}, false);
    ASSERT_GT(runner, 0);
    // A's and B's runs that fill the shader cache, side by side.
    const std::string list = "/proc/" + std::to_string(runner) + "/task/" + std::to_string(runner) + "/children";
    std::vector<long> children;
    for (int i = 0; i < 1200 && children.size() < 2; ++i) {
        children.clear();
        FILE* file = fopen(list.c_str(), "r");
        for (long child = 0; file && fscanf(file, "%ld", &child) == 1;) children.push_back(child);
        if (file) fclose(file);
        if (children.size() < 2) usleep(50 * 1000);
    }
    if (children.size() < 2) kill(runner, SIGTERM);  // never left going
    ASSERT_EQ(children.size(), 2u) << "two runs side by side";
    kill(runner, SIGTERM);
    const Outcome o = finish(runner);
    EXPECT_EQ(o.status, 1000 + SIGTERM) << o.err;
    EXPECT_EQ(filekinds::entries(kept), std::vector<std::string>{});
    for (long child : children) {
        EXPECT_NE(kill((pid_t)child, 0), 0) << "a run goes on";
        std::string line = slurp("/proc/" + std::to_string(child) + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(kept + "/tarnwheel-bench-") != std::string::npos) kill((pid_t)child, SIGKILL);
    }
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
    EXPECT_EQ(j["ab"]["looks"], 0) << "one block can decide nothing";
    EXPECT_EQ(j["ab"]["frame_time_ratio"]["wanted_level"], 0.95);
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
        {{"--ab", "ZZ=1\nYY=2"}, "--ab: \"ZZ\" holds a control character"},
        {{"--compare", "/", "/"}, "cannot read /: it is a folder"},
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
    // The whole usage, as the unit tests check it, and nothing else.
    EXPECT_EQ(help.out, zrRunUsage());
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
    EXPECT_EQ(o.status, 125) << o.err;  // one run each: compared, nothing decided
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
    chmod(folder.c_str(), 0755);  // the plain user's cases reach their places
    int index = 0;
    for (const filekinds::Case& c : filekinds::casesHere()) {
        // The JSON fits in the smallest pipe, so its reader cannot leave before it is written:
        // the PNG is tried there instead (WritesThatWouldRaiseASignalFailWithTheirLine).
        if (c.fifoReader == filekinds::STOPS_EARLY) continue;
        const std::string place = folder + "/" + std::to_string(index++);
        mkdir(place.c_str(), 0755);
        filekinds::FifoReader reader;
        const std::string name = filekinds::makePlace(c, place, &reader);
        // Another result file on the same line, which a failure of the first must not stop.
        const std::string other = place + ".csv";
        if (c.plainUser) {
            filekinds::put(other, "");
            chmod(other.c_str(), 0666);
        }
        asPlainUser = c.plainUser;
        const Outcome o = headless({"--runs", "1", "--frames", "2", "--warmup", "0", "--json", name,
                                    "--csv", other});
        asPlainUser = false;
        const std::string received = reader.finish(true);
        EXPECT_EQ(o.status, c.runnerStatus) << c.what << ": " << o.err;
        const std::string reason = strerror(c.error);
        if (c.runnerStatus == 1) {
            // Its own line, the place the result is kept, and the other file written.
            EXPECT_NE(o.err.find("tarnwheel-bench: " + name + " could not be written: " + reason +
                                 "; it is kept in " + kept + "/tarnwheel-bench-kept-"),
                      std::string::npos) << c.what << ": " << o.err;
            EXPECT_EQ(runnerLines(o.err), 1) << c.what << ": " << o.err;
            const nlohmann::json j = nlohmann::json::parse(takeKept(), nullptr, false);
            EXPECT_TRUE(j.is_object() && j.value("program", "") == "tarnwheel-bench") << c.what;
        } else if (c.runnerStatus == 2) {
            const std::string because = c.error == EISDIR ? "it is a folder" : reason;
            EXPECT_EQ(linesOf(o.err).at(0), "tarnwheel-bench: cannot write " + name + ": " + because)
                << c.what;
        }
        const std::string landed = c.fifoReader            ? received
                                   : c.landed[0] != '\0' ? slurp(place + "/" + c.landed)
                                                          : "";
        if (c.runnerStatus != 2) {
            EXPECT_EQ(slurp(other).rfind("run,", 0), 0u) << c.what << ": the other file";
        }
        EXPECT_EQ(filekinds::entries(kept).size(), 0u) << c.what;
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

// A write the kernel would end with a signal fails instead, with its line: past the file size
// limit (SIGXFSZ, as under `ulimit -f`) nothing is left behind, and a reader gone from a FIFO
// (SIGPIPE) costs only that file.
TEST_F(Runner, WritesThatWouldRaiseASignalFailWithTheirLine) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limit = saved;
    limit.rlim_cur = 1024;
    // Only the runner gets the limit, with the signal as a shell leaves it (not ignored).
    ASSERT_EQ(signal(SIGXFSZ, SIG_DFL), SIG_DFL);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const pid_t pid = start({"--headless", "--runs", "1", "--frames", "2", "--warmup", "0", "--json",
                             file("out.json")}, false);
    setrlimit(RLIMIT_FSIZE, &saved);
    const Outcome o = finish(pid);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("tarnwheel-bench: " + file("out.json") + " could not be written: File too large"),
              std::string::npos) << o.err;
    EXPECT_FALSE(exists(file("out.json")));
    EXPECT_EQ(filekinds::entries(folder), std::vector<std::string>{}) << "no .part file left";

    // --png into a FIFO whose reader stops after 10 bytes, --json beside it.
    const std::string fifo = file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    filekinds::FifoReader reader;
    reader.start(fifo, filekinds::STOPS_EARLY);
    ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL);
    const Outcome piped = headless({"--runs", "1", "--frames", "2", "--warmup", "0", "--png", fifo,
                                    "--json", file("r.json")});
    EXPECT_EQ(reader.finish(true), std::string("\x89PNG\r\n\x1a\n\0\0", filekinds::earlyStop));
    EXPECT_EQ(piped.status, 1) << piped.err;
    EXPECT_NE(piped.err.find("tarnwheel-bench: " + fifo + " could not be written: Broken pipe; it is kept in " +
                             kept), std::string::npos) << piped.err;
    EXPECT_EQ(takeKept().substr(0, 4), "\x89PNG");
    EXPECT_EQ(readJson(file("r.json")).value("program", ""), "tarnwheel-bench");
}

// Started with SIGCHLD ignored, as a parent may leave it: the runs are still awaited, each
// once, and the temporary folders go.
TEST_F(Runner, RepeatedRunsEndWithSigchldIgnored) {
    signal(SIGCHLD, SIG_IGN);  // inherited by the runner it starts
    const pid_t pid = start({"--headless", "--runs", "2", "--frames", "2", "--warmup", "0", "--json",
                             file("r.json")}, false);
    signal(SIGCHLD, SIG_DFL);  // so that this test can await the runner itself
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        usleep(50000);
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_EQ(ended, pid) << "the runner did not end within two minutes";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(file("stderr"));
    EXPECT_EQ(readJson(file("r.json"))["runs"].size(), 2u);
    EXPECT_EQ(filekinds::entries(kept), std::vector<std::string>{}) << "temporary folders left";
}

// --compare exits 125 where it decided nothing: `git bisect run` reads 0 as good.
TEST_F(Runner, ComparisonThatDecidesNothingIsNotGood) {
    ASSERT_EQ(headless({"--runs", "1", "--frames", "2", "--warmup", "0", "--json", file("a.json")}).status, 0);
    ASSERT_EQ(headless({"--runs", "1", "--frames", "2", "--warmup", "0", "--json", file("b.json")}).status, 0);
    const Outcome single = run({"--compare", file("a.json"), file("b.json")}, false);
    EXPECT_EQ(single.status, 125) << single.err;
    EXPECT_NE(single.out.find("verdict   none possible"), std::string::npos) << single.out;
    filekinds::put(file("sa.json"), zrSuiteJson(std::vector<ScenarioResult>(), "0.1.0"));
    const Outcome empty = run({"--compare", file("sa.json"), file("sa.json")}, false);
    EXPECT_EQ(empty.status, 125) << empty.err << empty.out;
}

namespace {

// A plain grey road of the right size: every picture with road in it changes.
void writeGreyRoad(const std::string& path) {
    FILE* road = fopen(path.c_str(), "wb");
    ASSERT_NE(road, nullptr);
    const std::string grey(256 * 256 * 3, (char)0x80);
    fwrite(grey.data(), 1, grey.size(), road);
    fclose(road);
}

}  // namespace

// A run's checkpoints: read back, hashed, listed; the last one is the last frame's picture.
TEST_F(Runner, CheckpointsAreHashedAndListed) {
    const Outcome o = headless({"--runs", "1", "--frames", "10", "--warmup", "1", "--checkpoints", "3", "--json",
                                file("r.json")});
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json j = readJson(file("r.json"));
    const nlohmann::json& list = j["pictures"]["checkpoints"];
    ASSERT_EQ(list.size(), 3u) << j.dump();
    // Frames ceil(10/3) - 1 = 3, ceil(20/3) - 1 = 6, 9.
    EXPECT_EQ(list[0]["frame"], 3);
    EXPECT_EQ(list[1]["frame"], 6);
    EXPECT_EQ(list[2]["frame"], 9);
    EXPECT_EQ(list[2]["hash"], j["hash"]) << "without banners the window is the 3D view";
    EXPECT_NE(list[0]["hash"], list[1]["hash"]);
    EXPECT_NE(o.out.find("checkpoint frame 6  " + list[1]["hash"].get<std::string>()),
              std::string::npos) << o.out;
    EXPECT_EQ(j["driver"]["family"], "llvmpipe");
    EXPECT_EQ(j["driver"]["asked"], "");
    EXPECT_FALSE(j["pictures"].contains("check"));
}

// Bless, then check: the same pictures pass; a changed picture fails with status 3, the
// first differing checkpoint named and its three pictures written; labels are honoured.
TEST_F(Runner, BlessThenCheckThenAChangedPictureFails) {
    const std::string expectations = file("pictures/expectations.json");
    const Outcome blessed = headless({"--name", "ride", "--bless", "--expectations", expectations,
                                      "--frames", "12", "--warmup", "2", "--checkpoints", "3"});
    ASSERT_EQ(blessed.status, 0) << blessed.err;
    EXPECT_NE(blessed.out.find("pictures  ride: blessed 3 checkpoints for llvmpipe"), std::string::npos)
        << blessed.out;
    const nlohmann::json file0 = readJson(expectations);
    const nlohmann::json& entry = file0["scenarios"]["ride"]["llvmpipe"];
    ASSERT_EQ(entry["checkpoints"].size(), 3u) << file0.dump(2);
    EXPECT_EQ(entry["workload"]["frames"], 12);
    for (const nlohmann::json& point : entry["checkpoints"]) {
        EXPECT_EQ(slurp(file(("pictures/" + point["picture"].get<std::string>()).c_str())).substr(0, 4),
                  "\x89PNG");
    }

    // The workload comes from the expectations: no --frames needed.
    const Outcome same = headless({"--name", "ride", "--check", "--expectations", expectations,
                                   "--json", file("same.json")});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find("pictures  ride: 3 checkpoints match the expected pictures (llvmpipe)"),
              std::string::npos) << same.out;
    EXPECT_EQ(readJson(file("same.json"))["pictures"]["check"]["outcome"], "match");

    // Another workload is refused before it runs, with the way to bless it.
    const Outcome other = headless({"--name", "ride", "--check", "--expectations", expectations,
                                    "--frames", "20", "--json", file("other.json")});
    EXPECT_EQ(other.status, 2) << other.err;
    EXPECT_EQ(runnerLines(other.err), 1) << other.err;
    EXPECT_NE(other.err.find("frames 12, this run 20"), std::string::npos) << other.err;
    EXPECT_NE(other.err.find("--bless instead of --check"), std::string::npos) << other.err;
    EXPECT_FALSE(exists(file("other.json")));

    // A grey road in the working folder changes every picture. A difference picture of an
    // earlier mismatch goes; what is not one stays.
    writeGreyRoad(file("road.raw"));
    workingFolder = folder;
    ASSERT_EQ(system(("mkdir -p " + file("diff/ride-llvmpipe")).c_str()), 0);
    filekinds::put(file("diff/ride-llvmpipe/frame-9999-obtained.png"), "stale");
    filekinds::put(file("diff/ride-llvmpipe/notes.txt"), "mine");
    const Outcome changed = headless({"--name", "ride", "--check", "--expectations", expectations,
                                      "--differences", file("diff"), "--json", file("changed.json")});
    ASSERT_EQ(changed.status, 3) << changed.err;
    const int first = entry["checkpoints"][0]["frame"];
    const std::string stem = file("diff/ride-llvmpipe/frame-") +
                             (first < 10 ? "000" : "00") + std::to_string(first) + "-";
    EXPECT_NE(changed.out.find("pictures  ride: frame " + std::to_string(first) +
                               " differs from the expected picture (llvmpipe): "),
              std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("largest channel difference "), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find(" dB\n"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("2 later checkpoints differ too"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("in " + file("diff/ride-llvmpipe") + "\n"), std::string::npos) << changed.out;
    EXPECT_FALSE(exists(file("diff/ride-llvmpipe/frame-9999-obtained.png")));
    EXPECT_EQ(slurp(file("diff/ride-llvmpipe/notes.txt")), "mine");
    for (const char* kind : {"obtained", "reference", "difference"}) {
        EXPECT_EQ(slurp(stem + kind + ".png").substr(0, 4), "\x89PNG") << stem << kind;
    }
    const nlohmann::json check = readJson(file("changed.json"))["pictures"]["check"];
    EXPECT_EQ(check["outcome"], "differ");
    EXPECT_EQ(check["first_differing_frame"], first);
    EXPECT_GT(check["differing_pixels"].get<long>(), 0);
    EXPECT_EQ(check["pixels"], 64000);
    EXPECT_TRUE(check["psnr_db"].is_number());

    // A tolerance that lets anything through passes them, and says so.
    const Outcome tolerated = headless({"--name", "ride", "--check", "--expectations", expectations,
                                        "--tolerance", "0,100"});
    EXPECT_EQ(tolerated.status, 0) << tolerated.err;
    EXPECT_NE(tolerated.out.find("3 checkpoints match the expected pictures (llvmpipe; 3 of them "
                                 "within the tolerance)"), std::string::npos) << tolerated.out;
    // A PSNR floor above what the grey road reaches does not.
    const Outcome strict = headless({"--name", "ride", "--check", "--expectations", expectations,
                                     "--tolerance", "60,100", "--differences", file("diff")});
    EXPECT_EQ(strict.status, 3) << strict.err;

    // Labels: a flaky first checkpoint is not counted, so the second is the one named; a
    // scenario labelled skip is not compared at all.
    nlohmann::json labelled = file0;
    labelled["scenarios"]["ride"]["llvmpipe"]["checkpoints"][0]["label"] = "flaky";
    labelled["scenarios"]["ride"]["llvmpipe"]["checkpoints"][0]["reason"] = "a test";
    std::string error;
    ASSERT_EQ(zrWriteResultFile(expectations, labelled.dump(2), &error), 1) << error;
    const Outcome flaky = headless({"--name", "ride", "--check", "--expectations", expectations,
                                    "--differences", file("diff")});
    EXPECT_EQ(flaky.status, 3) << flaky.err;
    const int second = entry["checkpoints"][1]["frame"];
    EXPECT_NE(flaky.out.find("pictures  ride: frame " + std::to_string(second) + " differs"),
              std::string::npos) << flaky.out;
    EXPECT_NE(flaky.out.find("frame " + std::to_string(first) + " differs; labelled flaky (a test)"),
              std::string::npos) << flaky.out;
    labelled["scenarios"]["ride"]["llvmpipe"]["label"] = "skip";
    labelled["scenarios"]["ride"]["llvmpipe"]["reason"] = "grey roads today";
    ASSERT_EQ(zrWriteResultFile(expectations, labelled.dump(2), &error), 1) << error;
    const Outcome skipped = headless({"--name", "ride", "--check", "--expectations", expectations});
    EXPECT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_NE(skipped.out.find("pictures  ride: not compared on llvmpipe\npictures  labelled skip: "
                               "grey roads today\n"), std::string::npos) << skipped.out;

    // Blessing the grey road again keeps the person's labels and replaces the hashes.
    const Outcome again = headless({"--name", "ride", "--bless", "--expectations", expectations});
    ASSERT_EQ(again.status, 0) << again.err;
    const nlohmann::json file1 = readJson(expectations);
    const nlohmann::json& entry1 = file1["scenarios"]["ride"]["llvmpipe"];
    EXPECT_EQ(entry1["label"], "skip");
    EXPECT_EQ(entry1["checkpoints"][0]["label"], "flaky");
    EXPECT_NE(entry1["checkpoints"][0]["hash"], entry["checkpoints"][0]["hash"]);
    EXPECT_EQ(entry1["workload"], entry["workload"]);
}

// A bless changes its own entry's pictures and nothing else: not those another entry lists,
// not a file a link leads to out of the folder, and none at all when it could not write the
// expectations file.
TEST_F(Runner, BlessChangesOnlyItsOwnPicturesInsideItsFolder) {
    const std::string expectations = file("pictures/expectations.json");
    auto bless = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments = {"--name", "foo", "--bless", "--expectations", expectations,
                                              "--frames", "4", "--warmup", "0", "--checkpoints", "2"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return headless(arguments);
    };
    ASSERT_EQ(bless({}).status, 0);
    const std::string first = file("pictures/foo/llvmpipe/frame-0001.png");
    const std::string last = file("pictures/foo/llvmpipe/frame-0003.png");
    ASSERT_EQ(slurp(first).substr(0, 4), "\x89PNG");
    ASSERT_EQ(slurp(last).substr(0, 4), "\x89PNG");

    // A softpipe entry begun as a copy of the llvmpipe one, pictures and all.
    nlohmann::json copied = readJson(expectations);
    copied["scenarios"]["foo"]["softpipe"] = copied["scenarios"]["foo"]["llvmpipe"];
    filekinds::put(expectations, copied.dump(2));
    const Outcome soft = bless({"--driver", "softpipe"});
    ASSERT_EQ(soft.status, 0) << soft.err;
    EXPECT_EQ(slurp(first).substr(0, 4), "\x89PNG") << "another entry's picture was removed";
    EXPECT_EQ(slurp(last).substr(0, 4), "\x89PNG") << "another entry's picture was removed";
    EXPECT_EQ(slurp(file("pictures/foo/softpipe/frame-0003.png")).substr(0, 4), "\x89PNG");
    const std::string blessedText = slurp(expectations);

    // A picture that is a link out of the folder: refused, nothing written anywhere.
    const std::string elsewhere = file("elsewhere.txt");
    filekinds::put(elsewhere, "mine");
    const std::string firstBytes = slurp(first);
    ASSERT_EQ(unlink(last.c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), last.c_str()), 0);
    const Outcome linked = bless({});
    EXPECT_EQ(linked.status, 1) << linked.err;
    EXPECT_NE(linked.err.find("tarnwheel-bench: cannot write " + last + ": it is a link, and the expected "
                              "pictures are written only inside " + file("pictures/")), std::string::npos)
        << linked.err;
    EXPECT_EQ(slurp(elsewhere), "mine");
    EXPECT_EQ(slurp(first), firstBytes);
    EXPECT_EQ(slurp(expectations), blessedText);
    EXPECT_EQ(filekinds::entries(file("pictures/foo/llvmpipe")),
              (std::vector<std::string>{"frame-0001.png", "frame-0003.png"}));
    ASSERT_EQ(unlink(last.c_str()), 0);
    ASSERT_EQ(bless({}).status, 0);

    // A user who may write the pictures but not the file: refused before the run, no
    // picture changed.
    ASSERT_EQ(system(("chown -R 65534:65534 " + file("pictures") + " && chown 0:0 " + expectations +
                      " && chmod 0644 " + expectations + " && chmod 0755 " + folder).c_str()), 0);
    const std::string pictureBytes = slurp(first), fileText = slurp(expectations);
    asPlainUser = true;
    const Outcome denied = bless({"--frames", "5"});
    asPlainUser = false;
    EXPECT_EQ(denied.status, 2) << denied.err;
    EXPECT_EQ(linesOf(denied.err).at(0), "tarnwheel-bench: cannot write " + expectations + ": Permission denied");
    EXPECT_EQ(slurp(first), pictureBytes);
    EXPECT_EQ(slurp(expectations), fileText);
    EXPECT_EQ(filekinds::entries(file("pictures/foo/llvmpipe")),
              (std::vector<std::string>{"frame-0001.png", "frame-0003.png"}));
}

// The expected pictures are found beside the program (in the build tree, a link to the
// repository's); a program elsewhere has none and asks for --expectations rather than make
// any.
TEST_F(Runner, DefaultExpectationsAreBesideTheProgram) {
    const std::string build = std::string(ZR_RUNNER).substr(0, std::string(ZR_RUNNER).rfind('/'));
    const Outcome inBuild = headless({"--name", "nosuch", "--check", "--driver", "llvmpipe"});
    EXPECT_EQ(inBuild.status, 2);
    EXPECT_NE(inBuild.err.find("in " + build + "/pictures/expectations.json"), std::string::npos) << inBuild.err;

    ASSERT_EQ(mkdir(file("bin").c_str(), 0755), 0);
    ASSERT_EQ(system(("cp " + std::string(ZR_RUNNER) + " " + file("bin")).c_str()), 0);
    program = file("bin/tarnwheel-bench");
    workingFolder = build;  // for the texture pictures
    for (const char* mode : {"--bless", "--check"}) {
        const Outcome o = headless({"--name", "x", mode, "--frames", "2", "--json", file("r.json")});
        EXPECT_EQ(o.status, 2) << mode;
        EXPECT_EQ(linesOf(o.err).at(0), "tarnwheel-bench: no expected pictures beside the program (" +
                                            file("bin/pictures/expectations.json") +
                                            "): name the file with --expectations FILE") << o.err;
        EXPECT_EQ(filekinds::entries(file("bin")), std::vector<std::string>{"tarnwheel-bench"}) << mode;
        EXPECT_FALSE(exists(file("r.json")));
    }
}

// Bad input of the picture options: one line, the usage, status 2, nothing run or written.
TEST_F(Runner, PictureBadInputIsRefusedBeforeAnythingRuns) {
    const std::string malformed = file("malformed.json");
    ASSERT_EQ(system(("printf '{\"format\": 1, \"scenarios\": {\"default\": {\"llvmpipe\": "
                      "{\"workload\": {\"size\": \"320x200\"}}}}}' > " + malformed).c_str()), 0);
    const std::string empty = file("empty.json");
    ASSERT_EQ(system(("printf '{\"format\": 1, \"scenarios\": {}}' > " + empty).c_str()), 0);
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    const Case cases[] = {
        {{"--checkpoints", "0"}, "--checkpoints wants a whole number from 1"},
        {{"--checkpoints", "11", "--frames", "10"}, "at most as many checkpoints as timed frames"},
        {{"--checkpoint-frames", "3,10", "--frames", "10"}, "names frame 10, but the timed frames are 0 to 9"},
        {{"--driver", "zink"}, "--driver wants llvmpipe or softpipe, not \"zink\""},
        {{"--drivers", "llvmpipe,nosuch", "--suite"}, "\"nosuch\" is not a driver"},
        {{"--scenario", "default", "--check", "--bless"}, "--check and --bless exclude each other"},
        {{"--check"}, "--check needs --suite, --scenario NAME or --name NAME"},
        {{"--scenario", "nosuch", "--check"}, "--scenario nosuch is not a scenario of the suite"},
        {{"--name", "x", "--check", "--expectations", malformed},
         malformed + ": scenarios.default.llvmpipe.workload.keys: missing"},
        {{"--name", "x", "--check", "--expectations", file("absent.json")},
         "cannot read " + file("absent.json")},
        {{"--name", "x", "--check", "--driver", "llvmpipe", "--expectations", empty},
         "no expected pictures of scenario x on llvmpipe in " + empty + ": to make them, run the "
         "same command with --bless instead of --check"},
        {{"--suite", "--check", "--drivers", "llvmpipe,softpipe", "--expectations", empty},
         "no expected pictures of scenario default on llvmpipe"},
        {{"--tolerance", "40,0.5"}, "--tolerance is for --check"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--json", file("r.json"), "--differences", file("diff")});
        const Outcome o = run(arguments, false);
        EXPECT_EQ(o.status, 2) << c.arguments[0];
        const std::vector<std::string> lines = linesOf(o.err);
        ASSERT_GE(lines.size(), 2u) << o.err;
        EXPECT_EQ(lines[0].rfind("tarnwheel-bench: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].rfind("usage: ", 0), 0u) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(exists(file("r.json"))) << c.arguments[0];
        EXPECT_FALSE(exists(file("diff"))) << c.arguments[0];
    }
    // The files are as they were.
    EXPECT_EQ(slurp(empty), "{\"format\": 1, \"scenarios\": {}}");
}

// Without --driver the renderer is only known once the window is open: a missing entry is
// refused then, before the warm-up, with the same line.
TEST_F(Runner, CheckWithoutExpectationsForThisRendererIsRefused) {
    const std::string empty = file("empty.json");
    ASSERT_EQ(system(("printf '{\"format\": 1, \"scenarios\": {}}' > " + empty).c_str()), 0);
    const Outcome o = headless({"--scenario", "fog-off", "--check", "--expectations", empty,
                                "--json", file("r.json")});
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(runnerLines(o.err), 1) << o.err;
    EXPECT_NE(o.err.find("no expected pictures of scenario fog-off on llvmpipe"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(exists(file("r.json")));
}

// --driver sets Mesa's variables: the renderer is the one asked for, and the JSON says so.
TEST_F(Runner, DriverIsChosenAndRecorded) {
    setenv("MESA_LOADER_DRIVER_OVERRIDE", "nosuchdriver", 1);
    const Outcome o = headless({"--runs", "1", "--driver", "softpipe", "--frames", "2", "--warmup", "0", "--json",
                                file("r.json")});
    unsetenv("MESA_LOADER_DRIVER_OVERRIDE");
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json j = readJson(file("r.json"));
    EXPECT_EQ(j["gl"]["renderer"], "softpipe");
    EXPECT_EQ(j["driver"]["asked"], "softpipe");
    EXPECT_EQ(j["driver"]["family"], "softpipe");
    EXPECT_EQ(j["driver"]["mesa_version"].get<std::string>().empty(), false);
    EXPECT_NE(o.err.find("warning: MESA_LOADER_DRIVER_OVERRIDE=nosuchdriver is left out"),
              std::string::npos) << o.err;

    // Without --driver, Mesa's silent fallback is pointed out.
    setenv("MESA_LOADER_DRIVER_OVERRIDE", "nosuchdriver", 1);
    const Outcome fallback = headless({"--runs", "1", "--frames", "2", "--warmup", "0"});
    unsetenv("MESA_LOADER_DRIVER_OVERRIDE");
    EXPECT_EQ(fallback.status, 0) << fallback.err;
    EXPECT_NE(fallback.err.find("warning: MESA_LOADER_DRIVER_OVERRIDE=nosuchdriver is set, but the "
                                "renderer obtained is \"llvmpipe"), std::string::npos) << fallback.err;
}

// A driver that cannot make a context: the runner's own line and status 1, never Xlib's
// default handler ending it; headless too.
TEST_F(Runner, ADriverWithoutAContextEndsWithOurLine) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under an X display (xvfb-run)";
    setenv("MESA_LOADER_DRIVER_OVERRIDE", "zink", 1);
    const Outcome onDisplay = run({"--runs", "1", "--frames", "2", "--json", file("r.json")}, true);
    const Outcome headlessRun = headless({"--runs", "1", "--frames", "2", "--json", file("r.json")});
    unsetenv("MESA_LOADER_DRIVER_OVERRIDE");
    for (const Outcome* o : {&onDisplay, &headlessRun}) {
        EXPECT_EQ(o->status, 1) << o->err;
        EXPECT_EQ(o->err.find("X Error of failed request"), std::string::npos) << o->err;
        EXPECT_NE(o->err.find("ZR:Cannot open the window"), std::string::npos) << o->err;
        EXPECT_NE(o->err.find("tarnwheel-bench: the scene could not be started\n"), std::string::npos)
            << o->err;
        EXPECT_FALSE(exists(file("r.json")));
    }
    EXPECT_NE(onDisplay.err.find("X server answered"), std::string::npos) << onDisplay.err;
}

// The suite blessed and checked as a whole, and on two drivers as one table.
TEST_F(Runner, SuitePicturesAndTheTableByDriver) {
    const std::string expectations = file("pictures/expectations.json");
    const Outcome blessed = headless({"--suite", "--bless", "--expectations", expectations,
                                      "--frames", "3", "--warmup", "1", "--checkpoints", "1"});
    ASSERT_EQ(blessed.status, 0) << blessed.err;
    const Outcome checked = headless({"--suite", "--check", "--expectations", expectations,
                                      "--driver", "llvmpipe", "--json", file("s.json")});
    ASSERT_EQ(checked.status, 0) << checked.err << checked.out;
    const nlohmann::json j = readJson(file("s.json"));
    for (const nlohmann::json& s : j["suite"]) {
        if (s["outcome"] != "ran") continue;
        EXPECT_EQ(s["runs"][0]["pictures"]["check"]["outcome"], "match") << s["scenario"];
        EXPECT_EQ(s["runs"][0]["driver"]["asked"], "llvmpipe");
    }
    EXPECT_NE(checked.out.find("pictures  grand-loop: 1 checkpoint match"), std::string::npos)
        << checked.out;
    EXPECT_EQ(j["suite"][8]["runs"][0]["pictures"]["track"], "grand_loop.trk");

    // Blessed headless, the suite has no accumulation entry: on the X display, where that
    // scenario runs, the check is refused there rather than skipped.
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under an X display (xvfb-run)";
    const Outcome onDisplay = run({"--suite", "--check", "--expectations", expectations,
                                   "--json", file("u.json")}, true);
    EXPECT_EQ(onDisplay.status, 2) << onDisplay.err;
    EXPECT_NE(onDisplay.err.find("tarnwheel-bench: accumulation: no expected pictures of scenario "
                                 "accumulation on llvmpipe"), std::string::npos) << onDisplay.err;
    EXPECT_FALSE(exists(file("u.json")));

    // One expected hash changed by hand: the suite names that scenario's frame, writes the
    // rest of its results and ends with status 3.
    nlohmann::json edited = readJson(expectations);
    nlohmann::json& point = edited["scenarios"]["fog-off"]["llvmpipe"]["checkpoints"][0];
    point["hash"] = "0000000000000000";
    std::string error;
    ASSERT_EQ(zrWriteResultFile(expectations, edited.dump(2), &error), 1) << error;
    const Outcome differs = headless({"--suite", "--check", "--expectations", expectations,
                                      "--differences", file("diff"), "--json", file("x.json")});
    EXPECT_EQ(differs.status, 3) << differs.err;
    const std::string frame = std::to_string(point["frame"].get<int>());
    EXPECT_NE(differs.out.find("pictures  fog-off: frame " + frame + " differs from the expected "
                               "picture (llvmpipe): 0 of 64000 pixels"), std::string::npos)
        << differs.out;
    EXPECT_NE(differs.out.find("pictures  default: 1 checkpoint match"), std::string::npos) << differs.out;
    EXPECT_NE(differs.out.find("is not the one its hash records"), std::string::npos) << differs.out;
    // Identical pictures have an infinite PSNR: null, so that the file stays JSON.
    const nlohmann::json fogOff = readJson(file("x.json"))["suite"][3]["runs"][0]["pictures"]["check"];
    EXPECT_EQ(fogOff["outcome"], "differ");
    EXPECT_TRUE(fogOff["psnr_db"].is_null()) << fogOff.dump();
    EXPECT_EQ(fogOff["differing_pixels"], 0);

    const Outcome table = headless({"--suite", "--runs", "1", "--drivers", "llvmpipe,softpipe", "--frames", "2",
                                    "--warmup", "0", "--json", file("d.json")});
    ASSERT_EQ(table.status, 0) << table.err;
    const std::vector<std::string> lines = linesOf(table.out);
    ASSERT_GE(lines.size(), 5u) << table.out;
    EXPECT_EQ(lines[0].rfind("renderer  llvmpipe", 0), 0u) << table.out;
    EXPECT_EQ(lines[2].rfind("renderer  softpipe", 0), 0u) << table.out;
    EXPECT_EQ(lines[4].rfind("scenario", 0), 0u) << table.out;
    EXPECT_NE(lines[4].find("llvmpipe fps  llvmpipe median ms  softpipe fps  softpipe median ms"),
              std::string::npos) << lines[4];
    // One row per scenario; then only the validity flags.
    ASSERT_GE(lines.size(), 5u + suiteScenarioCount) << table.out;
    EXPECT_EQ(lines[5].rfind("default ", 0), 0u) << lines[5];
    for (size_t i = 5 + suiteScenarioCount; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("flag      ", 0), 0u) << lines[i];
    }
    const nlohmann::json d = readJson(file("d.json"));
    ASSERT_EQ(d["suite"].size(), 2u * suiteScenarioCount);
    EXPECT_EQ(d["suite"][0]["scenario"], "default@llvmpipe");
    EXPECT_EQ(d["suite"][suiteScenarioCount]["scenario"], "default@softpipe");
    EXPECT_EQ(d["suite"][suiteScenarioCount]["runs"][0]["gl"]["renderer"], "softpipe");
}

// --metric instructions where the machine has no hardware counters: each run under callgrind.
// A short ride at a small size keeps the runs within a minute or two. The warm-up is the
// metric's own: after a few frames llvmpipe's pools are still growing, and allocations whose
// cost depends on the heap's state land in the counted frames (README, "Counted work").
std::vector<std::string> countedRide(const std::string& json) {
    return {"--metric", "instructions", "--size", "320x200", "--frames", "16", "--warmup", "30",
            "--json", json};
}

std::vector<double> perFrameCounts(const std::string& json, ArmProfile* profile = nullptr) {
    std::vector<ScenarioResult> results;
    bool suite = false;
    std::string error;
    std::vector<double> counts;
    if (!zrReadResults(slurp(json), &results, &suite, &error) || results.empty()) return counts;
    for (const RunResult& run : results[0].runs) {
        counts.push_back(run.stats.frames > 0 && run.instructions >= 0 ? run.instructions / run.stats.frames : -1);
    }
    if (profile) *profile = results[0].profile;
    return counts;
}

// Three runs, side by side (one per core), count the same work; one more alone, with two
// million instructions added in every frame's swap by a preloaded library, counts that much
// more, and the attribution names that library's function first with the whole of it.
TEST_F(Runner, CountedFramesAreTheTimedFramesAndRepeat) {
    if (ZR_SANITIZED) GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
    EventCounter probe;
    std::string why;
    const bool counters = zrInstructionCounterOpen(&probe, &why);
    zrCounterClose(&probe);
    std::vector<std::string> three = countedRide(file("three.json"));
    three.insert(three.end(), {"--runs", "3"});
    const Outcome plain = headless(three);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find(counters ? "(meter: perf" : "(meter: callgrind"), std::string::npos) << plain.out;
    ArmProfile baseProfile, raisedProfile;
    const std::vector<double> base = perFrameCounts(file("three.json"), &baseProfile);
    ASSERT_EQ(base.size(), 3u);
    // Under callgrind, on one rasterizing thread and with a primed shader cache, six runs
    // counted the same to the instruction; with the hardware counter, threads and all, runs
    // agree to about 0.01 %.
    double mean = 0;
    for (double count : base) {
        EXPECT_GT(count, 1e6);
        EXPECT_NEAR(count / base[0], 1.0, counters ? 0.0005 : 0.0001) << count << " against " << base[0];
        mean += count / 3;
    }
    // Two million instructions more in every frame, warm-up included: the timed frames rise by
    // that, within 0.1 % of it (another library loaded moves what string functions cost by
    // their addresses); had the warm-up frames been counted too, the rise would be three times
    // that.
    const double extra = 2e6;
    setenv("LD_PRELOAD", ZR_EXTRA_WORK, 1);
    setenv("ZR_EXTRA_INSTRUCTIONS", "2000000", 1);
    std::vector<std::string> once = countedRide(file("more.json"));
    once.insert(once.end(), {"--runs", "1", "--jobs", "1"});
    const Outcome more = headless(once);
    unsetenv("LD_PRELOAD");
    unsetenv("ZR_EXTRA_INSTRUCTIONS");
    ASSERT_EQ(more.status, 0) << more.err;
    const std::vector<double> raised = perFrameCounts(file("more.json"), &raisedProfile);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_NEAR(raised[0] - mean, extra, 0.001 * extra) << raised[0] << " against " << mean;
    if (counters) return;  // the hardware counter counts no functions
    // Where it went: the preloaded swap's own loop, first, with nearly the whole change; its
    // count is exact but for the few instructions around the loop.
    const Attribution where = zrAttribute(&baseProfile, &raisedProfile);
    ASSERT_TRUE(where.known);
    ASSERT_FALSE(where.lines.empty());
    EXPECT_EQ(where.lines[0].library, "libzr_extra_work.so");
    EXPECT_EQ(where.lines[0].function, "SDL_GL_SwapWindow");
    EXPECT_EQ(where.lines[0].presence, ZR_PRESENT_ADDED);
    EXPECT_NEAR(where.lines[0].change, extra, 0.0001 * extra);
    EXPECT_GE(where.lines[0].sharePct, 90.0);
}

// A counted run starts the runner's own program under valgrind even when its file is gone
// (rebuilt or removed during a session), and writes callgrind's output in a temporary folder
// whose name holds callgrind's % patterns.
TEST_F(Runner, CountedRunStartsItsOwnProgramWhateverItsPathAndFolderHold) {
    if (ZR_SANITIZED) GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
    const std::string copy = file("tarnwheel-bench");
    ASSERT_EQ(system(("cp '" + std::string(ZR_RUNNER) + "' '" + copy + "'").c_str()), 0);
    const int fd = open(copy.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(unlink(copy.c_str()), 0);
    // Its /proc/self/exe now reads ".../tarnwheel-bench (deleted)".
    program = "/proc/self/fd/" + std::to_string(fd);
    const std::string percent = file("tmp%p%q{HOME}%%");
    ASSERT_EQ(mkdir(percent.c_str(), 0700), 0);
    rmdir(kept.c_str());
    kept = percent;
    const Outcome counted = headless({"--metric", "instructions", "--frames", "2", "--warmup", "1", "--runs", "1",
                                      "--json", file("counted.json")});
    close(fd);
    program = ZR_RUNNER;
    ASSERT_EQ(counted.status, 0) << counted.err;
    const std::vector<double> counts = perFrameCounts(file("counted.json"));
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_GT(counts[0], 1e6);
    EXPECT_TRUE(filekinds::entries(kept).empty()) << "the session's folder is removed";
}

TEST_F(Runner, InstructionsRefusedWithOneLine) {
    EventCounter probe;
    std::string why;
    if (zrInstructionCounterOpen(&probe, &why)) {
        zrCounterClose(&probe);
        GTEST_SKIP() << "this machine has hardware counters: valgrind is not needed";
    }
    // No valgrind on PATH: nothing can count; one line names the package, nothing runs.
    const std::string saved = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", folder.c_str(), 1);
    const Outcome missing = headless({"--metric", "instructions", "--ab", "", "--json", file("ab.json")});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.find("tarnwheel-bench: --metric instructions: no hardware instruction counter here"), 0u)
        << missing.err;
    EXPECT_NE(missing.err.find("install the Debian package valgrind"), std::string::npos) << missing.err;
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
    EXPECT_FALSE(exists(file("ab.json")));
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } refused[] = {
        {{"--metric", "cycles"}, "tarnwheel-bench: --metric wants time|instructions, not \"cycles\"\n"},
        {{"--metric", "instructions", "--gpu-time"}, "tarnwheel-bench: --gpu-time goes with --metric time"},
    };
    for (const auto& r : refused) {
        const Outcome o = headless(r.arguments);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err.find(r.says), 0u) << o.err;
    }
}

// The efficiency check reads its expected counts before anything is counted, as the picture
// check reads its pictures: a file it cannot use is refused with status 2 and nothing runs.
// Counted, a renderer the file holds no count of compares nothing: status 125, never 0.
TEST_F(Runner, EfficiencyCheckComparesOrSaysWhyNot) {
    filekinds::put(file("not.json"), "{\"pictures\": 1}");
    filekinds::put(file("broken.json"), "{\"renderers\": ");
    const struct {
        const char* what;
        std::string expectations;
        std::string line;
    } refused[] = {
        {"a missing file", file("missing.json"),
         "tarnwheel-bench: cannot read " + file("missing.json") + ": No such file or directory: to make it, run the "
         "same command with --bless instead of --check"},
        {"not an expectations file", file("not.json"),
         "tarnwheel-bench: " + file("not.json") + ": not an instruction expectations file (no \"renderers\" object)"},
        {"not JSON", file("broken.json"),
         "tarnwheel-bench: " + file("broken.json") + ": not an instruction expectations file (no \"renderers\" object)"},
    };
    for (const auto& r : refused) {
        const Outcome o = headless({"--scenario", "default", "--metric", "instructions", "--check", "--frames", "2",
                                    "--warmup", "2", "--runs", "1", "--expectations", r.expectations, "--json",
                                    file("r.json")});
        EXPECT_EQ(o.status, 2) << r.what << ": " << o.err;
        EXPECT_EQ(linesOf(o.err).at(0), r.line) << r.what;
        EXPECT_EQ(o.out, "") << r.what << ": nothing was measured";
        EXPECT_FALSE(exists(file("r.json"))) << r.what << ": nothing was measured";
    }

    if (ZR_SANITIZED) GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
    // The repository's counts with the renderer named otherwise, as on a machine with another LLVM.
    nlohmann::json other = readJson(std::string(ZR_SOURCE_DIR) + "/tests/pictures/instructions.json");
    nlohmann::json renamed = {{"renderers", {{"llvmpipe (LLVM 99.0.0, 256 bits)", other["renderers"].begin().value()}}}};
    filekinds::put(file("other.json"), renamed.dump(2));
    const Outcome o = headless({"--scenario", "default", "--metric", "instructions", "--check", "--frames", "2",
                                "--warmup", "2", "--runs", "1", "--expectations", file("other.json")});
    EXPECT_EQ(o.status, 125) << o.out << o.err;
    EXPECT_NE(o.out.find("efficiency default: not compared, no expected count for renderer \""), std::string::npos)
        << o.out;
    EXPECT_NE(o.err.find("tarnwheel-bench: " + file("other.json") + ": nothing compared for 1 scenario(s): no "
                         "expected counts for renderer \""), std::string::npos) << o.err;
}

// A check whose run crashed (preloaded, with no retry) compared nothing: 125, as an A/B
// session that failed, with the failure named; never 1, which says that a count rose.
TEST_F(Runner, EfficiencyCheckWhoseRunFailedDecidesNothing) {
    if (ZR_SANITIZED) GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
    setenv("LD_PRELOAD", ZR_EXTRA_WORK, 1);
    setenv("ZR_EXTRA_CRASH", "1", 1);
    const Outcome o = headless({"--scenario", "default", "--metric", "instructions", "--check", "--frames", "2",
                                "--warmup", "2", "--runs", "1", "--retries", "0", "--expectations",
                                std::string(ZR_SOURCE_DIR) + "/tests/pictures/instructions.json"});
    unsetenv("LD_PRELOAD");
    unsetenv("ZR_EXTRA_CRASH");
    EXPECT_EQ(o.status, 125) << o.out << o.err;
    EXPECT_NE(o.out.find("efficiency default: not compared, run 1 failed: the run was ended by signal 11 "
                         "(Segmentation fault)\n"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("instructions.json: 1 scenario not compared: default, run 1 failed: the run was ended by "
                         "signal 11 (Segmentation fault); a check whose run failed decides nothing (exit 125)\n"),
              std::string::npos) << o.err;
}

// A count that rose by a preloaded loop of 500,000 instructions a frame, against a bless of a
// moment before: the check places it against the whole blessed count (A's figure is the count
// on the line above it, the functions under the bless's cut one entry on both sides), with the
// loop first at nearly the whole of it; --compare of the two result files names it under 100 %
// and offers no variable that the runner set itself as an explanation.
TEST_F(Runner, CountedRiseIsPlacedWholeAndComparedWithoutTheRunnersOwnVariables) {
    if (ZR_SANITIZED) GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
    const std::vector<std::string> ride = {"--scenario", "default", "--metric", "instructions", "--frames", "2",
                                           "--warmup", "2", "--runs", "1", "--expectations", file("counts.json")};
    std::vector<std::string> bless = ride, check = ride;
    bless.insert(bless.end(), {"--bless", "--json", file("a.json")});
    check.insert(check.end(), {"--check", "--json", file("b.json")});
    const Outcome blessed = headless(bless);
    ASSERT_EQ(blessed.status, 0) << blessed.out << blessed.err;
    setenv("LD_PRELOAD", ZR_EXTRA_WORK, 1);
    setenv("ZR_EXTRA_INSTRUCTIONS", "500000", 1);
    const Outcome rose = headless(check);
    unsetenv("LD_PRELOAD");
    unsetenv("ZR_EXTRA_INSTRUCTIONS");
    EXPECT_EQ(rose.status, 1) << rose.out << rose.err;
    std::smatch line, where, loop;
    ASSERT_TRUE(std::regex_search(rose.out, line, std::regex("efficiency default: ROSE, ([0-9]+) -> ([0-9]+) ")))
        << rose.out;
    ASSERT_TRUE(std::regex_search(rose.out, where, std::regex("where     \\+([0-9]+) instructions per frame \\(A "
                                                                "([0-9]+), B ([0-9]+)\\)"))) << rose.out;
    EXPECT_EQ(where[2].str(), line[1].str()) << "A is the blessed count";
    EXPECT_EQ(where[3].str(), line[2].str()) << "B is the count checked";
    EXPECT_EQ(std::stol(where[1].str()), std::stol(line[2].str()) - std::stol(line[1].str()));
    // The loop's 500,000 and a few instructions around it, first, with nearly all the change.
    ASSERT_TRUE(std::regex_search(rose.out, loop, std::regex("\n          library and function[^\n]*\n"
                                                               "          libzr_extra_work.so SDL_GL_SwapWindow +0 +"
                                                               "([0-9]+) +\\+([0-9]+) +([0-9.]+) % +added\n")))
        << rose.out;
    EXPECT_NEAR(std::stod(loop[2].str()), 500000, 50);
    EXPECT_GE(std::stod(loop[3].str()), 90.0) << rose.out;
    EXPECT_LE(std::stod(loop[3].str()), 100.0) << rose.out;
    EXPECT_NE(rose.out.find("(A is the blessed profile: "), std::string::npos) << rose.out;

    // The runs name the variables the runner gave them: its shader cache, its one thread.
    const nlohmann::json a = readJson(file("a.json"));
    EXPECT_EQ(a["runs"][0]["environment"]["set_by_runner"], nlohmann::json({"LP_NUM_THREADS", "MESA_SHADER_CACHE_DIR"}))
        << a["runs"][0]["environment"].dump();
    const Outcome compared = run({"--compare", file("a.json"), file("b.json"), "--metric", "instructions"}, false);
    EXPECT_EQ(compared.status, 125) << "one run each decides nothing\n" << compared.out << compared.err;
    std::smatch share;
    ASSERT_TRUE(std::regex_search(compared.out, share, std::regex("libzr_extra_work.so SDL_GL_SwapWindow +0 +[0-9]+ +"
                                                                  "\\+[0-9]+ +([0-9.]+) % +added\n")))
        << compared.out;
    EXPECT_GE(std::stod(share[1].str()), 90.0) << compared.out;
    EXPECT_LE(std::stod(share[1].str()), 100.0) << compared.out;
    EXPECT_EQ(compared.out.find("MESA_SHADER_CACHE_DIR"), std::string::npos) << compared.out;
}

// A runner killed by SIGKILL has no handler to end its runs: they end with it all the same,
// timed runs and valgrind's counted ones, and its folder, left behind, is cleared by the next
// session. The test takes the orphaned runs as its own children (a subreaper) to await them.
// Killed as soon as its runs are seen, a run may still be between its start and its program.
TEST_F(Runner, KilledRunnerEndsItsRunsAndALaterSessionClearsItsFolder) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        size_t runs;  // side by side
    } sessions[] = {
        {"timed", {"--headless", "--runs", "2", "--frames", "10000000", "--warmup", "0"}, 1},
        {"counted", {"--headless", "--metric", "instructions", "--ab", "", "--jobs", "2", "--frames", "10000000",
                     "--warmup", "0"}, 2},
    };
    // The runner's folders in its TMPDIR. (valgrind makes and at once removes a file there as it
    // starts, valgrind_proc_PID_cmdline_XXXXXXXX, which a run killed in that moment leaves.)
    auto sessionFolders = [&]() {
        std::vector<std::string> names;
        for (const std::string& name : filekinds::entries(kept)) {
            if (name.rfind("tarnwheel-bench-", 0) == 0) names.push_back(name);
        }
        return names;
    };
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const auto& session : sessions) {
        if (ZR_SANITIZED && session.runs == 2) continue;  // valgrind cannot run a sanitized program
        const pid_t runner = start(session.arguments, false);
        ASSERT_GT(runner, 0) << session.what;
        const std::string list = "/proc/" + std::to_string(runner) + "/task/" + std::to_string(runner) + "/children";
        std::vector<pid_t> children;
        for (int i = 0; i < 1200 && children.size() < session.runs; ++i) {
            children.clear();
            FILE* file = fopen(list.c_str(), "r");
            for (long child = 0; file && fscanf(file, "%ld", &child) == 1;) children.push_back((pid_t)child);
            if (file) fclose(file);
            if (children.size() < session.runs) usleep(50 * 1000);
        }
        kill(runner, SIGKILL);
        const Outcome o = finish(runner);
        EXPECT_EQ(o.status, 1000 + SIGKILL) << session.what;
        ASSERT_EQ(children.size(), session.runs) << session.what << ": its runs were not seen in 60 s";
        // Each run is now this process's child: it ends, by SIGKILL, without being signalled
        // here (awaited 120 s at most, then ended here so that the test can go on).
        for (pid_t child : children) {
            int status = 0;
            pid_t ended = 0;
            for (int i = 0; i < 2400 && ended == 0; ++i) {
                ended = waitpid(child, &status, WNOHANG);
                if (ended == 0) usleep(50 * 1000);
            }
            if (ended == 0) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            }
            EXPECT_EQ(ended, child) << session.what << ": the run went on after its runner was killed";
            // By the parent-death signal; or, started in the very moment its runner died
            // (before it asked for that signal), by itself before its program, with 127.
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) == 127))
                << session.what << ": " << status;
        }
        const std::vector<std::string> left = sessionFolders();
        ASSERT_EQ(left.size(), 1u) << session.what << ": the killed runner's folder: " << testing::PrintToString(left);
        char name[64];
        snprintf(name, sizeof name, "tarnwheel-bench-%07ld-", (long)runner);
        EXPECT_EQ(left[0].substr(0, left[0].rfind('-') + 1), name) << "named by its runner";
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    // The next session finds the folder of a runner that is gone, and clears it (and, ended
    // well, its own).
    const std::vector<std::string> left = sessionFolders();
    const Outcome next = headless({"--runs", "2", "--frames", "2", "--warmup", "0"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(sessionFolders(), std::vector<std::string>{}) << next.err;
    for (const std::string& name : left) {
        EXPECT_NE(next.err.find("tarnwheel-bench: removed " + kept + "/" + name + ", the temporary folder of a runner "
                                "that ended without removing it\n"), std::string::npos) << next.err;
    }
}

// The history: a real run recorded, bad input refused with the history left as it was, two
// importers at once, and the report page opened in a real browser.
namespace {

std::vector<std::string> historyQuery(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* text = sqlite3_column_text(st, c);
                row += (c ? "|" : "") + std::string(text ? (const char*)text : "NULL");
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

RunResult historyRun(double medianMs, int day) {
    RunResult run;
    run.version = "test";
    run.stats.frames = 60;
    run.stats.medianMs = medianMs;
    run.stats.meanMs = medianMs;
    run.width = 320;
    run.height = 200;
    run.workloadHash = "w";
    run.environment.dateUtc = "2026-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T10:00:00Z";
    run.driver.family = "llvmpipe";
    return run;
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

}  // namespace

TEST_F(Runner, HistoryRecordsARealRunAndRefusesBadInputLeavingItAsItWas) {
    const std::string history = file("history.db"), json = file("run.json");
    Outcome o = headless({"--frames", "30", "--warmup", "0", "--runs", "1", "--json", json, "--history", history,
                          "--tag", "mesa=22.3.6", "--tag", "machine=lab 1"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<ScenarioResult> results;
    bool suite = false;
    std::string error;
    ASSERT_TRUE(zrReadResults(slurp(json), &results, &suite, &error)) << error;
    EXPECT_EQ(historyQuery(history, "SELECT kind, exit_status, metric FROM sessions"),
              std::vector<std::string>{"run|0|time"});
    EXPECT_EQ(historyQuery(history, "SELECT name, value FROM tags ORDER BY name"),
              (std::vector<std::string>{"machine|lab 1", "mesa|22.3.6"}));
    const std::vector<std::string> value = historyQuery(history, "SELECT value, workload_hash, frames FROM runs");
    ASSERT_EQ(value.size(), 1u);
    char expected[128];
    snprintf(expected, sizeof expected, "%s|%d", results[0].run.workloadHash.c_str(), results[0].run.stats.frames);
    EXPECT_NEAR(atof(value[0].c_str()), results[0].run.stats.medianMs, 1e-9);
    EXPECT_NE(value[0].find(expected), std::string::npos) << value[0];

    // Named by the environment, the history gets one session of repeated runs, not one more
    // for each run's own process.
    setenv("ZR_HISTORY", history.c_str(), 1);
    o = headless({"--frames", "10", "--warmup", "0", "--runs", "2"});
    unsetenv("ZR_HISTORY");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(historyQuery(history, "SELECT kind, count(*) FROM sessions GROUP BY kind ORDER BY kind"),
              (std::vector<std::string>{"run|1", "runs|1"}));
    EXPECT_EQ(historyQuery(history, "SELECT count(*) FROM runs WHERE session_id = 2"), std::vector<std::string>{"2"});

    const std::string notHistory = file("notes.txt");
    std::string ignored;
    ASSERT_TRUE(zrWriteResultFile(notHistory, std::string(300, 'n'), &ignored));
    // Result files with whole numbers no run can hold: refused, never wrapped (4294967297
    // frames read as 1).
    nlohmann::json frames = nlohmann::json::parse(slurp(json)), width = frames;
    frames["stats"]["frames"] = 4294967297ull;
    ASSERT_TRUE(zrWriteResultFile(file("frames.json"), frames.dump(), &ignored));
    width["size"]["width"] = 18446744073709551615ull;
    ASSERT_TRUE(zrWriteResultFile(file("width.json"), width.dump(), &ignored));
    const std::string before = slurp(history);
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"--headless", "--frames", "5", "--history", history, "--tag", "mesa"}, "--tag wants NAME=VALUE"},
        {{"--headless", "--frames", "5", "--tag", "a=b"}, "--tag goes with --history"},
        {{"--headless", "--frames", "5", "--history", notHistory}, "not a tarnwheel-bench history"},
        {{"history", "trend", "--history", history, "--scenario", "nope"}, "no series nope"},
        {{"history", "list", "--history", file("missing.db")}, "cannot open the history"},
        {{"history", "report", file("no/such/folder/report.html"), "--history", history}, "cannot write"},
        {{"history", "sort", "--history", history}, "unknown history command"},
        {{"history", "list", "--history", history, "--until", "last week"}, "--until wants an ISO 8601 date"},
        {{"history", "list", "--history", history, "--since", "2026-13-01"}, "--since wants an ISO 8601 date"},
        {{"history", "list", "--history", history, "--since", "2026-03-01 10:00"}, "--since wants an ISO 8601 date"},
        {{"history", "import", "--history", history, file("frames.json")}, "\"frames\" holds a number out of range"},
        {{"history", "import", "--history", history, file("width.json")}, "\"width\" holds a number out of range"},
    };
    for (const Case& c : cases) {
        o = run(c.arguments, false);
        EXPECT_EQ(o.status, 2) << c.says << ": " << o.err;
        EXPECT_EQ(o.err.rfind("tarnwheel-bench: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.substr(0, o.err.find('\n')).find(c.says), std::string::npos) << o.err;
        EXPECT_TRUE(slurp(history) == before) << c.says << ": the history changed";
        EXPECT_EQ(slurp(notHistory), std::string(300, 'n'));
        EXPECT_FALSE(exists(file("missing.db")));
    }
}

TEST_F(Runner, TwoImportersAtOnceBothLandWhole) {
    const std::string history = file("history.db");
    std::vector<std::string> first = {"history", "import", "--history", history, "--tag", "by=first"};
    std::vector<std::string> second = {"history", "import", "--history", history, "--tag", "by=second"};
    std::string error;
    for (int i = 0; i < 80; ++i) {
        const RunResult run = historyRun(8 + i * 0.01, 1 + i % 28);
        const std::string name = file(("r" + std::to_string(i) + ".json").c_str());
        ASSERT_TRUE(zrWriteResultFile(name, zrRunJson(&run), &error)) << error;
        (i % 2 ? second : first).push_back(name);
    }
    const pid_t a = start(first, false);
    const pid_t b = start(second, false);
    int statusA = -1, statusB = -1;
    ASSERT_EQ(waitpid(a, &statusA, 0), a);
    ASSERT_EQ(waitpid(b, &statusB, 0), b);
    EXPECT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0);
    EXPECT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0);
    EXPECT_EQ(historyQuery(history, "SELECT value, count(*) FROM tags GROUP BY value ORDER BY value"),
              (std::vector<std::string>{"first|40", "second|40"}));
    EXPECT_EQ(historyQuery(history, "SELECT count(*), count(DISTINCT value) FROM runs"),
              std::vector<std::string>{"80|80"});
    EXPECT_EQ(historyQuery(history, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    // Imported again: each file is known by its content, and left out.
    Outcome o = run(first, false);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("0 files imported, 40 in the history already"), std::string::npos) << o.out;
}

// Four importers of one file at once: one session, whichever lands first.
TEST_F(Runner, ImportersOfOneFileAtOnceLandItOnce) {
    const std::string history = file("history.db"), result = file("big.json");
    ScenarioResult s;
    s.name = "watch";
    for (int i = 0; i < 200; ++i) s.runs.push_back(historyRun(8 + i * 0.001, 1 + i % 28));
    std::string error;
    ASSERT_TRUE(zrWriteResultFile(result, zrRepeatedJson(&s, "test"), &error)) << error;
    std::vector<pid_t> importers;
    for (int i = 0; i < 4; ++i) importers.push_back(start({"history", "import", "--history", history, result}, false));
    for (pid_t pid : importers) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(historyQuery(history, "SELECT count(*), count(DISTINCT source_hash) FROM sessions"),
              std::vector<std::string>{"1|1"});
    EXPECT_EQ(historyQuery(history, "SELECT count(*) FROM runs"), std::vector<std::string>{"200"});
}

// A result file names what it measured, and an import keeps it: the scenario, the metric (a
// counted file's value is its instructions per frame, not valgrind's frame time) and the runs
// that failed. A file written before files named them is read by its runs.
TEST_F(Runner, ImportKeepsTheScenarioMetricAndFailuresAFileMeasured) {
    const std::string history = file("history.db");
    // A real run of its own name.
    Outcome o = headless({"--frames", "5", "--warmup", "0", "--runs", "1", "--name", "watch", "--json", file("watch.json")});
    ASSERT_EQ(o.status, 0) << o.err;
    // Counted runs of the default scenario, as --metric instructions writes them.
    ScenarioResult counted;
    counted.name = "default";
    for (int i = 0; i < 2; ++i) {
        RunResult run = historyRun(341, 2 + i);
        run.meter = "callgrind";
        run.instructions = 60 * (16.49e6 + i * 1000);
        counted.runs.push_back(run);
    }
    RunFailure crash;
    crash.arm = "default";
    crash.run = 2;
    crash.reason = "the run was ended by signal 11 (Segmentation fault)";
    crash.repeated = true;
    counted.failures = {crash};
    std::string error;
    ASSERT_TRUE(zrWriteResultFile(file("counted.json"), zrRepeatedJson(&counted, "test", ZR_METRIC_INSTRUCTIONS), &error));
    // The same runs as a file of schema 4, before files named their scenario and metric.
    nlohmann::json old = nlohmann::json::parse(zrRepeatedJson(&counted, "test", ZR_METRIC_INSTRUCTIONS));
    old.erase("scenario");
    old.erase("metric");
    old["schema_version"] = 4;
    ASSERT_TRUE(zrWriteResultFile(file("old.json"), old.dump(2), &error));
    o = run({"history", "import", "--history", history, file("watch.json"), file("counted.json"), file("old.json")}, false);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(historyQuery(history, "SELECT s.id, s.metric, r.scenario, r.metric, r.unit, r.value FROM sessions s"
                                    " JOIN runs r ON r.session_id = s.id WHERE s.id > 1 ORDER BY r.id"),
              (std::vector<std::string>{"2|instructions|default|instructions|instructions|16490000.0",
                                        "2|instructions|default|instructions|instructions|16491000.0",
                                        "3|instructions|run|instructions|instructions|16490000.0",
                                        "3|instructions|run|instructions|instructions|16491000.0"}));
    EXPECT_EQ(historyQuery(history, "SELECT s.metric, r.scenario FROM sessions s JOIN runs r ON r.session_id = s.id"
                                    " WHERE s.id = 1"),
              std::vector<std::string>{"time|watch"});
    EXPECT_EQ(historyQuery(history, "SELECT session_id, arm, run, repeated, reason FROM failures"),
              (std::vector<std::string>{"2|default|2|1|the run was ended by signal 11 (Segmentation fault)",
                                        "3|default|2|1|the run was ended by signal 11 (Segmentation fault)"}));
    o = run({"history", "trend", "--history", history, "--scenario", "default", "--metric", "instructions"}, false);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("16490500.0000"), std::string::npos) << o.out;
    o = run({"history", "list", "--history", history}, false);
    EXPECT_NE(o.out.find("1 failed run, 1 of them measured again"), std::string::npos) << o.out;
}

namespace {

// The records of CSV text by RFC 4180, each a list of its fields; empty when the text breaks
// the rules (a quote inside an unquoted field, a record not ended by CR LF).
std::vector<std::vector<std::string>> readCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    size_t i = 0;
    while (i < text.size()) {
        std::string& field = records.back().back();
        if (text[i] == '"' && field.empty()) {
            for (++i;; ++i) {
                if (i >= text.size()) return {};
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    field += text[i];
                }
            }
        } else if (text[i] == ',') {
            records.back().push_back("");
            ++i;
        } else if (text.compare(i, 2, "\r\n") == 0) {
            if (i + 2 < text.size()) records.push_back(std::vector<std::string>(1));
            i += 2;
        } else if (text[i] == '"' || text[i] == '\r' || text[i] == '\n') {
            return {};
        } else {
            field += text[i++];
        }
    }
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return {};
    return records;
}

}  // namespace

// Names from a result file are data: the export quotes them by the rules of CSV, whatever
// their length, and the list writes control characters as escapes, never raw to a terminal.
// A session recorded with --json and --history, then its file imported: one session, not two,
// also where the session was recorded before sessions kept the hash of their file. A file whose
// runs do not say when they were measured is refused: it would land as the newest session.
TEST_F(Runner, ImportLeavesOutTheFileOfARecordedSessionAndOneWithoutADate) {
    const std::string history = file("h.db");
    const Outcome recorded = headless({"--frames", "3", "--warmup", "0", "--runs", "2", "--json", file("f.json"),
                                       "--history", history});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    for (int older = 0; older < 2; ++older) {
        if (older) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(history.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, "UPDATE sessions SET result_hash = ''", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        const Outcome o = run({"history", "import", file("f.json"), "--history", history}, false);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("0 files imported, 1 in the history already"), std::string::npos) << o.out;
        EXPECT_NE(o.err.find("f.json: in the history already (session 1), left out"), std::string::npos) << o.err;
    }
    nlohmann::json undated = readJson(file("f.json"));
    ASSERT_TRUE(undated["runs"].is_array() && undated["runs"].size() == 2);
    undated["runs"][1]["environment"].erase("date_utc");
    std::string error;
    ASSERT_TRUE(zrWriteResultFile(file("undated.json"), undated.dump(2), &error)) << error;
    const Outcome refused = run({"history", "import", file("undated.json"), "--history", history}, false);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("undated.json: run 2 of run does not say when it was measured (environment.date_utc"),
              std::string::npos) << refused.err;
    EXPECT_EQ(pgtest::fileQuery(history, "SELECT count(*) FROM sessions"), std::vector<std::string>{"1"});
}

TEST_F(Runner, HistoryWritesNamesByTheRulesOfItsOutput) {
    const std::string history = file("history.db");
    const std::string name = "a,\"b\"\r\nc \x1b[31mred\x1b]0;title\x07 " + std::string(600, 'x');
    ScenarioResult s;
    s.name = name;
    s.runs = {historyRun(8, 1), historyRun(8.5, 1)};
    std::string error;
    ASSERT_TRUE(zrWriteResultFile(file("named.json"), zrRepeatedJson(&s, "test"), &error)) << error;
    Outcome o = run({"history", "import", "--history", history, file("named.json")}, false);
    ASSERT_EQ(o.status, 0) << o.err;
    o = run({"history", "export", "--history", history, "--scenario", name}, false);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::vector<std::string>> records = readCsv(o.out);
    ASSERT_EQ(records.size(), 2u) << o.out;
    ASSERT_EQ(records[0].size(), 11u);
    ASSERT_EQ(records[1].size(), 11u) << o.out;
    EXPECT_EQ(records[0][3], "scenario");
    EXPECT_EQ(records[1][3], name);
    EXPECT_EQ(records[1][4], "time");
    EXPECT_EQ(records[1][6], "2");
    EXPECT_EQ(atof(records[1][7].c_str()), 8.25);
    o = run({"history", "list", "--history", history}, false);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find_first_of("\x1b\x07\r"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("a,\"b\"\\x0d\\x0ac \\x1b[31mred\\x1b]0;title\\x07 xxx"), std::string::npos) << o.out;
}

// A counted A/B session keeps where its change went in the history, as its JSON keeps it, and
// the report shows it under the session's card: B's preloaded library adds its work in a
// function A does not have.
TEST_F(Runner, CountedAbSessionKeepsWhereItsChangeWentInTheHistory) {
    if (ZR_SANITIZED) GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
    EventCounter probe;
    std::string why;
    const bool counters = zrInstructionCounterOpen(&probe, &why);
    zrCounterClose(&probe);
    const std::string history = file("history.db"), json = file("ab.json"), page = file("report.html");
    const Outcome o = headless({"--metric", "instructions", "--size", "320x200", "--frames", "4", "--warmup", "4",
                                "--runs", "1", "--max-runs", "1", "--json", json, "--history", history, "--ab",
                                std::string("LD_PRELOAD=") + ZR_EXTRA_WORK + " ZR_EXTRA_INSTRUCTIONS=2000000"});
    ASSERT_TRUE(o.status == 0 || o.status == 1 || o.status == 125) << o.err;
    const nlohmann::json where = readJson(json)["ab"]["where"];
    std::vector<std::string> functions;
    for (const nlohmann::json& f : where.value("functions", nlohmann::json::array())) {
        char line[512];
        // Three decimals: a count per frame is a multiple of 1/8 here (4 frames, 2 runs a side),
        // which both printfs write exactly; with one, SQLite's and C's round 24880.25 apart.
        snprintf(line, sizeof line, "%s|%s|%.3f|%.3f|%s", f["library"].get<std::string>().c_str(),
                 f["function"].get<std::string>().c_str(), f["a_per_frame"].get<double>(),
                 f["b_per_frame"].get<double>(), f["presence"].get<std::string>().c_str());
        functions.push_back(line);
    }
    // The history's rows are the JSON's list, line for line.
    EXPECT_EQ(historyQuery(history, "SELECT known, meter FROM ab_where"),
              std::vector<std::string>{counters ? "0|perf" : "1|callgrind"});
    EXPECT_EQ(historyQuery(history, "SELECT library || '|' || function || '|' || printf('%.3f|%.3f', a_per_frame,"
                                    " b_per_frame) || '|' || presence FROM ab_functions WHERE line > 0 ORDER BY line"),
              functions);
    const Outcome report = run({"history", "report", page, "--history", history}, false);
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string html = slurp(page);
    if (counters) {
        EXPECT_NE(html.find("Where the change went: not known: the hardware counter"), std::string::npos) << html;
        return;
    }
    ASSERT_FALSE(functions.empty()) << o.out;
    EXPECT_EQ(functions[0].rfind("libzr_extra_work.so|SDL_GL_SwapWindow|0.000|", 0), 0u) << functions[0];
    EXPECT_NE(functions[0].find("|added"), std::string::npos) << functions[0];
    EXPECT_NE(html.find("<tr class=\"function\"><td>libzr_extra_work.so</td><td class=\"name\">SDL_GL_SwapWindow</td>"
                        "<td>0</td>"),
              std::string::npos)
        << html;
    EXPECT_EQ(countOf(html, "<tr class=\"function\">"), functions.size());
}

TEST_F(Runner, ReportOpensInABrowserWithItsPlotsChangesAndPictures) {
    const std::string history = file("history.db"), page = file("report.html");
    std::string error;
    History h;
    ASSERT_TRUE(zrHistoryOpen(history, &h, &error)) << error;
    auto record = [&](SessionRecord* s) {
        int64_t id = 0;
        s->version = "test";
        if (s->machine.name.empty()) s->machine.name = "lab-1";
        ASSERT_TRUE(zrHistoryRecord(&h, s, &id, &error)) << error;
    };
    // Three series on two machines: "watch" 5 % slower on lab-1 from its 21st session on, flat
    // at half its time on lab-2; "day" flat on lab-1.
    for (int i = 0; i < 40; ++i) {
        for (const char* name : {"watch", "day", "watch@lab-2"}) {
            ScenarioResult s;
            const bool other = std::string(name) == "watch@lab-2";
            s.name = other ? "watch" : name;
            const double level = std::string(name) == "day" ? 4.0 : other ? 4.1 : i < 20 ? 8.0 : 8.4;
            for (int r = 0; r < 3; ++r) s.runs.push_back(historyRun(level * (1 + 0.002 * ((i * 7 + r * 3) % 5 - 2)), 1));
            s.runs[0].environment.dateUtc = "2026-03-01T" + std::to_string(10 + i / 6) + ":" + std::to_string(10 + i) +
                                            (other ? ":30Z" : ":00Z");
            SessionRecord session;
            session.kind = "runs";
            session.scenarios = {&s};
            session.startedUtc = s.runs[0].environment.dateUtc;
            session.machine.name = other ? "lab-2" : "lab-1";
            record(&session);
        }
    }
    ScenarioResult a, b, suiteDay, checked;
    a.name = "A", b.name = "B";
    a.runs = {historyRun(8, 2)}, b.runs = {historyRun(8.3, 2)};
    SessionRecord ab;
    ab.kind = "ab";
    ab.scenarios = {&a, &b};
    ab.sides = {"A", "B"};
    ab.abScenario = "watch";
    ab.thresholdPct = 2;
    ab.verdict = "B is slower by 3.1 %";
    for (double ratio : {1.02, 1.035, 1.03, 1.04, 1.028}) {
        AbBlock block;
        block.ratio = ratio;
        ab.blocks.push_back(block);
    }
    record(&ab);
    // A counted one, with where its change went.
    ScenarioResult countedA, countedB;
    countedA.name = "A", countedB.name = "B";
    countedA.runs = {historyRun(8, 2)}, countedB.runs = {historyRun(8, 2)};
    SessionRecord counted = ab;
    counted.metric = "instructions";
    counted.scenarios = {&countedA, &countedB};
    counted.thresholdPct = 0.5;
    counted.verdict = "B is slower by 1.2 % (99.3 % CI 1.2-1.2 %, t interval)";
    for (AbBlock& block : counted.blocks) block.ratio = 1.0118;
    Attribution where;
    where.known = true;
    where.runsA = where.runsB = 6;
    where.a = 18454557;
    where.b = 18672697;
    where.change = 218140;
    FunctionChange added, malloc;
    added.library = "libzr_extra_work.so", added.function = "SDL_GL_SwapWindow";
    added.b = added.change = 185012, added.sharePct = 84.8, added.presence = ZR_PRESENT_ADDED;
    malloc.library = "libc.so.6", malloc.function = "_int_malloc";
    malloc.a = 57872, malloc.b = 82113, malloc.change = 24241, malloc.sharePct = 11.1;
    where.lines = {added, malloc};
    where.largest = added;
    where.explainedPct = 95.9;
    where.aboveNoise = 2;
    counted.where = &where;
    counted.whereMeter = "callgrind";
    record(&counted);
    suiteDay.name = "day";
    suiteDay.runs = {historyRun(4.1, 3), historyRun(4.0, 3), historyRun(4.2, 3)};
    SessionRecord suite;
    suite.kind = "suite";
    suite.scenarios = {&suiteDay};
    record(&suite);
    const std::string pictures = file("differences");
    ASSERT_EQ(mkdir(pictures.c_str(), 0755), 0);
    std::vector<unsigned char> rgb(32 * 20 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (unsigned char)(i * 13);
    for (const char* kind : {"obtained", "reference", "difference"}) {
        ASSERT_TRUE(zrWritePng(pictures + "/frame-0003-" + kind + ".png", rgb.data(), 32, 20, &error)) << error;
    }
    checked.name = "fog";
    checked.runs = {historyRun(5, 4)};
    checked.runs[0].pictures.check.outcome = ZR_CHECK_DIFFER;
    checked.runs[0].pictures.check.firstFrame = 3;
    checked.runs[0].pictures.check.folder = pictures;
    SessionRecord check;
    check.kind = "check";
    check.exitStatus = 3;
    check.scenarios = {&checked};
    record(&check);
    zrHistoryClose(&h);

    Outcome o = run({"history", "report", page, "--history", history}, false);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string html = slurp(page);
    // Nothing is fetched: no address of any network and no script.
    EXPECT_EQ(html.find("http://"), std::string::npos);
    EXPECT_EQ(html.find("https://"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);

    // The browser with the network off: every host name resolves to nothing.
    char profile[] = "/tmp/zr-chromium-XXXXXX";
    ASSERT_NE(mkdtemp(profile), nullptr);
    const std::string browser =
        std::string("chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking "
                    "--disable-component-update --disable-sync --host-resolver-rules='MAP * ~NOTFOUND' "
                    "--enable-logging=stderr --v=0 --window-size=1366,2400 --user-data-dir=") + profile;
    const std::string dom = file("dom.html"), log = file("chromium.log"), shot = file("shot.png");
    ASSERT_EQ(system((browser + " --dump-dom file://" + page + " > " + dom + " 2> " + log).c_str()), 0) << slurp(log);
    ASSERT_EQ(system((browser + " --screenshot=" + shot + " file://" + page + " > /dev/null 2>> " + log).c_str()), 0);
    system((std::string("rm -rf ") + profile).c_str());
    // The page's own messages (console, failed loads) are the lines Chromium marks CONSOLE.
    EXPECT_EQ(slurp(log).find("CONSOLE"), std::string::npos) << slurp(log);
    const std::string d = slurp(dom);
    // watch on two machines, day, and fog of the picture check.
    EXPECT_EQ(countOf(d, "<section class=\"card series\""), 4u) << "one plot per series";
    EXPECT_EQ(countOf(d, "<svg class=\"trend\""), 4u);
    EXPECT_EQ(countOf(d, "<div class=\"group\""), 3u) << "one group of plots per scenario";
    EXPECT_EQ(countOf(d, "<g class=\"change\">"), 1u) << "the one step of watch, none in day";
    EXPECT_NE(d.find("+5.0 % slower"), std::string::npos);
    // The lab: machines by scenarios, with lab-1's step in its watch cell.
    EXPECT_EQ(countOf(d, "<table class=\"lab\""), 1u);
    EXPECT_EQ(countOf(d, "<td class=\"cell"), 4u) << "lab-1: day, fog, watch; lab-2: watch";
    EXPECT_EQ(countOf(d, "<td class=\"cell worse\" data-scenario=\"watch\""), 1u);
    EXPECT_NE(d.find("+5.0 % slower at session "), std::string::npos);
    // Round ticks on every value axis (not 0.825, 2.79, 4.76): on each plot evenly apart by a
    // step of 1, 2 or 5 x 10^k, each a whole multiple of it.
    const std::regex tick("<text class=\"tick\"[^>]*>([^<]*)</text>");
    int ticks = 0;
    for (size_t at = d.find("<svg"); at != std::string::npos; at = d.find("<svg", at + 1)) {
        const std::string svg = d.substr(at, d.find("</svg>", at) - at);
        std::vector<double> values;
        for (auto m = std::sregex_iterator(svg.begin(), svg.end(), tick); m != std::sregex_iterator(); ++m, ++ticks) {
            const std::string label = (*m)[1];
            char* unit = nullptr;
            const double value = strtod(label.c_str(), &unit);
            values.push_back(value * (*unit == 'k' ? 1e3 : *unit == 'M' ? 1e6 : *unit == 'G' ? 1e9 : 1));
        }
        ASSERT_GE(values.size(), 2u) << svg;
        const double step = values[1] - values[0];
        const double scaled = step / pow(10.0, floor(log10(step)));
        EXPECT_TRUE(fabs(scaled - 1) < 1e-9 || fabs(scaled - 2) < 1e-9 || fabs(scaled - 5) < 1e-9) << step;
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(values[i], values[0] + step * (double)i, step * 1e-9) << svg;
            EXPECT_NEAR(values[i] / step, round(values[i] / step), 1e-9) << values[i] << " by " << step;
        }
    }
    EXPECT_GT(ticks, 20);
    EXPECT_EQ(countOf(d, "<circle class=\"ratio\""), 10u);
    EXPECT_EQ(countOf(d, "<line class=\"threshold\""), 2u);
    // Where the counted session's change went, under its card; nothing under the timed one's.
    EXPECT_EQ(countOf(d, "<div class=\"where\">"), 1u);
    EXPECT_EQ(countOf(d, "<tr class=\"function\">"), 2u);
    EXPECT_NE(d.find("<td>libzr_extra_work.so</td><td class=\"name\">SDL_GL_SwapWindow</td><td>0</td><td>185012</td>"
                     "<td>+185012</td><td>84.8 %</td><td>added</td>"),
              std::string::npos);
    EXPECT_EQ(countOf(d, "<table class=\"suite\""), 1u);
    for (const char* kind : {"obtained", "reference", "difference"}) {
        EXPECT_EQ(countOf(d, std::string("<img class=\"") + kind + "\" alt=\"" + kind + "\" src=\"data:image/png;base64,"), 1u) << kind;
    }
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(zrReadPng(shot, &pixels, &width, &height, &error)) << error;
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) colours.insert(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]);
    EXPECT_GT(colours.size(), 50u) << "the screenshot is (nearly) blank";
}

// A history on a PostgreSQL server of the test's own (tests/runner/history_server.h): recording
// and reading with a password that never shows, eight machines at once, a server stopped in the
// middle of a session, and a push ended half-way.
namespace {

const char* const password = "s3cret-Pass,word";

// The role that records with a password, which the server checks.
std::string makeSecretiveRole(pgtest::Server* server) {
    const std::vector<std::string> made = pgtest::serverQuery(
        pgtest::address(server, "postgres"), std::string("CREATE ROLE secretive LOGIN PASSWORD '") + password + "'");
    return made.empty() ? "" : made[0];
}

class RunnerServer : public Runner {
protected:
    void SetUp() override {
        Runner::SetUp();
        std::string problem;
        server = pgtest::sharedServer(&problem, makeSecretiveRole);
        if (!server) GTEST_SKIP() << problem;
        database = pgtest::newDatabase(server, "runner", &problem);
        ASSERT_FALSE(database.empty()) << problem;
        owner = pgtest::address(server, database);
        // The owner makes the schema; the recorder may only read and insert.
        const Outcome o = run({"history", "migrate", "--history", owner}, false);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::vector<std::string> granted =
            pgtest::serverQuery(owner, "GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO secretive");
        ASSERT_TRUE(granted.empty()) << granted[0];
        recorder = pgtest::address(server, database, "secretive");
        // The spool beside this test's own data, and the password where libpq looks for it.
        setenv("XDG_DATA_HOME", file("data").c_str(), 1);
        ASSERT_TRUE(zrWriteResultFile(file("pgpass"), std::string("*:*:*:secretive:") + password + "\n", &ignored));
        ASSERT_EQ(chmod(file("pgpass").c_str(), 0600), 0);
        setenv("PGPASSFILE", file("pgpass").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        unsetenv("PGPASSFILE");
        Runner::TearDown();
    }

    std::vector<std::string> serverRows(const std::string& sql) const { return pgtest::serverQuery(owner, sql); }

    // The spool of the recorder's address, as the runner names it.
    std::string spoolPath() const {
        std::string error;
        return zrHistorySpoolPath(recorder, &error);
    }

    pgtest::Server* server = nullptr;
    std::string database, owner, recorder, ignored;
};

}  // namespace

// Recorded and read with the password from the pass file, then with the password in the
// address: the password is in no output, no result file, no row of the history and no page.
TEST_F(RunnerServer, RecordsAndReadsWithoutEverShowingThePassword) {
    std::vector<Outcome> outcomes;
    outcomes.push_back(headless({"--frames", "20", "--warmup", "0", "--runs", "2", "--json", file("a.json"), "--history",
                                 recorder, "--machine", "lab-1", "--tag", "build=1"}));
    const std::string typed = "postgresql://secretive:" + std::string("s3cret-Pass%2Cword") + "@/" + database + "?host=" +
                              server->folder + "&port=5432";
    unsetenv("PGPASSFILE");
    outcomes.push_back(headless({"--frames", "20", "--warmup", "0", "--runs", "1", "--json", file("b.json"), "--history",
                                 typed, "--machine", "lab-1", "--tag", "build=2"}));
    for (const Outcome& o : outcomes) EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(serverRows("SELECT kind, machine, metric FROM sessions ORDER BY id"),
              (std::vector<std::string>{"runs|lab-1|time", "run|lab-1|time"}));
    EXPECT_EQ(serverRows("SELECT count(*) FROM runs WHERE value > 0"), std::vector<std::string>{"3"});
    // Every command reads the server; the report is written.
    const std::vector<std::vector<std::string>> commands = {
        {"history", "list", "--history", typed},
        {"history", "machines", "--history", typed},
        {"history", "trend", "--scenario", "run", "--history", typed},
        {"history", "changes", "--history", typed},
        {"history", "export", "--scenario", "run", "--history", typed},
        {"history", "report", file("report.html"), "--history", typed},
        {"history", "push", "--history", typed},
    };
    for (const auto& c : commands) {
        outcomes.push_back(run(c, false));
        EXPECT_EQ(outcomes.back().status, 0) << c[1] << ": " << outcomes.back().err;
    }
    EXPECT_NE(outcomes[2].out.find("lab-1"), std::string::npos) << outcomes[2].out;
    EXPECT_NE(outcomes[3].out.find("lab-1"), std::string::npos) << outcomes[3].out;
    EXPECT_NE(outcomes[4].out.find("run, time on lab-1"), std::string::npos) << outcomes[4].out;
    // A wrong password: refused by the server, so the session is measured and spooled.
    outcomes.push_back(headless({"--frames", "5", "--warmup", "0", "--runs", "1", "--history",
                                 "postgresql://secretive:s3cret-Pass%2Cwrong@/" + database + "?host=" + server->folder,
                                 "--machine", "lab-1"}));
    EXPECT_EQ(outcomes.back().status, 0) << outcomes.back().err;
    EXPECT_NE(outcomes.back().err.find("password authentication failed"), std::string::npos) << outcomes.back().err;
    EXPECT_NE(outcomes.back().err.find("kept in the spool"), std::string::npos) << outcomes.back().err;
    std::string everything;
    for (const Outcome& o : outcomes) everything += o.out + o.err;
    for (const char* written : {"a.json", "b.json", "report.html"}) everything += slurp(file(written));
    for (const char* table : {"sessions", "tags", "runs", "failures", "ab_blocks", "migrations"}) {
        for (const std::string& row : serverRows(std::string("SELECT * FROM ") + table)) everything += row + "\n";
    }
    everything += slurp(spoolPath());
    EXPECT_GT(everything.size(), 10000u);
    for (const char* secret : {"s3cret", "Pass%2C", "Pass,word"}) {
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
    }
}

// Eight machines recording at once into one server: every session there once.
TEST_F(RunnerServer, EightMachinesRecordingAtOnceLandEachSessionOnce) {
    std::vector<pid_t> runners;
    for (int m = 0; m < 8; ++m) {
        runners.push_back(start({"--headless", "--frames", "3", "--warmup", "0", "--runs", "1", "--history", recorder,
                                 "--machine", "lab-" + std::to_string(m), "--json", file(("m" + std::to_string(m)).c_str())},
                                false));
    }
    for (pid_t pid : runners) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(serverRows("SELECT count(*), count(DISTINCT uid), count(DISTINCT machine) FROM sessions"),
              std::vector<std::string>{"8|8|8"});
    EXPECT_EQ(serverRows("SELECT count(*) FROM runs"), std::vector<std::string>{"8"});
    const Outcome o = run({"history", "machines", "--history", recorder}, false);
    EXPECT_NE(o.out.find("8 machines"), std::string::npos) << o.out;
}

// The server stopped while a session is measured: the session is kept in the spool, then sent
// with the next session once the server is back, and once only.
TEST_F(RunnerServer, ASessionWhoseServerStopsIsSpooledThenSentOnce) {
    // The run writes its frames to a FIFO of one page that the test holds open and does not
    // read yet: the run waits there, after it was measured and before it is recorded.
    const std::string fifo = file("frames.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    const pid_t runner = start({"--headless", "--frames", "400", "--warmup", "0", "--runs", "1", "--csv", fifo,
                                "--history", recorder, "--machine", "lab-1"},
                               false);
    ASSERT_GT(runner, 0);
    int queued = 0;
    while (queued < 4096 && waitpid(runner, nullptr, WNOHANG) == 0) {
        ASSERT_EQ(ioctl(reader, FIONREAD, &queued), 0);
        if (queued < 4096) usleep(20 * 1000);  // polls what it waits for: a full pipe
    }
    ASSERT_EQ(queued, 4096) << "the run ended before it filled the pipe";
    ASSERT_TRUE(pgtest::stop(server));
    fcntl(reader, F_SETFL, 0);
    char bytes[4096];
    while (read(reader, bytes, sizeof bytes) > 0) {
    }
    close(reader);
    const Outcome o = finish(runner);
    ASSERT_TRUE(pgtest::startAgain(server));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("could not take the session"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("kept in the spool " + spoolPath()), std::string::npos) << o.err;
    EXPECT_EQ(serverRows("SELECT count(*) FROM sessions"), std::vector<std::string>{"0"});
    EXPECT_EQ(pgtest::fileQuery(spoolPath(), "SELECT count(*), min(machine) FROM sessions"),
              std::vector<std::string>{"1|lab-1"});
    // The next session lands, and takes the spooled one along; a push then has nothing to send.
    const Outcome next = headless({"--frames", "3", "--warmup", "0", "--runs", "1", "--history", recorder, "--machine",
                                   "lab-2"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("1 spooled session sent to"), std::string::npos) << next.err;
    const Outcome pushed = run({"history", "push", "--history", recorder}, false);
    EXPECT_EQ(pushed.status, 0) << pushed.err;
    EXPECT_NE(pushed.out.find("0 sessions sent"), std::string::npos) << pushed.out;
    EXPECT_EQ(serverRows("SELECT machine, count(*) FROM sessions GROUP BY machine ORDER BY machine"),
              (std::vector<std::string>{"lab-1|1", "lab-2|1"}));
    EXPECT_EQ(serverRows("SELECT count(*) FROM runs WHERE value > 0"), std::vector<std::string>{"2"});
    EXPECT_EQ(pgtest::fileQuery(spoolPath(), "SELECT count(*) FROM sessions"), std::vector<std::string>{"0"});
}

// A push killed inside the server's transaction of a session, and one killed between sending a
// session and taking it out of the spool: pushed again, every session is on the server once.
TEST_F(RunnerServer, APushKilledHalfWaySendsEachSessionOnce) {
    struct Case {
        const char* name;
        bool lockServer;  // hold the server's runs table: the push waits inside its transaction
    };
    const Case cases[] = {{"inside the server's transaction", true}, {"between sessions", false}};
    for (const Case& c : cases) {
        // Three sessions in the spool, as a server away would have left them.
        std::string error;
        History spool;
        ASSERT_TRUE(zrHistoryOpen(spoolPath(), &spool, &error)) << error;
        std::vector<ScenarioResult> kept(3);
        for (int i = 0; i < 3; ++i) {
            kept[i].name = "run";
            kept[i].runs = {historyRun(8 + i, 1 + i), historyRun(8.1 + i, 1 + i)};
            SessionRecord session;
            session.kind = "runs";
            session.scenarios = {&kept[i]};
            session.machine.name = std::string("lab-") + (c.lockServer ? "a" : "b");
            int64_t id = 0;
            ASSERT_EQ(zrHistoryRecord(&spool, &session, &id, &error), ZR_HISTORY_RECORDED) << error;
        }
        zrHistoryClose(&spool);
        PGconn* holder = PQconnectdb(owner.c_str());
        sqlite3* spoolHolder = nullptr;
        const std::string before = serverRows("SELECT count(*) FROM sessions")[0];
        if (c.lockServer) {
            PQclear(PQexec(holder, "BEGIN; LOCK TABLE runs IN ACCESS EXCLUSIVE MODE"));
        } else {
            ASSERT_EQ(sqlite3_open(spoolPath().c_str(), &spoolHolder), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(spoolHolder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        const pid_t pusher = start({"history", "push", "--history", recorder}, false);
        // Waits for what it checks: the push waiting for the table, or the first session on
        // the server (the push then waits for the spool).
        const std::string waiting = c.lockServer
                                        ? "SELECT count(*) FROM pg_locks WHERE relation = 'runs'::regclass AND NOT granted"
                                        : "SELECT count(*) - " + before + " FROM sessions";
        for (int i = 0; i < 6000 && serverRows(waiting) != std::vector<std::string>{"1"} &&
                        waitpid(pusher, nullptr, WNOHANG) == 0;
             ++i) {
            usleep(20 * 1000);
        }
        EXPECT_EQ(serverRows(waiting), std::vector<std::string>{"1"}) << c.name;
        kill(pusher, SIGKILL);
        const Outcome killed = finish(pusher);
        if (c.lockServer) {
            PQclear(PQexec(holder, "ROLLBACK"));
        } else {
            sqlite3_exec(spoolHolder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(spoolHolder);
        }
        PQfinish(holder);
        EXPECT_EQ(killed.status, 1000 + SIGKILL) << c.name << ": " << killed.err;
        // The killed push's own session of the server ends with its transaction undone.
        for (int i = 0; i < 6000 && serverRows("SELECT count(*) FROM pg_stat_activity WHERE application_name ="
                                               " 'tarnwheel-bench'") != std::vector<std::string>{"0"};
             ++i) {
            usleep(20 * 1000);
        }
        const Outcome again = run({"history", "push", "--history", recorder}, false);
        EXPECT_EQ(again.status, 0) << c.name << ": " << again.err;
        EXPECT_NE(again.out.find(c.lockServer ? "3 sessions sent" : "2 sessions sent to"), std::string::npos)
            << c.name << ": " << again.out;
        EXPECT_NE(again.out.find(c.lockServer ? "0 there already" : "1 there already"), std::string::npos)
            << c.name << ": " << again.out;
        const std::string machine = std::string("lab-") + (c.lockServer ? "a" : "b");
        EXPECT_EQ(serverRows("SELECT count(*), count(DISTINCT uid) FROM sessions WHERE machine = '" + machine + "'"),
                  std::vector<std::string>{"3|3"}) << c.name;
        EXPECT_EQ(serverRows("SELECT count(*) FROM runs r JOIN sessions s ON s.id = r.session_id WHERE s.machine = '" +
                             machine + "'"),
                  std::vector<std::string>{"6"}) << c.name;
        EXPECT_EQ(pgtest::fileQuery(spoolPath(), "SELECT count(*) FROM sessions"), std::vector<std::string>{"0"});
    }
}

// Everything under a folder: each file's path and its bytes.
std::string everythingUnder(const std::string& root) {
    std::string all;
    const std::vector<std::string> names = filekinds::entries(root);
    for (const std::string& name : names) {
        const std::string path = root + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) continue;
        all += path + "\n";
        if (S_ISDIR(info.st_mode)) {
            all += everythingUnder(path);
        } else if (S_ISREG(info.st_mode)) {
            all += slurp(path);
        }
    }
    return all;
}

// Addresses that cannot be read as their writer meant them, beside the same password written
// so that they can: no part of the password is in any output, file or row the runner writes
// (the result JSON, the spool's name and content, the server's rows). One that cannot be read
// as written measures nothing (status 2); one that can records, or spools where its server is
// away.
TEST_F(RunnerServer, NoPartOfAPasswordShowsWhereverTheAddressIsMalformed) {
    const std::string socket = "/" + database + "?host=" + server->folder;
    struct Case {
        std::string address;
        int status;
    };
    const std::vector<Case> cases = {
        {"postgresql://postgres:Zq7Rt/9xK2Lm@" + socket, 2},
        {"postgres://postgres:S3crQ@tPW8x@" + socket, 2},
        {"postgresql://postgres:Qw8Er%zzTy@" + socket, 2},
        {"postgresql://postgres@" + socket + "&password=Pq7Lk%zz", 2},
        {"postgresql://postgres:Zq7Rt%2F9xK2Lm%40Pw5x@" + socket, 0},
        {"postgresql://postgres@" + socket + "&password=S3crQ%40tPW8x", 0},
        {"postgresql://postgres:Zq7Rt%2F9xK2Lm%40Pw5x@/" + database + "?host=/nonexistent-folder", 0},
    };
    std::string said;
    for (const Case& c : cases) {
        const Outcome o = headless({"--frames", "2", "--warmup", "0", "--runs", "1", "--json", file("r.json"), "--history",
                                    c.address});
        EXPECT_EQ(o.status, c.status) << c.address << ": " << o.err;
        said += o.out + o.err + slurp(file("r.json"));
        if (c.status == 2) {
            EXPECT_EQ(runnerLines(o.err), 1) << o.err;
            EXPECT_NE(o.err.find("cannot read the history server's address"), std::string::npos) << o.err;
            EXPECT_NE(o.err.find("nothing was measured"), std::string::npos) << o.err;
        }
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"history", "list"}, {"history", "changes", "--alert", "5"}, {"history", "push"},
              {"history", "push", "--list"}}) {
            std::vector<std::string> arguments = command;
            arguments.insert(arguments.end(), {"--history", c.address});
            const Outcome h = run(arguments, false);
            if (c.status == 2) {
                EXPECT_EQ(h.status, 2) << command[1] << " " << c.address << ": " << h.err;
            }
            said += h.out + h.err;
        }
    }
    EXPECT_EQ(serverRows("SELECT count(*) FROM sessions"), std::vector<std::string>{"2"});
    EXPECT_EQ(pgtest::fileQuery(zrHistorySpoolPath(cases.back().address, &ignored), "SELECT count(*) FROM sessions"),
              std::vector<std::string>{"1"});
    said += everythingUnder(folder);
    for (const char* table : {"sessions", "tags", "runs", "failures"}) {
        for (const std::string& row : serverRows(std::string("SELECT * FROM ") + table)) said += row + "\n";
    }
    EXPECT_GT(said.size(), 10000u);
    for (const char* piece : {"Zq7Rt", "9xK2Lm", "Pw5x", "S3crQ", "tPW8x", "Qw8Er", "zzTy", "Pq7Lk"}) {
        EXPECT_EQ(said.find(piece), std::string::npos) << piece;
    }
}

// Text a server in UTF-8 refuses: a tag value that is not UTF-8 is refused on the command
// line with one printable line, nothing measured or spooled; a failed run's output (a track
// whose name holds byte 0xe9) reaches the server whole, as bytes, and nothing is spooled.
TEST_F(RunnerServer, TextTheServerRefusesIsRefusedAtTheStartOrKeptAsBytes) {
    const Outcome refused = headless({"--frames", "2", "--warmup", "0", "--runs", "1", "--history", recorder, "--tag",
                                      "branch=caf\xe9"});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(runnerLines(refused.err), 1) << refused.err;
    for (const std::string& line : linesOf(refused.err)) EXPECT_EQ(zrUtf8Escaped(line, 1), line);
    EXPECT_NE(refused.err.find("--tag wants NAME=VALUE"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("branch=caf\\xe9"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find('\xe9'), std::string::npos) << refused.err;
    EXPECT_FALSE(exists(file("data")));
    const std::string track = file("caf\xe9.trk");
    ASSERT_TRUE(zrWriteResultFile(track, "garbage\n", &ignored));
    const Outcome failed = headless({"--frames", "2", "--warmup", "0", "--runs", "2", "--retries", "0", "--track", track,
                                     "--history", recorder, "--tag", "branch=caf\xc3\xa9"});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(failed.err.find("spool"), std::string::npos) << failed.err;
    EXPECT_EQ(serverRows("SELECT t.value FROM tags t"), std::vector<std::string>{"caf\xc3\xa9"});
    const std::vector<std::string> output = serverRows("SELECT output FROM failures ORDER BY failure");
    ASSERT_FALSE(output.empty());
    EXPECT_NE(output[0].find("636166E92E74726B"), std::string::npos) << output[0];
    EXPECT_FALSE(exists(spoolPath()));
}

// history push says what is left: sessions the server refuses are said once each with their
// identity and reason, listed after every push, and a person sends one again or drops one by
// its whole identity; the push is status 0 only once nothing is left.
TEST_F(RunnerServer, APushSaysWhatIsLeftAndAPersonSendsOrDropsIt) {
    std::string error;
    History spool;
    ASSERT_TRUE(zrSpoolOpen(spoolPath(), &spool, &error)) << error;
    std::vector<ScenarioResult> kept(3);
    const char* const uids[] = {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210",
                                "00112233445566778899aabbccddeeff"};
    for (int i = 0; i < 3; ++i) {
        kept[i].name = "run";
        kept[i].runs = {historyRun(8 + i, 1 + i)};
        SessionRecord session;
        session.uid = uids[i];
        session.kind = "run";
        session.scenarios = {&kept[i]};
        session.machine.name = "lab-1";
        session.tags = {{"branch", "main"}};
        int64_t id = 0;
        ASSERT_EQ(zrHistoryRecord(&spool, &session, &id, &error), ZR_HISTORY_RECORDED) << error;
    }
    zrHistoryClose(&spool);
    // As an older version spooled them: a tag the server's encoding does not hold.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(spoolPath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE tags SET value = CAST(x'636166e9' AS TEXT) WHERE session_id IN (1, 3)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string resent = uids[0], dropped = uids[2];
    const Outcome first = run({"history", "push", "--history", recorder}, false);
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_NE(first.out.find("1 sessions sent to"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("2 sessions set aside in the spool " + spoolPath()), std::string::npos) << first.out;
    EXPECT_EQ(countOf(first.err, "is set aside"), 2u) << first.err;
    EXPECT_NE(first.err.find("session " + resent + " (2026-03-01T10:00:00Z, run on lab-1: run) is set aside"),
              std::string::npos) << first.err;
    EXPECT_NE(first.err.find("invalid byte sequence for encoding \"UTF8\": 0xe9"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("history push --send " + resent), std::string::npos) << first.err;
    EXPECT_EQ(serverRows("SELECT uid FROM sessions"), std::vector<std::string>{uids[1]});
    // Said once: the next push lists them, and says nothing of them on the error stream.
    const Outcome second = run({"history", "push", "--history", recorder}, false);
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_EQ(second.err.find("is set aside"), std::string::npos) << second.err;
    EXPECT_NE(second.out.find("  " + resent + "  2026-03-01T10:00:00Z  run on lab-1: run  set aside"), std::string::npos)
        << second.out;
    EXPECT_NE(second.err.find("2 sessions are left in the spool"), std::string::npos) << second.err;
    const Outcome listed = run({"history", "push", "--list", "--history", recorder}, false);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find(dropped + "  2026-03-03T10:00:00Z  run on lab-1: run  set aside"), std::string::npos)
        << listed.out;
    // Dropped by its whole identity only; sent again on a person's word.
    const Outcome part = run({"history", "push", "--drop", dropped.substr(0, 8), "--history", recorder}, false);
    EXPECT_EQ(part.status, 2) << part.err;
    EXPECT_NE(part.err.find("holds no set-aside session 00112233"), std::string::npos) << part.err;
    const Outcome gone = run({"history", "push", "--drop", dropped, "--history", recorder}, false);
    EXPECT_EQ(gone.status, 0) << gone.err;
    EXPECT_NE(gone.out.find("dropped from the spool " + spoolPath() + ": " + dropped), std::string::npos) << gone.out;
    const Outcome again = run({"history", "push", "--send", resent, "--history", recorder}, false);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("1 sessions sent to"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("nothing left in the spool"), std::string::npos) << again.out;
    EXPECT_EQ(serverRows("SELECT s.uid, t.value FROM tags t JOIN sessions s ON s.id = t.session_id ORDER BY s.uid"),
              (std::vector<std::string>{resent + "|caf\\xe9", std::string(uids[1]) + "|main"}));
    EXPECT_EQ(pgtest::fileQuery(spoolPath(), "SELECT count(*) FROM sessions"), std::vector<std::string>{"0"});
}

// A history that cannot be read is status 2 for every command that reads, the alert above
// all (1 is its "a change held"): a server away, and a connection lost in the middle of the
// read. A command that writes (push) says 1 for a server away.
TEST_F(RunnerServer, AHistoryThatCannotBeReadIsStatusTwo) {
    const std::string away = "postgresql://secretive@/" + database + "?host=/nonexistent-folder&port=5432";
    const std::vector<std::vector<std::string>> reads = {
        {"changes", "--alert", "5"}, {"changes"}, {"list"}, {"machines"}, {"trend", "--scenario", "run"},
        {"export", "--scenario", "run"}, {"report", file("report.html")}};
    for (const std::vector<std::string>& command : reads) {
        std::vector<std::string> arguments = {"history"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        arguments.insert(arguments.end(), {"--history", away});
        const Outcome o = run(arguments, false);
        EXPECT_EQ(o.status, 2) << command[0] << ": " << o.err;
        EXPECT_NE(o.err.find("cannot reach the history server"), std::string::npos) << o.err;
    }
    EXPECT_EQ(run({"history", "push", "--history", away}, false).status, 1);
    // Lost in the middle of the read: the alert waits for the runs, and its connection ends.
    const Outcome recorded = headless({"--frames", "2", "--warmup", "0", "--runs", "1", "--history", recorder});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    PGconn* holder = PQconnectdb(owner.c_str());
    PQclear(PQexec(holder, "BEGIN; LOCK TABLE runs IN ACCESS EXCLUSIVE MODE"));
    const pid_t alert = start({"history", "changes", "--alert", "5", "--history", recorder}, false);
    const std::string waiting = "SELECT count(*) FROM pg_locks WHERE relation = 'runs'::regclass AND NOT granted";
    for (int i = 0; i < 6000 && serverRows(waiting) != std::vector<std::string>{"1"}; ++i) {
        usleep(10 * 1000);  // polls what it waits for: the alert waiting for the table
    }
    EXPECT_EQ(serverRows(waiting), std::vector<std::string>{"1"});
    EXPECT_EQ(serverRows("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name ="
                         " 'tarnwheel-bench'"),
              std::vector<std::string>{"1"});
    const Outcome lost = finish(alert);
    PQclear(PQexec(holder, "ROLLBACK"));
    PQfinish(holder);
    EXPECT_EQ(lost.status, 2) << lost.out << lost.err;
    EXPECT_NE(lost.err.find("terminating connection"), std::string::npos) << lost.err;
}

// The alert of a CI job, on one history: status 1 when a change of at least the threshold lands
// among the newest sessions of a series and holds, 0 when none does, 125 when a series is too
// short to tell; each series listed with its machine, scenario, size and the sessions around it.
TEST_F(Runner, HistoryAlertTellsACiJobWhatChanged) {
    struct Case {
        const char* name;
        std::vector<double> levels;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"a held step", {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8.4, 8.4, 8.4}, 1,
         "ALERT  watch, time on lab-1 (llvmpipe): +5 % slower at session 13"},
        {"flat", std::vector<double>(15, 8.0), 0, "ok     watch, time on lab-1 (llvmpipe): no change of 2 % or more"},
        {"too short", std::vector<double>(6, 8.0), 125, "short  watch, time on lab-1 (llvmpipe): 6 sessions since"},
    };
    for (const Case& c : cases) {
        const std::string history = file((std::string(c.name) + ".db").c_str());
        std::string error;
        History h;
        ASSERT_TRUE(zrHistoryOpen(history, &h, &error)) << error;
        std::vector<ScenarioResult> kept(c.levels.size());
        for (size_t i = 0; i < c.levels.size(); ++i) {
            kept[i].name = "watch";
            for (int r = 0; r < 3; ++r) {
                // A scatter of 0.1 %, the same at each level.
                kept[i].runs.push_back(historyRun(c.levels[i] * (1 + 0.001 * (int)((i + r) % 3 - 1)), 1 + (int)i));
                kept[i].runs.back().renderer = "llvmpipe";
            }
            SessionRecord session;
            session.kind = "runs";
            session.scenarios = {&kept[i]};
            session.machine.name = "lab-1";
            int64_t id = 0;
            ASSERT_TRUE(zrHistoryRecord(&h, &session, &id, &error)) << error;
        }
        zrHistoryClose(&h);
        const Outcome o = run({"history", "changes", "--alert", "5", "--history", history}, false);
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.out << o.err;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << c.name << ": " << o.out;
        if (c.status == 1) {
            EXPECT_NE(o.out.find("before: 10 8, 11 8, 12 8; from it: 13 8.4, 14 8.4, 15 8.4"), std::string::npos) << o.out;
        }
    }
}
