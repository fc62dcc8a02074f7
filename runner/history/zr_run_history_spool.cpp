// The spool of a server: where a session goes that the server could not take, and how it is
// sent later, whole and once. A session is copied table by table (the table of session tables
// below); the server's unique session identity makes a second copy impossible, so a push ended
// at any point and started again sends each session once.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "runner/files/zr_run_files.h"
#include "runner/history/zr_run_history.h"

namespace {

// The tables of a session's rows, each copied by the columns it names besides the key to its
// parent. A list kept with each session is one more row here (and a migration).
struct SessionTable {
    const char* name;
    const char* columns;
};
const char* const sessionColumns =
    "uid, kind, started_utc, recorded_utc, version, exit_status, metric, verdict, threshold_pct, source,"
    " source_hash, machine, cpu_model, cores, memory_kb, kernel";
const SessionTable sessionTables[] = {
    {"tags", "name, value"},
    {"ab_blocks", "block, a1_ms, b1_ms, b2_ms, a2_ms, ratio"},
    {"failures", "failure, arm, run, block, exit_status, reason, repeated, output"},
    {"ab_where", "known, meter, runs_a, runs_b, a_per_frame, b_per_frame, change_per_frame, explained_pct,"
                 " functions_above_noise"},
    {"ab_functions", "line, library, function, a_per_frame, b_per_frame, change_per_frame, noise_per_frame,"
                     " share_pct, presence"},
};
const char* const runColumns =
    "scenario, side, run_index, outcome, note, metric, value, unit, workload_hash, renderer, driver_family,"
    " mesa_version, width, height, keys, frames, fps, median_ms, mean_ms, p95_ms, p99_ms, max_ms, picture_check,"
    " picture_frame, picture_psnr, differing_pixels, pixels, picture_notes, result_json";
const SessionTable runTables[] = {
    {"pictures", "kind, png"},
};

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

// Copies the rows of a child table from one history to the other, from parent `from` to `to`.
bool copyRows(History* source, History* target, const SessionTable* table, const char* key, int64_t from, int64_t to,
              std::string* error) {
    std::vector<StoreRow> rows;
    if (!step(source, std::string("SELECT ") + table->columns + " FROM " + table->name + " WHERE " + key + " = ?",
              {zrIntegerValue(from)}, &rows, error)) {
        return false;
    }
    const std::string insert = std::string("INSERT INTO ") + table->name + "(" + key + ", " + table->columns +
                               ") VALUES(?, " + placeholders(table->columns) + ")";
    for (StoreRow& row : rows) {
        row.insert(row.begin(), zrIntegerValue(to));
        if (!step(target, insert, row, nullptr, error)) return false;
    }
    return true;
}

// The session `from` of source written into target as a new session (*to its number, 0 where
// target holds that identity already). Inside the caller's transaction of target's.
bool copySession(History* source, History* target, int64_t from, int64_t* to, std::string* error) {
    std::vector<StoreRow> session;
    if (!step(source, std::string("SELECT ") + sessionColumns + " FROM sessions WHERE id = ?", {zrIntegerValue(from)},
              &session, error) ||
        session.empty()) {
        if (session.empty() && error->empty()) *error = source->path + ": session " + std::to_string(from) + " is gone";
        return false;
    }
    std::vector<StoreRow> id;
    if (!step(target,
              std::string("INSERT INTO sessions(") + sessionColumns + ") VALUES(" + placeholders(sessionColumns) +
                  ") ON CONFLICT DO NOTHING RETURNING id",
              session[0], &id, error)) {
        return false;
    }
    *to = id.empty() ? 0 : zrValueInteger(id[0][0]);
    if (*to == 0) return true;
    for (const SessionTable& table : sessionTables) {
        if (!copyRows(source, target, &table, "session_id", from, *to, error)) return false;
    }
    std::vector<StoreRow> runs;
    if (!step(source, std::string("SELECT id, ") + runColumns + " FROM runs WHERE session_id = ? ORDER BY id",
              {zrIntegerValue(from)}, &runs, error)) {
        return false;
    }
    for (StoreRow& run : runs) {
        const int64_t oldRun = zrValueInteger(run[0]);
        run[0] = zrIntegerValue(*to);
        std::vector<StoreRow> newRun;
        if (!step(target,
                  std::string("INSERT INTO runs(session_id, ") + runColumns + ") VALUES(?, " + placeholders(runColumns) +
                      ") RETURNING id",
                  run, &newRun, error)) {
            return false;
        }
        for (const SessionTable& table : runTables) {
            if (!copyRows(source, target, &table, "run_id", oldRun, zrValueInteger(newRun.at(0).at(0)), error)) {
                return false;
            }
        }
    }
    return true;
}

// Takes the session out of the history, its rows first, in one transaction.
bool removeSession(History* history, int64_t id, std::string* error) {
    std::string problem;
    if (!zrStoreBegin(&history->store, &problem)) {
        *error = history->path + ": " + problem;
        return false;
    }
    bool ok = true;
    for (const SessionTable& table : runTables) {
        ok = ok && step(history, std::string("DELETE FROM ") + table.name +
                                     " WHERE run_id IN (SELECT id FROM runs WHERE session_id = ?)",
                        {zrIntegerValue(id)}, nullptr, error);
    }
    ok = ok && step(history, "DELETE FROM runs WHERE session_id = ?", {zrIntegerValue(id)}, nullptr, error);
    for (const SessionTable& table : sessionTables) {
        ok = ok && step(history, std::string("DELETE FROM ") + table.name + " WHERE session_id = ?",
                        {zrIntegerValue(id)}, nullptr, error);
    }
    ok = ok && step(history, "DELETE FROM sessions WHERE id = ?", {zrIntegerValue(id)}, nullptr, error);
    if (!ok) {
        zrStoreRollback(&history->store);
        return false;
    }
    if (!zrStoreCommit(&history->store, &problem)) {
        *error = history->path + ": " + problem;
        return false;
    }
    return true;
}

}  // namespace

std::string zrHistorySpoolPath(const std::string& shownServer, std::string* error) {
    const char* data = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    std::string folder;
    if (data && data[0] == '/') {
        folder = data;
    } else if (home && home[0] == '/') {
        folder = std::string(home) + "/.local/share";
    } else {
        *error = "no place for the spool of the history server " + shownServer +
                 ": neither XDG_DATA_HOME nor HOME names a folder";
        return "";
    }
    folder += "/tarnwheel";
    // Each folder of the way, made where missing; the last for this user alone.
    for (size_t at = folder.find('/', 1); ; at = folder.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? folder : folder.substr(0, at);
        if (mkdir(part.c_str(), at == std::string::npos ? 0700 : 0755) != 0 && errno != EEXIST) {
            *error = "cannot make the spool's folder " + part + ": " + strerror(errno);
            return "";
        }
        if (at == std::string::npos) break;
    }
    const uint64_t hash = zrHashBytes((const unsigned char*)shownServer.data(), shownServer.size());
    return folder + "/spool-" + zrHashText(hash) + ".db";
}

int zrHistoryPush(History* server, History* spool, int* sent, int* present, std::string* error) {
    *sent = *present = 0;
    std::vector<StoreRow> sessions;
    if (!step(spool, "SELECT id FROM sessions ORDER BY started_utc, id", {}, &sessions, error)) return 0;
    for (const StoreRow& s : sessions) {
        const int64_t from = zrValueInteger(s[0]);
        std::string problem;
        if (!zrStoreReconnect(&server->store, &problem) || !zrStoreBegin(&server->store, &problem)) {
            *error = server->path + ": " + problem;
            return 0;
        }
        int64_t to = 0;
        if (!copySession(spool, server, from, &to, error)) {
            zrStoreRollback(&server->store);
            return 0;
        }
        if (!zrStoreCommit(&server->store, &problem)) {
            *error = server->path + ": " + problem;
            zrStoreRollback(&server->store);
            return 0;
        }
        // Sent (or there already): only now out of the spool. Ended between the two, the next
        // push finds it on the server by its identity and takes it out then.
        if (!removeSession(spool, from, error)) return 0;
        ++(to ? *sent : *present);
    }
    return 1;
}

int zrHistoryKeep(History* history, const std::string& location, const SessionRecord* session,
                  std::vector<std::string>* notes, std::string* error) {
    int64_t id = 0;
    std::string problem;
    if (!history->away) {
        if (zrHistoryRecord(history, session, &id, &problem) != ZR_HISTORY_FAILED) {
            if (history->store.kind == ZR_STORE_POSTGRES) zrHistorySendSpool(history, notes);
            return 1;
        }
        // A file that could not take the session is said as it is; a server's goes to the spool.
        if (history->store.kind != ZR_STORE_POSTGRES) {
            *error = problem;
            return 0;
        }
    } else {
        // Away when the session began: maybe back now.
        History again;
        if (zrHistoryOpen(location, &again, &problem, ZR_HISTORY_WRITE) &&
            zrHistoryRecord(&again, session, &id, &problem) != ZR_HISTORY_FAILED) {
            zrHistorySendSpool(&again, notes);
            zrHistoryClose(&again);
            return 1;
        }
        zrHistoryClose(&again);
    }
    std::string spoolError;
    const std::string path = zrHistorySpoolPath(history->path, &spoolError);
    History spool;
    if (path.empty() || !zrHistoryOpen(path, &spool, &spoolError, ZR_HISTORY_WRITE) ||
        zrHistoryRecord(&spool, session, &id, &spoolError) == ZR_HISTORY_FAILED) {
        zrHistoryClose(&spool);
        *error = problem + "; nor could the spool take it: " + spoolError;
        return 0;
    }
    zrHistoryClose(&spool);
    notes->push_back("the history server " + history->path + " could not take the session (" + problem +
                     "); it is kept in the spool " + path +
                     " and will be sent with the next session or by tarnwheel-bench history push");
    return 1;
}

void zrHistorySendSpool(History* server, std::vector<std::string>* notes) {
    std::string error;
    const std::string path = zrHistorySpoolPath(server->path, &error);
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0) return;
    History spool;
    int64_t waiting = 0;
    if (!zrHistoryOpen(path, &spool, &error, ZR_HISTORY_WRITE) || !zrHistorySessionCount(&spool, &waiting, &error)) {
        notes->push_back("the spool " + path + " could not be read: " + error);
        zrHistoryClose(&spool);
        return;
    }
    int sent = 0, present = 0;
    if (waiting > 0) {
        if (zrHistoryPush(server, &spool, &sent, &present, &error)) {
            notes->push_back(std::to_string(sent) + " spooled session" + (sent == 1 ? "" : "s") + " sent to " +
                             server->path + " from " + path);
        } else {
            notes->push_back("the spool " + path + " could not be sent in full (" + error + "); " +
                             std::to_string(sent) + " sent; the rest wait for the next session or history push");
        }
    }
    zrHistoryClose(&spool);
}
