// Where a history is kept: an SQLite file or a PostgreSQL server, behind one set of calls. The
// history's own SQL is written once for both kinds: a '?' for each parameter (every value from
// outside is bound, never written into the text), and only what both understand; the
// migrations, where the kinds' types differ, have a text for each (zr_run_history_schema.cpp).
// Floors of the store, from the ground: the values and the record of an open store
// (zr_run_store_values.h); one file per kind (zr_run_store_sqlite.h, zr_run_store_postgres.h);
// this dispatcher, which calls the kind a store is of and nothing above it.
#pragma once

#include <string>
#include <vector>

#include "runner/history/zr_run_store_postgres.h"
#include "runner/history/zr_run_store_sqlite.h"
#include "runner/history/zr_run_store_values.h"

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
