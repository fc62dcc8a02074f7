// The store's ground floor: the values bound to parameters and read from rows, the record of
// an open store, and the table of calls each kind answers. Free of either kind's library; the
// kinds (zr_run_store_sqlite.h, zr_run_store_postgres.h) stand on it, the dispatcher
// (zr_run_store.h) on them.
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

// What kind of fault the last failed statement met (Store::lastFault). DATA: the values
// themselves were refused (text that is not UTF-8, a number out of range, a constraint): the
// same statement with the same values is refused again, whenever it is tried. CONNECTION: the
// server could not be reached or went away. RIGHTS: this role may not. OTHER: anything else.
enum {
    ZR_STORE_FAULT_NONE,
    ZR_STORE_FAULT_OTHER,
    ZR_STORE_FAULT_RIGHTS,
    ZR_STORE_FAULT_CONNECTION,
    ZR_STORE_FAULT_DATA
};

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
