// The store on a PostgreSQL server, through libpq: the connection (its password only from
// where libpq looks, or the address itself, and never shown), statements with bound
// parameters, and the schema in the table migrations.
#include "runner/history/zr_run_store_postgres.h"

#include <ctype.h>
#include <libpq-fe.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>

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

// How libpq splits an address written as a URI: the user and password run from "//" to the
// first '@' that comes before any '/'; host, port and database follow, and the query begins at
// the first '?' after them. An '@' between the user's end and the query stands where no '@'
// can: its writer meant an earlier '/' or '@' to be part of the password (a generated password
// with '/', say), and libpq would read part of the password as a host, a port or a database.
struct AddressShape {
    size_t start = 0;                      // after "://"
    size_t userEnd = std::string::npos;    // the '@' that ends the user and password, if any
    size_t query = std::string::npos;      // the '?' that begins the query, if any
    size_t lastAt = std::string::npos;     // the last '@' before the query
    bool asWritten = true;                 // libpq reads the user and password as written
};

AddressShape shapeOf(const std::string& address) {
    AddressShape shape;
    const size_t scheme = address.find("://");
    shape.start = scheme == std::string::npos ? address.size() : scheme + 3;
    const size_t stop = address.find_first_of("@/", shape.start);
    if (stop != std::string::npos && address[stop] == '@') shape.userEnd = stop;
    const size_t host = shape.userEnd == std::string::npos ? shape.start : shape.userEnd + 1;
    shape.query = address.find('?', host);
    const size_t end = shape.query == std::string::npos ? address.size() : shape.query;
    const size_t at = address.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= shape.start && at < end) shape.lastAt = at;
    shape.asWritten = shape.lastAt == shape.userEnd;
    return shape;
}

// The password as typed in the address, between "user:" and the '@' that ends them.
std::string typedPassword(const std::string& address) {
    const AddressShape shape = shapeOf(address);
    if (shape.userEnd == std::string::npos) return "";
    const size_t colon = address.find(':', shape.start);
    return colon != std::string::npos && colon < shape.userEnd ? address.substr(colon + 1, shape.userEnd - colon - 1)
                                                                : "";
}

// The values of password= (and sslpassword=) in the query, as typed.
std::vector<std::string> typedQueryPasswords(const std::string& address) {
    std::vector<std::string> found;
    const AddressShape shape = shapeOf(address);
    if (shape.query == std::string::npos) return found;
    size_t at = shape.query + 1;
    while (at <= address.size()) {
        size_t end = address.find('&', at);
        if (end == std::string::npos) end = address.size();
        const std::string pair = address.substr(at, end - at);
        const size_t equals = pair.find('=');
        const std::string key = pair.substr(0, equals);
        if (equals != std::string::npos && (key == "password" || key == "sslpassword")) {
            found.push_back(pair.substr(equals + 1));
        }
        at = end + 1;
    }
    return found;
}

// Every text of the address that must never reach a line: the password as typed in its user
// part and its query, and as libpq reads it (percent-decoded).
std::vector<std::string> secretsOf(const std::string& address) {
    std::vector<std::string> secrets = typedQueryPasswords(address);
    secrets.push_back(typedPassword(address));
    char* problem = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &problem);
    PQfreemem(problem);
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
        if ((strcmp(o->keyword, "password") == 0 || strcmp(o->keyword, "sslpassword") == 0) && o->val) {
            secrets.push_back(o->val);
        }
    }
    PQconninfoFree(options);
    return secrets;
}

// A message of libpq about an address it could not parse, with every text it quotes taken out
// (it quotes the piece it stumbled on, which may be a piece of the password).
std::string unquoted(const std::string& message) {
    std::string out;
    bool quoted = false;
    for (char c : message) {
        if (c == '"') {
            if (!quoted) out += "\"...\"";
            quoted = !quoted;
        } else if (!quoted) {
            out += c;
        }
    }
    return out;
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
// authorization), the connection (08xxx, 57P01-57P05 the server shutting down), the values
// themselves (22xxx data exceptions such as text that is not UTF-8, 23xxx constraints, 54xxx
// limits such as a row too large), the rest.
int faultOf(const char* state) {
    if (!state) return ZR_STORE_FAULT_CONNECTION;
    if (strcmp(state, "42501") == 0 || strcmp(state, "25006") == 0 || strncmp(state, "28", 2) == 0) {
        return ZR_STORE_FAULT_RIGHTS;
    }
    if (strncmp(state, "08", 2) == 0 || strncmp(state, "57P", 3) == 0) return ZR_STORE_FAULT_CONNECTION;
    if (strncmp(state, "22", 2) == 0 || strncmp(state, "23", 2) == 0 || strncmp(state, "54", 2) == 0) {
        return ZR_STORE_FAULT_DATA;
    }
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
        // Text and bytes in the binary format, by their length: text in the text format would
        // end at its first NUL byte, and the server would keep what stood before it; so the
        // server reads the whole and refuses what its encoding does not hold. Numbers as text.
        formats.push_back(v.type == ZR_VALUE_BLOB || v.type == ZR_VALUE_TEXT ? 1 : 0);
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
    const std::string scheme = location.substr(0, location.find("://") + 3);
    const AddressShape shape = shapeOf(location);
    if (!shape.asWritten) {
        // Nothing of what stands before the last '@' (the user and password as their writer
        // meant them); what follows it, rebuilt as an address of its own.
        const std::string rest = zrShownLocation("postgresql://" + location.substr(shape.lastAt + 1));
        return rest.compare(0, 13, "postgresql://") == 0 ? "postgresql://***@" + rest.substr(13)
                                                          : scheme + "(an address that cannot be read)";
    }
    char* problem = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &problem);
    if (!options) {
        // Not an address libpq reads: shown by its scheme alone, since any part of it could be
        // the password.
        PQfreemem(problem);
        return scheme + "(an address that cannot be read)";
    }
    std::string user, host, port, database, service, sslmode;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        const std::string key = o->keyword, value = o->val ? o->val : "";
        if (key == "user") user = value;
        if (key == "host") host = value;
        if (key == "port") port = value;
        if (key == "dbname") database = value;
        if (key == "service") service = value;
        if (key == "sslmode") sslmode = value;
    }
    PQconninfoFree(options);
    // A host that is a folder (a Unix socket) goes into the query, as libpq reads it back. An
    // address that reads as written is shown as before, letter for letter: the spools of older
    // versions are named after it (zr_run_history_spool.cpp).
    const bool socket = !host.empty() && host[0] == '/';
    std::string shown = "postgresql://" + (user.empty() ? "" : percentEncoded(user) + "@") +
                        (socket ? "" : host) + (port.empty() || socket ? "" : ":" + port) + "/" + percentEncoded(database);
    std::string query;
    if (socket) query += "&host=" + percentEncoded(host) + (port.empty() ? "" : "&port=" + port);
    if (!service.empty()) query += "&service=" + percentEncoded(service);
    if (!sslmode.empty()) query += "&sslmode=" + percentEncoded(sslmode);
    if (!query.empty()) shown += "?" + query.substr(1);
    // Not even where another part happens to read as the password.
    return scrub(secretsOf(location), shown);
}

std::string zrServerIdentity(const std::string& address) {
    if (!zrIsServerLocation(address) || !shapeOf(address).asWritten) return "";
    char* problem = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &problem);
    PQfreemem(problem);
    if (!options) return "";
    // What only says how to connect, or how to prove who one is, selects nothing: the same
    // server, database and role are reached with any of them. The password is one of these:
    // it proves the role and selects nothing, so a changed password keeps its spool, and the
    // spool's name (a hash of this text) is never a means to test a guess of the password.
    static const char* const manner[] = {
        "password", "passfile", "sslpassword", "channel_binding", "connect_timeout", "client_encoding",
        "application_name", "fallback_application_name", "keepalives", "keepalives_idle", "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", "sslmode", "sslcompression", "sslcert", "sslkey", "sslrootcert",
        "sslcrl", "sslcrldir", "sslsni", "ssl_min_protocol_version", "ssl_max_protocol_version", "gssencmode",
        "krbsrvname", "gsslib"};
    std::vector<std::string> parts;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val || !*o->val) continue;
        bool selects = true;
        for (const char* m : manner) selects = selects && strcmp(o->keyword, m) != 0;
        if (selects) parts.push_back(std::string(o->keyword) + "=" + o->val);
    }
    PQconninfoFree(options);
    std::sort(parts.begin(), parts.end());
    std::string identity;
    for (const std::string& p : parts) identity += p + "\n";
    return identity;
}

int zrStoreOpenPostgres(const std::string& address, Store* store, int* reachable, std::string* error) {
    *store = Store();
    *reachable = 1;
    store->kind = ZR_STORE_POSTGRES;
    store->calls = &zrPostgresCalls;
    store->location = address;
    store->shown = zrShownLocation(address);
    if (!shapeOf(address).asWritten) {
        // Tried as libpq reads it, it would reach another host or database, and its messages
        // would quote pieces of the password: refused before anything is sent.
        *error = "cannot read the history server's address " + store->shown +
                 " as written: an '@' or a '/' stands inside what would be its user and password; write each"
                 " of / ? # @ : % [ ] in a password percent-encoded (%2F for /, %40 for @), or keep the password"
                 " in ~/.pgpass";
        return 0;
    }
    char* problem = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &problem);
    if (!options) {
        *error = "cannot read the history server's address " + store->shown + ": " +
                 unquoted(firstLine(problem ? problem : "libpq cannot parse it"));
        PQfreemem(problem);
        return 0;
    }
    PQconninfoFree(options);
    PostgresHandle* h = new PostgresHandle;
    h->secrets = secretsOf(address);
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
        close(store);
        store->handle = nullptr;
        return 0;
    }
    PQsetNoticeProcessor(h->conn, quiet, nullptr);
    return 1;
}
