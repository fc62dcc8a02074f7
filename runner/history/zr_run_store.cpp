// The store's calls, whichever kind answers them.
#include "runner/history/zr_run_store.h"

// Closes through the kind only while a handle is open, then clears the handle, so a second close
// never reaches the kind.
void zrStoreClose(Store* store) {
    if (store->calls && store->handle) store->calls->close(store);
    store->handle = nullptr;
}

int zrStoreReconnect(Store* store, std::string* error) { return store->calls->reconnect(store, error); }

int zrStoreRun(Store* store, const std::string& sql, const std::vector<StoreValue>& parameters,
               std::vector<StoreRow>* rows, std::string* error) {
    // Cleared first, so a fault read after the call belongs to this statement and not to an
    // earlier one.
    store->lastFault = ZR_STORE_FAULT_NONE;
    return store->calls->run(store, sql, parameters, rows, error);
}

int zrStoreScript(Store* store, const char* sql, std::string* error) {
    store->lastFault = ZR_STORE_FAULT_NONE;
    return store->calls->script(store, sql, error);
}

// The begin text comes from the kind's own calls, so each kind chooses how its writing transaction
// starts.
int zrStoreBegin(Store* store, std::string* error) { return zrStoreScript(store, store->calls->begin, error); }

int zrStoreCommit(Store* store, std::string* error) { return zrStoreScript(store, "COMMIT", error); }

void zrStoreRollback(Store* store) {
    // The rollback's own error is dropped: the caller reports the failure that led here.
    std::string ignored;
    const int fault = store->lastFault;
    zrStoreScript(store, "ROLLBACK", &ignored);
    store->lastFault = fault;  // the fault that led here, not the rollback's
}

int zrStoreReadSchema(Store* store, int* version, int* ours, std::string* error) {
    return store->calls->readSchema(store, version, ours, error);
}

int zrStoreMarkSchema(Store* store, int version, const char* what, std::string* error) {
    return store->calls->markSchema(store, version, what, error);
}
