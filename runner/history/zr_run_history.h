// The history: every session of the runner kept in one store (an SQLite file, or a PostgreSQL
// server shared by a lab), and read back as lists, series and the records the report draws.
// Every call works the same on both kinds; the store (zr_run_store.h) hides which it is.
#pragma once

#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

#include "runner/history/zr_run_history_schema.h"
#include "runner/history/zr_run_store.h"
#include "runner/profiles/zr_run_attribution.h"
#include "runner/record/zr_run_ab_record.h"
#include "runner/record/zr_run_record.h"

// An open history.
struct History {
    Store store;
    std::string path;   // as lines name it: the file (links followed), or the server's address
                        // without its password
    bool away = false;  // zrHistoryOpen: the server could not be reached or refused the
                        // connection (the session may go to the spool)
};

// The machine that measured: a name (--machine, else the host name) and what it is.
struct MachineIdentity {
    std::string name;
    std::string cpuModel;
    int cores = 0;
    long memoryKb = 0;   // physical memory
    std::string kernel;  // system, release, machine
};
// The machine a run's environment record describes, named name (its host name where empty).
MachineIdentity zrMachineOf(const RunEnvironment* environment, const std::string& name);

// One session to record. The runs are kept whole: each run's JSON, plus the columns that
// lists and series are read from.
struct SessionRecord {
    std::string uid;          // the session's identity, unique in every history (zrNewSessionUid);
                              // empty: one is made when it is recorded
    std::string kind;         // "run", "runs", "suite", "ab", "check", or "import"
    std::string startedUtc;   // ISO 8601; empty: the first run's start, else now
    std::string version;      // of the runner that measured
    int exitStatus = 0;       // the session's exit status
    std::string metric = "time";  // what each run's value is: "time" (median frame time, ms)
    std::string verdict;      // --ab: the verdict line; empty where there is none
    double thresholdPct = -1; // --ab: the threshold; -1 none
    std::string source;       // import: the file read; its content hash in sourceHash
    std::string sourceHash;
    std::string resultHash;   // recorded: the content hash of the result JSON the session wrote
                              // (zrHashText of zrHashBytes, as an import hashes a file), so that
                              // an import of that file finds the session; empty where none
    MachineIdentity machine;  // that measured it
    std::vector<std::pair<std::string, std::string>> tags;  // --tag NAME=VALUE
    std::vector<const ScenarioResult*> scenarios;  // every scenario or side measured
    std::vector<std::string> sides;  // beside each: "" or, with --ab, "A" or "B"
    std::string abScenario;   // --ab: the scenario's name (the sides are named A and B)
    std::vector<AbBlock> blocks;  // --ab
    // Every run that failed, measured again or not, as the result JSON lists them.
    std::vector<RunFailure> failures;
    // A counted --ab: where B's change went, function by function (null: nothing kept), and
    // the meter that counted (a hardware counter names no functions).
    const Attribution* where = nullptr;
    std::string whereMeter;
};
// 32 hexadecimal digits from the system's random source.
std::string zrNewSessionUid();

// Opening. READ: the history commands that only read; a file of this build's schema is
// opened without the full check (which reads the whole file), a damaged page is refused when
// it is read. WRITE: recording and import. MIGRATE: history migrate, the owner's step.
// A file is its user's: it is created where it does not exist, and a file of an older schema
// is migrated in place, whatever the use. A server's schema is changed by MIGRATE alone: with
// READ or WRITE, a server of another schema is refused with one line and left as it is.
// Refused, with one line and without changing a byte: what is not a history, a damaged file, a
// schema newer than this build's, a file that is not a regular file, and, to write, a file
// this user may not write or whose folder (where SQLite keeps its log) this user may not write.
// A server that cannot be reached is refused with history->away set.
enum { ZR_HISTORY_READ, ZR_HISTORY_WRITE, ZR_HISTORY_MIGRATE };
int zrHistoryOpen(const std::string& location, History* history, std::string* error, int use = ZR_HISTORY_WRITE);
void zrHistoryClose(History* history);
// Applies the migrations up to version upTo (ZR_HISTORY_SCHEMA: all) in one transaction, each
// recorded as its kind records it (zr_run_history_schema.h). 0 and the problem (the store then
// as it was).
int zrHistoryMigrate(History* history, int upTo, std::string* error);
// The version of the schema the history holds (zrHistoryMigrationText says what each did).
int zrHistorySchemaVersion(History* history, int* version, std::string* error);

// Records one session in one transaction; id gets its number. ZR_HISTORY_FAILED and the
// problem when it could not (the history is then as it was; history->store.lastFault says
// what kind of fault it met: ZR_STORE_FAULT_DATA when the server refused the session's own
// values); ZR_HISTORY_PRESENT when the session is there already: the same identity (a spooled
// session pushed twice), or an import of the same content (checked inside the write, so that
// two importers at once cannot both land). A server's connection that broke while it waited
// (a server restarted since the history was opened) is made again, and the session tried once
// more on it. Text that is not UTF-8 (a host name, a note that quotes a file name) is kept with
// its stray bytes written as \xNN, so that every kind takes it; a failed run's output is kept
// as bytes, whole.
enum { ZR_HISTORY_FAILED = 0, ZR_HISTORY_RECORDED = 1, ZR_HISTORY_PRESENT = 2 };
int zrHistoryRecord(History* history, const SessionRecord* session, int64_t* id, std::string* error);
// 1 when a file with this content hash was imported already.
int zrHistoryHasSource(History* history, const std::string& sourceHash);
// The session that holds the content of a result file already (0 where none does, or where
// the history cannot be read): an import of the same file (session->sourceHash), a session
// that wrote it (its result hash), or, for a file written before sessions kept that hash, a
// session recorded with the same start whose runs are the file's, scenario, frames and median
// frame time of each in order.
int64_t zrHistoryFindResult(History* history, const SessionRecord* session);

// A session as lists show it.
struct SessionRow {
    int64_t id = 0;
    std::string uid, kind, startedUtc, metric, verdict, version, machine;
    int exitStatus = 0;
    std::string scenarios;  // names, comma-separated
    std::vector<std::pair<std::string, std::string>> tags;
    int failedRuns = 0;     // runs that failed, and of them those measured again
    int repeatedRuns = 0;
};
// Which sessions: each field empty for any.
struct HistoryFilter {
    std::string scenario, metric, machine, renderer;
    std::vector<std::pair<std::string, std::string>> tags;  // all must match
    std::string since, until;  // ISO 8601 prefixes compared as text: "2024-05-01"
    int newest = 0;            // only the newest N of the sessions the rest keeps; 0 all
};
int zrHistoryList(History* history, const HistoryFilter* filter, std::vector<SessionRow>* rows,
                  std::string* error);

// A series: the values of one scenario and metric measured on one machine with one renderer.
// Nothing mixes one machine's or renderer's level with another's.
struct SeriesKey {
    std::string machine, scenario, metric, renderer;
};
// The series that have values among the sessions the filter keeps, in order of machine,
// scenario, metric and renderer.
int zrHistorySeries(History* history, const HistoryFilter* filter, std::vector<SeriesKey>* series,
                    std::string* error);
// One point of a series: the runs of one session (or, by a tag, of every session with one
// value of it), their median and its interval.
struct TrendPoint {
    int64_t session = 0;     // the (last) session of the point
    std::string label;       // its time, or the tag's value
    std::vector<double> values;  // each run's value
};
// The series of key, oldest first, among the sessions the filter keeps (its newest N: of this
// series): one point per session, or per value of byTag (in the order the values first
// appear). Only runs of their own (not --ab's sides).
int zrHistoryTrend(History* history, const HistoryFilter* filter, const SeriesKey* key, const std::string& byTag,
                   std::vector<TrendPoint>* points, std::string* error);

// The machines that measured, each with its newest session.
struct MachineRow {
    MachineIdentity machine;  // as its newest session recorded it
    std::string renderer;     // of the newest session's first run
    int64_t sessions = 0;
    int64_t newest = 0;       // the newest session and its start
    std::string newestUtc;
};
int zrHistoryMachines(History* history, std::vector<MachineRow>* rows, std::string* error);

// An --ab session as the report draws it.
struct AbSessionRow {
    SessionRow session;
    std::string scenario;
    double thresholdPct = 0;
    std::vector<double> ratios;  // of the session's metric (session.metric), B / A, per block
    bool whereKept = false;      // a counted session's attribution, as it was recorded
    Attribution where;
    std::string whereMeter;
};
int zrHistoryAbSessions(History* history, const HistoryFilter* filter, std::vector<AbSessionRow>* rows,
                        std::string* error);
// The newest suite session of each machine and its scenarios' runs (values per scenario, in
// suite order).
struct SuiteRow {
    std::string scenario, outcome, note;
    std::vector<double> values;
};
struct SuiteSession {
    SessionRow session;
    std::vector<SuiteRow> rows;
};
int zrHistoryNewestSuites(History* history, std::vector<SuiteSession>* suites, std::string* error);
// A failed picture check with its three pictures (PNG bytes; empty where none was kept).
struct PictureFailure {
    SessionRow session;
    std::string scenario, family, notes;
    int frame = -1;
    double psnrDb = 0;
    long differingPixels = 0, pixels = 0;
    std::string obtained, reference, difference;
};
int zrHistoryPictureFailures(History* history, const HistoryFilter* filter,
                             std::vector<PictureFailure>* rows, std::string* error);


// The number of sessions a history holds.
int zrHistorySessionCount(History* history, int64_t* count, std::string* error);
