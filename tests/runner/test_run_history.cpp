// The history: each kind of session recorded and read back field by field with SQL of the
// test's own, on both kinds of store (an SQLite file, and a PostgreSQL server of the test's
// own), the files it must refuse left byte for byte as they were, the rights of a server's
// roles, the spool, and the alert rule on worked lists.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <float.h>
#include <math.h>

#include <algorithm>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "runner/files/zr_run_files.h"
#include "runner/files/zr_run_text.h"
#include "runner/history/zr_run_history.h"
#include "runner/history/zr_run_history_alert.h"
#include "runner/history/zr_run_history_axis.h"
#include "runner/history/zr_run_history_report.h"
#include "runner/history/zr_run_history_spool.h"
#include "tests/file_kinds.h"
#include "tests/runner/history_server.h"

namespace {

// A new database on the process's server, as its owner's address (its name in *name); "" with
// the reason in serverProblem.
std::string serverProblem;

std::string newDatabase(std::string* name = nullptr) {
    pgtest::Server* server = pgtest::sharedServer(&serverProblem);
    if (!server) return "";
    const std::string made = pgtest::newDatabase(server, "history", &serverProblem);
    if (name) *name = made;
    return made.empty() ? "" : pgtest::address(server, made);
}

class HistoryFile : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zr-history-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        path = folder + "/history.db";
        location = path;
    }
    void TearDown() override { system(("rm -rf " + folder).c_str()); }

    // Rows of a query of the history as text, cells joined by '|' (numbers as %.15g, bytes in
    // hexadecimal, so that both kinds read alike).
    std::vector<std::string> query(const std::string& sql) const { return pgtest::query(location, sql); }

    void rawSql(const std::string& file, const char* sql) const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    std::string folder, path;
    std::string location;  // of the history: the file, or the server's database
};

// The same tests on both kinds: the parameter is the kind.
class HistoryKinds : public HistoryFile, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        HistoryFile::SetUp();
        if (GetParam() == ZR_STORE_POSTGRES) {
            location = newDatabase();
            if (location.empty()) GTEST_SKIP() << serverProblem;
            // The owner's step: a server's schema is made by history migrate alone.
            History history;
            std::string error;
            ASSERT_TRUE(zrHistoryOpen(location, &history, &error, ZR_HISTORY_MIGRATE)) << error;
            zrHistoryClose(&history);
        }
    }
    bool sqlite() const { return GetParam() == ZR_STORE_SQLITE; }
};

std::string kindName(const testing::TestParamInfo<int>& info) {
    return info.param == ZR_STORE_POSTGRES ? "PostgreSQL" : "SQLite";
}

// The only series of a scenario in these tests: the runs' machine (unnamed) and renderer.
SeriesKey seriesOf(const char* scenario, const char* metric = "time") {
    return SeriesKey{"", scenario, metric, "llvmpipe (LLVM 15.0.6, 256 bits)"};
}

RunResult madeRun(double medianMs, const char* date) {
    RunResult run;
    run.stats.frames = 100;
    run.stats.medianMs = medianMs;
    run.stats.meanMs = medianMs + 0.5;
    run.stats.p99Ms = medianMs * 2;
    run.stats.framesPerSecond = 1000 / (medianMs + 0.5);
    run.workloadHash = "w0rk";
    run.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    run.driver.family = "llvmpipe";
    run.width = 320;
    run.height = 200;
    run.keys = "<t*4>p";
    run.environment.dateUtc = date;
    return run;
}

// Bytes as the queries of history_server.h show them: hexadecimal.
std::string hex(const std::string& bytes) { return pgtest::hexText((const unsigned char*)bytes.data(), bytes.size()); }

size_t countOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

ScenarioResult madeScenario(const char* name, std::vector<double> medians) {
    ScenarioResult s;
    s.name = name;
    for (double m : medians) s.runs.push_back(madeRun(m, "2026-01-02T03:04:05Z"));
    if (!s.runs.empty()) s.run = s.runs[0];
    return s;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, HistoryKinds, testing::Values((int)ZR_STORE_SQLITE, (int)ZR_STORE_POSTGRES), kindName);

TEST_P(HistoryKinds, EachKindOfSessionReadsBackFieldByField) {
    // A failed check's three pictures, where --check wrote them.
    const std::string pictures = folder + "/differences";
    ASSERT_EQ(mkdir(pictures.c_str(), 0755), 0);
    const unsigned char rgb[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    std::string error;
    for (const char* kind : {"obtained", "reference", "difference"}) {
        ASSERT_TRUE(zrWritePng(pictures + "/frame-0007-" + kind + ".png", rgb, 2, 2, &error)) << error;
    }
    ScenarioResult single = madeScenario("run", {8.5});
    ScenarioResult repeated = madeScenario("run", {8.0, 8.25, 7.75});
    ScenarioResult day = madeScenario("day", {4.0, 4.5});
    ScenarioResult failed;
    failed.name = "fog";
    failed.outcome = ZR_SCENARIO_FAILED;
    failed.note = "the run failed";
    ScenarioResult a = madeScenario("A", {10.0, 10.5}), b = madeScenario("B", {11.0, 11.5});
    ScenarioResult checked = madeScenario("watch", {6.0});
    PictureCheck& check = checked.runs[0].pictures.check;
    check.outcome = ZR_CHECK_DIFFER;
    check.firstFrame = 7;
    check.differingPixels = 3;
    check.pixels = 4;
    check.psnrDb = 12.5;
    check.figures = true;
    check.folder = pictures;

    History history;
    ASSERT_TRUE(zrHistoryOpen(location, &history, &error)) << error;
    SessionRecord sessions[5];
    sessions[0].kind = "run";
    sessions[0].scenarios = {&single};
    sessions[0].tags = {{"mesa", "22.3.6"}, {"branch", "main"}};
    sessions[1].kind = "runs";
    sessions[1].scenarios = {&repeated};
    // A crash measured again, then one that was not: both kept, as the JSON lists them.
    RunFailure crash;
    crash.arm = "run";
    crash.run = 2;
    crash.reason = "the run was ended by signal 11 (Segmentation fault)";
    crash.output = "last words\n";
    crash.repeated = true;
    RunFailure exited = crash;
    exited.run = 4;
    exited.status = 1;
    exited.reason = "exit status 1";
    exited.repeated = false;
    sessions[1].failures = {crash, exited};
    sessions[2].kind = "suite";
    sessions[2].exitStatus = 1;
    sessions[2].scenarios = {&day, &failed};
    sessions[3].kind = "ab";
    sessions[3].scenarios = {&a, &b};
    sessions[3].sides = {"A", "B"};
    sessions[3].abScenario = "watch";
    sessions[3].verdict = "B is slower by 9.5 %";
    sessions[3].thresholdPct = 2;
    sessions[3].exitStatus = 1;
    AbBlock block;
    block.a1Ms = 10, block.b1Ms = 11, block.b2Ms = 11.5, block.a2Ms = 10.5, block.ratio = 22.5 / 20.5;
    sessions[3].blocks = {block, block};
    sessions[4].kind = "check";
    sessions[4].exitStatus = 3;
    sessions[4].scenarios = {&checked};
    for (SessionRecord& s : sessions) {
        s.version = "1.2.3";
        int64_t id = 0;
        ASSERT_TRUE(zrHistoryRecord(&history, &s, &id, &error)) << error;
    }
    zrHistoryClose(&history);

    // Each migration recorded as its kind records it.
    if (sqlite()) {
        EXPECT_EQ(query("PRAGMA user_version"), std::vector<std::string>{std::to_string(ZR_HISTORY_SCHEMA)});
        EXPECT_EQ(query("PRAGMA application_id"), std::vector<std::string>{std::to_string(0x5a524853)});
        } else {
        std::vector<std::string> applied;
        for (int v = 1; v <= ZR_HISTORY_SCHEMA; ++v) applied.push_back(std::to_string(v) + "|tarnwheel-bench|" + zrHistoryMigrationText(v));
        EXPECT_EQ(query("SELECT version, program, what FROM migrations ORDER BY version"), applied);
    }
    EXPECT_EQ(query("SELECT session_id, failure, arm, run, block, exit_status, reason, repeated, output FROM failures"),
              (std::vector<std::string>{"2|0|run|2|0|NULL|the run was ended by signal 11 (Segmentation fault)|1|" + hex("last words\n"),
                                        "2|1|run|4|0|1|exit status 1|0|" + hex("last words\n")}));
    EXPECT_EQ(query("SELECT id, kind, started_utc, version, exit_status, metric, verdict, threshold_pct FROM sessions"),
              (std::vector<std::string>{"1|run|2026-01-02T03:04:05Z|1.2.3|0|time||NULL",
                                        "2|runs|2026-01-02T03:04:05Z|1.2.3|0|time||NULL",
                                        "3|suite|2026-01-02T03:04:05Z|1.2.3|1|time||NULL",
                                        "4|ab|2026-01-02T03:04:05Z|1.2.3|1|time|B is slower by 9.5 %|2",
                                        "5|check|2026-01-02T03:04:05Z|1.2.3|3|time||NULL"}));
    EXPECT_EQ(query("SELECT session_id, name, value FROM tags ORDER BY name"),
              (std::vector<std::string>{"1|branch|main", "1|mesa|22.3.6"}));
    EXPECT_EQ(query("SELECT session_id, scenario, side, run_index, outcome, note, metric, value, unit,"
                    " workload_hash, driver_family, width, height, keys, frames, median_ms, p99_ms,"
                    " picture_check FROM runs ORDER BY id"),
              (std::vector<std::string>{
                  "1|run||0|ran||time|8.5|ms|w0rk|llvmpipe|320|200|<t*4>p|100|8.5|17|none",
                  "2|run||0|ran||time|8|ms|w0rk|llvmpipe|320|200|<t*4>p|100|8|16|none",
                  "2|run||1|ran||time|8.25|ms|w0rk|llvmpipe|320|200|<t*4>p|100|8.25|16.5|none",
                  "2|run||2|ran||time|7.75|ms|w0rk|llvmpipe|320|200|<t*4>p|100|7.75|15.5|none",
                  "3|day||0|ran||time|4|ms|w0rk|llvmpipe|320|200|<t*4>p|100|4|8|none",
                  "3|day||1|ran||time|4.5|ms|w0rk|llvmpipe|320|200|<t*4>p|100|4.5|9|none",
                  "3|fog||0|failed|the run failed|time|NULL|ms|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|none",
                  "4|watch|A|0|ran||time|10|ms|w0rk|llvmpipe|320|200|<t*4>p|100|10|20|none",
                  "4|watch|A|1|ran||time|10.5|ms|w0rk|llvmpipe|320|200|<t*4>p|100|10.5|21|none",
                  "4|watch|B|0|ran||time|11|ms|w0rk|llvmpipe|320|200|<t*4>p|100|11|22|none",
                  "4|watch|B|1|ran||time|11.5|ms|w0rk|llvmpipe|320|200|<t*4>p|100|11.5|23|none",
                  "5|watch||0|ran||time|6|ms|w0rk|llvmpipe|320|200|<t*4>p|100|6|12|differ",
              }));
    EXPECT_EQ(query("SELECT picture_frame, picture_psnr, differing_pixels, pixels FROM runs WHERE picture_check = 'differ'"),
              std::vector<std::string>{"7|12.5|3|4"});
    // The run's whole JSON is kept beside the columns.
    const std::vector<std::string> json = query("SELECT result_json FROM runs WHERE session_id = 1");
    ASSERT_EQ(json.size(), 1u);
    EXPECT_NE(json[0].find("\"renderer\": \"llvmpipe (LLVM 15.0.6, 256 bits)\""), std::string::npos) << json[0];
    EXPECT_EQ(query("SELECT session_id, block, a1_ms, b1_ms, b2_ms, a2_ms, round(CAST(ratio AS NUMERIC), 6) FROM ab_blocks"),
              (std::vector<std::string>{"4|0|10|11|11.5|10.5|1.097561", "4|1|10|11|11.5|10.5|1.097561"}));
    for (const char* kind : {"obtained", "reference", "difference"}) {
        std::string bytes;
        ASSERT_TRUE(zrReadFile(pictures + "/frame-0007-" + kind + ".png", &bytes, &error));
        EXPECT_EQ(query(std::string("SELECT png FROM pictures WHERE kind = '") + kind + "'"),
                  std::vector<std::string>{[&] {
                      std::string hex;
                      for (unsigned char c : bytes) {
                          const char digits[] = "0123456789ABCDEF";
                          hex += digits[c >> 4];
                          hex += digits[c & 15];
                      }
                      return hex;
                  }()});
    }

    // Read back through the history's own readers: the series of "run" has its two sessions,
    // not the A/B sides, and the tag filter keeps the first.
    ASSERT_TRUE(zrHistoryOpen(location, &history, &error)) << error;
    HistoryFilter filter;
    filter.scenario = "run";
    std::vector<TrendPoint> points;
    const SeriesKey run = seriesOf("run");
    ASSERT_TRUE(zrHistoryTrend(&history, &filter, &run, "", &points, &error)) << error;
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].values, (std::vector<double>{8.0, 8.25, 7.75}));
    filter.tags = {{"mesa", "22.3.6"}};
    std::vector<SessionRow> rows;
    ASSERT_TRUE(zrHistoryList(&history, &filter, &rows, &error));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 1);
    rows.clear();
    ASSERT_TRUE(zrHistoryList(&history, nullptr, &rows, &error));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].failedRuns, 2);
    EXPECT_EQ(rows[1].repeatedRuns, 1);
    EXPECT_EQ(rows[0].failedRuns, 0);
    std::vector<PictureFailure> failures;
    ASSERT_TRUE(zrHistoryPictureFailures(&history, nullptr, &failures, &error));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].frame, 7);
    EXPECT_FALSE(failures[0].difference.empty());
    zrHistoryClose(&history);
}

TEST_F(HistoryFile, RefusedFilesAreLeftByteForByte) {
    struct Case {
        const char* name;
        const char* says;  // a word of the one line it gets
    };
    const Case cases[] = {
        {"text", "not a tarnwheel-bench history"},
        {"other program", "another program"},
        {"newer schema", "newer"},
        {"damaged", "damaged"},
        {"folder", "not a regular file"},
    };
    for (const Case& c : cases) {
        const std::string file = folder + "/" + c.name;
        std::string error;
        const std::string name = c.name;
        if (name == "text") {
            ASSERT_TRUE(zrWriteResultFile(file, std::string("id,kind\n1,run\n").append(200, 'x'), &error));
        } else if (name == "other program") {
            rawSql(file, "CREATE TABLE sessions(id INTEGER); INSERT INTO sessions VALUES(1)");
        } else if (name == "folder") {
            ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
        } else {
            History history;
            ASSERT_TRUE(zrHistoryOpen(file, &history, &error)) << error;
            ScenarioResult s = madeScenario("run", std::vector<double>(400, 8.0));
            SessionRecord session;
            session.kind = "runs";
            session.scenarios = {&s};
            int64_t id = 0;
            ASSERT_TRUE(zrHistoryRecord(&history, &session, &id, &error)) << error;
            zrHistoryClose(&history);
            if (name == "newer schema") rawSql(file, ("PRAGMA user_version = " + std::to_string(ZR_HISTORY_SCHEMA + 1)).c_str());
        }
        std::string before;
        if (name == "damaged") {
            // Scribble over the middle of the file, past the header and the schema's page.
            ASSERT_TRUE(zrReadFile(file, &before, &error));
            ASSERT_GT(before.size(), 40000u);
            for (size_t i = before.size() / 2; i < before.size() / 2 + 6000; ++i) before[i] = (char)(i * 7);
            ASSERT_TRUE(zrWriteResultFile(file, before, &error));
        }
        if (name != "folder") {
            ASSERT_TRUE(zrReadFile(file, &before, &error));
        }
        History history;
        EXPECT_FALSE(zrHistoryOpen(file, &history, &error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name << ": " << error;
        std::string after;
        if (name != "folder") {
            ASSERT_TRUE(zrReadFile(file, &after, &error));
            EXPECT_TRUE(after == before) << c.name << ": the file changed";
        }
        struct stat info;
        EXPECT_NE(stat((file + "-wal").c_str(), &info), 0) << c.name << ": a write-ahead log was left";
        if (name == "damaged") {
            // Opened to read, without the full check: the damage is met when the runs are read.
            ASSERT_TRUE(zrHistoryOpen(file, &history, &error, ZR_HISTORY_READ)) << error;
            HistoryFilter filter;
            filter.scenario = "run";
            std::vector<TrendPoint> points;
            const SeriesKey run = seriesOf("run");
            EXPECT_FALSE(zrHistoryTrend(&history, &filter, &run, "", &points, &error));
            EXPECT_NE(error.find("malformed"), std::string::npos) << error;
            zrHistoryClose(&history);
            ASSERT_TRUE(zrReadFile(file, &after, &error));
            EXPECT_TRUE(after == before) << "the damaged file changed when read";
        }
    }
}

TEST_F(HistoryFile, ALinkIsFollowedAndTheModeKept) {
    const std::string target = folder + "/kept.db", link = folder + "/link.db";
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(target, &history, &error)) << error;
    zrHistoryClose(&history);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(symlink("kept.db", link.c_str()), 0);
    ASSERT_TRUE(zrHistoryOpen(link, &history, &error)) << error;
    ScenarioResult s = madeScenario("run", {8.0});
    SessionRecord session;
    session.kind = "run";
    session.scenarios = {&s};
    int64_t id = 0;
    ASSERT_TRUE(zrHistoryRecord(&history, &session, &id, &error)) << error;
    zrHistoryClose(&history);
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    location = target;
    EXPECT_EQ(query("SELECT count(*) FROM sessions"), std::vector<std::string>{"1"});
}

// A file of schema 0 (marked as a history, with no tables yet) is taken to this build's schema.
TEST_F(HistoryFile, AnOlderSchemaIsMigratedInPlace) {
    rawSql(path, ("PRAGMA application_id = " + std::to_string(0x5a524853) + "; CREATE TABLE notes(x)").c_str());
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(path, &history, &error)) << error;
    zrHistoryClose(&history);
    EXPECT_EQ(query("PRAGMA user_version"), std::vector<std::string>{std::to_string(ZR_HISTORY_SCHEMA)});
    EXPECT_EQ(query("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name)"),
              std::vector<std::string>{"ab_blocks,ab_functions,ab_where,failures,notes,pictures,runs,sessions,tags"});
}

// A file made by migrations 1 to `version` alone, as an older build left it.
void makeOlderFile(const std::string& path, int version) {
    History history;
    int current = 0, schema = 0;
    std::string error;
    ASSERT_TRUE(zrStoreOpenSqlite(path, 1, ZR_HISTORY_SCHEMA, &history.store, &current, &schema, &error)) << error;
    history.path = path;
    ASSERT_TRUE(zrHistoryMigrate(&history, version, &error)) << error;
    zrHistoryClose(&history);
}

// The output of failed runs kept as text by schema 4 reads back as the same bytes once the
// history is of schema 5, on both kinds.
const char* const schemaFourFailure =
    "INSERT INTO sessions(id, kind, started_utc, recorded_utc, version, exit_status, metric, verdict, source,"
    " source_hash, uid) VALUES(7, 'run', '2026-01-02T03:04:05Z', '2026-01-02T03:04:05Z', '', 1, 'time', '', '', '', 'u7');"
    "INSERT INTO failures(session_id, failure, arm, run, block, reason, repeated, output)"
    " VALUES(7, 0, 'run', 1, 0, 'exit status 1', 0, 'caf\u00e9 last words')";

TEST_F(HistoryFile, FailedRunsOutputOfSchemaFourIsKeptAsItsBytes) {
    makeOlderFile(path, 4);
    rawSql(path, schemaFourFailure);
    History history;
    std::string error;
    ASSERT_TRUE(zrHistoryOpen(path, &history, &error)) << error;
    zrHistoryClose(&history);
    EXPECT_EQ(query("SELECT typeof(output), output FROM failures"),
              std::vector<std::string>{"blob|" + hex("caf\xc3\xa9 last words")});
}

// A file of schema 1 where one result file had been imported twice at once: migrated, every
// session kept, the later one's hash made its own so that the hash can be unique; the machine's
// CPU, cores and kernel read from the first run's JSON.
TEST_F(HistoryFile, ASchemaOneFileWithATwiceImportedFileIsMigrated) {
    makeOlderFile(path, 1);
    rawSql(path, "INSERT INTO sessions(kind, started_utc, recorded_utc, version, exit_status, metric, verdict, source,"
                 " source_hash) VALUES('import', '2026-01-01T00:00:00Z', '', '', 0, 'time', '', 'a.json', 'abc'),"
                 " ('import', '2026-01-01T00:00:00Z', '', '', 0, 'time', '', 'a.json', 'abc'),"
                 " ('run', '2026-01-02T00:00:00Z', '', '', 0, 'time', '', '', '');"
                 "INSERT INTO runs(session_id, scenario, side, run_index, outcome, note, metric, unit, picture_check,"
                 " result_json) VALUES(3, 'run', '', 0, 'ran', '', 'time', 'ms', 'none',"
                 " '{\"environment\": {\"kernel\": \"Linux 6.1.0 x86_64\", \"cpu_model\": \"Lab CPU\", \"logical_cores\": 2}}')");
    EXPECT_EQ(query("PRAGMA user_version"), std::vector<std::string>{"1"});
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(path, &history, &error)) << error;
    EXPECT_TRUE(zrHistoryHasSource(&history, "abc"));
    zrHistoryClose(&history);
    EXPECT_EQ(query("PRAGMA user_version"), std::vector<std::string>{std::to_string(ZR_HISTORY_SCHEMA)});
    EXPECT_EQ(query("SELECT id, source_hash, machine, cpu_model, cores, kernel, uid IS NULL FROM sessions ORDER BY id"),
              (std::vector<std::string>{"1|abc|||0||1", "2|abc-2|||0||1", "3|||Lab CPU|2|Linux 6.1.0 x86_64|1"}));
}

// Two importers of one file: the one that looked first and found nothing must still not land
// a second session, since the other wrote it in between.
TEST_P(HistoryKinds, TwoImportsOfOneFileCannotBothLand) {
    std::string error;
    History first, second;
    ASSERT_TRUE(zrHistoryOpen(location, &first, &error)) << error;
    ASSERT_TRUE(zrHistoryOpen(location, &second, &error)) << error;
    ScenarioResult s = madeScenario("run", {8.0, 8.1});
    SessionRecord session;
    session.kind = "runs";
    session.scenarios = {&s};
    session.source = "r.json";
    session.sourceHash = "0123456789abcdef";
    EXPECT_FALSE(zrHistoryHasSource(&first, session.sourceHash));
    EXPECT_FALSE(zrHistoryHasSource(&second, session.sourceHash));
    int64_t id = 0;
    EXPECT_EQ(zrHistoryRecord(&second, &session, &id, &error), ZR_HISTORY_RECORDED) << error;
    EXPECT_EQ(zrHistoryRecord(&first, &session, &id, &error), ZR_HISTORY_PRESENT) << error;
    EXPECT_EQ(id, 0);
    // Sessions that are not imports have no hash, and never collide.
    session.source.clear();
    session.sourceHash.clear();
    EXPECT_EQ(zrHistoryRecord(&first, &session, &id, &error), ZR_HISTORY_RECORDED) << error;
    EXPECT_EQ(zrHistoryRecord(&second, &session, &id, &error), ZR_HISTORY_RECORDED) << error;
    zrHistoryClose(&first);
    zrHistoryClose(&second);
    EXPECT_EQ(query("SELECT source_hash, count(*) FROM sessions GROUP BY source_hash ORDER BY source_hash"),
              (std::vector<std::string>{"|2", "0123456789abcdef|1"}));
    EXPECT_EQ(query("SELECT count(*) FROM runs"), std::vector<std::string>{"6"});
}

// A session is known by its identity: recorded a second time (a spooled session pushed again),
// it is there already, and nothing of it is written twice.
TEST_P(HistoryKinds, ASessionIsRecordedOnceByItsIdentity) {
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(location, &history, &error)) << error;
    ScenarioResult s = madeScenario("run", {8.0, 8.1});
    SessionRecord session;
    session.kind = "runs";
    session.scenarios = {&s};
    session.uid = zrNewSessionUid();
    session.tags = {{"build", "7"}};
    EXPECT_EQ(session.uid.size(), 32u);
    EXPECT_NE(session.uid, zrNewSessionUid());
    int64_t id = 0;
    EXPECT_EQ(zrHistoryRecord(&history, &session, &id, &error), ZR_HISTORY_RECORDED) << error;
    EXPECT_EQ(zrHistoryRecord(&history, &session, &id, &error), ZR_HISTORY_PRESENT) << error;
    zrHistoryClose(&history);
    EXPECT_EQ(query("SELECT count(*), min(uid) FROM sessions"), std::vector<std::string>{"1|" + session.uid});
    EXPECT_EQ(query("SELECT count(*) FROM runs"), std::vector<std::string>{"2"});
    EXPECT_EQ(query("SELECT count(*) FROM tags"), std::vector<std::string>{"1"});
}

// What a program printed is kept whole by both kinds: a failed run's output cut at its last
// 4,096 bytes inside a character, with bytes that are not UTF-8 and NUL bytes, as bytes; text
// that is not UTF-8 (a note that quotes a file name, a host's CPU model) with its stray bytes
// written as \xNN, the same on both.
TEST_P(HistoryKinds, WhatAProgramPrintedIsKeptWholeByEveryKind) {
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(location, &history, &error)) << error;
    ScenarioResult s = madeScenario("run", {8.0});
    s.runs[0].pictures.check.notes = {std::string("cannot read /tmp/caf\xe9.trk")};
    SessionRecord session;
    session.kind = "run";
    session.scenarios = {&s};
    session.machine.cpuModel = std::string("CPU \xff\xfe", 6);
    const std::string output = std::string("ZR: /tmp/caf\xe9.trk:1: unknown\0 keyword \xe2\x82", 36);
    RunFailure failure;
    failure.arm = "run";
    failure.run = 1;
    failure.reason = "exit status 1";
    failure.output = output;
    session.failures = {failure};
    int64_t id = 0;
    EXPECT_EQ(zrHistoryRecord(&history, &session, &id, &error), ZR_HISTORY_RECORDED) << error;
    zrHistoryClose(&history);
    EXPECT_EQ(query("SELECT output FROM failures"), std::vector<std::string>{hex(output)});
    EXPECT_EQ(query("SELECT cpu_model FROM sessions"), std::vector<std::string>{"CPU \\xff\\xfe"});
    EXPECT_EQ(query("SELECT picture_notes FROM runs"), std::vector<std::string>{"cannot read /tmp/caf\\xe9.trk"});
}

// history import leaves out a file the history holds already: one it imported, one a session
// recorded as it wrote it (by the file's hash), and one of a session recorded before sessions
// kept that hash (by its start and its runs); never a file of other runs.
TEST_P(HistoryKinds, AResultFileOfARecordedSessionIsFoundByItsHashOrItsRuns) {
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(location, &history, &error)) << error;
    ScenarioResult s = madeScenario("run", {8.0, 8.123456789012345});
    SessionRecord recorded;
    recorded.kind = "runs";
    recorded.scenarios = {&s};
    recorded.resultHash = "0123456789abcdef";
    int64_t id = 0;
    ASSERT_EQ(zrHistoryRecord(&history, &recorded, &id, &error), ZR_HISTORY_RECORDED) << error;
    SessionRecord file;
    file.kind = "runs";
    file.scenarios = {&s};
    file.sourceHash = "0123456789abcdef";
    EXPECT_EQ(zrHistoryFindResult(&history, &file), id);
    // Recorded before: no hash; found by its start and runs, and only by the same runs.
    if (sqlite()) {
        rawSql(path, "UPDATE sessions SET result_hash = ''");
    } else {
        ASSERT_TRUE(pgtest::serverQuery(location, "UPDATE sessions SET result_hash = ''").empty());
    }
    ASSERT_EQ(query("SELECT result_hash FROM sessions"), std::vector<std::string>{""});
    EXPECT_EQ(zrHistoryFindResult(&history, &file), id);
    ScenarioResult other = madeScenario("run", {8.0, 8.123456789012346});
    SessionRecord otherFile = file;
    otherFile.scenarios = {&other};
    otherFile.sourceHash = "fedcba9876543210";
    EXPECT_EQ(zrHistoryFindResult(&history, &otherFile), 0);
    ScenarioResult fewer = madeScenario("run", {8.0});
    otherFile.scenarios = {&fewer};
    EXPECT_EQ(zrHistoryFindResult(&history, &otherFile), 0);
    zrHistoryClose(&history);
}

// A history this user may not write is refused when it is opened, before anything is measured,
// with a line that says what is wrong (never "damaged"), and left as it was with no log beside.
TEST_F(HistoryFile, AHistoryThatCannotBeWrittenIsRefusedWhenOpened) {
    if (!filekinds::isRoot()) GTEST_SKIP() << "needs root to act as another user";
    struct Case {
        const char* name;
        mode_t fileMode, folderMode;
        int says;  // 1: the file cannot be written by this user; 2: its folder is not writable
    };
    const Case cases[] = {
        {"read-only file", 0444, 0777, 1},
        {"read-only folder", 0666, 0555, 2},
    };
    // The plain user must reach the folders: the test's own is root's and private.
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
    for (const Case& c : cases) {
        const std::string place = folder + "/" + c.name, file = place + "/history.db";
        ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
        std::string error;
        History history;
        ASSERT_TRUE(zrHistoryOpen(file, &history, &error)) << error;
        ScenarioResult s = madeScenario("run", {8.0});
        SessionRecord session;
        session.kind = "run";
        session.scenarios = {&s};
        int64_t id = 0;
        ASSERT_TRUE(zrHistoryRecord(&history, &session, &id, &error)) << error;
        zrHistoryClose(&history);
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(place.c_str(), c.folderMode), 0);
        std::string before;
        ASSERT_TRUE(zrReadFile(file, &before, &error));
        const std::pair<int, int> got = filekinds::asPlainUser([&] {
            History h;
            std::string problem;
            const int opened = zrHistoryOpen(file, &h, &problem);
            zrHistoryClose(&h);
            const int says = problem.find('\n') != std::string::npos || problem.find("damaged") != std::string::npos ? -2
                             : problem.find("cannot be written by this user") != std::string::npos ? 1
                             : problem.find("its folder " + place + " is not writable") != std::string::npos ? 2
                                                                                                   : -1;
            return std::make_pair(opened, says);
        });
        EXPECT_EQ(got.first, 0) << c.name << ": opened to write";
        EXPECT_EQ(got.second, c.says) << c.name;
        std::string after;
        ASSERT_TRUE(zrReadFile(file, &after, &error));
        EXPECT_TRUE(after == before) << c.name << ": the history changed";
        struct stat info;
        EXPECT_NE(stat((file + "-wal").c_str(), &info), 0) << c.name << ": a write-ahead log was left";
        EXPECT_NE(stat((file + "-shm").c_str(), &info), 0) << c.name << ": a shared-memory file was left";
        chmod(place.c_str(), 0755);
    }
}

// The newest N sessions are the newest of those the other filters keep: of a scenario's series,
// not of the whole history, and not counting --ab sessions of the same scenario.
TEST_P(HistoryKinds, NewestSessionsAreTakenAfterTheFilters) {
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(location, &history, &error)) << error;
    std::vector<ScenarioResult> kept;
    kept.reserve(40);
    for (int i = 0; i < 30; ++i) {
        const char* name = i < 20 ? "run" : "day";
        kept.push_back(madeScenario(name, {8.0 + i}));
        SessionRecord session;
        session.kind = "run";
        session.scenarios = {&kept.back()};
        char date[32];
        snprintf(date, sizeof date, "2026-02-%02dT10:00:00Z", 1 + i);
        session.startedUtc = date;
        if (i >= 25) {
            // A/B sessions of "run", newest of all.
            kept.push_back(madeScenario("B", {9.0}));
            session.kind = "ab";
            session.scenarios = {&kept[kept.size() - 2], &kept.back()};
            session.sides = {"A", "B"};
            session.abScenario = "run";
        }
        int64_t id = 0;
        ASSERT_TRUE(zrHistoryRecord(&history, &session, &id, &error)) << error;
    }
    HistoryFilter filter;
    filter.scenario = "run";
    filter.newest = 3;
    std::vector<TrendPoint> points;
    const SeriesKey run = seriesOf("run");
    ASSERT_TRUE(zrHistoryTrend(&history, &filter, &run, "", &points, &error)) << error;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].session, 18);
    EXPECT_EQ(points[2].session, 20);
    EXPECT_EQ(points[2].values, std::vector<double>{27.0});
    std::vector<SessionRow> rows;
    filter.newest = 2;
    ASSERT_TRUE(zrHistoryList(&history, &filter, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].id, 30);  // a list takes every session with a run of the scenario, --ab too
    zrHistoryClose(&history);
}

// The report draws only finite figures inside its plots, whatever the values (a median of two
// runs of 1e308 ms is past every number), and an A/B card names the metric its ratios are of.
TEST_P(HistoryKinds, ReportDrawsOnlyFiniteFiguresAndNamesTheMetric) {
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(location, &history, &error)) << error;
    std::vector<ScenarioResult> kept;
    kept.reserve(20);
    for (int i = 0; i < 12; ++i) {
        kept.push_back(i == 6 ? madeScenario("run", {1e308, 1e308}) : i == 7 ? madeScenario("run", {-1e308, 1e308})
                                                                             : madeScenario("run", {8.0, 8.2}));
        SessionRecord session;
        session.kind = "runs";
        session.scenarios = {&kept.back()};
        int64_t id = 0;
        ASSERT_TRUE(zrHistoryRecord(&history, &session, &id, &error)) << error;
    }
    kept.push_back(madeScenario("A", {1.0e6}));
    kept.push_back(madeScenario("B", {1.1e6}));
    SessionRecord ab;
    ab.kind = "ab";
    ab.metric = "instructions";
    ab.scenarios = {&kept[kept.size() - 2], &kept.back()};
    ab.sides = {"A", "B"};
    ab.abScenario = "run";
    ab.thresholdPct = 0.5;
    for (double ratio : {1.1, 1.1001, (double)INFINITY}) {
        AbBlock block;
        block.ratio = ratio;
        ab.blocks.push_back(block);
    }
    int64_t id = 0;
    ASSERT_TRUE(zrHistoryRecord(&history, &ab, &id, &error)) << error;
    std::string html;
    ChangeRule rule;
    ASSERT_TRUE(zrHistoryReportHtml(&history, 0, &rule, &html, &error)) << error;
    zrHistoryClose(&history);
    EXPECT_NE(html.find("B / A of instructions per frame"), std::string::npos);
    EXPECT_EQ(html.find("of median frame time"), std::string::npos);
    const std::regex coordinate("\\s(x|y|x1|x2|y1|y2|cx|cy)=\"([^\"]*)\"");
    int seen = 0;
    for (auto m = std::sregex_iterator(html.begin(), html.end(), coordinate); m != std::sregex_iterator(); ++m) {
        const std::string text = (*m)[2];
        char* end = nullptr;
        const double value = strtod(text.c_str(), &end);
        EXPECT_TRUE(*end == '\0' && isfinite(value) && value >= 0 && value <= 720) << (*m)[1] << "=\"" << text << "\"";
        ++seen;
    }
    EXPECT_GT(seen, 40);
    EXPECT_NE(html.find("are not drawn"), std::string::npos);
}

// Series are per machine, scenario, metric and renderer: no machine's level is mixed with
// another's, and the machines are listed with their newest session.
TEST_P(HistoryKinds, SeriesAreKeptApartByMachineAndRenderer) {
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(location, &history, &error)) << error;
    std::vector<ScenarioResult> kept;
    kept.reserve(40);
    auto record = [&](const char* machine, const char* renderer, double level, int day, int hour) {
        kept.push_back(madeScenario("watch", {level, level * 1.001}));
        for (RunResult& run : kept.back().runs) run.renderer = renderer;
        SessionRecord session;
        session.kind = "runs";
        session.scenarios = {&kept.back()};
        session.machine.name = machine;
        session.machine.cpuModel = std::string("CPU of ") + machine;
        session.machine.cores = 8;
        session.machine.memoryKb = 16 * 1024 * 1024;
        session.machine.kernel = "Linux 6.1.0 x86_64";
        char date[32];
        snprintf(date, sizeof date, "2026-04-%02dT%02d:00:00Z", day, hour);
        session.startedUtc = date;
        int64_t id = 0;
        ASSERT_TRUE(zrHistoryRecord(&history, &session, &id, &error)) << error;
    };
    const char* llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    for (int i = 0; i < 12; ++i) {
        record("lab-1", llvmpipe, 8.0 + 0.01 * (i % 3), 1 + i, 10);
        record("lab-2", llvmpipe, (i < 6 ? 4.0 : 4.4) + 0.01 * (i % 3), 1 + i, 11);
    }
    for (int i = 0; i < 3; ++i) record("lab-1", "softpipe", 80.0, 20 + i, 9);
    HistoryFilter filter;
    std::vector<SeriesKey> keys;
    ASSERT_TRUE(zrHistorySeries(&history, &filter, &keys, &error)) << error;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].machine + "|" + keys[0].renderer, "lab-1|" + std::string(llvmpipe));
    EXPECT_EQ(keys[1].machine + "|" + keys[1].renderer, "lab-1|softpipe");
    EXPECT_EQ(keys[2].machine + "|" + keys[2].renderer, "lab-2|" + std::string(llvmpipe));
    const size_t points[] = {12, 3, 12};
    const double lowest[] = {8.0, 80.0, 4.0};
    const size_t changes[] = {0, 0, 1};
    ChangeRule rule;
    rule.minSegment = 5;
    for (size_t k = 0; k < keys.size(); ++k) {
        SeriesChanges series;
        ASSERT_TRUE(zrHistoryChanges(&history, &filter, &keys[k], &rule, &series, &error)) << error;
        ASSERT_EQ(series.points.size(), points[k]) << keys[k].machine << " " << keys[k].renderer;
        EXPECT_EQ(*std::min_element(series.medians.begin(), series.medians.end()), lowest[k] * 1.0005);
        EXPECT_EQ(series.changes.size(), changes[k]) << keys[k].machine << " " << keys[k].renderer;
    }
    filter.machine = "lab-2";
    keys.clear();
    ASSERT_TRUE(zrHistorySeries(&history, &filter, &keys, &error)) << error;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].machine, "lab-2");
    std::vector<MachineRow> machines;
    ASSERT_TRUE(zrHistoryMachines(&history, &machines, &error)) << error;
    ASSERT_EQ(machines.size(), 2u);
    EXPECT_EQ(machines[0].machine.name, "lab-1");
    EXPECT_EQ(machines[0].sessions, 15);
    EXPECT_EQ(machines[0].newest, 27);
    EXPECT_EQ(machines[0].newestUtc, "2026-04-22T09:00:00Z");
    EXPECT_EQ(machines[0].renderer, "softpipe");
    EXPECT_EQ(machines[0].machine.cpuModel, "CPU of lab-1");
    EXPECT_EQ(machines[0].machine.memoryKb, 16L * 1024 * 1024);
    EXPECT_EQ(machines[1].machine.name, "lab-2");
    EXPECT_EQ(machines[1].sessions, 12);
    EXPECT_EQ(machines[1].newest, 24);
    zrHistoryClose(&history);
}

// A counted A/B session's attribution: each function A's and B's count, the change, its noise
// and share, in both, added or removed; the largest change where none is above the noise; why
// none is known with a hardware counter. Kept on both kinds, read back whole, and drawn under
// each A/B card; a session of time keeps none.
namespace {

FunctionChange functionChange(const char* library, const char* function, double a, double b, double noise,
                              double share, int presence) {
    FunctionChange c;
    c.library = library;
    c.function = function;
    c.a = a;
    c.b = b;
    c.change = b - a;
    c.noise = noise;
    c.sharePct = share;
    c.presence = presence;
    return c;
}

}  // namespace

TEST_P(HistoryKinds, WhereACountedChangeWentIsKeptAndShownUnderItsCard) {
    Attribution changed;
    changed.known = true;
    changed.runsA = changed.runsB = 6;
    changed.a = 18454557;
    changed.b = 18672697;
    changed.change = 218140;
    changed.lines = {functionChange("libzr_extra_work.so", "SDL_GL_SwapWindow", 0, 185012, 185, 84.8, ZR_PRESENT_ADDED),
                     functionChange("libc.so.6", "_int_malloc", 57872, 82113, 185, 11.1, ZR_PRESENT_BOTH),
                     functionChange("libLLVM-15.so.1", "llvm::<&>::run(\"x\")", 9000, 0, 185, -4.1, ZR_PRESENT_REMOVED)};
    changed.explainedPct = 91.8;
    changed.aboveNoise = 4;
    changed.largest = changed.lines[0];
    Attribution same;
    same.known = true;
    same.runsA = same.runsB = 6;
    same.a = same.b = 18454557;
    same.largest = functionChange("(no library)", "(generated code)", 1000, 1003, 185, 0, ZR_PRESENT_BOTH);
    Attribution counter;  // a hardware counter: no profile
    struct Case {
        const Attribution* where;
        const char* meter;
    };
    const Case cases[] = {{&changed, "callgrind"}, {&same, "callgrind"}, {&counter, "perf"}, {nullptr, ""}};
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(location, &history, &error)) << error;
    std::vector<ScenarioResult> kept;
    kept.reserve(8);
    for (const Case& c : cases) {
        kept.push_back(madeScenario("A", {1.8e7}));
        kept.push_back(madeScenario("B", {1.8e7}));
        SessionRecord ab;
        ab.kind = "ab";
        ab.metric = c.where ? "instructions" : "time";
        ab.scenarios = {&kept[kept.size() - 2], &kept.back()};
        ab.sides = {"A", "B"};
        ab.abScenario = "default";
        ab.thresholdPct = 0.5;
        AbBlock block;
        block.ratio = 1.0118;
        ab.blocks = {block};
        ab.where = c.where;
        ab.whereMeter = c.meter;
        int64_t id = 0;
        ASSERT_EQ(zrHistoryRecord(&history, &ab, &id, &error), ZR_HISTORY_RECORDED) << error;
    }
    EXPECT_EQ(query("SELECT session_id, known, meter, runs_a, runs_b, a_per_frame, b_per_frame, change_per_frame,"
                    " explained_pct, functions_above_noise FROM ab_where ORDER BY session_id"),
              (std::vector<std::string>{"1|1|callgrind|6|6|18454557|18672697|218140|91.8|4",
                                        "2|1|callgrind|6|6|18454557|18454557|0|0|0", "3|0|perf|0|0|0|0|0|0|0"}));
    EXPECT_EQ(query("SELECT session_id, line, library, function, a_per_frame, b_per_frame, change_per_frame,"
                    " noise_per_frame, share_pct, presence FROM ab_functions ORDER BY session_id, line"),
              (std::vector<std::string>{
                  "1|0|libzr_extra_work.so|SDL_GL_SwapWindow|0|185012|185012|185|84.8|added",
                  "1|1|libzr_extra_work.so|SDL_GL_SwapWindow|0|185012|185012|185|84.8|added",
                  "1|2|libc.so.6|_int_malloc|57872|82113|24241|185|11.1|both",
                  "1|3|libLLVM-15.so.1|llvm::<&>::run(\"x\")|9000|0|-9000|185|-4.1|removed",
                  "2|0|(no library)|(generated code)|1000|1003|3|185|0|both",
              }));
    // Read back as it was recorded.
    std::vector<AbSessionRow> rows;
    ASSERT_TRUE(zrHistoryAbSessions(&history, nullptr, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Attribution* want = cases[i].where;
        ASSERT_EQ(rows[i].whereKept, want != nullptr) << i;
        if (!want) continue;
        const Attribution& got = rows[i].where;
        EXPECT_EQ(rows[i].whereMeter, cases[i].meter);
        EXPECT_EQ(std::make_tuple(got.known, got.runsA, got.runsB, got.a, got.b, got.change, got.explainedPct, got.aboveNoise),
                  std::make_tuple(want->known, want->runsA, want->runsB, want->a, want->b, want->change,
                                  want->explainedPct, want->aboveNoise)) << i;
        ASSERT_EQ(got.lines.size(), want->lines.size()) << i;
        auto same = [](const FunctionChange& x, const FunctionChange& y) {
            return std::make_tuple(x.library, x.function, x.a, x.b, x.change, x.noise, x.sharePct, x.presence) ==
                   std::make_tuple(y.library, y.function, y.a, y.b, y.change, y.noise, y.sharePct, y.presence);
        };
        for (size_t l = 0; l < got.lines.size(); ++l) EXPECT_TRUE(same(got.lines[l], want->lines[l])) << i << " " << l;
        EXPECT_TRUE(same(got.largest, want->largest)) << i;
    }
    // Drawn under each card: the table of the functions, with the same sentences as the
    // terminal's lines; nothing where the session is not counted.
    std::string html;
    ChangeRule rule;
    ASSERT_TRUE(zrHistoryReportHtml(&history, 0, &rule, &html, &error)) << error;
    zrHistoryClose(&history);
    EXPECT_EQ(countOf(html, "<section class=\"card abs\">"), 4u);
    EXPECT_EQ(countOf(html, "<div class=\"where\">"), 3u);
    EXPECT_EQ(countOf(html, "<table class=\"where\">"), 1u);
    EXPECT_EQ(countOf(html, "<tr class=\"function\">"), 3u);
    for (const char* row :
         {"<tr class=\"function\"><td>libzr_extra_work.so</td><td class=\"name\">SDL_GL_SwapWindow</td><td>0</td>"
          "<td>185012</td><td>+185012</td><td>84.8 %</td><td>added</td></tr>",
          "<tr class=\"function\"><td>libc.so.6</td><td class=\"name\">_int_malloc</td><td>57872</td><td>82113</td>"
          "<td>+24241</td><td>11.1 %</td><td></td></tr>",
          "<tr class=\"function\"><td>libLLVM-15.so.1</td><td class=\"name\">llvm::&lt;&amp;&gt;::run(&quot;x&quot;)</td>"
          "<td>9000</td><td>0</td><td>-9000</td><td>-4.1 %</td><td>removed</td></tr>",
          "Where the change went: +218140 instructions per frame (A 18454557, B 18672697); the 3 functions that "
          "changed most make 91.8 % of the changes above their noise:</p>",
          "Where the change went: no function changed by more than the noise (the largest change: (no library) "
          "(generated code), +3 per frame, within +-185)</p>",
          "Where the change went: not known: the hardware counter counts the whole process, not its functions"}) {
        EXPECT_EQ(countOf(html, row), 1u) << row;
    }
}

// The lab on one page: a table of machines by scenarios with each series' newest value and
// newest change point, and each scenario's machines drawn side by side on one scale.
TEST_P(HistoryKinds, ReportShowsTheLabByMachineAndScenarioOnOneScale) {
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(location, &history, &error)) << error;
    std::vector<ScenarioResult> kept;
    kept.reserve(80);
    auto record = [&](const char* machine, const char* scenario, double level, int day) {
        kept.push_back(madeScenario(scenario, {level, level * 1.002}));
        SessionRecord session;
        session.kind = "runs";
        session.scenarios = {&kept.back()};
        session.machine.name = machine;
        char date[32];
        snprintf(date, sizeof date, "2026-05-%02dT%02d:00:00Z", day, std::string(machine) == "lab-1" ? 1 : 2);
        session.startedUtc = date;
        int64_t id = 0;
        ASSERT_TRUE(zrHistoryRecord(&history, &session, &id, &error)) << error;
    };
    // lab-2 is 10 % slower at watch from its 11th session on; the rest is flat; lab-1 measured
    // day only four times.
    for (int i = 0; i < 20; ++i) {
        const double wobble = 0.01 * (i % 3);
        record("lab-1", "watch", 8.0 + wobble, 1 + i);
        record("lab-2", "watch", (i < 10 ? 4.0 : 4.4) + wobble, 1 + i);
        record("lab-2", "day", 2.0 + wobble, 1 + i);
        if (i < 4) record("lab-1", "day", 3.0 + wobble, 1 + i);
    }
    std::string html;
    ChangeRule rule;
    ASSERT_TRUE(zrHistoryReportHtml(&history, 0, &rule, &html, &error)) << error;
    zrHistoryClose(&history);
    // The table: machines down, scenarios across, each cell the newest median and change.
    const size_t table = html.find("<table class=\"lab\" data-metric=\"time\">");
    ASSERT_NE(table, std::string::npos) << html;
    const std::string lab = html.substr(table, html.find("</table>", table) - table);
    const std::regex cell("<td class=\"cell[^\"]*\" data-scenario=\"([a-z]+)\"[^>]*><span class=\"value\">([^<]*)"
                          "</span><span class=\"change\">([^<]*)</span></td>");
    std::vector<std::string> cells;
    for (auto m = std::sregex_iterator(lab.begin(), lab.end(), cell); m != std::sregex_iterator(); ++m) {
        cells.push_back((*m)[1].str() + ": " + (*m)[2].str() + ", " + (*m)[3].str());
    }
    EXPECT_EQ(cells, (std::vector<std::string>{"day: 3.003, too few sessions for a change point",
                                               "watch: 8.018, no change point", "day: 2.012, no change point",
                                               "watch: 4.414, +10.0 % slower at session 36 (2026-05-11)"}))
        << lab;
    EXPECT_LT(lab.find("<th>day</th><th>watch</th>"), lab.find("lab-1")) << lab;
    EXPECT_LT(lab.find("lab-1"), lab.find("lab-2")) << lab;
    EXPECT_EQ(countOf(lab, "class=\"cell worse\""), 1u) << lab;
    // Each scenario's machines on one scale: the same round ticks in each of its plots, and
    // the same time axis.
    for (const char* scenario : {"watch", "day"}) {
        const size_t group = html.find(std::string("<div class=\"group\" data-scenario=\"") + scenario + "\"");
        ASSERT_NE(group, std::string::npos) << scenario;
        const size_t end = html.find("<div class=\"group\"", group + 1);
        const std::string plots = html.substr(group, end == std::string::npos ? std::string::npos : end - group);
        EXPECT_EQ(countOf(plots, "<svg class=\"trend\""), 2u) << scenario;
        std::vector<std::string> axes;
        size_t at = 0;
        while ((at = plots.find("<svg class=\"trend\"", at)) != std::string::npos) {
            const std::string svg = plots.substr(at, plots.find("</svg>", at) - at);
            std::string ticks;
            const std::regex tick("<text class=\"tick\"[^>]*>([^<]*)</text>");
            for (auto m = std::sregex_iterator(svg.begin(), svg.end(), tick); m != std::sregex_iterator(); ++m) {
                ticks += (*m)[1].str() + " ";
            }
            const size_t first = svg.find("2026-05-01T0");
            ticks += first == std::string::npos ? "(no shared start)" : svg.substr(first, 16);
            axes.push_back(ticks);
            ++at;
        }
        ASSERT_EQ(axes.size(), 2u);
        EXPECT_EQ(axes[0], axes[1]) << scenario;
        EXPECT_EQ(axes[0], std::string(scenario) == "watch" ? "2 4 6 8 10 2026-05-01T01:00" : "1.5 2.0 2.5 3.0 3.5 2026-05-01T01:00")
            << scenario;
    }
}

// Round ticks: the smallest step of 1, 2 or 5 x 10^k that marks the values with at most the
// ticks asked for, the axis widened to the ticks around the values, labels of one format.
TEST(ReportAxis, TicksAreRoundStepsOfOneTwoOrFive) {
    struct Case {
        double low, high;
        int most;
        const char* labels;
        double axisLow, axisHigh;
    };
    const Case cases[] = {
        // The report's axis before round ticks read 0.825, 2.79, 4.76.
        {0.825, 4.76, 6, "0 1 2 3 4 5", 0, 5},
        {8.0, 8.4, 6, "8.0 8.1 8.2 8.3 8.4", 8.0, 8.4},
        {8.01, 8.39, 6, "8.0 8.1 8.2 8.3 8.4", 8.0, 8.4},
        {1.0, 1.04, 6, "1.00 1.01 1.02 1.03 1.04", 1.0, 1.04},
        {0.98, 1.021, 6, "0.98 0.99 1.00 1.01 1.02 1.03", 0.98, 1.03},
        // Across zero, no "-0"; a step of 0.2 would need 7 ticks.
        {-0.3, 0.7, 6, "-0.5 0.0 0.5 1.0", -0.5, 1.0},
        {-0.3, 0.7, 7, "-0.4 -0.2 0.0 0.2 0.4 0.6 0.8", -0.4, 0.8},
        // Instructions per frame, in millions with the decimals the step needs.
        {18454557, 18672697, 6, "18.45M 18.50M 18.55M 18.60M 18.65M 18.70M", 18450000, 18700000},
        {12000, 47000, 6, "10k 20k 30k 40k 50k", 10000, 50000},
        {2.5e9, 7.5e9, 6, "2G 4G 6G 8G", 2e9, 8e9},
        {1e-5, 3e-5, 6, "0.000010 0.000015 0.000020 0.000025 0.000030", 1e-5, 3e-5},
        {0, 1, 2, "0 1", 0, 1},
        {0, 1, 1, "0 1", 0, 1},
        // No width: 1 % either side; nothing finite: 0 to 1.
        {5, 5, 6, "4.95 5.00 5.05", 4.95, 5.05},
        {NAN, 1, 6, "0.0 0.2 0.4 0.6 0.8 1.0", 0, 1},
        {-INFINITY, INFINITY, 6, "0.0 0.2 0.4 0.6 0.8 1.0", 0, 1},
        // At the ends of the numbers: every tick finite, the range's own end where the next is not.
        {-1e308, 1e308, 6, "-1e+308 -5e+307 0 5e+307 1e+308", -1e308, 1e308},
        {-DBL_MAX, DBL_MAX, 6, "-1e+308 0 1e+308", -DBL_MAX, DBL_MAX},
    };
    for (const Case& c : cases) {
        const AxisTicks axis = zrAxisTicks(c.low, c.high, c.most);
        std::string labels;
        for (const std::string& label : axis.labels) labels += (labels.empty() ? "" : " ") + label;
        EXPECT_EQ(labels, c.labels) << c.low << " to " << c.high << ", at most " << c.most;
        EXPECT_DOUBLE_EQ(axis.low, c.axisLow) << c.low << " to " << c.high;
        EXPECT_DOUBLE_EQ(axis.high, c.axisHigh) << c.low << " to " << c.high;
        ASSERT_EQ(axis.values.size(), axis.labels.size());
        EXPECT_LE((int)axis.values.size(), std::max(c.most, 2));
        // The axis holds the values, and every tick lies on it.
        if (isfinite(c.low) && isfinite(c.high) && c.low < c.high) {
            EXPECT_LE(axis.low, c.low);
            EXPECT_GE(axis.high, c.high);
        }
        for (double v : axis.values) EXPECT_TRUE(isfinite(v) && v >= axis.low && v <= axis.high) << v;
    }
}

// A server of the test's own, with nothing in it: its owner makes the schema.
class HistoryServer : public HistoryFile {
protected:
    void SetUp() override {
        HistoryFile::SetUp();
        location = newDatabase(&database);
        if (location.empty()) GTEST_SKIP() << serverProblem;
    }
    // A role of this database's that may only read and insert.
    std::string recorder() {
        const std::string role = "recorder_" + database;
        const std::vector<std::string> made = pgtest::serverQuery(
            location, "CREATE ROLE " + role + " LOGIN; GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO " + role);
        EXPECT_TRUE(made.empty()) << made[0];
        return pgtest::address(pgtest::processServer, database, role);
    }
    // The owner's migrations up to version.
    void migrateTo(int version) {
        History history;
        int reachable = 1;
        std::string error;
        ASSERT_TRUE(zrStoreOpenPostgres(location, &history.store, &reachable, &error)) << error;
        history.path = history.store.shown;
        ASSERT_TRUE(zrHistoryMigrate(&history, version, &error)) << error;
        zrHistoryClose(&history);
    }
    std::string database;
};

TEST_F(HistoryServer, FailedRunsOutputOfSchemaFourIsKeptAsItsBytes) {
    migrateTo(4);
    ASSERT_TRUE(pgtest::serverQuery(location, schemaFourFailure).empty());
    migrateTo(ZR_HISTORY_SCHEMA);
    EXPECT_EQ(query("SELECT output FROM failures"), std::vector<std::string>{hex("caf\xc3\xa9 last words")});
    EXPECT_EQ(query("SELECT result_hash FROM sessions"), std::vector<std::string>{""});
}

// A role that may only read and insert records; it cannot change the schema, and one it finds
// older is said on one line and left as it is, until the owner migrates it.
TEST_F(HistoryServer, ARoleThatMayOnlyRecordRecordsAndChangesNoSchema) {
    migrateTo(ZR_HISTORY_SCHEMA - 1);
    const std::string role = recorder();
    const std::vector<std::string> before = query("SELECT version, what FROM migrations ORDER BY version");
    ASSERT_EQ(before.size(), (size_t)ZR_HISTORY_SCHEMA - 1);
    const char* const columns = "SELECT count(*) FROM information_schema.columns WHERE table_name = 'sessions'";
    const std::vector<std::string> columnsBefore = query(columns);
    struct Case {
        int use;
        const char* says;
    };
    const std::string older = "is of schema " + std::to_string(ZR_HISTORY_SCHEMA - 1) +
                              ", older than this tarnwheel-bench writes (" + std::to_string(ZR_HISTORY_SCHEMA) + ")";
    const Case cases[] = {
        {ZR_HISTORY_WRITE, ": its owner brings it up to date with tarnwheel-bench history migrate; left as it is"},
        {ZR_HISTORY_READ, ""},
        {ZR_HISTORY_MIGRATE, "cannot migrate the history: migration "},
    };
    for (const Case& c : cases) {
        History history;
        std::string error;
        // The newest migration changes a table: the server says only its owner may.
        const std::string says =
            c.use == ZR_HISTORY_MIGRATE ? c.says + std::to_string(ZR_HISTORY_SCHEMA) + ": must be owner of table" : older + c.says;
        EXPECT_FALSE(zrHistoryOpen(role, &history, &error, c.use)) << c.says;
        EXPECT_NE(error.find(says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_FALSE(history.away);
        EXPECT_EQ(query("SELECT version, what FROM migrations ORDER BY version"), before) << c.says;
        EXPECT_EQ(query(columns), columnsBefore) << c.says;
    }
    migrateTo(ZR_HISTORY_SCHEMA);
    History history;
    std::string error;
    ASSERT_TRUE(zrHistoryOpen(role, &history, &error)) << error;
    ScenarioResult s = madeScenario("run", {8.0, 8.2});
    SessionRecord session;
    session.kind = "runs";
    session.scenarios = {&s};
    session.tags = {{"build", "1"}};
    RunFailure failure;
    failure.arm = "run";
    failure.run = 1;
    session.failures = {failure};
    int64_t id = 0;
    EXPECT_EQ(zrHistoryRecord(&history, &session, &id, &error), ZR_HISTORY_RECORDED) << error;
    // Into the tables the owner's migration added, too: they have the rights sessions has.
    ScenarioResult a = madeScenario("A", {1.8e7}), b = madeScenario("B", {1.9e7});
    SessionRecord ab;
    ab.kind = "ab";
    ab.metric = "instructions";
    ab.scenarios = {&a, &b};
    ab.sides = {"A", "B"};
    Attribution where;
    where.known = true;
    where.runsA = where.runsB = 2;
    where.largest = functionChange("libc.so.6", "memcpy", 10, 20, 1, 100, ZR_PRESENT_BOTH);
    where.lines = {where.largest};
    ab.where = &where;
    EXPECT_EQ(zrHistoryRecord(&history, &ab, &id, &error), ZR_HISTORY_RECORDED) << error;
    std::vector<SessionRow> rows;
    EXPECT_TRUE(zrHistoryList(&history, nullptr, &rows, &error)) << error;
    EXPECT_EQ(rows.size(), 2u);
    zrHistoryClose(&history);
    EXPECT_EQ(query("SELECT count(*) FROM runs"), std::vector<std::string>{"4"});
    EXPECT_EQ(query("SELECT count(*) FROM ab_functions"), std::vector<std::string>{"2"});
}

// A push sends each spooled session whole, once: a session the server holds already (its push
// was ended after the server took it and before the spool let it go) is only taken out.
TEST_F(HistoryServer, APushSendsEachSpooledSessionOnce) {
    migrateTo(ZR_HISTORY_SCHEMA);
    const std::string spoolPath = folder + "/spool.db";
    const std::string pictures = folder + "/differences";
    ASSERT_EQ(mkdir(pictures.c_str(), 0755), 0);
    const unsigned char rgb[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    std::string error;
    for (const char* kind : {"obtained", "reference", "difference"}) {
        ASSERT_TRUE(zrWritePng(pictures + "/frame-0003-" + kind + ".png", rgb, 2, 2, &error)) << error;
    }
    History spool, target;
    ASSERT_TRUE(zrHistoryOpen(spoolPath, &spool, &error)) << error;
    ASSERT_TRUE(zrHistoryOpen(location, &target, &error)) << error;
    std::vector<ScenarioResult> kept;
    kept.reserve(8);
    Attribution where;
    where.known = true;
    where.runsA = where.runsB = 3;
    where.a = 1000;
    where.b = 1500;
    where.change = 500;
    where.lines = {functionChange("libzr_extra_work.so", "SDL_GL_SwapWindow", 0, 400, 2, 80, ZR_PRESENT_ADDED),
                   functionChange("libc.so.6", "memcpy", 100, 200, 2, 20, ZR_PRESENT_BOTH)};
    where.largest = where.lines[0];
    for (int i = 0; i < 3; ++i) {
        kept.push_back(madeScenario("run", {8.0 + i, 8.5 + i}));
        kept.back().runs[1].pictures.check.outcome = ZR_CHECK_DIFFER;
        kept.back().runs[1].pictures.check.firstFrame = 3;
        kept.back().runs[1].pictures.check.folder = pictures;
        SessionRecord session;
        session.uid = "spooled" + std::to_string(i);
        session.kind = "ab";
        session.scenarios = {&kept.back()};
        session.machine.name = "lab-" + std::to_string(i);
        session.tags = {{"build", std::to_string(i)}, {"branch", "main"}};
        AbBlock block;
        block.ratio = 1.01 * (i + 1);
        session.blocks = {block, block};
        session.where = &where;
        session.whereMeter = "callgrind";
        RunFailure failure;
        failure.arm = "B";
        failure.run = i;
        failure.reason = "exit status 1";
        session.failures = {failure};
        int64_t id = 0;
        ASSERT_EQ(zrHistoryRecord(&spool, &session, &id, &error), ZR_HISTORY_RECORDED) << error;
        if (i == 1) {
            ASSERT_EQ(zrHistoryRecord(&target, &session, &id, &error), ZR_HISTORY_RECORDED) << error;
        }
    }
    // Every row of every session, by the session's identity, as each kind holds it.
    const std::vector<std::string> everything = {
        "SELECT uid, kind, started_utc, machine, exit_status FROM sessions ORDER BY uid",
        "SELECT s.uid, t.name, t.value FROM tags t JOIN sessions s ON s.id = t.session_id ORDER BY s.uid, t.name",
        "SELECT s.uid, b.block, b.ratio FROM ab_blocks b JOIN sessions s ON s.id = b.session_id ORDER BY s.uid, b.block",
        "SELECT s.uid, f.arm, f.run, f.reason FROM failures f JOIN sessions s ON s.id = f.session_id ORDER BY s.uid",
        "SELECT s.uid, r.run_index, r.value, r.result_json FROM runs r JOIN sessions s ON s.id = r.session_id"
        " ORDER BY s.uid, r.run_index",
        "SELECT s.uid, r.run_index, p.kind, p.png FROM pictures p JOIN runs r ON r.id = p.run_id JOIN sessions s"
        " ON s.id = r.session_id ORDER BY s.uid, r.run_index, p.kind",
        "SELECT s.uid, w.known, w.meter, w.runs_a, w.runs_b, w.a_per_frame, w.b_per_frame, w.change_per_frame,"
        " w.explained_pct, w.functions_above_noise FROM ab_where w JOIN sessions s ON s.id = w.session_id ORDER BY s.uid",
        "SELECT s.uid, f.line, f.library, f.function, f.a_per_frame, f.b_per_frame, f.change_per_frame,"
        " f.noise_per_frame, f.share_pct, f.presence FROM ab_functions f JOIN sessions s ON s.id = f.session_id"
        " ORDER BY s.uid, f.line",
    };
    std::vector<std::vector<std::string>> spooled;
    for (const std::string& sql : everything) spooled.push_back(pgtest::query(spoolPath, sql));
    ASSERT_EQ(spooled[5].size(), 9u);
    ASSERT_EQ(spooled[7].size(), 9u);
    PushOutcome pushed;
    ASSERT_TRUE(zrHistoryPush(&target, &spool, &pushed, &error)) << error;
    EXPECT_EQ(pushed.sent, 2);
    EXPECT_EQ(pushed.present, 1);
    for (size_t i = 0; i < everything.size(); ++i) EXPECT_EQ(query(everything[i]), spooled[i]) << everything[i];
    for (const char* table : {"sessions", "tags", "ab_blocks", "failures", "runs", "pictures", "ab_where", "ab_functions"}) {
        EXPECT_EQ(pgtest::query(spoolPath, std::string("SELECT count(*) FROM ") + table), std::vector<std::string>{"0"})
            << table;
    }
    ASSERT_TRUE(zrHistoryPush(&target, &spool, &pushed, &error)) << error;
    EXPECT_EQ(pushed.sent + pushed.present, 0);
    EXPECT_EQ(query("SELECT count(*), count(DISTINCT uid) FROM sessions"), std::vector<std::string>{"3|3"});
    zrHistoryClose(&spool);
    zrHistoryClose(&target);
}

// A server's address as lines show it: never its password, however it was written.
TEST(HistoryAddress, IsShownWithoutItsPassword) {
    struct Case {
        const char* address;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://rec:s3cret@db.lab:5433/bench?sslmode=require", "postgresql://rec@db.lab:5433/bench?sslmode=require"},
        {"postgresql://rec@/bench?host=/tmp/pg&port=5432&password=s3cret", "postgresql://rec@/bench?host=/tmp/pg&port=5432"},
        {"postgres://rec:s3%63ret@db/bench", "postgresql://rec@db/bench"},
        {"postgresql://:s3cret@db/bench?service=lab", "postgresql://db/bench?service=lab"},
        {"postgresql://rec:s3cret@db:notaport/bench", "postgresql://rec@db:notaport/bench"},
        {"postgresql://rec:s3cret@[db/bench", "postgresql://(an address that cannot be read)"},
        {"postgresql://rec:5433@db:5433/bench", "postgresql://rec@db:***/bench"},
        {"/tmp/history.db", "/tmp/history.db"},
    };
    for (const Case& c : cases) EXPECT_EQ(zrShownLocation(c.address), c.shown) << c.address;
    // A server that cannot be reached, or an address libpq refuses: the line names neither the
    // password as written nor as read.
    for (const char* address : {"postgresql://rec:s3cret@/bench?host=/nonexistent-folder", "postgresql://rec:s3cret@db:notaport/bench",
                                "postgresql://rec:s3%63ret@/bench?host=/nonexistent-folder&password=s3cret&sslmode=bogus"}) {
        History history;
        std::string error;
        EXPECT_FALSE(zrHistoryOpen(address, &history, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
        EXPECT_EQ(error.find("s3%63ret"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // A password of one letter is taken out where it stands alone, not out of other words.
    History history;
    std::string error;
    EXPECT_FALSE(zrHistoryOpen("postgresql://rec:y@/bench?host=/nonexistent-folder", &history, &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// Addresses that cannot be read as their writer meant them (a generated password with '/', an
// '@' in a password or a user name, a broken % escape, a password in the query): no part of
// what stands between "//" and the last '@' (nor of a query's password) shows in the shown
// address, in the line that refuses it or in the spool's name; nothing is tried on the network.
TEST(HistoryAddress, OneNotReadAsWrittenShowsNoPartOfItsPassword) {
    struct Case {
        const char* address;
        const char* shown;
        std::vector<const char*> secret;  // pieces of what must not show
    };
    const Case cases[] = {
        {"postgresql://recorder:Zq/9xK2@localhost:5498/tarnwheel", "postgresql://***@localhost:5498/tarnwheel",
         {"Zq", "9xK2"}},
        {"postgres://postgres:S3cr@tPW@localhost", "postgresql://***@localhost/", {"S3cr", "tPW"}},
        {"postgresql://rec:Ab?Cd@Ef@db/bench?sslmode=require", "postgresql://***@db/bench?sslmode=require",
         {"Ab?Cd", "Ab", "Cd@Ef"}},
        {"postgresql://bob@corp:Pw9x@db/bench", "postgresql://***@db/bench", {"Pw9x", "corp"}},
        {"postgresql://rec:Zq/9xK2@/bench?host=/nonexistent-folder&password=Hh7Jj", "postgresql://***@/bench?host=/nonexistent-folder",
         {"Zq", "9xK2", "Hh7Jj"}},
        {"postgresql://rec:Qw%zzEr@db/bench", "postgresql://(an address that cannot be read)", {"Qw", "zzEr"}},
        {"postgresql://rec@db/bench?password=Pq/7%zz", "postgresql://(an address that cannot be read)", {"Pq/7", "Pq"}},
        {"postgresql:///bench?host=/tmp&password=Pw9%zz", "postgresql://(an address that cannot be read)", {"Pw9"}},
        {"postgresql://rec:Zq%2F9xK2@/bench?host=/nonexistent-folder", "postgresql://rec@/bench?host=/nonexistent-folder",
         {"Zq", "9xK2"}},
    };
    char data[] = "/tmp/zr-address-XXXXXX";
    ASSERT_NE(mkdtemp(data), nullptr);
    for (const Case& c : cases) {
        const std::string shown = zrShownLocation(c.address);
        EXPECT_EQ(shown, c.shown) << c.address;
        History history;
        std::string error, spoolError;
        EXPECT_FALSE(zrHistoryOpen(c.address, &history, &error));
        const bool asWritten = std::string(c.shown).find("***") == std::string::npos &&
                               std::string(c.shown).find("cannot be read") == std::string::npos;
        // Read as written, it is tried (and the server is away); else refused before that.
        EXPECT_EQ(history.away, asWritten) << c.address << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(zrIsUtf8Text(error)) << error;
        setenv("XDG_DATA_HOME", data, 1);
        const std::string spool = zrHistorySpoolPath(c.address, &spoolError);
        unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(spool.empty(), !asWritten) << c.address;
        for (const char* piece : c.secret) {
            for (const std::string& said : {shown, error, spool, spoolError}) {
                EXPECT_EQ(said.find(piece), std::string::npos) << piece << " in " << said;
            }
        }
    }
    system((std::string("rm -rf ") + data).c_str());
}

// The alert on worked lists: a change of the size asked for among the newest sessions, held
// since, and nothing else.
TEST(Alert, RaisesOnlyForAHeldChangeAmongTheNewestSessions) {
    // A little scatter, the same in every list: -0.2 %, 0, +0.2 % in turn.
    auto series = [](std::vector<double> levels) {
        for (size_t i = 0; i < levels.size(); ++i) levels[i] *= 1 + 0.002 * ((int)(i % 3) - 1);
        return levels;
    };
    auto steps = [](std::vector<std::pair<int, double>> parts) {
        std::vector<double> levels;
        for (const auto& p : parts) levels.insert(levels.end(), (size_t)p.first, p.second);
        return levels;
    };
    struct Case {
        const char* name;
        std::vector<double> values;
        int window;
        int outcome;
        int index;  // of the change reported; -1 none tried, -2 any
    };
    const Case cases[] = {
        {"flat", series(steps({{20, 8.0}})), 5, ZR_ALERT_NONE, -2},
        {"5 % slower, three sessions at the new level", series(steps({{17, 8.0}, {3, 8.4}})), 5, ZR_ALERT_RAISED, 17},
        {"5 % faster", series(steps({{15, 8.0}, {4, 7.6}})), 5, ZR_ALERT_RAISED, 15},
        {"two sessions at the new level: not yet held", series(steps({{18, 8.0}, {2, 8.4}})), 5, ZR_ALERT_NONE, -2},
        {"one slow session, then back", series(steps({{17, 8.0}, {1, 8.8}, {2, 8.0}})), 5, ZR_ALERT_NONE, -2},
        {"1 % slower, under the threshold", series(steps({{16, 8.0}, {4, 8.08}})), 5, ZR_ALERT_NONE, 16},
        {"four sessions ago, in a window of five", series(steps({{16, 8.0}, {4, 8.4}})), 5, ZR_ALERT_RAISED, 16},
        {"four sessions ago, in a window of three", series(steps({{16, 8.0}, {4, 8.4}})), 3, ZR_ALERT_NONE, 16},
        {"a change point older than the window", series(steps({{10, 8.0}, {10, 8.4}})), 5, ZR_ALERT_NONE, -2},
        {"seven sessions", series(steps({{7, 8.0}})), 5, ZR_ALERT_TOO_SHORT, -1},
        {"six sessions ago, in a window of five", series(steps({{12, 8.0}, {6, 8.4}})), 5, ZR_ALERT_NONE, 12},
        {"two steps, the newer six sessions ago", series(steps({{10, 8.0}, {6, 8.4}, {6, 8.8}})), 5, ZR_ALERT_NONE, 16},
    };
    for (const Case& c : cases) {
        AlertRule rule;
        rule.window = c.window;
        rule.thresholdPct = 2;
        const Alert alert = zrRecentChange(c.values, &rule);
        EXPECT_EQ(alert.outcome, c.outcome) << c.name << ": p " << alert.pValue << ", " << alert.changePct << " %";
        if (c.index != -2) {
            EXPECT_EQ(alert.index, c.index) << c.name;
        }
        if (c.outcome == ZR_ALERT_RAISED) {
            EXPECT_TRUE(alert.holds) << c.name;
            EXPECT_LE(alert.pValue, rule.test.alpha) << c.name;
            EXPECT_NEAR(fabs(alert.changePct), 5.0, 0.3) << c.name;
        }
    }
}
