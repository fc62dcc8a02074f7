// The history's schema (zr_run_history_schema.cpp): one ordered list of migrations that both
// kinds apply, on the store (zr_run_store.h), below the history's records that use it.
#pragma once

#include <string>

#include "runner/history/zr_run_store.h"

// The schema this build writes: the number of migrations, as PRAGMA user_version of a file and
// the newest version in a server's table migrations.
enum { ZR_HISTORY_SCHEMA = 5 };

// What migration `version` does, as the table migrations keeps it ("" for a version unknown).
const char* zrHistoryMigrationText(int version);
// The version of the schema the store holds; 0 and the problem where it holds another
// program's.
int zrSchemaVersion(Store* store, int* version, std::string* error);
// Applies the migrations up to version upTo (ZR_HISTORY_SCHEMA: all) in one transaction, each
// recorded as its kind records it; shown names the store in the line. 0 and the problem (the
// store then as it was).
int zrSchemaMigrate(Store* store, const std::string& shown, int upTo, std::string* error);
