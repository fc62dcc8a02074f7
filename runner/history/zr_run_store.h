// Where a history is kept: an SQLite file or a PostgreSQL server, behind one set of calls. The
// history's own SQL is written once for both kinds: a '?' for each parameter (every value from
// outside is bound, never written into the text), and only what both understand; the
// migrations, where the kinds' types differ, have a text for each (zr_run_history_schema.cpp).
// One file per kind: zr_run_store_sqlite.cpp, zr_run_store_postgres.cpp.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

enum StoreKind { ZR_STORE_SQLITE, ZR_STORE_POSTGRES };

// The mark of a history file (PRAGMA application_id, "ZRHS").
#define ZR_HISTORY_APPLICATION_ID 0x5a524853

// A value bound to a parameter or read from a row.
enum { ZR_VALUE_NULL, ZR_VALUE_INTEGER, ZR_VALUE_REAL, ZR_VALUE_TEXT, ZR_VALUE_BLOB };
struct StoreValue {
    int type = ZR_VALUE_NULL;
    int64_t integer = 0;
    double real = 0;
    std::string text;  // of TEXT, or the bytes of a BLOB
};
typedef std::vector<StoreValue> StoreRow;

StoreValue zrNullValue();
StoreValue zrIntegerValue(int64_t value);
StoreValue zrRealValue(double value);
StoreValue zrTextValue(const std::string& text);
StoreValue zrBlobValue(const std::string& bytes);
// A value read back as each type: a number from its text, text from a number; 0 or "" for NULL.
int64_t zrValueInteger(const StoreValue& value);
double zrValueReal(const StoreValue& value);
std::string zrValueText(const StoreValue& value);

// The calls each kind answers: one constant table per kind, in its own file.
struct Store;
struct StoreCalls {
    const char* name;  // "SQLite", "PostgreSQL"
    int (*run)(Store* store, const std::string& sql, const std::vector<StoreValue>& parameters,
               std::vector<StoreRow>* rows, std::string* error);
    int (*script)(Store* store, const char* sql, std::string* error);
    const char* begin;       // the statement that opens a transaction that writes
    const char* lockSchema;  // inside it, the statement that keeps two migrations apart
    int (*readSchema)(Store* store, int* version, int* ours, std::string* error);
    int (*markSchema)(Store* store, int version, const char* what, std::string* error);
    int (*reconnect)(Store* store, std::string* error);
    void (*close)(Store* store);
};
extern const StoreCalls zrSqliteCalls;
extern const StoreCalls zrPostgresCalls;

// An open store.
struct Store {
    int kind = ZR_STORE_SQLITE;
    const StoreCalls* calls = nullptr;
    std::string location;  // as given: a file name, or a postgresql:// address
    std::string shown;     // as lines name it: the file (links followed), or the address
                           // without its password
    void* handle = nullptr;  // the kind's own: sqlite3*, or the connection and its state
    int lastFault = 0;       // of the last statement that failed (ZR_STORE_FAULT_*)
};

// 1 when location names a PostgreSQL server (postgresql:// or postgres://).
int zrIsServerLocation(const std::string& location);
// The location as it may be shown: a server's address rebuilt without its password (whether
// the address held one or not), anything else as it is.
std::string zrShownLocation(const std::string& location);

// SQLite: the history file at path, links followed, created where it does not exist. Refuses,
// with one line and without changing a byte: a file that is not a history, a damaged one, one
// of a schema newer than newest, one that is not a regular file, and, with write, one this
// user may not write or whose folder (where SQLite keeps its log) this user may not write.
// *current: of schema newest in write-ahead-log mode; then, without write, the whole-file check
// (which reads the whole file) is left out and a damaged page is met when it is read. *schema:
// the file's schema as its header says (0 for a new file).
int zrStoreOpenSqlite(const std::string& path, int write, int newest, Store* store, int* current, int* schema,
                      std::string* error);
// Write-ahead logging, so that readers and a writer do not wait for each other: set after the
// schema, whose first page then carries the mark of a history from its first write on.
int zrStoreSqliteWal(Store* store, std::string* error);
// PostgreSQL: a connection by libpq, whose own places give the password (~/.pgpass, PGPASSFILE,
// a service file) unless the address holds one. *reachable: 0 when the server could not be
// reached or refused the connection (the session then goes to the spool).
int zrStoreOpenPostgres(const std::string& address, Store* store, int* reachable, std::string* error);
void zrStoreClose(Store* store);
// 1 while the connection is usable (always for a file); a broken one is tried again once.
int zrStoreReconnect(Store* store, std::string* error);

// Runs one statement with its parameters; rows (may be null) gets what it returns.
int zrStoreRun(Store* store, const std::string& sql, const std::vector<StoreValue>& parameters,
               std::vector<StoreRow>* rows, std::string* error);
// Runs statements without parameters, separated by ';' (a migration's text).
int zrStoreScript(Store* store, const char* sql, std::string* error);
// A transaction that writes: on SQLite one that takes the write lock at once (BEGIN
// IMMEDIATE), so that two writers wait for each other rather than fail half-way.
int zrStoreBegin(Store* store, std::string* error);
int zrStoreCommit(Store* store, std::string* error);
void zrStoreRollback(Store* store);

// The schema's version as the kind records it (PRAGMA user_version; the highest version in the
// table migrations, 0 where it is missing), and the list of migrations applied with what each
// did (on SQLite only the number is kept). *ours: 0 when the store holds a schema of another
// program.
int zrStoreReadSchema(Store* store, int* version, int* ours, std::string* error);
// Records that migration `version` was applied (inside the migration's transaction).
int zrStoreMarkSchema(Store* store, int version, const char* what, std::string* error);
// What kind of fault the last failed statement met (Store::lastFault).
enum { ZR_STORE_FAULT_NONE, ZR_STORE_FAULT_OTHER, ZR_STORE_FAULT_RIGHTS, ZR_STORE_FAULT_CONNECTION };
