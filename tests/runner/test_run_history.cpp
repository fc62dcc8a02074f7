// The history: each kind of session recorded and read back field by field with SQL of the
// test's own, and the files it must refuse left byte for byte as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <math.h>
#include <regex>
#include <string>
#include <vector>

#include "runner/files/zr_run_files.h"
#include "runner/history/zr_run_history.h"
#include "runner/history/zr_run_history_report.h"
#include "tests/file_kinds.h"

namespace {

class HistoryFile : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zr-history-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        path = folder + "/history.db";
    }
    void TearDown() override { system(("rm -rf " + folder).c_str()); }

    // Rows of a query as text, cells joined by '|'.
    std::vector<std::string> query(const std::string& sql) const {
        sqlite3* db = nullptr;
        std::vector<std::string> rows;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* text = sqlite3_column_text(st, c);
                row += (c ? "|" : "") + std::string(text ? (const char*)text : "NULL");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

    void rawSql(const std::string& file, const char* sql) const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    std::string folder, path;
};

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

ScenarioResult madeScenario(const char* name, std::vector<double> medians) {
    ScenarioResult s;
    s.name = name;
    for (double m : medians) s.runs.push_back(madeRun(m, "2026-01-02T03:04:05Z"));
    if (!s.runs.empty()) s.run = s.runs[0];
    return s;
}

}  // namespace

TEST_F(HistoryFile, EachKindOfSessionReadsBackFieldByField) {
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
    ASSERT_TRUE(zrHistoryOpen(path, &history, &error)) << error;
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

    EXPECT_EQ(query("PRAGMA user_version"), std::vector<std::string>{std::to_string(ZR_HISTORY_SCHEMA)});
    EXPECT_EQ(query("PRAGMA application_id"), std::vector<std::string>{std::to_string(0x5a524853)});
    EXPECT_EQ(query("SELECT session_id, failure, arm, run, block, exit_status, reason, repeated, output FROM failures"),
              (std::vector<std::string>{"2|0|run|2|0|NULL|the run was ended by signal 11 (Segmentation fault)|1|last words\n",
                                        "2|1|run|4|0|1|exit status 1|0|last words\n"}));
    EXPECT_EQ(query("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(query("SELECT id, kind, started_utc, version, exit_status, metric, verdict, threshold_pct FROM sessions"),
              (std::vector<std::string>{"1|run|2026-01-02T03:04:05Z|1.2.3|0|time||NULL",
                                        "2|runs|2026-01-02T03:04:05Z|1.2.3|0|time||NULL",
                                        "3|suite|2026-01-02T03:04:05Z|1.2.3|1|time||NULL",
                                        "4|ab|2026-01-02T03:04:05Z|1.2.3|1|time|B is slower by 9.5 %|2.0",
                                        "5|check|2026-01-02T03:04:05Z|1.2.3|3|time||NULL"}));
    EXPECT_EQ(query("SELECT session_id, name, value FROM tags ORDER BY name"),
              (std::vector<std::string>{"1|branch|main", "1|mesa|22.3.6"}));
    EXPECT_EQ(query("SELECT session_id, scenario, side, run_index, outcome, note, metric, value, unit,"
                    " workload_hash, driver_family, width, height, keys, frames, median_ms, p99_ms,"
                    " picture_check FROM runs ORDER BY id"),
              (std::vector<std::string>{
                  "1|run||0|ran||time|8.5|ms|w0rk|llvmpipe|320|200|<t*4>p|100|8.5|17.0|none",
                  "2|run||0|ran||time|8.0|ms|w0rk|llvmpipe|320|200|<t*4>p|100|8.0|16.0|none",
                  "2|run||1|ran||time|8.25|ms|w0rk|llvmpipe|320|200|<t*4>p|100|8.25|16.5|none",
                  "2|run||2|ran||time|7.75|ms|w0rk|llvmpipe|320|200|<t*4>p|100|7.75|15.5|none",
                  "3|day||0|ran||time|4.0|ms|w0rk|llvmpipe|320|200|<t*4>p|100|4.0|8.0|none",
                  "3|day||1|ran||time|4.5|ms|w0rk|llvmpipe|320|200|<t*4>p|100|4.5|9.0|none",
                  "3|fog||0|failed|the run failed|time|NULL|ms|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|none",
                  "4|watch|A|0|ran||time|10.0|ms|w0rk|llvmpipe|320|200|<t*4>p|100|10.0|20.0|none",
                  "4|watch|A|1|ran||time|10.5|ms|w0rk|llvmpipe|320|200|<t*4>p|100|10.5|21.0|none",
                  "4|watch|B|0|ran||time|11.0|ms|w0rk|llvmpipe|320|200|<t*4>p|100|11.0|22.0|none",
                  "4|watch|B|1|ran||time|11.5|ms|w0rk|llvmpipe|320|200|<t*4>p|100|11.5|23.0|none",
                  "5|watch||0|ran||time|6.0|ms|w0rk|llvmpipe|320|200|<t*4>p|100|6.0|12.0|differ",
              }));
    EXPECT_EQ(query("SELECT picture_frame, picture_psnr, differing_pixels, pixels FROM runs WHERE picture_check = 'differ'"),
              std::vector<std::string>{"7|12.5|3|4"});
    // The run's whole JSON is kept beside the columns.
    const std::vector<std::string> json = query("SELECT result_json FROM runs WHERE session_id = 1");
    ASSERT_EQ(json.size(), 1u);
    EXPECT_NE(json[0].find("\"renderer\": \"llvmpipe (LLVM 15.0.6, 256 bits)\""), std::string::npos) << json[0];
    EXPECT_EQ(query("SELECT session_id, block, a1_ms, b1_ms, b2_ms, a2_ms, round(ratio, 6) FROM ab_blocks"),
              (std::vector<std::string>{"4|0|10.0|11.0|11.5|10.5|1.097561", "4|1|10.0|11.0|11.5|10.5|1.097561"}));
    for (const char* kind : {"obtained", "reference", "difference"}) {
        std::string bytes;
        ASSERT_TRUE(zrReadFile(pictures + "/frame-0007-" + kind + ".png", &bytes, &error));
        EXPECT_EQ(query(std::string("SELECT hex(png) FROM pictures WHERE kind = '") + kind + "'"),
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
    ASSERT_TRUE(zrHistoryOpen(path, &history, &error)) << error;
    HistoryFilter filter;
    filter.scenario = "run";
    std::vector<TrendPoint> points;
    ASSERT_TRUE(zrHistoryTrend(&history, &filter, "", &points, &error)) << error;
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
            EXPECT_FALSE(zrHistoryTrend(&history, &filter, "", &points, &error));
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
    path = target;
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
              std::vector<std::string>{"ab_blocks,failures,notes,pictures,runs,sessions,tags"});
}

// A file of schema 1 where one result file had been imported twice at once: migrated, every
// session kept, the later one's hash made its own so that the hash can be unique.
TEST_F(HistoryFile, ASchemaOneFileWithATwiceImportedFileIsMigrated) {
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(path, &history, &error)) << error;
    zrHistoryClose(&history);
    // Back to schema 1 as it was: no failures table, the hash not unique.
    rawSql(path, "DROP TABLE failures; DROP INDEX sessions_source; CREATE INDEX sessions_source ON sessions(source_hash);"
                 "PRAGMA user_version = 1;"
                 "INSERT INTO sessions(kind, started_utc, recorded_utc, version, exit_status, metric, verdict, source,"
                 " source_hash) VALUES('import', '2026-01-01T00:00:00Z', '', '', 0, 'time', '', 'a.json', 'abc'),"
                 " ('import', '2026-01-01T00:00:00Z', '', '', 0, 'time', '', 'a.json', 'abc'),"
                 " ('run', '2026-01-02T00:00:00Z', '', '', 0, 'time', '', '', '')");
    ASSERT_TRUE(zrHistoryOpen(path, &history, &error)) << error;
    EXPECT_TRUE(zrHistoryHasSource(&history, "abc"));
    zrHistoryClose(&history);
    EXPECT_EQ(query("PRAGMA user_version"), std::vector<std::string>{std::to_string(ZR_HISTORY_SCHEMA)});
    EXPECT_EQ(query("SELECT id, source_hash FROM sessions ORDER BY id"),
              (std::vector<std::string>{"1|abc", "2|abc-2", "3|"}));
}

// Two importers of one file: the one that looked first and found nothing must still not land
// a second session, since the other wrote it in between.
TEST_F(HistoryFile, TwoImportsOfOneFileCannotBothLand) {
    std::string error;
    History first, second;
    ASSERT_TRUE(zrHistoryOpen(path, &first, &error)) << error;
    ASSERT_TRUE(zrHistoryOpen(path, &second, &error)) << error;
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
TEST_F(HistoryFile, NewestSessionsAreTakenAfterTheFilters) {
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(path, &history, &error)) << error;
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
    ASSERT_TRUE(zrHistoryTrend(&history, &filter, "", &points, &error)) << error;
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
TEST_F(HistoryFile, ReportDrawsOnlyFiniteFiguresAndNamesTheMetric) {
    std::string error;
    History history;
    ASSERT_TRUE(zrHistoryOpen(path, &history, &error)) << error;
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
