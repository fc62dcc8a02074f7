// The spool of a server: where a session goes that the server could not take, and how it is
// sent later, whole and once. A session is read whole from the spool by its identity (table by
// table, the table of session tables below), written to the server in one transaction, and
// taken out of the spool by its identity only once the server holds it. Row numbers are the
// spool's own and are never carried from one transaction to another: SQLite gives a number
// again once its table is empty, so a number read before may name another session by then.
#include "runner/history/zr_run_history_spool.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "runner/files/zr_run_files.h"
#include "runner/files/zr_run_text.h"

namespace {

// The tables of a session's rows, each copied by the columns it names besides the key to its
// parent. A list kept with each session is one more row here (and a migration).
struct SessionTable {
    const char* name;
    const char* columns;
};
const char* const sessionColumns =
    "uid, kind, started_utc, recorded_utc, version, exit_status, metric, verdict, threshold_pct, source,"
    " source_hash, machine, cpu_model, cores, memory_kb, kernel, result_hash";
const SessionTable sessionTables[] = {
    {"tags", "name, value"},
    {"ab_blocks", "block, a1_ms, b1_ms, b2_ms, a2_ms, ratio"},
    {"failures", "failure, arm, run, block, exit_status, reason, repeated, output"},
    {"ab_where", "known, meter, runs_a, runs_b, a_per_frame, b_per_frame, change_per_frame, explained_pct,"
                 " functions_above_noise"},
    {"ab_functions", "line, library, function, a_per_frame, b_per_frame, change_per_frame, noise_per_frame,"
                     " share_pct, presence"},
};
const size_t sessionTableCount = sizeof sessionTables / sizeof sessionTables[0];
const char* const runColumns =
    "scenario, side, run_index, outcome, note, metric, value, unit, workload_hash, renderer, driver_family,"
    " mesa_version, width, height, keys, frames, fps, median_ms, mean_ms, p95_ms, p99_ms, max_ms, picture_check,"
    " picture_frame, picture_psnr, differing_pixels, pixels, picture_notes, result_json";
const SessionTable runTables[] = {
    {"pictures", "kind, png"},
};

// The sessions a push has set aside, with the server's reason: the spool's own table, which
// no history holds (the spool is a history file of its own schema, and this list belongs to
// the spool, not to the sessions).
// again: a person asked to send it again (history push --send), its text made what every kind
// takes first.
const char* const asideTable =
    "CREATE TABLE IF NOT EXISTS spool_aside(uid TEXT PRIMARY KEY, reason TEXT NOT NULL, aside_utc TEXT NOT NULL,"
    " again INTEGER NOT NULL DEFAULT 0)";

// A session as the spool holds it, read in one transaction of the spool's.
struct RunCopy {
    StoreRow run;                          // runColumns
    std::vector<std::vector<StoreRow>> tables;  // of runTables
};
struct SessionCopy {
    StoreRow session;                      // sessionColumns
    std::vector<std::vector<StoreRow>> tables;  // of sessionTables
    std::vector<RunCopy> runs;
};

// How sending one session ended.
enum { SEND_FAILED, SEND_SENT, SEND_PRESENT };

std::string nowUtc() {
    char date[32];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return date;
}

// "?, ?, ..." for the columns named.
std::string placeholders(const char* columns) {
    std::string marks = "?";
    for (const char* c = columns; *c; ++c) {
        if (*c == ',') marks += ", ?";
    }
    return marks;
}

bool step(History* history, const std::string& sql, const std::vector<StoreValue>& parameters,
          std::vector<StoreRow>* rows, std::string* error) {
    std::string problem;
    if (zrStoreRun(&history->store, sql, parameters, rows, &problem)) return true;
    *error = history->path + ": " + problem;
    return false;
}

StoreValue U(const std::string& uid) { return zrTextValue(uid); }

// Whether the spool has its list of set-aside sessions yet: made with the first session set
// aside, so that a push writes nothing to the spool before a session is sent (a spool that
// another runner is writing is then waited for only where a session must be taken out).
bool hasAside(History* spool) {
    std::vector<StoreRow> rows;
    std::string ignored;
    return zrStoreRun(&spool->store, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'spool_aside'", {},
                      &rows, &ignored) &&
           !rows.empty();
}

// The sessions not set aside (or set aside and asked for again), as a condition on sessions s.
std::string notAside(History* spool) {
    return hasAside(spool) ? " AND s.uid NOT IN (SELECT uid FROM spool_aside WHERE again = 0)" : "";
}

// 1 when a person asked for the set-aside session uid to be sent again.
bool askedAgain(History* spool, const std::string& uid) {
    std::vector<StoreRow> rows;
    std::string ignored;
    return hasAside(spool) &&
           zrStoreRun(&spool->store, "SELECT 1 FROM spool_aside WHERE uid = ? AND again <> 0", {U(uid)}, &rows,
                      &ignored) &&
           !rows.empty();
}

// A session's text as the runner keeps text now: each byte that is not part of UTF-8 written
// as \xNN (what an older version spooled as it came, and a server in UTF-8 refused).
void escapeText(std::vector<StoreRow>* rows) {
    for (StoreRow& row : *rows) {
        for (StoreValue& v : row) {
            if (v.type == ZR_VALUE_TEXT) v.text = zrUtf8Escaped(v.text, 0);
        }
    }
}

void escapeText(SessionCopy* copy) {
    std::vector<StoreRow> session = {copy->session};
    escapeText(&session);
    copy->session = session[0];
    for (std::vector<StoreRow>& table : copy->tables) escapeText(&table);
    for (RunCopy& run : copy->runs) {
        std::vector<StoreRow> one = {run.run};
        escapeText(&one);
        run.run = one[0];
        for (std::vector<StoreRow>& table : run.tables) escapeText(&table);
    }
}

// The session of identity uid as the spool holds it, read in one transaction, so that its rows
// are all of that session; *found false where the spool no longer holds it.
bool readSpooled(History* spool, const std::string& uid, SessionCopy* copy, bool* found, std::string* error) {
    *found = false;
    std::string problem;
    if (!zrStoreScript(&spool->store, "BEGIN", &problem)) {
        *error = spool->path + ": " + problem;
        return false;
    }
    std::vector<StoreRow> session;
    bool ok = step(spool, std::string("SELECT id, ") + sessionColumns + " FROM sessions WHERE uid = ?", {U(uid)},
                   &session, error);
    if (ok && !session.empty()) {
        *found = true;
        const StoreValue id = session[0][0];
        copy->session.assign(session[0].begin() + 1, session[0].end());
        copy->tables.assign(sessionTableCount, {});
        for (size_t t = 0; ok && t < sessionTableCount; ++t) {
            ok = step(spool,
                      std::string("SELECT ") + sessionTables[t].columns + " FROM " + sessionTables[t].name +
                          " WHERE session_id = ?",
                      {id}, &copy->tables[t], error);
        }
        std::vector<StoreRow> runs;
        ok = ok && step(spool, std::string("SELECT id, ") + runColumns + " FROM runs WHERE session_id = ? ORDER BY id",
                        {id}, &runs, error);
        for (size_t r = 0; ok && r < runs.size(); ++r) {
            RunCopy run;
            run.run.assign(runs[r].begin() + 1, runs[r].end());
            for (const SessionTable& table : runTables) {
                run.tables.push_back({});
                ok = ok && step(spool, std::string("SELECT ") + table.columns + " FROM " + table.name + " WHERE run_id = ?",
                                {runs[r][0]}, &run.tables.back(), error);
            }
            copy->runs.push_back(run);
        }
    }
    zrStoreScript(&spool->store, ok ? "COMMIT" : "ROLLBACK", &problem);
    return ok;
}

bool insertRows(History* target, const SessionTable* table, const char* key, int64_t parent,
                const std::vector<StoreRow>& rows, std::string* error) {
    const std::string insert = std::string("INSERT INTO ") + table->name + "(" + key + ", " + table->columns +
                               ") VALUES(?, " + placeholders(table->columns) + ")";
    for (StoreRow row : rows) {
        row.insert(row.begin(), zrIntegerValue(parent));
        if (!step(target, insert, row, nullptr, error)) return false;
    }
    return true;
}

// 1 when the server holds a session of identity uid (inside its transaction, if one is open).
bool serverHolds(History* server, const std::string& uid, bool* holds, std::string* error) {
    std::vector<StoreRow> rows;
    if (!step(server, "SELECT 1 FROM sessions WHERE uid = ?", {U(uid)}, &rows, error)) return false;
    *holds = !rows.empty();
    return true;
}

// The session written to the server in one transaction of the server's: SEND_SENT, or
// SEND_PRESENT where the server holds its identity already; SEND_FAILED with the problem and
// server->store.lastFault.
int sendCopy(History* server, const std::string& uid, const SessionCopy* copy, std::string* error) {
    std::string problem;
    if (!zrStoreReconnect(&server->store, &problem) || !zrStoreBegin(&server->store, &problem)) {
        *error = server->path + ": " + problem;
        return SEND_FAILED;
    }
    std::vector<StoreRow> id;
    bool ok = step(server,
                   std::string("INSERT INTO sessions(") + sessionColumns + ") VALUES(" + placeholders(sessionColumns) +
                       ") ON CONFLICT DO NOTHING RETURNING id",
                   copy->session, &id, error);
    if (ok && id.empty()) {
        // Nothing written: the server holds this identity, or an imported result file of the
        // same content under another identity, which this session must not be taken for.
        bool holds = false;
        ok = serverHolds(server, uid, &holds, error);
        zrStoreRollback(&server->store);
        if (!ok) return SEND_FAILED;
        if (holds) return SEND_PRESENT;
        server->store.lastFault = ZR_STORE_FAULT_DATA;
        *error = server->path + ": the server holds the same result file under another identity (an import of it)";
        return SEND_FAILED;
    }
    const int64_t to = ok ? zrValueInteger(id[0][0]) : 0;
    for (size_t t = 0; ok && t < sessionTableCount; ++t) {
        ok = insertRows(server, &sessionTables[t], "session_id", to, copy->tables[t], error);
    }
    for (size_t r = 0; ok && r < copy->runs.size(); ++r) {
        StoreRow run = copy->runs[r].run;
        run.insert(run.begin(), zrIntegerValue(to));
        std::vector<StoreRow> newRun;
        ok = step(server,
                  std::string("INSERT INTO runs(session_id, ") + runColumns + ") VALUES(?, " + placeholders(runColumns) +
                      ") RETURNING id",
                  run, &newRun, error);
        for (size_t t = 0; ok && t < sizeof runTables / sizeof runTables[0]; ++t) {
            ok = insertRows(server, &runTables[t], "run_id", zrValueInteger(newRun.at(0).at(0)), copy->runs[r].tables[t],
                            error);
        }
    }
    if (!ok) {
        zrStoreRollback(&server->store);
        return SEND_FAILED;
    }
    if (!zrStoreCommit(&server->store, &problem)) {
        *error = server->path + ": " + problem;
        zrStoreRollback(&server->store);
        return SEND_FAILED;
    }
    return SEND_SENT;
}

// Takes the session of identity uid out of the spool, its rows first, in one transaction;
// nothing where the spool no longer holds it.
bool removeSpooled(History* spool, const std::string& uid, std::string* error) {
    std::string problem;
    if (!zrStoreBegin(&spool->store, &problem)) {
        *error = spool->path + ": " + problem;
        return false;
    }
    const std::string ids = "(SELECT id FROM sessions WHERE uid = ?)";
    bool ok = true;
    for (const SessionTable& table : runTables) {
        ok = ok && step(spool, std::string("DELETE FROM ") + table.name +
                                   " WHERE run_id IN (SELECT id FROM runs WHERE session_id IN " + ids + ")",
                        {U(uid)}, nullptr, error);
    }
    ok = ok && step(spool, "DELETE FROM runs WHERE session_id IN " + ids, {U(uid)}, nullptr, error);
    for (const SessionTable& table : sessionTables) {
        ok = ok && step(spool, std::string("DELETE FROM ") + table.name + " WHERE session_id IN " + ids, {U(uid)}, nullptr,
                        error);
    }
    ok = ok && step(spool, "DELETE FROM sessions WHERE uid = ?", {U(uid)}, nullptr, error) &&
         (!hasAside(spool) || step(spool, "DELETE FROM spool_aside WHERE uid = ?", {U(uid)}, nullptr, error));
    if (!ok) {
        zrStoreRollback(&spool->store);
        return false;
    }
    if (!zrStoreCommit(&spool->store, &problem)) {
        *error = spool->path + ": " + problem;
        zrStoreRollback(&spool->store);
        return false;
    }
    return true;
}

bool setAside(History* spool, const std::string& uid, const std::string& reason, std::string* error) {
    std::string problem;
    if (!zrStoreScript(&spool->store, asideTable, &problem)) {
        *error = spool->path + ": " + problem;
        return false;
    }
    return step(spool,
                "INSERT INTO spool_aside(uid, reason, aside_utc, again) VALUES(?, ?, ?, 0) ON CONFLICT(uid) DO UPDATE SET"
                " reason = excluded.reason, aside_utc = excluded.aside_utc, again = 0",
                {U(uid), zrTextValue(zrUtf8Escaped(reason, 0)), zrTextValue(nowUtc())}, nullptr, error);
}

// The spool's sessions (all of them, or the one of identity uid).
bool listSpooled(History* spool, const std::string& uid, std::vector<SpooledSession>* sessions, std::string* error) {
    std::vector<StoreRow> rows;
    const bool aside = hasAside(spool);
    if (!step(spool,
              std::string("SELECT s.uid, s.started_utc, s.kind, s.machine, (SELECT group_concat(scenario, ', ') FROM"
                          " (SELECT DISTINCT r.scenario FROM runs r WHERE r.session_id = s.id)), ") +
                  (aside ? "a.uid IS NOT NULL AND a.again = 0, coalesce(a.reason, ''), coalesce(a.aside_utc, '') FROM sessions s"
                           " LEFT JOIN spool_aside a ON a.uid = s.uid"
                         : "0, '', '' FROM sessions s") +
                  " WHERE ? = '' OR s.uid = ? ORDER BY s.started_utc, s.id",
              {U(uid), U(uid)}, &rows, error)) {
        return false;
    }
    for (const StoreRow& r : rows) {
        SpooledSession s;
        s.uid = zrValueText(r[0]);
        s.startedUtc = zrValueText(r[1]);
        s.kind = zrValueText(r[2]);
        s.machine = zrValueText(r[3]);
        s.scenarios = zrValueText(r[4]);
        s.setAside = zrValueInteger(r[5]) != 0;
        s.reason = zrValueText(r[6]);
        s.asideUtc = zrValueText(r[7]);
        sessions->push_back(s);
    }
    return true;
}

// One line of a session set aside, as it is said once.
std::string asideLine(const SpooledSession* s, const std::string& server, const std::string& spool,
                      const std::string& reason) {
    return "session " + s->uid + " (" + s->startedUtc + ", " + s->kind + (s->machine.empty() ? "" : " on " + s->machine) +
           (s->scenarios.empty() ? "" : ": " + s->scenarios) + ") is set aside in the spool " + spool +
           ": the history server " + server + " refuses it (" + reason +
           "); the others are sent; tarnwheel-bench history push --send " + s->uid + " tries it again, --drop " + s->uid +
           " drops it";
}

// The folder of the spools, made where missing; "" with the problem.
std::string spoolFolder(std::string* error) {
    const char* data = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    std::string folder;
    if (data && data[0] == '/') {
        folder = data;
    } else if (home && home[0] == '/') {
        folder = std::string(home) + "/.local/share";
    } else {
        *error = "neither XDG_DATA_HOME nor HOME names a folder";
        return "";
    }
    folder += "/tarnwheel";
    // Each folder of the way, made where missing; the last for this user alone.
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? folder : folder.substr(0, at);
        if (mkdir(part.c_str(), at == std::string::npos ? 0700 : 0755) != 0 && errno != EEXIST) {
            *error = "cannot make the spool's folder " + part + ": " + strerror(errno);
            return "";
        }
        if (at == std::string::npos) break;
    }
    return folder;
}

std::string hashOf(const std::string& text) {
    return zrHashText(zrHashBytes((const unsigned char*)text.data(), text.size()));
}

// Pushes one spool file, saying in notes what happened (from: how the spool is named there).
void sendOne(History* server, const std::string& path, const std::string& from, std::vector<std::string>* notes) {
    History spool;
    std::string error;
    std::vector<SpooledSession> sessions;
    if (!zrSpoolOpen(path, &spool, &error) || !listSpooled(&spool, "", &sessions, &error)) {
        notes->push_back("the spool " + path + " could not be read: " + error);
        zrHistoryClose(&spool);
        return;
    }
    size_t waiting = 0;
    for (const SpooledSession& s : sessions) waiting += !s.setAside;
    if (waiting > 0) {
        PushOutcome outcome;
        const int ok = zrHistoryPush(server, &spool, &outcome, &error);
        for (const std::string& line : outcome.setAsideNow) notes->push_back(line);
        if (ok) {
            notes->push_back(std::to_string(outcome.sent) + " spooled session" + (outcome.sent == 1 ? "" : "s") +
                             " sent to " + server->path + " from " + from + path);
        } else {
            notes->push_back("the spool " + path + " could not be sent in full (" + error + "); " +
                             std::to_string(outcome.sent) + " sent; the rest wait for the next session or history push");
        }
    }
    zrHistoryClose(&spool);
}

}  // namespace

std::string zrHistorySpoolPath(const std::string& address, std::string* error) {
    const std::string identity = zrServerIdentity(address);
    if (identity.empty()) {
        *error = "no spool for the history server " + zrShownLocation(address) + ": its address cannot be read as written";
        return "";
    }
    std::string problem;
    const std::string folder = spoolFolder(&problem);
    if (folder.empty()) {
        *error = "no place for the spool of the history server " + zrShownLocation(address) + ": " + problem;
        return "";
    }
    return folder + "/spool-" + hashOf(identity) + ".db";
}

std::string zrHistoryOlderSpoolPath(const std::string& address) {
    std::string ignored;
    const std::string folder = zrServerIdentity(address).empty() ? "" : spoolFolder(&ignored);
    if (folder.empty()) return "";
    const std::string path = folder + "/spool-" + hashOf(zrShownLocation(address)) + ".db";
    struct stat info;
    return stat(path.c_str(), &info) == 0 && path != zrHistorySpoolPath(address, &ignored) ? path : "";
}

int zrSpoolOpen(const std::string& path, History* spool, std::string* error) {
    return zrHistoryOpen(path, spool, error, ZR_HISTORY_WRITE);
}

int zrSpoolList(History* spool, std::vector<SpooledSession>* sessions, std::string* error) {
    return listSpooled(spool, "", sessions, error);
}

int zrHistoryPush(History* server, History* spool, PushOutcome* outcome, std::string* error) {
    *outcome = PushOutcome();
    std::vector<StoreRow> waiting, unnamed;
    // A session spooled without an identity (none is, but a spool is a file anyone can
    // write) gets one first: a session is sent and taken out by its identity alone.
    if (!step(spool, "SELECT count(*) FROM sessions WHERE uid IS NULL", {}, &unnamed, error) ||
        (zrValueInteger(unnamed.at(0).at(0)) > 0 &&
         !step(spool, "UPDATE sessions SET uid = lower(hex(randomblob(16))) WHERE uid IS NULL", {}, nullptr, error)) ||
        !step(spool, "SELECT s.uid FROM sessions s WHERE TRUE" + notAside(spool) + " ORDER BY s.started_utc, s.id", {},
              &waiting, error)) {
        return 0;
    }
    std::string waitReason;
    for (const StoreRow& w : waiting) {
        const std::string uid = zrValueText(w[0]);
        SessionCopy copy;
        bool found = false;
        if (!readSpooled(spool, uid, &copy, &found, &waitReason)) break;
        if (!found) {
            // Taken out since the list was read: sent by another push at the same time (the
            // server holds it then), or dropped by a person.
            bool holds = false;
            std::string problem;
            if (serverHolds(server, uid, &holds, &problem) && holds) ++outcome->present;
            continue;
        }
        if (askedAgain(spool, uid)) escapeText(&copy);
        std::string problem;
        int sent = sendCopy(server, uid, &copy, &problem);
        if (sent == SEND_FAILED && server->store.lastFault == ZR_STORE_FAULT_CONNECTION) {
            // A connection the server closed while the push read the spool: made again once.
            sent = sendCopy(server, uid, &copy, &problem);
        }
        if (sent == SEND_FAILED) {
            if (server->store.lastFault == ZR_STORE_FAULT_DATA) {
                // Refused for its own values: the same values are refused at every try, and
                // the sessions behind it must not wait for it.
                std::vector<SpooledSession> one;
                std::string reason = problem.substr(problem.find(": ") == std::string::npos ? 0 : problem.find(": ") + 2);
                if (!setAside(spool, uid, reason, &waitReason) || !listSpooled(spool, uid, &one, &waitReason)) break;
                if (!one.empty()) outcome->setAsideNow.push_back(asideLine(&one[0], server->path, spool->path, reason));
                ++outcome->setAside;
                continue;
            }
            if (waitReason.empty()) waitReason = problem;
            // A server gone stops the push; any other fault (the rights of a table, say) lets
            // the sessions after this one be tried.
            if (server->store.lastFault == ZR_STORE_FAULT_CONNECTION) break;
            continue;
        }
        // The server holds the session's identity: only now out of the spool. Ended between
        // the two, the next push finds it on the server and takes it out then.
        if (!removeSpooled(spool, uid, &problem)) {
            waitReason = problem;
            break;
        }
        ++(sent == SEND_SENT ? outcome->sent : outcome->present);
    }
    std::vector<StoreRow> left;
    std::string problem;
    if (!step(spool, "SELECT count(*) FROM sessions s WHERE TRUE" + notAside(spool), {}, &left, &problem)) {
        *error = problem;
        return 0;
    }
    outcome->waiting = (int)zrValueInteger(left.at(0).at(0));
    if (outcome->waiting == 0 && waitReason.empty()) return 1;
    *error = waitReason.empty() ? std::to_string(outcome->waiting) + " spooled since the push began" : waitReason;
    return 0;
}

int zrSpoolSendAgain(History* spool, const std::string& uid, std::string* error) {
    std::vector<SpooledSession> one;
    if (!listSpooled(spool, uid, &one, error)) return 0;
    if (one.empty() || !one[0].setAside) {
        *error = "the spool " + spool->path + " holds no set-aside session " + zrUtf8Escaped(uid, 1);
        return 0;
    }
    return step(spool, "UPDATE spool_aside SET again = 1 WHERE uid = ?", {U(uid)}, nullptr, error);
}

int zrSpoolDrop(History* spool, const std::string& uid, SpooledSession* dropped, std::string* error) {
    std::vector<SpooledSession> one;
    if (!listSpooled(spool, uid, &one, error)) return 0;
    if (one.empty() || !one[0].setAside) {
        *error = "the spool " + spool->path + " holds no set-aside session " + zrUtf8Escaped(uid, 1) +
                 (one.empty() ? "" : ": it waits to be sent, and only a session the server refused is dropped");
        return 0;
    }
    *dropped = one[0];
    return removeSpooled(spool, uid, error);
}

int zrHistoryKeep(History* history, const std::string& location, const SessionRecord* session,
                  std::vector<std::string>* notes, std::string* error) {
    // The session keeps one identity wherever it goes, so that the spool's copy and the
    // server's are known as one.
    SessionRecord record = *session;
    if (record.uid.empty()) record.uid = zrNewSessionUid();
    int64_t id = 0;
    std::string problem;
    int fault = ZR_STORE_FAULT_CONNECTION;
    History again;
    History* server = nullptr;  // open and reachable, where the session was refused
    if (!history->away) {
        if (zrHistoryRecord(history, &record, &id, &problem) != ZR_HISTORY_FAILED) {
            if (history->store.kind == ZR_STORE_POSTGRES) zrHistorySendSpool(history, notes);
            return 1;
        }
        // A file that could not take the session is said as it is; a server's goes to the spool.
        if (history->store.kind != ZR_STORE_POSTGRES) {
            *error = problem;
            return 0;
        }
        fault = history->store.lastFault;
        server = history;
    } else {
        // Away when the session began: maybe back now.
        if (zrHistoryOpen(location, &again, &problem, ZR_HISTORY_WRITE)) {
            if (zrHistoryRecord(&again, &record, &id, &problem) != ZR_HISTORY_FAILED) {
                zrHistorySendSpool(&again, notes);
                zrHistoryClose(&again);
                return 1;
            }
            fault = again.store.lastFault;
            server = &again;
        }
    }
    std::string spoolError;
    const std::string path = zrHistorySpoolPath(location, &spoolError);
    History spool;
    const bool refused = fault == ZR_STORE_FAULT_DATA;
    // The server's reason without the server's name, which the line gives.
    const std::string named = history->path + ": ";
    const std::string reason = problem.compare(0, named.size(), named) == 0 ? problem.substr(named.size()) : problem;
    if (path.empty() || !zrSpoolOpen(path, &spool, &spoolError) ||
        zrHistoryRecord(&spool, &record, &id, &spoolError) == ZR_HISTORY_FAILED ||
        (refused && !setAside(&spool, record.uid, reason, &spoolError))) {
        zrHistoryClose(&spool);
        zrHistoryClose(&again);
        *error = problem + "; nor could the spool take it: " + spoolError;
        return 0;
    }
    std::vector<SpooledSession> one;
    if (refused && listSpooled(&spool, record.uid, &one, &spoolError) && !one.empty()) {
        notes->push_back(asideLine(&one[0], history->path, path, reason));
    } else {
        notes->push_back("the history server " + history->path + " could not take the session (" + problem +
                         "); it is kept in the spool " + path +
                         " and will be sent with the next session or by tarnwheel-bench history push");
    }
    zrHistoryClose(&spool);
    // Refused for its own values by a server that is there: the sessions spooled before are
    // sent all the same.
    if (refused && server) zrHistorySendSpool(server, notes);
    zrHistoryClose(&again);
    return 1;
}

void zrHistorySendSpool(History* server, std::vector<std::string>* notes) {
    std::string error;
    const std::string path = zrHistorySpoolPath(server->store.location, &error);
    struct stat info;
    if (!path.empty() && stat(path.c_str(), &info) == 0) sendOne(server, path, "", notes);
    const std::string older = zrHistoryOlderSpoolPath(server->store.location);
    if (!older.empty()) sendOne(server, older, "the spool an older tarnwheel-bench kept for its address, ", notes);
}
