// The store's calls, whichever kind answers them, and the values they carry.
#include "runner/history/zr_run_store.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

StoreValue zrNullValue() { return StoreValue(); }

StoreValue zrIntegerValue(int64_t value) {
    StoreValue v;
    v.type = ZR_VALUE_INTEGER;
    v.integer = value;
    return v;
}

StoreValue zrRealValue(double value) {
    StoreValue v;
    v.type = ZR_VALUE_REAL;
    v.real = value;
    return v;
}

StoreValue zrTextValue(const std::string& text) {
    StoreValue v;
    v.type = ZR_VALUE_TEXT;
    v.text = text;
    return v;
}

StoreValue zrBlobValue(const std::string& bytes) {
    StoreValue v;
    v.type = ZR_VALUE_BLOB;
    v.text = bytes;
    return v;
}

int64_t zrValueInteger(const StoreValue& value) {
    switch (value.type) {
    case ZR_VALUE_INTEGER: return value.integer;
    case ZR_VALUE_REAL: return (int64_t)value.real;
    case ZR_VALUE_TEXT: return strtoll(value.text.c_str(), nullptr, 10);
    default: return 0;
    }
}

double zrValueReal(const StoreValue& value) {
    switch (value.type) {
    case ZR_VALUE_INTEGER: return (double)value.integer;
    case ZR_VALUE_REAL: return value.real;
    case ZR_VALUE_TEXT: return strtod(value.text.c_str(), nullptr);
    default: return 0;
    }
}

std::string zrValueText(const StoreValue& value) {
    char number[40];
    switch (value.type) {
    case ZR_VALUE_INTEGER:
        snprintf(number, sizeof number, "%lld", (long long)value.integer);
        return number;
    case ZR_VALUE_REAL:
        snprintf(number, sizeof number, "%.17g", value.real);
        return number;
    case ZR_VALUE_TEXT:
    case ZR_VALUE_BLOB: return value.text;
    default: return "";
    }
}

int zrIsServerLocation(const std::string& location) {
    return location.compare(0, 13, "postgresql://") == 0 || location.compare(0, 11, "postgres://") == 0;
}

void zrStoreClose(Store* store) {
    if (store->calls && store->handle) store->calls->close(store);
    store->handle = nullptr;
}

int zrStoreReconnect(Store* store, std::string* error) { return store->calls->reconnect(store, error); }

int zrStoreRun(Store* store, const std::string& sql, const std::vector<StoreValue>& parameters,
               std::vector<StoreRow>* rows, std::string* error) {
    store->lastFault = ZR_STORE_FAULT_NONE;
    return store->calls->run(store, sql, parameters, rows, error);
}

int zrStoreScript(Store* store, const char* sql, std::string* error) {
    store->lastFault = ZR_STORE_FAULT_NONE;
    return store->calls->script(store, sql, error);
}

int zrStoreBegin(Store* store, std::string* error) { return zrStoreScript(store, store->calls->begin, error); }

int zrStoreCommit(Store* store, std::string* error) { return zrStoreScript(store, "COMMIT", error); }

void zrStoreRollback(Store* store) {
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
