// The store on a PostgreSQL server, through libpq: the connection (its password only from
// where libpq looks, or the address itself, and never shown), statements with bound
// parameters, and the schema in the table migrations.
#include <ctype.h>
#include <libpq-fe.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "runner/history/zr_run_store.h"

namespace {

// What every table of ours is created with: version, who, what and when each migration was.
const char* const migrationsTable =
    "CREATE TABLE IF NOT EXISTS migrations(version INTEGER PRIMARY KEY, program TEXT NOT NULL,"
    " what TEXT NOT NULL, applied_utc TEXT NOT NULL)";
const char* const programName = "tarnwheel-bench";

struct PostgresHandle {
    PGconn* conn = nullptr;
    // Texts that must never reach a line: the password of the address, as parsed and as typed.
    std::vector<std::string> secrets;
};

PostgresHandle* handleOf(Store* store) { return (PostgresHandle*)store->handle; }

// Every secret of the address replaced where it stands as a word of its own (a message of
// libpq may quote what it was given), so that a short password does not eat into other words.
std::string scrub(const std::vector<std::string>& secrets, std::string text) {
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
            const size_t end = at + secret.size();
            const bool alone = (at == 0 || !isalnum((unsigned char)text[at - 1])) &&
                               (end == text.size() || !isalnum((unsigned char)text[end]));
            if (alone) text.replace(at, secret.size(), "***");
        }
    }
    return text;
}

// The first line of a message, without its line end.
std::string firstLine(const char* message) {
    std::string text = message ? message : "";
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// The password as typed in the address, between "user:" and "@" (also where libpq cannot parse
// the rest).
std::string typedPassword(const std::string& address) {
    const size_t scheme = address.find("://");
    if (scheme == std::string::npos) return "";
    const size_t start = scheme + 3;
    const size_t at = address.find('@', start);
    const size_t slash = address.find('/', start);
    if (at == std::string::npos || (slash != std::string::npos && slash < at)) return "";
    const size_t colon = address.find(':', start);
    return colon != std::string::npos && colon < at ? address.substr(colon + 1, at - colon - 1) : "";
}

// Text for the address's query part: letters, digits and - . _ ~ / as they are, the rest %XX.
std::string percentEncoded(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || strchr("-._~/", c)) {
            out += (char)c;
        } else {
            char code[4];
            snprintf(code, sizeof code, "%%%02X", c);
            out += code;
        }
    }
    return out;
}

// Faults by SQLSTATE: rights (42501 insufficient privilege, 25006 read-only transaction, 28xxx
// authorization), the connection (08xxx, 57P01-57P05 the server shutting down), the rest.
int faultOf(const char* state) {
    if (!state) return ZR_STORE_FAULT_CONNECTION;
    if (strcmp(state, "42501") == 0 || strcmp(state, "25006") == 0 || strncmp(state, "28", 2) == 0) {
        return ZR_STORE_FAULT_RIGHTS;
    }
    if (strncmp(state, "08", 2) == 0 || strncmp(state, "57P", 3) == 0) return ZR_STORE_FAULT_CONNECTION;
    return ZR_STORE_FAULT_OTHER;
}

// 1 when the result is a success; else 0 with the server's one line and the fault.
int checked(Store* store, PGresult* result, std::string* error) {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return 1;
    PostgresHandle* h = handleOf(store);
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    store->lastFault = PQstatus(h->conn) != CONNECTION_OK ? ZR_STORE_FAULT_CONNECTION : faultOf(state);
    *error = scrub(h->secrets, firstLine(primary ? primary : PQerrorMessage(h->conn)));
    if (error->empty()) *error = "the server gave no answer";
    return 0;
}

// '?' parameters as $1, $2, ... (outside quoted text).
std::string numbered(const std::string& sql) {
    std::string out;
    int n = 0;
    bool quoted = false;
    for (char c : sql) {
        if (c == '\'') quoted = !quoted;
        if (c == '?' && !quoted) {
            out += "$" + std::to_string(++n);
        } else {
            out += c;
        }
    }
    return out;
}

// A column's value by its type: integers, reals, bytes; anything else as text.
StoreValue valueOf(PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column)) return zrNullValue();
    const char* text = PQgetvalue(result, row, column);
    switch (PQftype(result, column)) {
    case 16: return zrIntegerValue(text[0] == 't' ? 1 : 0);  // bool
    case 20:                                                  // int8
    case 21:                                                  // int2
    case 23: return zrIntegerValue(strtoll(text, nullptr, 10));  // int4
    case 700:                                                 // float4
    case 701:                                                 // float8
    case 1700: return zrRealValue(strtod(text, nullptr));     // numeric
    case 17: {                                                // bytea, in its hex text
        size_t length = 0;
        unsigned char* bytes = PQunescapeBytea((const unsigned char*)text, &length);
        StoreValue v = zrBlobValue(bytes ? std::string((const char*)bytes, length) : std::string());
        PQfreemem(bytes);
        return v;
    }
    default: return zrTextValue(std::string(text, (size_t)PQgetlength(result, row, column)));
    }
}

int run(Store* store, const std::string& sql, const std::vector<StoreValue>& parameters,
        std::vector<StoreRow>* rows, std::string* error) {
    std::vector<Oid> types;
    std::vector<std::string> texts(parameters.size());
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const StoreValue& v = parameters[i];
        texts[i] = zrValueText(v);
        static const Oid typeOf[] = {0, 20, 701, 25, 17};  // null (its type the server infers), int8, float8, text, bytea
        types.push_back(typeOf[v.type]);
        values.push_back(v.type == ZR_VALUE_NULL ? nullptr : texts[i].c_str());
        lengths.push_back((int)texts[i].size());
        formats.push_back(v.type == ZR_VALUE_BLOB ? 1 : 0);  // bytes as they are; the rest as text
    }
    PGresult* result = PQexecParams(handleOf(store)->conn, numbered(sql).c_str(), (int)parameters.size(), types.data(),
                                    values.data(), lengths.data(), formats.data(), 0);
    const int ok = checked(store, result, error);
    if (ok && rows && PQresultStatus(result) == PGRES_TUPLES_OK) {
        const int count = PQntuples(result), columns = PQnfields(result);
        for (int r = 0; r < count; ++r) {
            StoreRow row;
            for (int c = 0; c < columns; ++c) row.push_back(valueOf(result, r, c));
            rows->push_back(row);
        }
    }
    PQclear(result);
    return ok;
}

int script(Store* store, const char* sql, std::string* error) {
    PGresult* result = PQexec(handleOf(store)->conn, sql);
    const int ok = checked(store, result, error);
    PQclear(result);
    return ok;
}

int readSchema(Store* store, int* version, int* ours, std::string* error) {
    // Read from the catalogue first, so that a missing table is no error (which would end the
    // transaction a migration reads it in).
    std::vector<StoreRow> rows;
    if (!run(store,
             "SELECT to_regclass('migrations') IS NOT NULL, EXISTS (SELECT 1 FROM pg_attribute WHERE"
             " attrelid = to_regclass('migrations') AND attname = 'program' AND NOT attisdropped)",
             {}, &rows, error)) {
        return 0;
    }
    *version = 0;
    *ours = 1;
    if (rows.empty() || zrValueInteger(rows[0][0]) == 0) return 1;  // nothing of any program's
    if (zrValueInteger(rows[0][1]) == 0) {
        *ours = 0;
        return 1;
    }
    rows.clear();
    if (!run(store, "SELECT coalesce(max(version), 0), count(*), count(*) FILTER (WHERE program = ?) FROM migrations",
             {zrTextValue(programName)}, &rows, error)) {
        return 0;
    }
    *version = (int)zrValueInteger(rows[0][0]);
    *ours = zrValueInteger(rows[0][1]) == zrValueInteger(rows[0][2]);
    return 1;
}

int markSchema(Store* store, int version, const char* what, std::string* error) {
    char date[32];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return script(store, migrationsTable, error) &&
           run(store, "INSERT INTO migrations(version, program, what, applied_utc) VALUES(?, ?, ?, ?)",
               {zrIntegerValue(version), zrTextValue(programName), zrTextValue(what), zrTextValue(date)}, nullptr,
               error);
}

int reconnect(Store* store, std::string* error) {
    PostgresHandle* h = handleOf(store);
    if (PQstatus(h->conn) == CONNECTION_OK) return 1;
    PQreset(h->conn);
    if (PQstatus(h->conn) == CONNECTION_OK) return 1;
    store->lastFault = ZR_STORE_FAULT_CONNECTION;
    *error = scrub(h->secrets, firstLine(PQerrorMessage(h->conn)));
    return 0;
}

void close(Store* store) {
    PostgresHandle* h = handleOf(store);
    if (h->conn) PQfinish(h->conn);
    delete h;
}

// The server's notices (such as "already exists, skipping") are not the user's business.
void quiet(void*, const char*) {}

}  // namespace

const StoreCalls zrPostgresCalls = {"PostgreSQL", run, script, "BEGIN",
                                    // One migration at a time, whoever starts it ("ZRHS").
                                    "SELECT pg_advisory_xact_lock(1515341907)", readSchema, markSchema, reconnect,
                                    close};

std::string zrShownLocation(const std::string& location) {
    if (!zrIsServerLocation(location)) return location;
    char* problem = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &problem);
    if (!options) {
        // Not an address libpq reads: shown by its scheme alone, since any part of it could be
        // the password.
        PQfreemem(problem);
        return location.substr(0, location.find("://") + 3) + "(an address that cannot be read)";
    }
    std::string user, host, port, database, service, sslmode;
    std::vector<std::string> secrets = {typedPassword(location)};
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        const std::string key = o->keyword, value = o->val ? o->val : "";
        if (key == "password") secrets.push_back(value);
        if (key == "user") user = value;
        if (key == "host") host = value;
        if (key == "port") port = value;
        if (key == "dbname") database = value;
        if (key == "service") service = value;
        if (key == "sslmode") sslmode = value;
    }
    PQconninfoFree(options);
    // A host that is a folder (a Unix socket) goes into the query, as libpq reads it back.
    const bool socket = !host.empty() && host[0] == '/';
    std::string shown = "postgresql://" + (user.empty() ? "" : percentEncoded(user) + "@") +
                        (socket ? "" : host) + (port.empty() || socket ? "" : ":" + port) + "/" + percentEncoded(database);
    std::string query;
    if (socket) query += "&host=" + percentEncoded(host) + (port.empty() ? "" : "&port=" + port);
    if (!service.empty()) query += "&service=" + percentEncoded(service);
    if (!sslmode.empty()) query += "&sslmode=" + percentEncoded(sslmode);
    if (!query.empty()) shown += "?" + query.substr(1);
    // Not even where another part happens to read as the password.
    return scrub(secrets, shown);
}

int zrStoreOpenPostgres(const std::string& address, Store* store, int* reachable, std::string* error) {
    *store = Store();
    *reachable = 1;
    store->kind = ZR_STORE_POSTGRES;
    store->calls = &zrPostgresCalls;
    store->location = address;
    store->shown = zrShownLocation(address);
    PostgresHandle* h = new PostgresHandle;
    h->secrets.push_back(typedPassword(address));
    char* problem = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &problem);
    if (!options) {
        *error = "cannot read the history server's address " + store->shown + ": " +
                 scrub(h->secrets, firstLine(problem ? problem : "libpq cannot parse it"));
        PQfreemem(problem);
        delete h;
        return 0;
    }
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (strcmp(o->keyword, "password") == 0 && o->val) h->secrets.push_back(o->val);
    }
    PQconninfoFree(options);
    store->handle = h;
    // A server that does not answer gives up after 10 s, unless the address says otherwise
    // (the address comes after, and its values win).
    const char* const keywords[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
    const char* const values[] = {"10", programName, address.c_str(), nullptr};
    h->conn = PQconnectdbParams(keywords, values, 1);
    if (!h->conn || PQstatus(h->conn) != CONNECTION_OK) {
        *reachable = 0;
        store->lastFault = ZR_STORE_FAULT_CONNECTION;
        *error = "cannot reach the history server " + store->shown + ": " +
                 scrub(h->secrets, firstLine(h->conn ? PQerrorMessage(h->conn) : "out of memory"));
        zrStoreClose(store);
        return 0;
    }
    PQsetNoticeProcessor(h->conn, quiet, nullptr);
    return 1;
}
