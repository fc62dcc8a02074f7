// The store on a PostgreSQL server (zr_run_store_postgres.cpp): one kind behind the dispatcher
// (zr_run_store.h), on the store's values; and how a server's address is read and shown.
#pragma once

#include <string>

#include "runner/history/zr_run_store_values.h"

extern const StoreCalls zrPostgresCalls;

// A connection by libpq, whose own places give the password (~/.pgpass, PGPASSFILE, a service
// file) unless the address holds one. *reachable: 0 when the server could not be reached or
// refused the connection (the session then goes to the spool). An address that cannot be read
// as written (an '@' or a '/' inside what would be its user and password, or text libpq cannot
// parse) is refused with *reachable 1 and a line that shows nothing of what stands between its
// "//" and its last '@', and no connection is tried.
int zrStoreOpenPostgres(const std::string& address, Store* store, int* reachable, std::string* error);
// The location as it may be shown: a server's address rebuilt from its parts without its
// password (whether the address held one or not); one that cannot be read as written, without
// anything of what stands between "//" and its last '@'; anything else as it is.
std::string zrShownLocation(const std::string& location);
// What selects the server, the database and the role of an address, as one text: every part
// libpq reads from it (host, hostaddr, port, dbname, user, options, service, ...) but those that
// only say how to connect or how to prove who one is; "" for an address that cannot be read as
// written. Equal for two addresses that reach the same database as the same role.
std::string zrServerIdentity(const std::string& address);
