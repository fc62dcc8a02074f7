// The history: each kind of session recorded and read back field by field with SQL of the
// test's own, and the files it must refuse left byte for byte as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runner/files/zr_run_files.h"
#include "runner/history/zr_run_history.h"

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

    EXPECT_EQ(query("PRAGMA user_version"), std::vector<std::string>{"1"});
    EXPECT_EQ(query("PRAGMA application_id"), std::vector<std::string>{std::to_string(0x5a524853)});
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
            if (name == "newer schema") rawSql(file, "PRAGMA user_version = 2");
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
    EXPECT_EQ(query("PRAGMA user_version"), std::vector<std::string>{"1"});
    EXPECT_EQ(query("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name)"),
              std::vector<std::string>{"ab_blocks,notes,pictures,runs,sessions,tags"});
}
