#include "runner/history/zr_run_history.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>

#include "runner/files/zr_run_files.h"
#include "runner/record/zr_run_metric.h"
#include "runner/results/zr_run_results.h"

namespace {

// One step per schema version: steps[v - 1] takes a file of version v - 1 to version v. A
// later version appends its step; a step already shipped is never changed.
const char* const migrationSteps[ZR_HISTORY_SCHEMA] = {
    // 1: sessions, their tags, their runs (each with one value of the session's metric and
    // the run's whole JSON), the blocks of --ab, and the pictures of failed checks.
    "CREATE TABLE sessions(id INTEGER PRIMARY KEY, kind TEXT NOT NULL, started_utc TEXT NOT NULL,"
    " recorded_utc TEXT NOT NULL, version TEXT NOT NULL, exit_status INTEGER NOT NULL,"
    " metric TEXT NOT NULL, verdict TEXT NOT NULL, threshold_pct REAL, source TEXT NOT NULL,"
    " source_hash TEXT NOT NULL);"
    "CREATE INDEX sessions_started ON sessions(started_utc, id);"
    "CREATE INDEX sessions_source ON sessions(source_hash);"
    "CREATE TABLE tags(session_id INTEGER NOT NULL REFERENCES sessions(id), name TEXT NOT NULL,"
    " value TEXT NOT NULL, PRIMARY KEY(session_id, name));"
    "CREATE INDEX tags_value ON tags(name, value);"
    "CREATE TABLE runs(id INTEGER PRIMARY KEY, session_id INTEGER NOT NULL REFERENCES sessions(id),"
    " scenario TEXT NOT NULL, side TEXT NOT NULL, run_index INTEGER NOT NULL, outcome TEXT NOT NULL,"
    " note TEXT NOT NULL, metric TEXT NOT NULL, value REAL, unit TEXT NOT NULL,"
    " workload_hash TEXT, renderer TEXT, driver_family TEXT, mesa_version TEXT, width INTEGER,"
    " height INTEGER, keys TEXT, frames INTEGER, fps REAL, median_ms REAL, mean_ms REAL,"
    " p95_ms REAL, p99_ms REAL, max_ms REAL, picture_check TEXT NOT NULL, picture_frame INTEGER,"
    " picture_psnr REAL, differing_pixels INTEGER, pixels INTEGER, picture_notes TEXT,"
    " result_json TEXT);"
    "CREATE INDEX runs_series ON runs(scenario, metric, side, session_id);"
    "CREATE INDEX runs_session ON runs(session_id);"
    "CREATE TABLE ab_blocks(session_id INTEGER NOT NULL REFERENCES sessions(id), block INTEGER NOT NULL,"
    " a1_ms REAL, b1_ms REAL, b2_ms REAL, a2_ms REAL, ratio REAL, PRIMARY KEY(session_id, block));"
    "CREATE TABLE pictures(run_id INTEGER NOT NULL REFERENCES runs(id), kind TEXT NOT NULL,"
    " png BLOB NOT NULL, PRIMARY KEY(run_id, kind));",
    // 2: the runs that failed, as the result JSON lists them; an imported file's content
    // hash unique, so that two importers of one file at once cannot both land (where two
    // had before, the later sessions' hashes get their own number appended).
    "CREATE TABLE failures(session_id INTEGER NOT NULL REFERENCES sessions(id), failure INTEGER NOT NULL,"
    " arm TEXT NOT NULL, run INTEGER NOT NULL, block INTEGER NOT NULL, exit_status INTEGER,"
    " reason TEXT NOT NULL, repeated INTEGER NOT NULL, output TEXT NOT NULL, PRIMARY KEY(session_id, failure));"
    "UPDATE sessions SET source_hash = source_hash || '-' || id WHERE source_hash <> '' AND id NOT IN"
    " (SELECT min(id) FROM sessions WHERE source_hash <> '' GROUP BY source_hash);"
    "DROP INDEX sessions_source;"
    "CREATE UNIQUE INDEX sessions_source ON sessions(source_hash) WHERE source_hash <> '';",
};

const char* const checkNames[] = {"none", "match", "differ", "skipped", "blessed"};

std::string nowUtc() {
    char date[32];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return date;
}

std::string dbError(History* history, const std::string& what) {
    return history->path + ": " + what + ": " + sqlite3_errmsg(history->db);
}

bool exec(History* history, const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(history->db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    *error = history->path + ": " + (message ? message : "SQLite failed");
    sqlite3_free(message);
    return false;
}

// A prepared statement, finalized when it goes out of scope.
struct Statement {
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

bool prepare(History* history, const std::string& sql, Statement* statement, std::string* error) {
    if (sqlite3_prepare_v2(history->db, sql.c_str(), -1, &statement->s, nullptr) == SQLITE_OK) return true;
    *error = dbError(history, "cannot read");
    return false;
}

void bindText(Statement* st, int at, const std::string& text) {
    sqlite3_bind_text(st->s, at, text.c_str(), (int)text.size(), SQLITE_TRANSIENT);
}

std::string columnText(Statement* st, int column) {
    const unsigned char* text = sqlite3_column_text(st->s, column);
    return text ? (const char*)text : "";
}

bool readIntPragma(History* history, const char* pragma, int64_t* value, std::string* error) {
    Statement st;
    if (!prepare(history, std::string("PRAGMA ") + pragma, &st, error)) return false;
    if (sqlite3_step(st.s) != SQLITE_ROW) {
        *error = dbError(history, "cannot read");
        return false;
    }
    *value = sqlite3_column_int64(st.s, 0);
    return true;
}

uint32_t bigEndian(const unsigned char* bytes) {
    return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
}

// The target of path, links followed (the file is written there, as every file of ours is);
// path itself where it does not exist yet.
std::string followLinks(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // A dangling link: the history is created where it points.
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            if (target[0] == '/') return target;
            const size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string(target) : path.substr(0, slash + 1) + target;
        }
    }
    return path;
}

// Looks at the file's first 100 bytes before SQLite opens it for writing: 0 and the reason
// when it is not a history of this or an older schema. *exists: it has content.
int checkHeader(const std::string& path, const std::string& shown, bool* exists, bool* current,
                std::string* error) {
    *exists = false;
    *current = false;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return 1;
        *error = "cannot open the history " + shown + ": " + strerror(errno);
        return 0;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = "the history " + shown + " is not a regular file";
        return 0;
    }
    if (info.st_size == 0) return 1;
    *exists = true;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot open the history " + shown + ": " + strerror(errno);
        return 0;
    }
    unsigned char header[100];
    const size_t got = fread(header, 1, sizeof header, file);
    fclose(file);
    if (got < sizeof header || memcmp(header, "SQLite format 3", 16) != 0) {
        *error = shown + " is not a tarnwheel-bench history (not an SQLite database); left as it was";
        return 0;
    }
    if (bigEndian(header + 68) != ZR_HISTORY_APPLICATION_ID) {
        *error = shown + " is an SQLite database of another program, not a tarnwheel-bench history; left as it was";
        return 0;
    }
    const uint32_t version = bigEndian(header + 60);
    if (version > ZR_HISTORY_SCHEMA) {
        *error = shown + " is a history of schema " + std::to_string(version) +
                 ", newer than this tarnwheel-bench reads (" + std::to_string(ZR_HISTORY_SCHEMA) +
                 "); use a newer tarnwheel-bench; left as it was";
        return 0;
    }
    // Of this schema, and in write-ahead-log mode (bytes 18 and 19 are 2): nothing to change.
    *current = version == ZR_HISTORY_SCHEMA && header[18] == 2 && header[19] == 2;
    return 1;
}

// Whether this user may write the history: the file, and the folder where SQLite keeps its
// write-ahead log and lock file beside it. Checked before anything is measured, so that a
// history that cannot take the session costs no run.
bool checkWritable(const std::string& path, const std::string& shown, bool exists, std::string* error) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (exists && faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        struct stat info;
        char mode[16] = "";
        if (stat(path.c_str(), &info) == 0) snprintf(mode, sizeof mode, ", mode %04o", (unsigned)(info.st_mode & 07777));
        *error = "the history " + shown + " cannot be written by this user (" + strerror(errno) + mode +
                 "): make it writable or name another history";
        return false;
    }
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        *error = "the history " + shown + " cannot be written: its folder " + folder + " is not writable by this user (" +
                 strerror(errno) + "), and SQLite keeps its write-ahead log there; make the folder writable or "
                 "name a history in another";
        return false;
    }
    return true;
}

// Brings the schema up to this build's, one step per version, in one transaction.
bool migrate(History* history, std::string* error) {
    if (!exec(history, "BEGIN IMMEDIATE", error)) return false;
    int64_t version = 0;
    bool ok = readIntPragma(history, "user_version", &version, error);
    if (ok && version > ZR_HISTORY_SCHEMA) {
        *error = history->path + " became a history of a newer schema while it was opened";
        ok = false;
    }
    for (int64_t v = version + 1; ok && v <= ZR_HISTORY_SCHEMA; ++v) {
        ok = exec(history, migrationSteps[v - 1], error);
    }
    if (ok && version < ZR_HISTORY_SCHEMA) {
        char pragmas[128];
        snprintf(pragmas, sizeof pragmas, "PRAGMA application_id = %d; PRAGMA user_version = %d",
                 (int)ZR_HISTORY_APPLICATION_ID, (int)ZR_HISTORY_SCHEMA);
        ok = exec(history, pragmas, error);
    }
    std::string ignored;
    if (!ok) exec(history, "ROLLBACK", &ignored);
    return ok && exec(history, "COMMIT", error);
}

bool bindRunColumns(Statement* st, const RunResult* run) {
    int c = 10;
    bindText(st, c++, run->workloadHash);
    bindText(st, c++, run->renderer);
    bindText(st, c++, run->driver.family);
    bindText(st, c++, run->driver.mesaVersion);
    sqlite3_bind_int(st->s, c++, run->width);
    sqlite3_bind_int(st->s, c++, run->height);
    bindText(st, c++, run->keys);
    sqlite3_bind_int(st->s, c++, run->stats.frames);
    sqlite3_bind_double(st->s, c++, run->stats.framesPerSecond);
    sqlite3_bind_double(st->s, c++, run->stats.medianMs);
    sqlite3_bind_double(st->s, c++, run->stats.meanMs);
    sqlite3_bind_double(st->s, c++, run->stats.p95Ms);
    sqlite3_bind_double(st->s, c++, run->stats.p99Ms);
    sqlite3_bind_double(st->s, c++, run->stats.maxMs);
    const PictureCheck& check = run->pictures.check;
    const int outcome = check.outcome >= 0 && check.outcome <= ZR_CHECK_BLESSED ? check.outcome : 0;
    bindText(st, c++, checkNames[outcome]);
    if (outcome == ZR_CHECK_DIFFER) {
        sqlite3_bind_int(st->s, c++, check.firstFrame);
        if (check.figures) {
            sqlite3_bind_double(st->s, c++, check.psnrDb);
        } else {
            sqlite3_bind_null(st->s, c++);
        }
        sqlite3_bind_int64(st->s, c++, check.differingPixels);
        sqlite3_bind_int64(st->s, c++, check.pixels);
    } else {
        c += 4;
    }
    std::string notes;
    for (const std::string& note : check.notes) notes += (notes.empty() ? "" : "; ") + note;
    bindText(st, c++, notes);
    bindText(st, c++, zrRunJson(run));
    return true;
}

// The three pictures of a failed check, from the folder the check wrote them to.
bool recordPictures(History* history, int64_t runId, const PictureCheck* check, std::string* error) {
    if (check->outcome != ZR_CHECK_DIFFER || check->folder.empty() || check->firstFrame < 0) return true;
    Statement st;
    if (!prepare(history, "INSERT INTO pictures(run_id, kind, png) VALUES(?, ?, ?)", &st, error)) return false;
    char stem[32];
    snprintf(stem, sizeof stem, "/frame-%04d-", check->firstFrame);
    for (const char* kind : {"obtained", "reference", "difference"}) {
        std::string bytes, ignored;
        if (!zrReadFile(check->folder + stem + kind + ".png", &bytes, &ignored)) continue;
        sqlite3_reset(st.s);
        sqlite3_bind_int64(st.s, 1, runId);
        sqlite3_bind_text(st.s, 2, kind, -1, SQLITE_STATIC);
        sqlite3_bind_blob(st.s, 3, bytes.data(), (int)bytes.size(), SQLITE_TRANSIENT);
        if (sqlite3_step(st.s) != SQLITE_DONE) {
            *error = dbError(history, "cannot record a picture");
            return false;
        }
    }
    return true;
}

bool recordRuns(History* history, int64_t session, const SessionRecord* record, std::string* error) {
    Statement st;
    if (!prepare(history,
                 "INSERT INTO runs(session_id, scenario, side, run_index, outcome, note, metric, value,"
                 " unit, workload_hash, renderer, driver_family, mesa_version, width, height, keys,"
                 " frames, fps, median_ms, mean_ms, p95_ms, p99_ms, max_ms, picture_check,"
                 " picture_frame, picture_psnr, differing_pixels, pixels, picture_notes, result_json)"
                 " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                 &st, error)) {
        return false;
    }
    for (size_t i = 0; i < record->scenarios.size(); ++i) {
        const ScenarioResult* scenario = record->scenarios[i];
        const std::string side = i < record->sides.size() ? record->sides[i] : "";
        const std::string name = side.empty() ? scenario->name : record->abScenario;
        // A scenario that did not run still has its row: its outcome and why.
        const size_t rows = scenario->runs.empty() ? 1 : scenario->runs.size();
        for (size_t r = 0; r < rows; ++r) {
            const RunResult* run = scenario->runs.empty() ? nullptr : &scenario->runs[r];
            sqlite3_reset(st.s);
            sqlite3_clear_bindings(st.s);
            sqlite3_bind_int64(st.s, 1, session);
            bindText(&st, 2, name);
            bindText(&st, 3, side);
            sqlite3_bind_int(st.s, 4, (int)r);
            bindText(&st, 5, run ? "ran" : zrOutcomeName(scenario->outcome));
            bindText(&st, 6, scenario->note);
            bindText(&st, 7, record->metric);
            // The run's value of the session's metric: its figure in the metrics table (the
            // median frame time, instructions per timed frame), none where the run has none.
            const int metric = zrMetricByName(record->metric);
            const double value = run && metric >= 0 && run->stats.frames > 0 ? zrRunFigure(metric, run) : -1;
            if (value >= 0) sqlite3_bind_double(st.s, 8, value);
            bindText(&st, 9, metric >= 0 ? zrMetricRow(metric)->unit : "");
            if (run) {
                bindRunColumns(&st, run);
            } else {
                bindText(&st, 24, "none");
            }
            if (sqlite3_step(st.s) != SQLITE_DONE) {
                *error = dbError(history, "cannot record a run");
                return false;
            }
            if (run && !recordPictures(history, sqlite3_last_insert_rowid(history->db),
                                       &run->pictures.check, error)) {
                return false;
            }
        }
    }
    return true;
}

bool recordSession(History* history, const SessionRecord* record, int64_t* id, std::string* error) {
    Statement st;
    if (!prepare(history,
                 "INSERT INTO sessions(kind, started_utc, recorded_utc, version, exit_status, metric,"
                 " verdict, threshold_pct, source, source_hash) VALUES(?,?,?,?,?,?,?,?,?,?)"
                 " ON CONFLICT DO NOTHING RETURNING id",
                 &st, error)) {
        return false;
    }
    std::string started = record->startedUtc;
    for (const ScenarioResult* s : record->scenarios) {
        if (started.empty() && !s->runs.empty()) started = s->runs[0].environment.dateUtc;
    }
    const std::string now = nowUtc();
    bindText(&st, 1, record->kind);
    bindText(&st, 2, started.empty() ? now : started);
    bindText(&st, 3, now);
    bindText(&st, 4, record->version);
    sqlite3_bind_int(st.s, 5, record->exitStatus);
    bindText(&st, 6, record->metric);
    bindText(&st, 7, record->verdict);
    if (record->thresholdPct >= 0) sqlite3_bind_double(st.s, 8, record->thresholdPct);
    bindText(&st, 9, record->source);
    bindText(&st, 10, record->sourceHash);
    const int step = sqlite3_step(st.s);
    if (step == SQLITE_DONE) {
        // No row: the content of this import is there already.
        *id = 0;
        return true;
    }
    if (step != SQLITE_ROW) {
        *error = dbError(history, "cannot record the session");
        return false;
    }
    *id = sqlite3_column_int64(st.s, 0);
    sqlite3_reset(st.s);
    Statement tag;
    if (!prepare(history, "INSERT OR REPLACE INTO tags(session_id, name, value) VALUES(?,?,?)", &tag, error)) {
        return false;
    }
    for (const auto& t : record->tags) {
        sqlite3_reset(tag.s);
        sqlite3_bind_int64(tag.s, 1, *id);
        bindText(&tag, 2, t.first);
        bindText(&tag, 3, t.second);
        if (sqlite3_step(tag.s) != SQLITE_DONE) {
            *error = dbError(history, "cannot record a tag");
            return false;
        }
    }
    Statement block;
    if (!prepare(history, "INSERT INTO ab_blocks(session_id, block, a1_ms, b1_ms, b2_ms, a2_ms, ratio)"
                          " VALUES(?,?,?,?,?,?,?)", &block, error)) {
        return false;
    }
    for (size_t b = 0; b < record->blocks.size(); ++b) {
        const AbBlock& ab = record->blocks[b];
        sqlite3_reset(block.s);
        sqlite3_bind_int64(block.s, 1, *id);
        sqlite3_bind_int(block.s, 2, (int)b);
        const double values[] = {ab.a1Ms, ab.b1Ms, ab.b2Ms, ab.a2Ms, ab.ratio};
        for (int v = 0; v < 5; ++v) sqlite3_bind_double(block.s, 3 + v, values[v]);
        if (sqlite3_step(block.s) != SQLITE_DONE) {
            *error = dbError(history, "cannot record a block");
            return false;
        }
    }
    Statement failure;
    if (!prepare(history, "INSERT INTO failures(session_id, failure, arm, run, block, exit_status, reason,"
                          " repeated, output) VALUES(?,?,?,?,?,?,?,?,?)", &failure, error)) {
        return false;
    }
    for (size_t f = 0; f < record->failures.size(); ++f) {
        const RunFailure& rf = record->failures[f];
        sqlite3_reset(failure.s);
        sqlite3_clear_bindings(failure.s);
        sqlite3_bind_int64(failure.s, 1, *id);
        sqlite3_bind_int(failure.s, 2, (int)f);
        bindText(&failure, 3, rf.arm);
        sqlite3_bind_int(failure.s, 4, rf.run);
        sqlite3_bind_int(failure.s, 5, rf.block);
        if (rf.status >= 0) sqlite3_bind_int(failure.s, 6, rf.status);
        bindText(&failure, 7, rf.reason);
        sqlite3_bind_int(failure.s, 8, rf.repeated ? 1 : 0);
        bindText(&failure, 9, rf.output);
        if (sqlite3_step(failure.s) != SQLITE_DONE) {
            *error = dbError(history, "cannot record a failed run");
            return false;
        }
    }
    return recordRuns(history, *id, record, error);
}

// The conditions of a filter on the sessions named alias, with their text parameters. With
// series, a scenario is kept by a run of its own series (not an --ab side) with a value of the
// metric, as the series are read.
std::string conditionsSql(const HistoryFilter* filter, const std::string& alias, bool series,
                          std::vector<std::string>* binds) {
    std::string sql;
    const std::string& a = alias;
    const std::string metric = filter->metric.empty() && series ? "time" : filter->metric;
    if (!filter->scenario.empty()) {
        sql += " AND EXISTS (SELECT 1 FROM runs x WHERE x.session_id = " + a + ".id AND x.scenario = ?" +
               (series ? " AND x.side = '' AND x.value IS NOT NULL)" : ")");
        binds->push_back(filter->scenario);
    }
    if (!metric.empty()) {
        sql += " AND " + a + ".metric = ?";
        binds->push_back(metric);
    }
    for (const auto& tag : filter->tags) {
        sql += " AND EXISTS (SELECT 1 FROM tags t WHERE t.session_id = " + a + ".id AND t.name = ? AND t.value = ?)";
        binds->push_back(tag.first);
        binds->push_back(tag.second);
    }
    if (!filter->since.empty()) {
        sql += " AND " + a + ".started_utc >= ?";
        binds->push_back(filter->since);
    }
    if (!filter->until.empty()) {
        // A prefix: "2024-05-01" takes in the whole day.
        sql += " AND substr(" + a + ".started_utc, 1, length(?)) <= ?";
        binds->push_back(filter->until);
        binds->push_back(filter->until);
    }
    return sql;
}

// The sessions a filter keeps, as a condition on sessions s. The newest N are taken among the
// sessions the rest of the filter keeps, not among all.
std::string filterSql(const HistoryFilter* filter, std::vector<std::string>* binds, bool series = false) {
    if (!filter) return "";
    std::string sql = conditionsSql(filter, "s", series, binds);
    if (filter->newest > 0) {
        sql += " AND s.id IN (SELECT n.id FROM sessions n WHERE 1" + conditionsSql(filter, "n", series, binds) +
               " ORDER BY n.started_utc DESC, n.id DESC LIMIT CAST(? AS INTEGER))";
        binds->push_back(std::to_string(filter->newest));
    }
    return sql;
}

void bindAll(Statement* st, const std::vector<std::string>& binds, int first) {
    for (size_t i = 0; i < binds.size(); ++i) bindText(st, first + (int)i, binds[i]);
}

bool readSessions(History* history, const std::string& where, const std::vector<std::string>& binds,
                  const std::string& tail, std::vector<SessionRow>* rows, std::string* error) {
    Statement st;
    if (!prepare(history,
                 "SELECT s.id, s.kind, s.started_utc, s.metric, s.verdict, s.version, s.exit_status,"
                 " (SELECT group_concat(name, ', ') FROM (SELECT DISTINCT scenario AS name FROM runs"
                 "  WHERE session_id = s.id ORDER BY id)),"
                 " (SELECT group_concat(name || '=' || value, char(10)) FROM tags WHERE session_id = s.id),"
                 " (SELECT count(*) FROM failures WHERE session_id = s.id),"
                 " (SELECT count(*) FROM failures WHERE session_id = s.id AND repeated <> 0)"
                 " FROM sessions s WHERE 1" + where + tail,
                 &st, error)) {
        return false;
    }
    bindAll(&st, binds, 1);
    int step;
    while ((step = sqlite3_step(st.s)) == SQLITE_ROW) {
        SessionRow row;
        row.id = sqlite3_column_int64(st.s, 0);
        row.kind = columnText(&st, 1);
        row.startedUtc = columnText(&st, 2);
        row.metric = columnText(&st, 3);
        row.verdict = columnText(&st, 4);
        row.version = columnText(&st, 5);
        row.exitStatus = sqlite3_column_int(st.s, 6);
        row.scenarios = columnText(&st, 7);
        row.failedRuns = sqlite3_column_int(st.s, 9);
        row.repeatedRuns = sqlite3_column_int(st.s, 10);
        const std::string tags = columnText(&st, 8);
        for (size_t at = 0; at < tags.size();) {
            size_t end = tags.find('\n', at);
            if (end == std::string::npos) end = tags.size();
            const std::string tag = tags.substr(at, end - at);
            const size_t equals = tag.find('=');
            row.tags.push_back({tag.substr(0, equals), tag.substr(equals + 1)});
            at = end + 1;
        }
        rows->push_back(row);
    }
    if (step != SQLITE_DONE) {
        *error = dbError(history, "cannot read the sessions");
        return false;
    }
    return true;
}

}  // namespace

int zrHistoryOpen(const std::string& path, History* history, std::string* error, int use) {
    *history = History();
    history->path = followLinks(path);
    bool exists = false, current = false;
    if (!checkHeader(history->path, path, &exists, &current, error)) return 0;
    if (use == ZR_HISTORY_WRITE && !checkWritable(history->path, path, exists, error)) return 0;
    if (sqlite3_open_v2(history->path.c_str(), &history->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        *error = "cannot open the history " + path + ": " +
                 (history->db ? sqlite3_errmsg(history->db) : "out of memory");
        zrHistoryClose(history);
        return 0;
    }
    // Another runner may be writing: wait for it rather than fail.
    sqlite3_busy_timeout(history->db, 30000);
    if (use == ZR_HISTORY_READ && current) return 1;
    if (use == ZR_HISTORY_WRITE && sqlite3_db_readonly(history->db, "main") == 1) {
        // Opened read-only where the checks above could not tell (a read-only mount, say).
        *error = "the history " + path + " cannot be written (SQLite opened it read-only): make it writable or "
                 "name another history";
        zrHistoryClose(history);
        return 0;
    }
    if (exists) {
        // Read before anything is written, so that a damaged file is left as it was. Only a
        // check that ran and found faults, or SQLite's word that the file is not a database,
        // calls it damaged; a file that could not be read says why.
        Statement st;
        int step = SQLITE_ERROR;
        if (sqlite3_prepare_v2(history->db, "PRAGMA quick_check", -1, &st.s, nullptr) == SQLITE_OK) step = sqlite3_step(st.s);
        const int code = sqlite3_errcode(history->db) & 0xff;
        if (step != SQLITE_ROW || columnText(&st, 0) != "ok") {
            const bool damaged = step == SQLITE_ROW || code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
            std::string problem = step == SQLITE_ROW ? columnText(&st, 0) : sqlite3_errmsg(history->db);
            problem = problem.substr(0, problem.find('\n'));
            *error = damaged ? path + " is a damaged history (" + problem + "); left as it was"
                             : "cannot read the history " + path + ": " + problem + "; left as it was";
            sqlite3_finalize(st.s);
            st.s = nullptr;
            zrHistoryClose(history);
            return 0;
        }
    }
    // The schema first, in one transaction: a new file's first page then carries the mark of
    // a history from its first write on, so that another runner opening it at the same moment
    // never sees an unmarked SQLite file. Write-ahead logging after.
    if (!migrate(history, error) || !exec(history, "PRAGMA journal_mode = WAL", error)) {
        zrHistoryClose(history);
        return 0;
    }
    return 1;
}

void zrHistoryClose(History* history) {
    if (history->db) sqlite3_close(history->db);
    history->db = nullptr;
}

int zrHistoryRecord(History* history, const SessionRecord* session, int64_t* id, std::string* error) {
    if (!exec(history, "BEGIN IMMEDIATE", error)) return ZR_HISTORY_FAILED;
    if (!recordSession(history, session, id, error)) {
        std::string ignored;
        exec(history, "ROLLBACK", &ignored);
        return ZR_HISTORY_FAILED;
    }
    if (!exec(history, "COMMIT", error)) return ZR_HISTORY_FAILED;
    return *id ? ZR_HISTORY_RECORDED : ZR_HISTORY_PRESENT;
}

int zrHistoryHasSource(History* history, const std::string& sourceHash) {
    Statement st;
    std::string ignored;
    if (!prepare(history, "SELECT 1 FROM sessions WHERE source_hash = ? LIMIT 1", &st, &ignored)) return 0;
    bindText(&st, 1, sourceHash);
    return sqlite3_step(st.s) == SQLITE_ROW;
}

int zrHistoryList(History* history, const HistoryFilter* filter, std::vector<SessionRow>* rows,
                  std::string* error) {
    std::vector<std::string> binds;
    const std::string where = filterSql(filter, &binds);
    return readSessions(history, where, binds, " ORDER BY s.started_utc, s.id", rows, error);
}

int zrHistorySeriesNames(History* history, const HistoryFilter* filter,
                         std::vector<std::pair<std::string, std::string>>* names, std::string* error) {
    std::vector<std::string> binds;
    const std::string where = filterSql(filter, &binds);
    Statement st;
    if (!prepare(history,
                 "SELECT DISTINCT r.scenario, r.metric FROM runs r JOIN sessions s ON s.id = r.session_id"
                 " WHERE r.side = '' AND r.value IS NOT NULL" + where + " ORDER BY r.scenario, r.metric",
                 &st, error)) {
        return 0;
    }
    bindAll(&st, binds, 1);
    while (sqlite3_step(st.s) == SQLITE_ROW) names->push_back({columnText(&st, 0), columnText(&st, 1)});
    return 1;
}

int zrHistoryTrend(History* history, const HistoryFilter* filter, const std::string& byTag,
                   std::vector<TrendPoint>* points, std::string* error) {
    std::vector<std::string> binds = {filter->scenario, filter->metric.empty() ? "time" : filter->metric};
    if (!byTag.empty()) binds.push_back(byTag);
    const std::string where = filterSql(filter, &binds, true);
    Statement st;
    if (!prepare(history,
                 std::string("SELECT r.session_id, s.started_utc, r.value") +
                     (byTag.empty() ? ", ''" : ", t.value") +
                     " FROM runs r JOIN sessions s ON s.id = r.session_id" +
                     (byTag.empty() ? "" : " JOIN tags t ON t.session_id = s.id") +
                     " WHERE r.scenario = ? AND r.metric = ? AND r.side = '' AND r.value IS NOT NULL" +
                     (byTag.empty() ? "" : " AND t.name = ?") + where +
                     " ORDER BY s.started_utc, s.id, r.run_index",
                 &st, error)) {
        return 0;
    }
    bindAll(&st, binds, 1);
    std::map<std::string, size_t> byValue;
    int step;
    while ((step = sqlite3_step(st.s)) == SQLITE_ROW) {
        const int64_t session = sqlite3_column_int64(st.s, 0);
        const std::string label = byTag.empty() ? columnText(&st, 1) : columnText(&st, 3);
        TrendPoint* point = nullptr;
        if (byTag.empty()) {
            if (points->empty() || points->back().session != session) points->push_back(TrendPoint());
            point = &points->back();
        } else {
            auto found = byValue.find(label);
            if (found == byValue.end()) {
                found = byValue.insert({label, points->size()}).first;
                points->push_back(TrendPoint());
            }
            point = &(*points)[found->second];
        }
        point->session = session;
        point->label = label;
        point->values.push_back(sqlite3_column_double(st.s, 2));
    }
    if (step != SQLITE_DONE) {
        *error = dbError(history, "cannot read the series");
        return 0;
    }
    return 1;
}

int zrHistoryAbSessions(History* history, const HistoryFilter* filter, std::vector<AbSessionRow>* rows,
                        std::string* error) {
    std::vector<std::string> binds;
    const std::string where = filterSql(filter, &binds) + " AND s.kind = 'ab'";
    std::vector<SessionRow> sessions;
    if (!readSessions(history, where, binds, " ORDER BY s.started_utc, s.id", &sessions, error)) return 0;
    Statement st;
    if (!prepare(history,
                 "SELECT ratio, (SELECT threshold_pct FROM sessions WHERE id = ?1),"
                 " (SELECT scenario FROM runs WHERE session_id = ?1 LIMIT 1)"
                 " FROM ab_blocks WHERE session_id = ?1 ORDER BY block",
                 &st, error)) {
        return 0;
    }
    for (const SessionRow& session : sessions) {
        AbSessionRow row;
        row.session = session;
        row.scenario = session.scenarios;
        sqlite3_reset(st.s);
        sqlite3_bind_int64(st.s, 1, session.id);
        while (sqlite3_step(st.s) == SQLITE_ROW) {
            row.ratios.push_back(sqlite3_column_double(st.s, 0));
            row.thresholdPct = sqlite3_column_double(st.s, 1);
        }
        rows->push_back(row);
    }
    return 1;
}

int zrHistoryNewestSuite(History* history, SessionRow* session, std::vector<SuiteRow>* rows,
                         std::string* error) {
    std::vector<SessionRow> sessions;
    if (!readSessions(history, " AND s.kind = 'suite'", {}, " ORDER BY s.started_utc DESC, s.id DESC LIMIT 1",
                      &sessions, error)) {
        return 0;
    }
    if (sessions.empty()) return 1;
    *session = sessions[0];
    Statement st;
    if (!prepare(history, "SELECT scenario, outcome, note, value FROM runs WHERE session_id = ? ORDER BY id",
                 &st, error)) {
        return 0;
    }
    sqlite3_bind_int64(st.s, 1, session->id);
    while (sqlite3_step(st.s) == SQLITE_ROW) {
        const std::string name = columnText(&st, 0);
        if (rows->empty() || rows->back().scenario != name) {
            rows->push_back(SuiteRow());
            rows->back().scenario = name;
            rows->back().outcome = columnText(&st, 1);
            rows->back().note = columnText(&st, 2);
        }
        if (sqlite3_column_type(st.s, 3) != SQLITE_NULL) rows->back().values.push_back(sqlite3_column_double(st.s, 3));
    }
    return 1;
}

int zrHistoryPictureFailures(History* history, const HistoryFilter* filter,
                             std::vector<PictureFailure>* rows, std::string* error) {
    std::vector<std::string> binds;
    const std::string where = filterSql(filter, &binds);
    std::vector<SessionRow> sessions;
    if (!readSessions(history,
                      where + " AND EXISTS (SELECT 1 FROM runs y WHERE y.session_id = s.id AND"
                              " y.picture_check = 'differ')",
                      binds, " ORDER BY s.started_utc, s.id", &sessions, error)) {
        return 0;
    }
    Statement st, pictures;
    if (!prepare(history,
                 "SELECT id, scenario, driver_family, picture_frame, picture_psnr, differing_pixels, pixels,"
                 " picture_notes FROM runs WHERE session_id = ? AND picture_check = 'differ' ORDER BY id",
                 &st, error) ||
        !prepare(history, "SELECT kind, png FROM pictures WHERE run_id = ?", &pictures, error)) {
        return 0;
    }
    for (const SessionRow& session : sessions) {
        sqlite3_reset(st.s);
        sqlite3_bind_int64(st.s, 1, session.id);
        while (sqlite3_step(st.s) == SQLITE_ROW) {
            PictureFailure row;
            row.session = session;
            row.scenario = columnText(&st, 1);
            row.family = columnText(&st, 2);
            row.frame = sqlite3_column_int(st.s, 3);
            row.psnrDb = sqlite3_column_type(st.s, 4) == SQLITE_NULL ? -1 : sqlite3_column_double(st.s, 4);
            row.differingPixels = (long)sqlite3_column_int64(st.s, 5);
            row.pixels = (long)sqlite3_column_int64(st.s, 6);
            row.notes = columnText(&st, 7);
            sqlite3_reset(pictures.s);
            sqlite3_bind_int64(pictures.s, 1, sqlite3_column_int64(st.s, 0));
            while (sqlite3_step(pictures.s) == SQLITE_ROW) {
                const std::string kind = columnText(&pictures, 0);
                const std::string bytes((const char*)sqlite3_column_blob(pictures.s, 1),
                                        (size_t)sqlite3_column_bytes(pictures.s, 1));
                (kind == "obtained" ? row.obtained : kind == "reference" ? row.reference : row.difference) = bytes;
            }
            rows->push_back(row);
        }
    }
    return 1;
}
