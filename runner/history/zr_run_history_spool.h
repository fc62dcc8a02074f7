// The spool of a server (zr_run_history_spool.cpp): an SQLite history beside the user's data
// where the sessions go that the server could not take, and how they are sent later. It stands
// on the history it keeps (zr_run_history.h) and nothing of the history calls it.
#pragma once

#include <string>
#include <vector>

#include "runner/history/zr_run_history.h"

// The spool of the server at address ($XDG_DATA_HOME, else ~/.local/share, /tarnwheel/
// spool-HASH.db), one per server, database and role: HASH is of zrServerIdentity, so that two
// addresses of one database share it and two servers never do. Its path, or "" with the
// problem where there is no place for it (or the address cannot be read as written).
std::string zrHistorySpoolPath(const std::string& address, std::string* error);
// The spool an older tarnwheel-bench kept for the address, named after the address as shown
// (which leaves out hostaddr, options and more); "" where there is no such file. Its sessions
// are sent with the spool's, so that none spooled before an upgrade is left behind.
std::string zrHistoryOlderSpoolPath(const std::string& address);
// The spool at path, created where it does not exist (a history file of its own; its list of
// set-aside sessions is made with the first session set aside).
int zrSpoolOpen(const std::string& path, History* spool, std::string* error);

// A session in a spool: waiting for the next push, or set aside, because the server refused
// it for a reason that does not pass by itself (its own values: text the server's encoding
// does not hold, say); a set-aside session waits for a person to send it again or drop it.
struct SpooledSession {
    std::string uid, startedUtc, kind, machine, scenarios;
    bool setAside = false;
    std::string reason;    // set aside: the server's reason
    std::string asideUtc;  // and when
};
// The spool's sessions, oldest first.
int zrSpoolList(History* spool, std::vector<SpooledSession>* sessions, std::string* error);

// What a push did.
struct PushOutcome {
    int sent = 0;      // recorded on the server by this push
    int present = 0;   // on the server already, by their identity: sent by a push ended
                       // half-way, or by another push at the same time
    int setAside = 0;  // refused by the server for good by this push, and set aside
    int waiting = 0;   // in the spool after the push, not set aside (for the next push)
    std::vector<std::string> setAsideNow;  // a line for each session set aside by this push:
                                           // its identity and the server's reason
};
// Sends the spool's sessions that are not set aside to the server, oldest first, each read
// whole from the spool and sent in one transaction of the server's; each is taken out of the
// spool by its identity, and only once the server holds that identity (sent now, or there
// already), so that a push ended at any point and started again, or two pushes at once, record
// each session once and never take out another. A session the server refuses for its own
// values is set aside, said once, and the others are sent; a connection that breaks is made
// again once, then the push stops. 1 when no session waits afterwards; 0 and why they wait.
int zrHistoryPush(History* server, History* spool, PushOutcome* outcome, std::string* error);
// Puts a set-aside session back in line, for the next push, which sends it with its text made
// what every kind takes (each byte that is not part of UTF-8 written as \xNN, as the runner
// keeps such text now; an older version spooled it as it came); refused again, it is set aside
// again. 0 and the problem where the spool holds no set-aside session of that identity.
int zrSpoolSendAgain(History* spool, const std::string& uid, std::string* error);
// Takes a set-aside session out of the spool for good (*dropped: what it was). Only a session
// set aside, and only by its whole identity.
int zrSpoolDrop(History* spool, const std::string& uid, SpooledSession* dropped, std::string* error);

// Keeps a session measured with the history at location (history: as opened before the
// session was measured, maybe away): recorded there; where a server cannot take it (away,
// gone since, or refusing the write), in its spool, with a line in notes that names the spool;
// a session the server refused for its own values is set aside there at once. After a session
// a server took, its spool is sent (zrHistorySendSpool). 0 and the problem when the session is
// in neither.
int zrHistoryKeep(History* history, const std::string& location, const SessionRecord* session,
                  std::vector<std::string>* notes, std::string* error);
// Sends the server's spools (and the one an older version named) where they hold sessions
// waiting; what happened goes to notes, each session set aside by it once.
void zrHistorySendSpool(History* server, std::vector<std::string>* notes);
