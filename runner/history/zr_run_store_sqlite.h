// The store as one SQLite file (zr_run_store_sqlite.cpp): one kind behind the dispatcher
// (zr_run_store.h), on the store's values.
#pragma once

#include <string>

#include "runner/history/zr_run_store_values.h"

extern const StoreCalls zrSqliteCalls;

// The history file at path, links followed, created where it does not exist. Refuses, with
// one line and without changing a byte: a file that is not a history, a damaged one, one of a
// schema newer than newest, one that is not a regular file, and, with write, one this user may
// not write or whose folder (where SQLite keeps its log) this user may not write. *current: of
// schema newest in write-ahead-log mode; then, without write, the whole-file check (which reads
// the whole file) is left out and a damaged page is met when it is read. *schema: the file's
// schema as its header says (0 for a new file).
int zrStoreOpenSqlite(const std::string& path, int write, int newest, Store* store, int* current, int* schema,
                      std::string* error);
// Write-ahead logging, so that readers and a writer do not wait for each other: set after the
// schema, whose first page then carries the mark of a history from its first write on.
int zrStoreSqliteWal(Store* store, std::string* error);
