// The history: every session of the runner kept in one SQLite file, and read back as lists,
// series and the records the report draws.
#pragma once

#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

#include "runner/record/zr_run_ab_record.h"
#include "runner/record/zr_run_record.h"

struct sqlite3;

// The schema this build writes (PRAGMA user_version) and the mark of a history file
// (PRAGMA application_id, "ZRHS").
enum { ZR_HISTORY_SCHEMA = 2 };
#define ZR_HISTORY_APPLICATION_ID 0x5a524853

// An open history.
struct History {
    sqlite3* db = nullptr;
    std::string path;  // the file, links followed
};

// One session to record. The runs are kept whole: each run's JSON, plus the columns that
// lists and series are read from.
struct SessionRecord {
    std::string kind;         // "run", "runs", "suite", "ab", "check", or "import"
    std::string startedUtc;   // ISO 8601; empty: the first run's start, else now
    std::string version;      // of the runner that measured
    int exitStatus = 0;       // the session's exit status
    std::string metric = "time";  // what each run's value is: "time" (median frame time, ms)
    std::string verdict;      // --ab: the verdict line; empty where there is none
    double thresholdPct = -1; // --ab: the threshold; -1 none
    std::string source;       // import: the file read; its content hash in sourceHash
    std::string sourceHash;
    std::vector<std::pair<std::string, std::string>> tags;  // --tag NAME=VALUE
    std::vector<const ScenarioResult*> scenarios;  // every scenario or side measured
    std::vector<std::string> sides;  // beside each: "" or, with --ab, "A" or "B"
    std::string abScenario;   // --ab: the scenario's name (the sides are named A and B)
    std::vector<AbBlock> blocks;  // --ab
    // Every run that failed, measured again or not, as the result JSON lists them.
    std::vector<RunFailure> failures;
};

// Opens (creating it where it does not exist) the history at path. Refuses, with one line and
// without changing a byte: a file that is not a history, a damaged one, one of a newer schema,
// one that is not a regular file, and, to write, one this user may not write or whose folder
// (where SQLite keeps its log) this user may not write. An older schema is migrated in place.
// To read (the history commands but import): a file of this build's schema is opened without
// the full check, which reads the whole file; a damaged page is then refused when it is read.
enum { ZR_HISTORY_WRITE, ZR_HISTORY_READ };
int zrHistoryOpen(const std::string& path, History* history, std::string* error, int use = ZR_HISTORY_WRITE);
void zrHistoryClose(History* history);
// Records one session in one transaction; id gets its number. ZR_HISTORY_FAILED and the
// problem when it could not (the history is then as it was); ZR_HISTORY_PRESENT when an import
// of the same content is there already (checked inside the write, so that two importers at
// once cannot both land).
enum { ZR_HISTORY_FAILED = 0, ZR_HISTORY_RECORDED = 1, ZR_HISTORY_PRESENT = 2 };
int zrHistoryRecord(History* history, const SessionRecord* session, int64_t* id, std::string* error);
// 1 when a file with this content hash was imported already.
int zrHistoryHasSource(History* history, const std::string& sourceHash);

// A session as lists show it.
struct SessionRow {
    int64_t id = 0;
    std::string kind, startedUtc, metric, verdict, version;
    int exitStatus = 0;
    std::string scenarios;  // names, comma-separated
    std::vector<std::pair<std::string, std::string>> tags;
    int failedRuns = 0;     // runs that failed, and of them those measured again
    int repeatedRuns = 0;
};
// Which sessions: each field empty for any.
struct HistoryFilter {
    std::string scenario, metric;
    std::vector<std::pair<std::string, std::string>> tags;  // all must match
    std::string since, until;  // ISO 8601 prefixes compared as text: "2024-05-01"
    int newest = 0;            // only the newest N of the sessions the rest keeps; 0 all
};
int zrHistoryList(History* history, const HistoryFilter* filter, std::vector<SessionRow>* rows,
                  std::string* error);

// One point of a series: the runs of one session (or, by a tag, of every session with one
// value of it), their median and its interval.
struct TrendPoint {
    int64_t session = 0;     // the (last) session of the point
    std::string label;       // its time, or the tag's value
    std::vector<double> values;  // each run's value
};
// The scenarios and metrics that have values, in order of name.
int zrHistorySeriesNames(History* history, const HistoryFilter* filter,
                         std::vector<std::pair<std::string, std::string>>* names, std::string* error);
// The series of one scenario and metric, oldest first: one point per session, or per value of
// byTag (in the order the values first appear). Only runs of their own (not --ab's sides).
int zrHistoryTrend(History* history, const HistoryFilter* filter, const std::string& byTag,
                   std::vector<TrendPoint>* points, std::string* error);

// An --ab session as the report draws it.
struct AbSessionRow {
    SessionRow session;
    std::string scenario;
    double thresholdPct = 0;
    std::vector<double> ratios;  // of the session's metric (session.metric), B / A, per block
};
int zrHistoryAbSessions(History* history, const HistoryFilter* filter, std::vector<AbSessionRow>* rows,
                        std::string* error);
// The newest suite session and its scenarios' runs (values per scenario, in suite order).
struct SuiteRow {
    std::string scenario, outcome, note;
    std::vector<double> values;
};
int zrHistoryNewestSuite(History* history, SessionRow* session, std::vector<SuiteRow>* rows,
                         std::string* error);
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
