// A PostgreSQL 15 server of a test's own, and reading either kind of history with SQL of the
// test's own. The server lives in a folder of its own under /tmp, owned by the postgres user
// (the server refuses to run as root), listens on a Unix socket in that folder and on no
// network address, and is waited for by pg_ctl -w, never by a sleep. Where the server's
// programs are absent, the tests that need one are skipped with a line.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pgtest {

const char* const programs = "/usr/lib/postgresql/15/bin";
const char* const owner = "postgres";  // the operating system's user that runs the server

// As root the server runs as postgres; as anyone else, as that user.
inline bool asRoot() { return geteuid() == 0; }

// 1 when a server can be started here; else 0 and why.
inline bool available(std::string* why) {
    struct stat info;
    if (stat((std::string(programs) + "/initdb").c_str(), &info) != 0) {
        *why = std::string("no PostgreSQL 15 here (") + programs + "/initdb is missing): install postgresql-15";
        return false;
    }
    if (asRoot() && !getpwnam(owner)) {
        *why = "no user postgres to run the server as";
        return false;
    }
    return true;
}

struct Server {
    std::string folder;  // the server's own: its data, its socket and its log
    bool running = false;
};

// A command run as the server's user; its status.
inline int asOwner(const std::string& command) {
    const std::string as = asRoot() ? "runuser -u " + std::string(owner) + " -- " : "";
    return system((as + command + " > /dev/null 2>&1").c_str());
}

inline bool startAgain(Server* server) {
    const std::string f = server->folder;
    server->running = asOwner(std::string(programs) + "/pg_ctl -D " + f + "/data -l " + f + "/log -w -t 120 -o \"-k " + f +
                              " -p 5432 -c listen_addresses=''\" start") == 0;
    return server->running;
}

inline bool stop(Server* server) {
    if (!server->running) return true;
    server->running = asOwner(std::string(programs) + "/pg_ctl -D " + server->folder + "/data -m fast -w -t 120 stop") != 0;
    return !server->running;
}

// A new server, with the password method for the role "secretive" and trust for the rest.
inline bool start(Server* server, std::string* why) {
    char name[] = "/tmp/zr-postgres-XXXXXX";
    if (!mkdtemp(name)) {
        *why = "no folder for the server";
        return false;
    }
    server->folder = name;
    const struct passwd* user = asRoot() ? getpwnam(owner) : nullptr;
    if (asRoot() && (!user || chown(name, user->pw_uid, user->pw_gid) != 0)) {
        *why = "cannot give the server's folder to postgres";
        return false;
    }
    // The superuser is named postgres whoever runs the server.
    if (asOwner(std::string(programs) + "/initdb -D " + server->folder + "/data -A trust -U postgres --no-sync -E UTF8 "
                "--locale=C.UTF-8") != 0) {
        *why = "initdb failed in " + server->folder;
        return false;
    }
    const std::string hba = server->folder + "/data/pg_hba.conf";
    FILE* file = fopen(hba.c_str(), "w");
    if (!file) {
        *why = "cannot write " + hba;
        return false;
    }
    fputs("local all secretive scram-sha-256\nlocal all all trust\n", file);
    fclose(file);
    if ((user && chown(hba.c_str(), user->pw_uid, user->pw_gid) != 0) || !startAgain(server)) {
        *why = "the server did not start: see " + server->folder + "/log";
        return false;
    }
    return true;
}

inline void remove(Server* server) {
    stop(server);
    if (!server->folder.empty()) system(("rm -rf " + server->folder).c_str());
    server->folder.clear();
}

inline std::string address(const Server* server, const std::string& database, const std::string& user = "postgres") {
    return "postgresql://" + user + "@/" + database + "?host=" + server->folder + "&port=5432";
}

// A number as both kinds print it, so that one expected text fits both.
inline std::string numberText(double value) {
    char text[40];
    snprintf(text, sizeof text, "%.15g", value);
    return text;
}

inline std::string hexText(const unsigned char* bytes, size_t count) {
    std::string hex;
    const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// The rows of a query on a server, cells joined by '|': NULL, whole numbers, reals as %.15g,
// bytes as hexadecimal, text as it is. Statements without rows give none; a failure gives one
// row "ERROR: message".
inline std::vector<std::string> serverQuery(const std::string& address, const std::string& sql) {
    std::vector<std::string> rows;
    PGconn* conn = PQconnectdb(address.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        rows.push_back(std::string("ERROR: ") + PQerrorMessage(conn));
        PQfinish(conn);
        return rows;
    }
    PGresult* result = PQexec(conn, sql.c_str());
    if (PQresultStatus(result) != PGRES_TUPLES_OK && PQresultStatus(result) != PGRES_COMMAND_OK) {
        rows.push_back(std::string("ERROR: ") + PQresultErrorMessage(result));
    }
    for (int r = 0; PQresultStatus(result) == PGRES_TUPLES_OK && r < PQntuples(result); ++r) {
        std::string row;
        for (int c = 0; c < PQnfields(result); ++c) {
            std::string cell;
            const char* text = PQgetvalue(result, r, c);
            if (PQgetisnull(result, r, c)) {
                cell = "NULL";
            } else if (PQftype(result, c) == 700 || PQftype(result, c) == 701 || PQftype(result, c) == 1700) {
                cell = numberText(strtod(text, nullptr));
            } else if (PQftype(result, c) == 17) {
                size_t length = 0;
                unsigned char* bytes = PQunescapeBytea((const unsigned char*)text, &length);
                cell = hexText(bytes, length);
                PQfreemem(bytes);
            } else {
                cell = text;
            }
            row += (c ? "|" : "") + cell;
        }
        rows.push_back(row);
    }
    PQclear(result);
    PQfinish(conn);
    return rows;
}

// The same of an SQLite file, opened read-only.
inline std::vector<std::string> fileQuery(const std::string& path, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        rows.push_back(std::string("ERROR: ") + sqlite3_errmsg(db));
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        rows.push_back(std::string("ERROR: ") + sqlite3_errmsg(db));
    }
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            std::string cell;
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_NULL: cell = "NULL"; break;
            case SQLITE_INTEGER: cell = std::to_string(sqlite3_column_int64(st, c)); break;
            case SQLITE_FLOAT: cell = numberText(sqlite3_column_double(st, c)); break;
            case SQLITE_BLOB:
                cell = hexText((const unsigned char*)sqlite3_column_blob(st, c), (size_t)sqlite3_column_bytes(st, c));
                break;
            default: cell = (const char*)sqlite3_column_text(st, c); break;
            }
            row += (c ? "|" : "") + cell;
        }
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// Either kind, by its location.
inline std::vector<std::string> query(const std::string& location, const std::string& sql) {
    return location.compare(0, 13, "postgresql://") == 0 ? serverQuery(location, sql) : fileQuery(location, sql);
}

// The server of this test process: started when a test first asks for it, removed when the
// tests end. Null, with the reason in *why, where it cannot run. firstStart runs once, right after
// the server starts (roles a suite needs); what it returns, when not empty, is a reason too.
inline Server* processServer = nullptr;
struct ProcessServerRemoval : testing::Environment {
    void TearDown() override {
        if (processServer) remove(processServer);
    }
};
inline const testing::Environment* const processServerRemoval =
    testing::AddGlobalTestEnvironment(new ProcessServerRemoval);

inline Server* sharedServer(std::string* why, std::string (*firstStart)(Server*) = nullptr) {
    static std::string problem;
    if (!processServer) {
        processServer = new Server;
        if (!available(&problem) || !start(processServer, &problem)) {
            if (problem.empty()) problem = "no server";
        } else if (firstStart) {
            problem = firstStart(processServer);
        }
    }
    *why = problem;
    return processServer->running && problem.empty() ? processServer : nullptr;
}

// A new empty database on the server, named prefix and a number; "" with the reason in *why.
inline std::string newDatabase(Server* server, const std::string& prefix, std::string* why) {
    static int made = 0;
    const std::string name = prefix + std::to_string(++made);
    const std::vector<std::string> failed = serverQuery(address(server, "postgres"), "CREATE DATABASE " + name);
    if (!failed.empty()) {
        *why = failed[0];
        return "";
    }
    return name;
}

}  // namespace pgtest
