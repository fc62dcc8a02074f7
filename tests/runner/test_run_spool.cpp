// The spool of a history server, against the PostgreSQL server the tests start
// (history_server.h): a push takes out only the session it sent, two pushes at once both
// succeed, a session the server refuses is set aside while the others are sent, an idle
// connection closed by a restarted server is made again, the spool's name, and an address that
// cannot be read as written.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runner/files/zr_run_files.h"
#include "runner/files/zr_run_text.h"
#include "runner/history/zr_run_history.h"
#include "runner/history/zr_run_history_spool.h"
#include "tests/runner/history_server.h"

namespace {

std::string serverProblem;

RunResult spooledRun(double medianMs) {
    RunResult run;
    run.stats.frames = 100;
    run.stats.medianMs = medianMs;
    run.renderer = "llvmpipe";
    run.environment.dateUtc = "2026-01-02T03:04:05Z";
    return run;
}

// A database of its own on the process's server, migrated by its owner, and the spool and the
// data folder of this test.
class Spool : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zr-spool-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
        pgtest::Server* server = pgtest::sharedServer(&serverProblem);
        if (!server) GTEST_SKIP() << serverProblem;
        const std::string database = pgtest::newDatabase(server, "spool", &serverProblem);
        if (database.empty()) GTEST_SKIP() << serverProblem;
        location = pgtest::address(server, database);
        History owner;
        std::string error;
        ASSERT_TRUE(zrHistoryOpen(location, &owner, &error, ZR_HISTORY_MIGRATE)) << error;
        zrHistoryClose(&owner);
        spoolPath = zrHistorySpoolPath(location, &error);
        ASSERT_FALSE(spoolPath.empty()) << error;
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        system(("rm -rf " + folder).c_str());
    }

    // A session of identity uid spooled (as a runner whose server was away spools it).
    void spool(const std::string& uid, double medianMs, const std::string& machine = "lab-1") {
        kept.push_back(std::unique_ptr<ScenarioResult>(new ScenarioResult));
        kept.back()->name = "run";
        kept.back()->runs = {spooledRun(medianMs), spooledRun(medianMs + 0.1)};
        SessionRecord session;
        session.uid = uid;
        session.kind = "runs";
        session.scenarios = {kept.back().get()};
        session.machine.name = machine;
        session.tags = {{"build", uid}};
        RunFailure failure;
        failure.arm = "run";
        failure.run = 1;
        failure.output = "last words\n";
        session.failures = {failure};
        History file;
        std::string error;
        int64_t id = 0;
        ASSERT_TRUE(zrSpoolOpen(spoolPath, &file, &error)) << error;
        ASSERT_EQ(zrHistoryRecord(&file, &session, &id, &error), ZR_HISTORY_RECORDED) << error;
        zrHistoryClose(&file);
    }

    std::vector<std::string> spoolRows(const std::string& sql) const { return pgtest::fileQuery(spoolPath, sql); }
    std::vector<std::string> serverRows(const std::string& sql) const { return pgtest::serverQuery(location, sql); }

    // An SQL statement on the spool file, as another program (or an older version) writes it.
    void spoolSql(const std::string& sql) const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(spoolPath.c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    // Takes the session of identity uid out of the spool, as the push that sent it does.
    void takeOut(const std::string& uid) const {
        const std::string of = "(SELECT id FROM sessions WHERE uid = '" + uid + "')";
        spoolSql("BEGIN IMMEDIATE; DELETE FROM pictures WHERE run_id IN (SELECT id FROM runs WHERE session_id IN " + of +
                 "); DELETE FROM runs WHERE session_id IN " + of + "; DELETE FROM tags WHERE session_id IN " + of +
                 "; DELETE FROM failures WHERE session_id IN " + of + "; DELETE FROM sessions WHERE uid = '" + uid +
                 "'; COMMIT");
    }

    // The server's transaction of another pusher, left open: it holds the identity uid, so
    // that a push that sends the same identity waits for it.
    PGconn* holdIdentity(const std::string& uid) const {
        PGconn* other = PQconnectdb(location.c_str());
        PGresult* result = PQexec(other, ("BEGIN; INSERT INTO sessions(uid, kind, started_utc, recorded_utc, version,"
                                          " exit_status, metric, verdict, source, source_hash) VALUES('" + uid +
                                          "', 'runs', '2026-01-02T03:04:05Z', '2026-01-02T03:04:05Z', '', 0, 'time',"
                                          " '', '', '')").c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(other);
        PQclear(result);
        return other;
    }

    // Waits for what it checks: a session of this database's waiting for a lock held by
    // another transaction.
    bool waitForALockWaiter() const {
        const std::string sql = "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND"
                                " wait_event_type = 'Lock' AND query LIKE 'INSERT INTO sessions%'";
        for (int i = 0; i < 3000; ++i) {
            if (serverRows(sql) == std::vector<std::string>{"1"}) return true;
            usleep(10 * 1000);
        }
        return false;
    }

    std::string folder, location, spoolPath;
    std::vector<std::unique_ptr<ScenarioResult>> kept;
};

struct PushResult {
    int ok = -1;
    PushOutcome outcome;
    std::string error;
};

// A push of its own (its own connections), as a second program runs it.
void pushAlone(const std::string& location, const std::string& spoolPath, PushResult* result) {
    History server, spool;
    if (!zrHistoryOpen(location, &server, &result->error) || !zrSpoolOpen(spoolPath, &spool, &result->error)) {
        result->ok = 0;
    } else {
        result->ok = zrHistoryPush(&server, &spool, &result->outcome, &result->error);
    }
    zrHistoryClose(&spool);
    zrHistoryClose(&server);
}

}  // namespace

// Pushers P and Q read spooled session X; Q's write waits behind P's server transaction; P
// commits and takes X out of the spool; a runner spools Y, which the emptied table numbers 1,
// as X was. Q finds X on the server and must take out X alone: Y stays spooled.
TEST_F(Spool, APushTakesOutOfTheSpoolOnlyTheSessionItSent) {
    spool("x-session", 8.0);
    ASSERT_EQ(spoolRows("SELECT id FROM sessions WHERE uid = 'x-session'"), std::vector<std::string>{"1"});
    PGconn* p = holdIdentity("x-session");
    PushResult q;
    std::thread pusherQ(pushAlone, location, spoolPath, &q);
    const bool waited = waitForALockWaiter();
    EXPECT_TRUE(waited) << "push Q never waited for P's transaction";
    // P's push takes X out of the spool, and a runner spools Y meanwhile.
    takeOut("x-session");
    spool("y-session", 9.0, "lab-2");
    EXPECT_EQ(spoolRows("SELECT id, uid FROM sessions"), std::vector<std::string>{"1|y-session"});
    // P commits: Q's write goes on, and finds X there already.
    PQclear(PQexec(p, "COMMIT"));
    PQfinish(p);
    pusherQ.join();
    EXPECT_EQ(q.ok, 0) << "Y, spooled while Q pushed, waits for the next push";
    EXPECT_EQ(q.outcome.present, 1);
    EXPECT_EQ(q.outcome.sent, 0);
    EXPECT_EQ(q.outcome.waiting, 1);
    EXPECT_EQ(spoolRows("SELECT uid, machine FROM sessions"), std::vector<std::string>{"y-session|lab-2"});
    EXPECT_EQ(spoolRows("SELECT count(*) FROM runs"), std::vector<std::string>{"2"});
    EXPECT_EQ(serverRows("SELECT uid FROM sessions ORDER BY uid"), std::vector<std::string>{"x-session"});
    // The next push sends Y.
    PushResult next;
    pushAlone(location, spoolPath, &next);
    EXPECT_EQ(next.ok, 1) << next.error;
    EXPECT_EQ(next.outcome.sent, 1);
    EXPECT_EQ(serverRows("SELECT s.uid, count(r.id) FROM sessions s LEFT JOIN runs r ON r.session_id = s.id"
                         " GROUP BY s.uid ORDER BY s.uid"),
              (std::vector<std::string>{"x-session|0", "y-session|2"}));
}

// Two pushes at once: Q has read the spool's list when P sends the sessions after the one Q
// waits for. Q finds them sent, not gone: both succeed, and each session is on the server once.
TEST_F(Spool, TwoPushesAtOnceBothSucceedAndSendEachSessionOnce) {
    for (const char* uid : {"a-session", "b-session", "c-session"}) spool(uid, 8.0);
    PGconn* held = holdIdentity("a-session");
    PushResult q;
    std::thread pusherQ(pushAlone, location, spoolPath, &q);
    const bool waited = waitForALockWaiter();
    EXPECT_TRUE(waited) << "push Q never waited";
    // The push that holds A has taken it out of the spool; push P sends B and C meanwhile.
    takeOut("a-session");
    PushResult p;
    pushAlone(location, spoolPath, &p);
    PQclear(PQexec(held, "COMMIT"));
    PQfinish(held);
    pusherQ.join();
    EXPECT_EQ(p.ok, 1) << p.error;
    EXPECT_EQ(p.outcome.sent, 2);
    EXPECT_EQ(q.ok, 1) << q.error;
    EXPECT_EQ(q.outcome.sent, 0);
    EXPECT_EQ(q.outcome.present, 3);
    EXPECT_EQ(serverRows("SELECT count(*), count(DISTINCT uid) FROM sessions"), std::vector<std::string>{"3|3"});
    EXPECT_EQ(serverRows("SELECT count(*) FROM runs"), std::vector<std::string>{"4"});
    EXPECT_EQ(spoolRows("SELECT count(*) FROM sessions"), std::vector<std::string>{"0"});
}

// Sessions the server refuses for their own values (spooled by an older version: a tag that is
// not UTF-8, a note with a NUL byte, which the server must refuse rather than cut) are set
// aside, each said once with its identity and the server's reason, and the others are sent; a
// person may send one again or drop it by its identity.
TEST_F(Spool, ARefusedSessionIsSetAsideAndTheOthersAreSent) {
    for (const char* uid : {"good-1", "bad-tag", "good-2", "bad-note", "good-3"}) spool(uid, 8.0);
    spoolSql("UPDATE tags SET value = CAST(x'636166e9' AS TEXT) WHERE session_id = (SELECT id FROM sessions WHERE uid ="
             " 'bad-tag'); UPDATE runs SET note = CAST(x'610062' AS TEXT) WHERE session_id = (SELECT id FROM sessions"
             " WHERE uid = 'bad-note')");
    PushResult first;
    pushAlone(location, spoolPath, &first);
    EXPECT_EQ(first.ok, 1) << first.error;
    EXPECT_EQ(first.outcome.sent, 3);
    EXPECT_EQ(first.outcome.setAside, 2);
    EXPECT_EQ(first.outcome.waiting, 0);
    ASSERT_EQ(first.outcome.setAsideNow.size(), 2u);
    EXPECT_NE(first.outcome.setAsideNow[0].find("session bad-tag ("), std::string::npos) << first.outcome.setAsideNow[0];
    EXPECT_NE(first.outcome.setAsideNow[0].find("invalid byte sequence for encoding \"UTF8\": 0xe9"), std::string::npos)
        << first.outcome.setAsideNow[0];
    EXPECT_NE(first.outcome.setAsideNow[1].find("session bad-note ("), std::string::npos) << first.outcome.setAsideNow[1];
    EXPECT_NE(first.outcome.setAsideNow[1].find("0x00"), std::string::npos) << first.outcome.setAsideNow[1];
    for (const std::string& line : first.outcome.setAsideNow) {
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_TRUE(zrIsUtf8Text(line)) << line;
    }
    EXPECT_EQ(serverRows("SELECT uid FROM sessions ORDER BY uid"), (std::vector<std::string>{"good-1", "good-2", "good-3"}));
    EXPECT_EQ(serverRows("SELECT count(*) FROM runs WHERE note <> ''"), std::vector<std::string>{"0"});
    // Kept, not lost; the next push sends nothing and says nothing again.
    EXPECT_EQ(spoolRows("SELECT s.uid, count(r.id) FROM sessions s JOIN runs r ON r.session_id = s.id GROUP BY s.uid"
                        " ORDER BY s.uid"),
              (std::vector<std::string>{"bad-note|2", "bad-tag|2"}));
    PushResult second;
    pushAlone(location, spoolPath, &second);
    EXPECT_EQ(second.ok, 1) << second.error;
    EXPECT_EQ(second.outcome.sent + second.outcome.setAside, 0);
    EXPECT_TRUE(second.outcome.setAsideNow.empty());
    // Sent again on a person's word, with its stray byte written as \xNN; dropped by its
    // whole identity.
    History file;
    std::string error;
    ASSERT_TRUE(zrSpoolOpen(spoolPath, &file, &error)) << error;
    std::vector<SpooledSession> listed;
    ASSERT_TRUE(zrSpoolList(&file, &listed, &error)) << error;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0].setAside && listed[1].setAside);
    EXPECT_TRUE(zrSpoolSendAgain(&file, "bad-tag", &error)) << error;
    EXPECT_FALSE(zrSpoolSendAgain(&file, "good-1", &error));
    zrHistoryClose(&file);
    PushResult again;
    pushAlone(location, spoolPath, &again);
    EXPECT_EQ(again.ok, 1) << again.error;
    EXPECT_EQ(again.outcome.sent, 1);
    EXPECT_EQ(again.outcome.setAside, 0);
    EXPECT_EQ(serverRows("SELECT t.value FROM tags t JOIN sessions s ON s.id = t.session_id WHERE s.uid = 'bad-tag'"),
              std::vector<std::string>{"caf\\xe9"});
    ASSERT_TRUE(zrSpoolOpen(spoolPath, &file, &error)) << error;
    SpooledSession dropped;
    EXPECT_FALSE(zrSpoolDrop(&file, "bad", &dropped, &error)) << "a part of an identity drops nothing";
    EXPECT_TRUE(zrSpoolDrop(&file, "bad-note", &dropped, &error)) << error;
    EXPECT_EQ(dropped.uid, "bad-note");
    EXPECT_NE(dropped.reason.find("0x00"), std::string::npos) << dropped.reason;
    zrHistoryClose(&file);
    EXPECT_EQ(spoolRows("SELECT count(*) FROM sessions"), std::vector<std::string>{"0"});
    EXPECT_EQ(spoolRows("SELECT count(*) FROM spool_aside"), std::vector<std::string>{"0"});
}

// A server restarted while the runner measured closes its idle connection, which looks usable
// until it is used: made again once, the session is recorded on the server, not spooled.
TEST_F(Spool, AConnectionClosedByARestartedServerIsMadeAgainBeforeRecording) {
    History server;
    std::string error;
    ASSERT_TRUE(zrHistoryOpen(location, &server, &error)) << error;
    ASSERT_TRUE(pgtest::stop(pgtest::processServer));
    ASSERT_TRUE(pgtest::startAgain(pgtest::processServer));
    ScenarioResult measured;
    measured.name = "run";
    measured.runs = {spooledRun(8.0)};
    SessionRecord session;
    session.uid = "after-restart";
    session.kind = "run";
    session.scenarios = {&measured};
    std::vector<std::string> notes;
    EXPECT_TRUE(zrHistoryKeep(&server, location, &session, &notes, &error)) << error;
    zrHistoryClose(&server);
    EXPECT_TRUE(notes.empty()) << notes[0];
    EXPECT_EQ(serverRows("SELECT uid FROM sessions"), std::vector<std::string>{"after-restart"});
    EXPECT_EQ(access(spoolPath.c_str(), F_OK), -1) << "nothing was spooled";
}

// The spool an older version named after the shown address is sent with the server's own.
TEST_F(Spool, ASpoolNamedTheOlderWayIsSentToo) {
    spool("older-1", 8.0);
    const std::string older = folder + "/data/tarnwheel/spool-" +
                              zrHashText(zrHashBytes((const unsigned char*)zrShownLocation(location).data(),
                                                     zrShownLocation(location).size())) +
                              ".db";
    ASSERT_EQ(rename(spoolPath.c_str(), older.c_str()), 0);
    EXPECT_EQ(zrHistoryOlderSpoolPath(location), older);
    spool("newer-1", 9.0);
    History server;
    std::string error;
    ASSERT_TRUE(zrHistoryOpen(location, &server, &error)) << error;
    std::vector<std::string> notes;
    zrHistorySendSpool(&server, &notes);
    zrHistoryClose(&server);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[1].find("1 spooled session sent to"), std::string::npos) << notes[1];
    EXPECT_NE(notes[1].find("an older tarnwheel-bench kept"), std::string::npos) << notes[1];
    EXPECT_EQ(serverRows("SELECT uid FROM sessions ORDER BY uid"), (std::vector<std::string>{"newer-1", "older-1"}));
    EXPECT_EQ(pgtest::fileQuery(older, "SELECT count(*) FROM sessions"), std::vector<std::string>{"0"});
}

// The spool is named by what selects the server, the database and the role: two servers that
// show alike (hostaddr, options) get two; one database written two ways, with or without its
// password, shares one.
TEST(SpoolName, IsTheServerDatabaseAndRoleNotTheShownAddress) {
    char name[] = "/tmp/zr-spool-name-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    setenv("XDG_DATA_HOME", name, 1);
    auto path = [](const std::string& address) {
        std::string error;
        return zrHistorySpoolPath(address, &error);
    };
    const std::string base = "postgresql://u@db.lab:5498/x";
    struct Case {
        const char* other;
        bool same;
    };
    const Case cases[] = {
        {"postgresql://u@db.lab:5498/x?hostaddr=127.0.0.3", false},
        {"postgresql://u@db.lab:5498/x?options=-c%20search_path%3Dother", false},
        {"postgresql://u@db.lab:5499/x", false},
        {"postgresql://v@db.lab:5498/x", false},
        {"postgresql://u@db.lab:5498/y", false},
        {"postgresql://u:secret@db.lab:5498/x", true},
        {"postgresql://u@db.lab:5498/x?password=other&connect_timeout=3&sslmode=require", true},
        {"postgres://u@db.lab:5498/x?application_name=ci", true},
        {"postgresql://db.lab:5498/x?user=u", true},
    };
    const std::string first = path(base + "?hostaddr=127.0.0.2");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, path(base + "?hostaddr=127.0.0.3"));
    EXPECT_EQ(zrShownLocation(base + "?hostaddr=127.0.0.2"), zrShownLocation(base + "?hostaddr=127.0.0.3"));
    for (const Case& c : cases) {
        EXPECT_EQ(path(base) == path(c.other), c.same) << c.other;
        EXPECT_EQ(path(c.other).find("secret"), std::string::npos);
    }
    EXPECT_EQ(zrServerIdentity("postgresql://u:secret@db.lab:5498/x").find("secret"), std::string::npos);
    // No spool for an address that cannot be read as written.
    std::string error;
    EXPECT_EQ(zrHistorySpoolPath("postgresql://recorder:Zq/9xK2@localhost:5498/tarnwheel", &error), "");
    EXPECT_EQ(error.find("Zq"), std::string::npos) << error;
    unsetenv("XDG_DATA_HOME");
    system((std::string("rm -rf ") + name).c_str());
}
