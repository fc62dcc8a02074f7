// The store as one SQLite file: its checks before anything is written (the header, the rights,
// the whole-file check), the statements, kept prepared, and the schema in PRAGMA user_version.
#include "runner/history/zr_run_store_sqlite.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace {

struct SqliteHandle {
    sqlite3* db = nullptr;
    std::map<std::string, sqlite3_stmt*> statements;  // prepared once, by their text
};

sqlite3* dbOf(Store* store) { return ((SqliteHandle*)store->handle)->db; }

// The kind of fault an SQLite result code is.
int faultOf(int code) {
    switch (code & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH: return ZR_STORE_FAULT_RIGHTS;
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG: return ZR_STORE_FAULT_DATA;
    default: return ZR_STORE_FAULT_OTHER;
    }
}

bool failed(Store* store, std::string* error) {
    *error = sqlite3_errmsg(dbOf(store));
    store->lastFault = faultOf(sqlite3_extended_errcode(dbOf(store)));
    return false;
}

int run(Store* store, const std::string& sql, const std::vector<StoreValue>& parameters,
        std::vector<StoreRow>* rows, std::string* error) {
    SqliteHandle* h = (SqliteHandle*)store->handle;
    sqlite3_stmt*& st = h->statements[sql];
    if (!st && sqlite3_prepare_v2(h->db, sql.c_str(), (int)sql.size(), &st, nullptr) != SQLITE_OK) {
        h->statements.erase(sql);
        return failed(store, error);
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (size_t i = 0; i < parameters.size(); ++i) {
        const StoreValue& v = parameters[i];
        const int at = (int)i + 1;
        switch (v.type) {
        case ZR_VALUE_INTEGER: sqlite3_bind_int64(st, at, v.integer); break;
        case ZR_VALUE_REAL: sqlite3_bind_double(st, at, v.real); break;
        case ZR_VALUE_TEXT: sqlite3_bind_text(st, at, v.text.data(), (int)v.text.size(), SQLITE_TRANSIENT); break;
        case ZR_VALUE_BLOB: sqlite3_bind_blob(st, at, v.text.data(), (int)v.text.size(), SQLITE_TRANSIENT); break;
        default: sqlite3_bind_null(st, at); break;
        }
    }
    int step;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
        if (!rows) continue;
        StoreRow row((size_t)sqlite3_column_count(st));
        for (int c = 0; c < (int)row.size(); ++c) {
            StoreValue& v = row[(size_t)c];
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: v = zrIntegerValue(sqlite3_column_int64(st, c)); break;
            case SQLITE_FLOAT: v = zrRealValue(sqlite3_column_double(st, c)); break;
            case SQLITE_TEXT:
                v = zrTextValue(std::string((const char*)sqlite3_column_text(st, c), (size_t)sqlite3_column_bytes(st, c)));
                break;
            case SQLITE_BLOB: {
                const void* bytes = sqlite3_column_blob(st, c);
                v = zrBlobValue(std::string(bytes ? (const char*)bytes : "", (size_t)sqlite3_column_bytes(st, c)));
                break;
            }
            default: break;
            }
        }
        rows->push_back(row);
    }
    if (step != SQLITE_DONE) {
        failed(store, error);
        sqlite3_reset(st);
        return 0;
    }
    sqlite3_reset(st);
    return 1;
}

int script(Store* store, const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(dbOf(store), sql, nullptr, nullptr, &message) == SQLITE_OK) return 1;
    *error = message ? message : "SQLite failed";
    store->lastFault = faultOf(sqlite3_extended_errcode(dbOf(store)));
    sqlite3_free(message);
    return 0;
}

int readIntPragma(Store* store, const char* pragma, int64_t* value, std::string* error) {
    std::vector<StoreRow> rows;
    if (!run(store, std::string("PRAGMA ") + pragma, {}, &rows, error)) return 0;
    *value = rows.empty() || rows[0].empty() ? 0 : zrValueInteger(rows[0][0]);
    return 1;
}

int readSchema(Store* store, int* version, int* ours, std::string* error) {
    int64_t user = 0, application = 0;
    if (!readIntPragma(store, "user_version", &user, error) || !readIntPragma(store, "application_id", &application, error)) {
        return 0;
    }
    *version = (int)user;
    // A new file has neither mark yet.
    *ours = application == ZR_HISTORY_APPLICATION_ID || (application == 0 && user == 0);
    return 1;
}

int markSchema(Store* store, int version, const char*, std::string* error) {
    // Two numbers of ours, not input: PRAGMA takes no parameters.
    char pragmas[128];
    snprintf(pragmas, sizeof pragmas, "PRAGMA application_id = %d; PRAGMA user_version = %d",
             (int)ZR_HISTORY_APPLICATION_ID, version);
    return script(store, pragmas, error);
}

int reconnect(Store*, std::string*) { return 1; }

void close(Store* store) {
    SqliteHandle* h = (SqliteHandle*)store->handle;
    for (auto& s : h->statements) sqlite3_finalize(s.second);
    if (h->db) sqlite3_close(h->db);
    delete h;
}

// A store this file opened and must give up again.
void closeOpened(Store* store) {
    close(store);
    store->handle = nullptr;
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
// when it is not a history of schema newest or older. *exists: it has content.
int checkHeader(const std::string& path, const std::string& shown, int newest, bool* exists, bool* current,
                int* schema, std::string* error) {
    *exists = false;
    *current = false;
    *schema = 0;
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
    if (version > (uint32_t)newest) {
        *error = shown + " is a history of schema " + std::to_string(version) +
                 ", newer than this tarnwheel-bench reads (" + std::to_string(newest) +
                 "); use a newer tarnwheel-bench; left as it was";
        return 0;
    }
    // Of this schema, and in write-ahead-log mode (bytes 18 and 19 are 2): nothing to change.
    *current = version == (uint32_t)newest && header[18] == 2 && header[19] == 2;
    *schema = (int)version;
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

}  // namespace

const StoreCalls zrSqliteCalls = {"SQLite", run, script, "BEGIN IMMEDIATE", "", readSchema, markSchema, reconnect, close};

int zrStoreOpenSqlite(const std::string& path, int write, int newest, Store* store, int* current, int* schema,
                      std::string* error) {
    *store = Store();
    store->kind = ZR_STORE_SQLITE;
    store->calls = &zrSqliteCalls;
    store->location = path;
    store->shown = followLinks(path);
    const std::string& file = store->shown;
    bool exists = false, isCurrent = false;
    *current = 0;
    if (!checkHeader(file, path, newest, &exists, &isCurrent, schema, error)) return 0;
    if (write && !checkWritable(file, path, exists, error)) return 0;
    SqliteHandle* h = new SqliteHandle;
    store->handle = h;
    if (sqlite3_open_v2(file.c_str(), &h->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        *error = "cannot open the history " + path + ": " + (h->db ? sqlite3_errmsg(h->db) : "out of memory");
        closeOpened(store);
        return 0;
    }
    // Another runner may be writing: wait for it rather than fail.
    sqlite3_busy_timeout(h->db, 30000);
    *current = isCurrent;
    if (!write && isCurrent) return 1;
    if (write && sqlite3_db_readonly(h->db, "main") == 1) {
        // Opened read-only where the checks above could not tell (a read-only mount, say).
        *error = "the history " + path + " cannot be written (SQLite opened it read-only): make it writable or "
                 "name another history";
        closeOpened(store);
        return 0;
    }
    if (exists) {
        // Read before anything is written, so that a damaged file is left as it was. Only a
        // check that ran and found faults, or SQLite's word that the file is not a database,
        // calls it damaged; a file that could not be read says why.
        sqlite3_stmt* st = nullptr;
        int step = SQLITE_ERROR;
        if (sqlite3_prepare_v2(h->db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK) step = sqlite3_step(st);
        const int code = sqlite3_errcode(h->db) & 0xff;
        const unsigned char* answer = step == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr;
        if (step != SQLITE_ROW || !answer || strcmp((const char*)answer, "ok") != 0) {
            const bool damaged = step == SQLITE_ROW || code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
            std::string problem = answer ? (const char*)answer : sqlite3_errmsg(h->db);
            problem = problem.substr(0, problem.find('\n'));
            *error = damaged ? path + " is a damaged history (" + problem + "); left as it was"
                             : "cannot read the history " + path + ": " + problem + "; left as it was";
            sqlite3_finalize(st);
            closeOpened(store);
            return 0;
        }
        sqlite3_finalize(st);
    }
    return 1;
}

int zrStoreSqliteWal(Store* store, std::string* error) { return script(store, "PRAGMA journal_mode = WAL", error); }
