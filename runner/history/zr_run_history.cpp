// The history's records in its store: opening (with the schema each kind must hold),
// recording a session in one transaction, and the lists, series and records read back. The
// SQL here is the same for both kinds; every value from outside is a bound parameter.
#include "runner/history/zr_run_history.h"

#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <tuple>

#include "runner/files/zr_run_files.h"
#include "runner/files/zr_run_text.h"
#include "runner/record/zr_run_metric.h"
#include "runner/results/zr_run_results.h"

namespace {

// The name of a picture check's outcome is the entry at its number, so runColumns, after bringing
// the outcome into 0 to ZR_CHECK_BLESSED, writes "none", "match", "differ", "skipped" or "blessed"
// into picture_check. zrHistoryPictureFailures selects by "differ", and a run that did not run is
// written "none" directly.
const char* const checkNames[] = {"none", "match", "differ", "skipped", "blessed"};

// The current time as UTC text of fixed width, for example "YYYY-MM-DDTHH:MM:SSZ": 20 characters
// and the NUL fit in the 32 bytes. Text of one width sorts in time order, which the since and
// until comparisons on started_utc depend on.
std::string nowUtc() {
    char date[32];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return date;
}

// Text as every kind takes it: a server in UTF-8 refuses text that is not, and a name or note
// that quotes a file name can hold any byte (its stray bytes are written as \xNN).
StoreValue T(const std::string& text) { return zrTextValue(zrUtf8Escaped(text, 0)); }
// Numbers go to the store as they are. Only text passes through the escaping in T.
StoreValue I(int64_t value) { return zrIntegerValue(value); }
StoreValue R(double value) { return zrRealValue(value); }

// One statement; on failure the line "HISTORY: WHAT: PROBLEM".
bool run(History* history, const std::string& sql, const std::vector<StoreValue>& parameters,
         std::vector<StoreRow>* rows, const char* what, std::string* error) {
    // The store's own problem is kept apart, and *error is set only on failure. Callers that need
    // no message pass an empty what and a string they ignore.
    std::string problem;
    if (zrStoreRun(&history->store, sql, parameters, rows, &problem)) return true;
    *error = history->path + ": " + what + ": " + problem;
    return false;
}

// The three pictures of a failed check, from the folder the check wrote them to.
bool recordPictures(History* history, int64_t runId, const PictureCheck* check, std::string* error) {
    // Only a differing check that names its folder and a first frame has pictures to keep. Any
    // other outcome records nothing and counts as success.
    if (check->outcome != ZR_CHECK_DIFFER || check->folder.empty() || check->firstFrame < 0) return true;
    char stem[32];
    // For example, firstFrame 7 gives "/frame-0007-", and the files read are
    // FOLDER/frame-0007-obtained.png, -reference.png and -difference.png.
    snprintf(stem, sizeof stem, "/frame-%04d-", check->firstFrame);
    for (const char* kind : {"obtained", "reference", "difference"}) {
        std::string bytes, ignored;
        // A picture that cannot be read is skipped, not a failure, so a run whose folder lost a
        // file still records its other pictures. The read's message is dropped.
        if (!zrReadFile(check->folder + stem + kind + ".png", &bytes, &ignored)) continue;
        // The PNG bytes go in as a blob under the same kind text that zrHistoryPictureFailures
        // reads back to pick the field.
        if (!run(history, "INSERT INTO pictures(run_id, kind, png) VALUES(?, ?, ?)",
                 {I(runId), T(kind), zrBlobValue(bytes)}, nullptr, "cannot record a picture", error)) {
            return false;
        }
    }
    return true;
}

// The columns of a run that lists and series read, after its session, scenario, side, index,
// outcome, note, metric, value and unit.
void runColumns(const RunResult* run, std::vector<StoreValue>* v) {
    // These 14 values and the 7 pushed below make the 21 columns from workload_hash to
    // result_json. With the 9 that recordRuns puts first, that is the 30 placeholders of its
    // INSERT. The order must follow the column list there.
    v->insert(v->end(), {T(run->workloadHash), T(run->renderer), T(run->driver.family), T(run->driver.mesaVersion),
                         I(run->width), I(run->height), T(run->keys), I(run->stats.frames), R(run->stats.framesPerSecond),
                         R(run->stats.medianMs), R(run->stats.meanMs), R(run->stats.p95Ms), R(run->stats.p99Ms),
                         R(run->stats.maxMs)});
    const PictureCheck& check = run->pictures.check;
    // An outcome outside the table's range is written as index 0 ("none"), so the lookup never
    // leaves checkNames.
    const int outcome = check.outcome >= 0 && check.outcome <= ZR_CHECK_BLESSED ? check.outcome : 0;
    v->push_back(T(checkNames[outcome]));
    // Only a differing check has a frame and pixel counts. Its PSNR is NULL when the check has no
    // figures. Other outcomes get 4 NULLs, so the column count stays the same.
    if (outcome == ZR_CHECK_DIFFER) {
        v->insert(v->end(), {I(check.firstFrame), check.figures ? R(check.psnrDb) : zrNullValue(),
                             I(check.differingPixels), I(check.pixels)});
    } else {
        v->insert(v->end(), 4, zrNullValue());
    }
    std::string notes;
    // The notes are joined with "; ". For example {"a", "b"} gives "a; b", and no notes give "".
    for (const std::string& note : check.notes) notes += (notes.empty() ? "" : "; ") + note;
    v->push_back(T(notes));
    // The whole run is also kept as JSON, beside the columns that lists and series query.
    v->push_back(T(zrRunJson(run)));
}

// One row per run of each scenario, plus one row for a scenario with no runs. Each measured run's
// pictures follow its row, within the caller's transaction.
bool recordRuns(History* history, int64_t session, const SessionRecord* record, std::string* error) {
    const std::string sql =
        "INSERT INTO runs(session_id, scenario, side, run_index, outcome, note, metric, value,"
        " unit, workload_hash, renderer, driver_family, mesa_version, width, height, keys,"
        " frames, fps, median_ms, mean_ms, p95_ms, p99_ms, max_ms, picture_check,"
        " picture_frame, picture_psnr, differing_pixels, pixels, picture_notes, result_json)"
        " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) RETURNING id";
    // The metric's index in the metrics table, or negative when the session's metric names none.
    // Then every row gets a NULL value and an empty unit.
    const int metric = zrMetricByName(record->metric);
    for (size_t i = 0; i < record->scenarios.size(); ++i) {
        const ScenarioResult* scenario = record->scenarios[i];
        // The sides run parallel to the scenarios. A scenario past the end of the sides gets "",
        // the side that series and trends read.
        const std::string side = i < record->sides.size() ? record->sides[i] : "";
        // An --ab arm is written under the session's abScenario, so both arms share one scenario
        // name and differ only by side.
        const std::string name = side.empty() ? scenario->name : record->abScenario;
        // A scenario that did not run still has its row: its outcome and why.
        const size_t count = scenario->runs.empty() ? 1 : scenario->runs.size();
        // r becomes run_index: 0 for the single row of a scenario that did not run.
        for (size_t r = 0; r < count; ++r) {
            const RunResult* measured = scenario->runs.empty() ? nullptr : &scenario->runs[r];
            // The run's value of the session's metric: its figure in the metrics table (the
            // median frame time, instructions per timed frame), none where the run has none.
            const double value = measured && metric >= 0 && measured->stats.frames > 0 ? zrRunFigure(metric, measured) : -1;
            // These 9 values fill session_id through unit. A measured row's outcome is "ran",
            // whatever the scenario's own outcome is.
            std::vector<StoreValue> v = {I(session), T(name), T(side), I((int64_t)r),
                                         T(measured ? "ran" : zrOutcomeName(scenario->outcome)), T(scenario->note),
                                         T(record->metric), value >= 0 ? R(value) : zrNullValue(),
                                         T(metric >= 0 ? zrMetricRow(metric)->unit : "")};
            if (measured) {
                runColumns(measured, &v);
            } else {
                // An unmeasured row gets the same 21 columns that runColumns gives: 14 NULLs, a
                // check of "none", then 6 NULLs for frame, PSNR, pixel counts, notes and JSON.
                v.insert(v.end(), 14, zrNullValue());
                v.push_back(T("none"));
                v.insert(v.end(), 6, zrNullValue());
            }
            // RETURNING id gives the new run's id, which its pictures need as run_id.
            std::vector<StoreRow> id;
            if (!run(history, sql, v, &id, "cannot record a run", error)) return false;
            if (measured && !recordPictures(history, zrValueInteger(id.at(0).at(0)), &measured->pictures.check, error)) {
                return false;
            }
        }
    }
    return true;
}

// The inverse of the reading in readWhere. Any presence other than added or removed is stored as
// "both".
const char* presenceName(int presence) {
    return presence == ZR_PRESENT_ADDED ? "added" : presence == ZR_PRESENT_REMOVED ? "removed" : "both";
}

// Where a counted --ab session's change went: its whole, and its functions by line (0: the
// largest change of any function, above the noise or not; 1 on: the functions named, ranked).
bool recordWhere(History* history, int64_t session, const Attribution* where, const std::string& meter,
                 std::string* error) {
    // The whole change comes first, one row per session. Its function lines follow in
    // ab_functions.
    if (!run(history,
             "INSERT INTO ab_where(session_id, known, meter, runs_a, runs_b, a_per_frame, b_per_frame,"
             " change_per_frame, explained_pct, functions_above_noise) VALUES(?,?,?,?,?,?,?,?,?,?)",
             {I(session), I(where->known ? 1 : 0), T(meter), I(where->runsA), I(where->runsB), R(where->a), R(where->b),
              R(where->change), R(where->explainedPct), I(where->aboveNoise)},
             nullptr, "cannot record where the change went", error)) {
        return false;
    }
    std::vector<const FunctionChange*> lines;
    if (!where->largest.function.empty()) lines.push_back(&where->largest);
    for (const FunctionChange& c : where->lines) lines.push_back(&c);
    const size_t first = where->largest.function.empty() ? 1 : 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const FunctionChange* c = lines[i];
        if (!run(history,
                 "INSERT INTO ab_functions(session_id, line, library, function, a_per_frame, b_per_frame,"
                 " change_per_frame, noise_per_frame, share_pct, presence) VALUES(?,?,?,?,?,?,?,?,?,?)",
                 {I(session), I((int64_t)(first + i)), T(c->library), T(c->function), R(c->a), R(c->b), R(c->change),
                  R(c->noise), R(c->sharePct), T(presenceName(c->presence))},
                 nullptr, "cannot record where the change went", error)) {
            return false;
        }
    }
    return true;
}

// The attribution of a session as recordWhere kept it; *kept false where there is none.
bool readWhere(History* history, int64_t session, bool* kept, Attribution* where, std::string* meter,
               std::string* error) {
    *kept = false;
    *where = Attribution();
    // Both statements run before anything is filled, so a read failure leaves *kept false and an
    // empty attribution.
    std::vector<StoreRow> whole, functions;
    if (!run(history,
             "SELECT known, meter, runs_a, runs_b, a_per_frame, b_per_frame, change_per_frame, explained_pct,"
             " functions_above_noise FROM ab_where WHERE session_id = ?",
             {I(session)}, &whole, "cannot read where the change went", error) ||
        !run(history,
             "SELECT line, library, function, a_per_frame, b_per_frame, change_per_frame, noise_per_frame, share_pct,"
             " presence FROM ab_functions WHERE session_id = ? ORDER BY line",
             {I(session)}, &functions, "cannot read where the change went", error)) {
        return false;
    }
    // No ab_where row means the session kept no attribution. *kept stays false.
    if (whole.empty()) return true;
    const StoreRow& w = whole[0];
    *kept = true;
    where->known = zrValueInteger(w[0]) != 0;
    *meter = zrValueText(w[1]);
    where->runsA = (int)zrValueInteger(w[2]);
    where->runsB = (int)zrValueInteger(w[3]);
    where->a = zrValueReal(w[4]);
    where->b = zrValueReal(w[5]);
    where->change = zrValueReal(w[6]);
    where->explainedPct = zrValueReal(w[7]);
    where->aboveNoise = (int)zrValueInteger(w[8]);
    for (const StoreRow& f : functions) {
        FunctionChange c;
        c.library = zrValueText(f[1]);
        c.function = zrValueText(f[2]);
        c.a = zrValueReal(f[3]);
        c.b = zrValueReal(f[4]);
        c.change = zrValueReal(f[5]);
        c.noise = zrValueReal(f[6]);
        c.sharePct = zrValueReal(f[7]);
        const std::string presence = zrValueText(f[8]);
        // Any text other than "added" or "removed" reads as both.
        c.presence = presence == "added" ? ZR_PRESENT_ADDED : presence == "removed" ? ZR_PRESENT_REMOVED : ZR_PRESENT_BOTH;
        if (zrValueInteger(f[0]) == 0) {
            where->largest = c;
        } else {
            where->lines.push_back(c);
        }
    }
    return true;
}

// Inserts the session row and, only when it is new, its tags, --ab blocks, failed runs,
// attribution and runs. All of these go in the caller's one transaction.
bool recordSession(History* history, const SessionRecord* record, int64_t* id, std::string* error) {
    // The start is the record's own, else the environment date of the first run of the first
    // scenario that has runs. Failing both, it is the time of recording.
    std::string started = record->startedUtc;
    for (const ScenarioResult* s : record->scenarios) {
        if (started.empty() && !s->runs.empty()) started = s->runs[0].environment.dateUtc;
    }
    // One reading of the clock serves as recorded_utc and as the fallback start, so a session
    // without a start has equal start and recording times.
    const std::string now = nowUtc();
    const MachineIdentity& m = record->machine;
    std::vector<StoreRow> rows;
    // No row back: the session is there already, by its identity or an import's content.
    if (!run(history,
             "INSERT INTO sessions(uid, kind, started_utc, recorded_utc, version, exit_status, metric, verdict,"
             " threshold_pct, source, source_hash, machine, cpu_model, cores, memory_kb, kernel, result_hash)"
             " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT DO NOTHING RETURNING id",
             {T(record->uid.empty() ? zrNewSessionUid() : record->uid), T(record->kind), T(started.empty() ? now : started),
              T(now), T(record->version), I(record->exitStatus), T(record->metric), T(record->verdict),
              record->thresholdPct >= 0 ? R(record->thresholdPct) : zrNullValue(), T(record->source),
              T(record->sourceHash), T(m.name), T(m.cpuModel), I(m.cores), I(m.memoryKb), T(m.kernel),
              T(record->resultHash)},
             &rows, "cannot record the session", error)) {
        return false;
    }
    *id = rows.empty() ? 0 : zrValueInteger(rows[0][0]);
    // A session already present adds nothing more, so recording the same session twice never
    // doubles its tags, blocks or runs. *id 0 tells the caller it was present.
    if (*id == 0) return true;
    // Each tag is one row of name and value.
    for (const auto& t : record->tags) {
        if (!run(history, "INSERT INTO tags(session_id, name, value) VALUES(?,?,?)", {I(*id), T(t.first), T(t.second)},
                 nullptr, "cannot record a tag", error)) {
            return false;
        }
    }
    // Blocks are numbered by their position, which zrHistoryAbSessions reads back in that order.
    for (size_t b = 0; b < record->blocks.size(); ++b) {
        const AbBlock& ab = record->blocks[b];
        if (!run(history,
                 "INSERT INTO ab_blocks(session_id, block, a1_ms, b1_ms, b2_ms, a2_ms, ratio) VALUES(?,?,?,?,?,?,?)",
                 {I(*id), I((int64_t)b), R(ab.a1Ms), R(ab.b1Ms), R(ab.b2Ms), R(ab.a2Ms), R(ab.ratio)}, nullptr,
                 "cannot record a block", error)) {
            return false;
        }
    }
    // Failures are numbered by position. A negative status is stored as NULL, and the run's output
    // is kept as a blob.
    for (size_t f = 0; f < record->failures.size(); ++f) {
        const RunFailure& rf = record->failures[f];
        if (!run(history,
                 "INSERT INTO failures(session_id, failure, arm, run, block, exit_status, reason, repeated, output)"
                 " VALUES(?,?,?,?,?,?,?,?,?)",
                 {I(*id), I((int64_t)f), T(rf.arm), I(rf.run), I(rf.block), rf.status >= 0 ? I(rf.status) : zrNullValue(),
                  T(rf.reason), I(rf.repeated ? 1 : 0), zrBlobValue(rf.output)},
                 nullptr, "cannot record a failed run", error)) {
            return false;
        }
    }
    // Only a session that carries an attribution writes one.
    if (record->where && !recordWhere(history, *id, record->where, record->whereMeter, error)) return false;
    // Runs come last. Their pictures need each run row's id.
    return recordRuns(history, *id, record, error);
}

// The conditions of a filter on the sessions named alias, with their parameters. With series,
// a scenario is kept by a run of its own series (not an --ab side) with a value of the metric
// (and of the renderer, where the filter names one), as the series are read.
std::string conditionsSql(const HistoryFilter* filter, const std::string& a, bool series,
                          std::vector<StoreValue>* binds) {
    // Each condition is appended with its parameters in the same order as its placeholders.
    // Callers append these parameters after those of any placeholders that come earlier in their
    // statement.
    std::string sql;
    // For series, a filter without a metric means "time", the same default zrHistoryTrend gives a
    // key without one.
    const std::string metric = filter->metric.empty() && series ? "time" : filter->metric;
    // For series, a scenario is matched only through a run that belongs to the series. Such a run
    // has an empty side and a value, and its renderer is compared through coalesce, so a filter's
    // "" also matches a NULL renderer.
    if (series && !filter->scenario.empty()) {
        sql += " AND EXISTS (SELECT 1 FROM runs x WHERE x.session_id = " + a +
               ".id AND x.scenario = ? AND x.side = '' AND x.value IS NOT NULL" +
               (filter->renderer.empty() ? ")" : " AND coalesce(x.renderer, '') = ?)");
        binds->push_back(T(filter->scenario));
        if (!filter->renderer.empty()) binds->push_back(T(filter->renderer));
    } else {
        if (!filter->scenario.empty()) {
            // Outside series, any run of the scenario, on any side and with or without a value,
            // keeps the session.
            sql += " AND EXISTS (SELECT 1 FROM runs x WHERE x.session_id = " + a + ".id AND x.scenario = ?)";
            binds->push_back(T(filter->scenario));
        }
        if (!filter->renderer.empty()) {
            // The renderer is compared directly here, so a run with a NULL renderer never matches
            // a named one.
            sql += " AND EXISTS (SELECT 1 FROM runs y WHERE y.session_id = " + a + ".id AND y.renderer = ?)";
            binds->push_back(T(filter->renderer));
        }
    }
    // The metric is tested on the session, not on its runs.
    if (!metric.empty()) {
        sql += " AND " + a + ".metric = ?";
        binds->push_back(T(metric));
    }
    if (!filter->machine.empty()) {
        sql += " AND " + a + ".machine = ?";
        binds->push_back(T(filter->machine));
    }
    // Every tag of the filter must be present with its exact value.
    for (const auto& tag : filter->tags) {
        sql += " AND EXISTS (SELECT 1 FROM tags t WHERE t.session_id = " + a + ".id AND t.name = ? AND t.value = ?)";
        binds->push_back(T(tag.first));
        binds->push_back(T(tag.second));
    }
    if (!filter->since.empty()) {
        // The ISO text compares as time, so since keeps sessions that start at or after it.
        sql += " AND " + a + ".started_utc >= ?";
        binds->push_back(T(filter->since));
    }
    if (!filter->until.empty()) {
        // A prefix: "2024-05-01" takes in the whole day.
        sql += " AND substr(" + a + ".started_utc, 1, length(?)) <= ?";
        // until is bound twice: once for its length and once for the comparison. A value of 10
        // characters compares the first 10 characters of started_utc.
        binds->push_back(T(filter->until));
        binds->push_back(T(filter->until));
    }
    return sql;
}

// The sessions a filter keeps, as a condition on sessions s. The newest N are taken among the
// sessions the rest of the filter keeps, not among all.
// rowsInSeries: the statement's own runs r are already those of the series (its scenario and
// renderer), so s is not tested for them again: the same answer, and a plan that does not hang
// on the server's statistics (right after a large import, before the server has counted the new
// rows, it joined every run with every run, 30 s at 10,000 sessions). --newest's sessions still are.
std::string filterSql(const HistoryFilter* filter, std::vector<StoreValue>* binds, bool series = false,
                      bool rowsInSeries = false) {
    // No filter means no condition.
    if (!filter) return "";
    // A copy, so that clearing scenario and renderer for rowsInSeries leaves the caller's filter
    // as it was.
    HistoryFilter outer = *filter;
    if (rowsInSeries) {
        outer.scenario.clear();
        outer.renderer.clear();
    }
    std::string sql = conditionsSql(&outer, "s", series, binds);
    // The newest N are picked by a subquery on sessions n that keeps the full filter, scenario and
    // renderer included. Its parameters, then N for the LIMIT, follow the outer ones, in the order
    // the SQL names them. With newest 5, s must be among the last 5 by start, then id.
    if (filter->newest > 0) {
        sql += " AND s.id IN (SELECT n.id FROM sessions n WHERE TRUE" + conditionsSql(filter, "n", series, binds) +
               " ORDER BY n.started_utc DESC, n.id DESC LIMIT ?)";
        binds->push_back(I(filter->newest));
    }
    return sql;
}

// The sessions of a condition on sessions s (and its order and limit, tail), with their
// scenarios and tags, read by three statements rather than one per session.
bool readSessions(History* history, const std::string& where, const std::vector<StoreValue>& binds,
                  const std::string& tail, std::vector<SessionRow>* rows, std::string* error) {
    // The counts of failed runs and of repeated failed runs come with each session, by subqueries,
    // in the same statement.
    std::vector<StoreRow> found;
    if (!run(history,
             "SELECT s.id, s.uid, s.kind, s.started_utc, s.metric, s.verdict, s.version, s.exit_status, s.machine,"
             " (SELECT count(*) FROM failures f WHERE f.session_id = s.id),"
             " (SELECT count(*) FROM failures f WHERE f.session_id = s.id AND f.repeated <> 0)"
             " FROM sessions s WHERE TRUE" + where + tail,
             binds, &found, "cannot read the sessions", error)) {
        return false;
    }
    // Maps a session id to its place in rows, for the scenario and tag statements below.
    std::map<int64_t, size_t> at;
    for (const StoreRow& f : found) {
        SessionRow row;
        row.id = zrValueInteger(f[0]);
        row.uid = zrValueText(f[1]);
        row.kind = zrValueText(f[2]);
        row.startedUtc = zrValueText(f[3]);
        row.metric = zrValueText(f[4]);
        row.verdict = zrValueText(f[5]);
        row.version = zrValueText(f[6]);
        row.exitStatus = (int)zrValueInteger(f[7]);
        row.machine = zrValueText(f[8]);
        row.failedRuns = (int)zrValueInteger(f[9]);
        row.repeatedRuns = (int)zrValueInteger(f[10]);
        at[row.id] = rows->size();
        rows->push_back(row);
    }
    // With no session found, the other two statements would find nothing and are not run.
    if (found.empty()) return true;
    // The same condition and tail, reused as a subquery. It has the same placeholders, so the same
    // binds serve both statements below.
    const std::string ids = "SELECT s.id FROM sessions s WHERE TRUE" + where + tail;
    std::vector<StoreRow> scenarios, tags;
    // Each session's scenarios come in the order of their first run's id, that is, as recorded.
    // They are joined with ", ".
    if (!run(history,
             "SELECT r.session_id, r.scenario, min(r.id) AS first FROM runs r WHERE r.session_id IN (" + ids +
                 ") GROUP BY r.session_id, r.scenario ORDER BY r.session_id, first",
             binds, &scenarios, "cannot read the sessions", error) ||
        !run(history, "SELECT t.session_id, t.name, t.value FROM tags t WHERE t.session_id IN (" + ids +
                          ") ORDER BY t.session_id, t.name",
             binds, &tags, "cannot read the sessions", error)) {
        return false;
    }
    for (const StoreRow& s : scenarios) {
        auto found = at.find(zrValueInteger(s[0]));
        if (found == at.end()) continue;
        std::string& names = (*rows)[found->second].scenarios;
        names += (names.empty() ? "" : ", ") + zrValueText(s[1]);
    }
    // Tags come sorted by name within each session.
    for (const StoreRow& t : tags) {
        auto found = at.find(zrValueInteger(t[0]));
        if (found != at.end()) (*rows)[found->second].tags.push_back({zrValueText(t[1]), zrValueText(t[2])});
    }
    return true;
}

}  // namespace

// A name given overrides the environment's host name. The other fields come from the environment
// as they are.
MachineIdentity zrMachineOf(const RunEnvironment* environment, const std::string& name) {
    MachineIdentity m;
    m.name = name.empty() ? environment->hostName : name;
    m.cpuModel = environment->cpuModel;
    m.cores = environment->logicalCores;
    m.memoryKb = environment->memoryKb;
    m.kernel = environment->kernel;
    return m;
}

// 16 bytes become 32 lowercase hex digits.
std::string zrNewSessionUid() {
    unsigned char bytes[16] = {0};
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom can return fewer bytes than asked, so it is called again for the rest. An
        // error or zero stops the loop.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) break;
        got += (size_t)n;
    }
    // Two 64-bit words fill the 16 bytes. The first is the real time in nanoseconds, and the
    // second is the process id shifted up 32 bits and XORed with the processor clock.
    if (got < sizeof bytes) {
        // No random source: the time and the process, which two sessions do not share.
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const uint64_t mixed[2] = {(uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec,
                                   (uint64_t)getpid() << 32 ^ (uint64_t)clock()};
        memcpy(bytes, mixed, sizeof bytes);
    }
    std::string uid;
    // High nibble first. For example, byte 0xa7 gives "a7".
    for (unsigned char b : bytes) {
        const char digits[] = "0123456789abcdef";
        uid += digits[b >> 4];
        uid += digits[b & 15];
    }
    return uid;
}

// A server location and a SQLite file open by different rules. Only ZR_HISTORY_MIGRATE may change
// a server's schema. A file is brought to this schema whenever it is opened for writing and is
// older.
int zrHistoryOpen(const std::string& location, History* history, std::string* error, int use) {
    *history = History();
    if (zrIsServerLocation(location)) {
        int reachable = 1;
        // away tells the caller the server could not be reached at all, as opposed to refusing or
        // failing otherwise.
        if (!zrStoreOpenPostgres(location, &history->store, &reachable, error)) {
            history->away = !reachable;
            history->path = zrShownLocation(location);
            return 0;
        }
        history->path = history->store.shown;
        // Migrating keeps the connection on success and closes it on failure.
        if (use == ZR_HISTORY_MIGRATE) {
            if (zrHistoryMigrate(history, ZR_HISTORY_SCHEMA, error)) return 1;
            zrHistoryClose(history);
            return 0;
        }
        // A recorder or a reader never changes the server's schema: that is its owner's step.
        int version = 0;
        std::string problem;
        const std::string schema = std::to_string(ZR_HISTORY_SCHEMA);
        // A schema version that cannot be read, none yet, an older one or a newer one is each
        // refused with its own message. Only exactly ZR_HISTORY_SCHEMA opens.
        if (!zrHistorySchemaVersion(history, &version, &problem)) {
            *error = history->path + " holds " + problem + ", not a tarnwheel-bench history; left as it is";
        } else if (version == 0) {
            *error = history->path + " holds no tarnwheel-bench history yet: its owner creates one with "
                                     "tarnwheel-bench history migrate --history ADDRESS";
        } else if (version < ZR_HISTORY_SCHEMA) {
            *error = "the history " + history->path + " is of schema " + std::to_string(version) +
                     ", older than this tarnwheel-bench writes (" + schema +
                     "): its owner brings it up to date with tarnwheel-bench history migrate; left as it is";
        } else if (version > ZR_HISTORY_SCHEMA) {
            *error = "the history " + history->path + " is of schema " + std::to_string(version) +
                     ", newer than this tarnwheel-bench reads (" + schema + "); use a newer tarnwheel-bench; left as it is";
        } else {
            return 1;
        }
        // Every refused case closes the connection before returning 0.
        zrHistoryClose(history);
        return 0;
    }
    // The store is writable unless the history is only to be read. The open reports whether the
    // file is current, and which schema it holds.
    int current = 0, schema = 0;
    if (!zrStoreOpenSqlite(location, use != ZR_HISTORY_READ, ZR_HISTORY_SCHEMA, &history->store, &current, &schema,
                           error)) {
        return 0;
    }
    history->path = history->store.shown;
    // A file already current returns at once, with no migration and no change to its logging.
    if (current) return 1;
    // The schema first, in one transaction: a new file's first page then carries the mark of
    // a history from its first write on, so that another runner opening it at the same moment
    // never sees an unmarked SQLite file. Write-ahead logging after. A file of this schema
    // takes no write lock here, so that opening never waits for another writer.
    std::string problem;
    if (schema < ZR_HISTORY_SCHEMA && !zrHistoryMigrate(history, ZR_HISTORY_SCHEMA, error)) {
        zrHistoryClose(history);
        return 0;
    }
    // Write-ahead logging is turned on only after the schema is in place.
    if (!zrStoreSqliteWal(&history->store, &problem)) {
        *error = history->path + ": " + problem;
        zrHistoryClose(history);
        return 0;
    }
    return 1;
}

// Closing goes through the store, whatever kind it is.
void zrHistoryClose(History* history) { zrStoreClose(&history->store); }

// Migrates up to upTo. The path names the history in messages.
int zrHistoryMigrate(History* history, int upTo, std::string* error) {
    return zrSchemaMigrate(&history->store, history->path, upTo, error);
}

int zrHistorySchemaVersion(History* history, int* version, std::string* error) {
    return zrSchemaVersion(&history->store, version, error);
}

namespace {

// One attempt in one transaction. The connection is made good first, and any failure rolls back
// the whole session, so no part of it stays behind.
int recordOnce(History* history, const SessionRecord* session, int64_t* id, std::string* error) {
    std::string problem;
    *id = 0;
    if (!zrStoreReconnect(&history->store, &problem) || !zrStoreBegin(&history->store, &problem)) {
        *error = history->path + ": cannot record the session: " + problem;
        return ZR_HISTORY_FAILED;
    }
    if (!recordSession(history, session, id, error)) {
        zrStoreRollback(&history->store);
        return ZR_HISTORY_FAILED;
    }
    if (!zrStoreCommit(&history->store, &problem)) {
        *error = history->path + ": cannot record the session: " + problem;
        zrStoreRollback(&history->store);
        return ZR_HISTORY_FAILED;
    }
    // A session that was already there commits nothing new and reports ZR_HISTORY_PRESENT with *id
    // 0.
    return *id ? ZR_HISTORY_RECORDED : ZR_HISTORY_PRESENT;
}

}  // namespace

int zrHistoryRecord(History* history, const SessionRecord* session, int64_t* id, std::string* error) {
    const int recorded = recordOnce(history, session, id, error);
    // Only a failure that the store marks as a lost connection is tried again, and only once.
    // Every other outcome is returned as it is.
    if (recorded != ZR_HISTORY_FAILED || history->store.lastFault != ZR_STORE_FAULT_CONNECTION) return recorded;
    // A connection that the server closed while it waited (a restart) looks usable until it is
    // used: made again once, and the session tried again on it. Where the first try's commit
    // had landed after all, the session's identity makes the second find it there.
    return recordOnce(history, session, id, error);
}

// A failed read counts as no such source, since its message is dropped.
int zrHistoryHasSource(History* history, const std::string& sourceHash) {
    std::vector<StoreRow> rows;
    std::string ignored;
    return run(history, "SELECT 1 FROM sessions WHERE source_hash = ? LIMIT 1", {T(sourceHash)}, &rows, "", &ignored) &&
           !rows.empty();
}

// count(*) always returns one row.
int zrHistorySessionCount(History* history, int64_t* count, std::string* error) {
    std::vector<StoreRow> rows;
    if (!run(history, "SELECT count(*) FROM sessions", {}, &rows, "cannot read the sessions", error)) return 0;
    *count = zrValueInteger(rows.at(0).at(0));
    return 1;
}

// Returns the id of a session already holding this result, or 0 when there is none or a read
// fails.
int64_t zrHistoryFindResult(History* history, const SessionRecord* session) {
    std::vector<StoreRow> rows;
    std::string ignored;
    // The source file's hash is preferred, else the result's. Either column may hold it.
    const std::string hash = session->sourceHash.empty() ? session->resultHash : session->sourceHash;
    if (!hash.empty()) {
        if (!run(history, "SELECT id FROM sessions WHERE source_hash = ? OR result_hash = ? ORDER BY id LIMIT 1",
                 {T(hash), T(hash)}, &rows, "", &ignored)) {
            return 0;
        }
        if (!rows.empty()) return zrValueInteger(rows[0][0]);
    }
    // A session recorded before sessions kept the hash of the file they wrote: the same start,
    // and the same runs in the same order (the file's numbers read back exactly as written).
    std::vector<std::tuple<std::string, int64_t, double>> runs;
    std::string started = session->startedUtc;
    for (const ScenarioResult* s : session->scenarios) {
        for (const RunResult& r : s->runs) {
            if (started.empty()) started = r.environment.dateUtc;
            // Names are escaped as T escapes them, so they compare equal to the stored text.
            runs.emplace_back(zrUtf8Escaped(s->name, 0), (int64_t)r.stats.frames, r.stats.medianMs);
        }
    }
    // Without runs or a start there is nothing to compare. Only sessions with no source and no
    // result hash are candidates.
    if (runs.empty() || started.empty() ||
        !run(history, "SELECT id FROM sessions WHERE started_utc = ? AND source = '' AND result_hash = '' ORDER BY id",
             {T(started)}, &rows, "", &ignored)) {
        return 0;
    }
    for (const StoreRow& candidate : rows) {
        std::vector<StoreRow> held;
        if (!run(history,
                 "SELECT scenario, frames, median_ms FROM runs WHERE session_id = ? AND side = '' AND outcome = 'ran'"
                 " ORDER BY id",
                 {I(zrValueInteger(candidate[0]))}, &held, "", &ignored)) {
            return 0;
        }
        // A candidate matches when it has the same number of measured, side-less runs and each run
        // has the same scenario, frame count and exactly equal median, in id order.
        bool same = held.size() == runs.size();
        for (size_t i = 0; same && i < held.size(); ++i) {
            same = zrValueText(held[i][0]) == std::get<0>(runs[i]) && zrValueInteger(held[i][1]) == std::get<1>(runs[i]) &&
                   zrValueReal(held[i][2]) == std::get<2>(runs[i]);
        }
        // The lowest matching id wins.
        if (same) return zrValueInteger(candidate[0]);
    }
    return 0;
}

// Sessions are listed oldest first, with equal starts ordered by id.
int zrHistoryList(History* history, const HistoryFilter* filter, std::vector<SessionRow>* rows,
                  std::string* error) {
    std::vector<StoreValue> binds;
    const std::string where = filterSql(filter, &binds);
    return readSessions(history, where, binds, " ORDER BY s.started_utc, s.id", rows, error);
}

// The statement's own conditions on runs r come first, with their parameters. The filter's
// conditions on s follow, with rowsInSeries, so s is not tested again for scenario or renderer.
int zrHistorySeries(History* history, const HistoryFilter* filter, std::vector<SeriesKey>* series,
                    std::string* error) {
    std::vector<StoreValue> binds;
    std::string own;
    if (!filter->scenario.empty()) {
        own += " AND r.scenario = ?";
        binds.push_back(T(filter->scenario));
    }
    if (!filter->metric.empty()) {
        own += " AND r.metric = ?";
        binds.push_back(T(filter->metric));
    }
    if (!filter->renderer.empty()) {
        own += " AND coalesce(r.renderer, '') = ?";
        binds.push_back(T(filter->renderer));
    }
    const std::string where = filterSql(filter, &binds, false, true);
    std::vector<StoreRow> rows;
    if (!run(history,
             "SELECT DISTINCT s.machine, r.scenario, r.metric, coalesce(r.renderer, '') FROM runs r"
             " JOIN sessions s ON s.id = r.session_id WHERE r.side = '' AND r.value IS NOT NULL" + own + where +
                 " ORDER BY 1, 2, 3, 4",
             binds, &rows, "cannot read the series", error)) {
        return 0;
    }
    for (const StoreRow& r : rows) {
        // Each distinct machine, scenario, metric and renderer ("" for NULL) is one series, sorted
        // by those four.
        series->push_back({zrValueText(r[0]), zrValueText(r[1]), zrValueText(r[2]), zrValueText(r[3])});
    }
    return 1;
}

// The key fixes the series, overriding the filter's scenario, metric, machine and renderer. Its
// four parameters, then the tag's name, come before the filter's, matching the order of the
// placeholders in the statement.
int zrHistoryTrend(History* history, const HistoryFilter* filter, const SeriesKey* key, const std::string& byTag,
                   std::vector<TrendPoint>* points, std::string* error) {
    HistoryFilter series = *filter;
    series.scenario = key->scenario;
    series.metric = key->metric.empty() ? "time" : key->metric;
    series.machine = key->machine;
    series.renderer = key->renderer;
    std::vector<StoreValue> binds = {T(series.scenario), T(series.metric), T(series.renderer), T(series.machine)};
    if (!byTag.empty()) binds.push_back(T(byTag));
    const std::string where = filterSql(&series, &binds, true, true);
    std::vector<StoreRow> rows;
    if (!run(history,
             std::string("SELECT r.session_id, s.started_utc, r.value") + (byTag.empty() ? ", ''" : ", t.value") +
                 " FROM runs r JOIN sessions s ON s.id = r.session_id" +
                 (byTag.empty() ? "" : " JOIN tags t ON t.session_id = s.id") +
                 " WHERE r.scenario = ? AND r.metric = ? AND coalesce(r.renderer, '') = ? AND s.machine = ?"
                 " AND r.side = '' AND r.value IS NOT NULL" +
                 (byTag.empty() ? "" : " AND t.name = ?") + where + " ORDER BY s.started_utc, s.id, r.run_index",
             binds, &rows, "cannot read the series", error)) {
        return 0;
    }
    // With byTag, each tag value maps to its point's index, in the order the value first appears.
    std::map<std::string, size_t> byValue;
    for (const StoreRow& row : rows) {
        const int64_t session = zrValueInteger(row[0]);
        const std::string label = byTag.empty() ? zrValueText(row[1]) : zrValueText(row[3]);
        TrendPoint* point = nullptr;
        // Without a tag, rows arrive in session order, so a session's runs fall into one point
        // whose values are in run_index order. For example, session 4 with runs 10 and 11 and
        // session 7 with 12 give {4: 10, 11} and {7: 12}.
        if (byTag.empty()) {
            if (points->empty() || points->back().session != session) points->push_back(TrendPoint());
            point = &points->back();
        } else {
            auto found = byValue.find(label);
            if (found == byValue.end()) {
                found = byValue.insert({label, points->size()}).first;
                points->push_back(TrendPoint());
            }
            point = &(*points)[found->second];
        }
        // With byTag, a point gathers the values of every session with that tag value, and session
        // ends as the last one seen.
        point->session = session;
        point->label = label;
        point->values.push_back(zrValueReal(row[2]));
    }
    return 1;
}

// One row per machine, from its newest session by start, then id. The row also carries that
// session's first non-empty renderer and the machine's count of sessions.
int zrHistoryMachines(History* history, std::vector<MachineRow>* rows, std::string* error) {
    std::vector<StoreRow> found;
    if (!run(history,
             "SELECT s.machine, s.cpu_model, s.cores, s.memory_kb, s.kernel,"
             " (SELECT r.renderer FROM runs r WHERE r.session_id = s.id AND r.renderer IS NOT NULL AND r.renderer <> ''"
             "  ORDER BY r.id LIMIT 1),"
             " (SELECT count(*) FROM sessions c WHERE c.machine = s.machine), s.id, s.started_utc"
             " FROM sessions s WHERE s.id = (SELECT n.id FROM sessions n WHERE n.machine = s.machine"
             "  ORDER BY n.started_utc DESC, n.id DESC LIMIT 1) ORDER BY s.machine",
             {}, &found, "cannot read the machines", error)) {
        return 0;
    }
    for (const StoreRow& f : found) {
        MachineRow row;
        row.machine.name = zrValueText(f[0]);
        row.machine.cpuModel = zrValueText(f[1]);
        row.machine.cores = (int)zrValueInteger(f[2]);
        row.machine.memoryKb = (long)zrValueInteger(f[3]);
        row.machine.kernel = zrValueText(f[4]);
        row.renderer = zrValueText(f[5]);
        row.sessions = zrValueInteger(f[6]);
        row.newest = zrValueInteger(f[7]);
        row.newestUtc = zrValueText(f[8]);
        rows->push_back(row);
    }
    return 1;
}

// Only --ab sessions, each with its block ratios in block order, its threshold and its
// attribution. These cost three more statements per session.
int zrHistoryAbSessions(History* history, const HistoryFilter* filter, std::vector<AbSessionRow>* rows,
                        std::string* error) {
    std::vector<StoreValue> binds;
    const std::string where = filterSql(filter, &binds) + " AND s.kind = 'ab'";
    std::vector<SessionRow> sessions;
    if (!readSessions(history, where, binds, " ORDER BY s.started_utc, s.id", &sessions, error)) return 0;
    for (const SessionRow& session : sessions) {
        AbSessionRow row;
        row.session = session;
        // scenarios holds the session's names joined by ", ".
        row.scenario = session.scenarios;
        std::vector<StoreRow> blocks, threshold;
        if (!run(history, "SELECT ratio FROM ab_blocks WHERE session_id = ? ORDER BY block", {I(session.id)}, &blocks,
                 "cannot read the blocks", error) ||
            !run(history, "SELECT threshold_pct FROM sessions WHERE id = ?", {I(session.id)}, &threshold,
                 "cannot read the blocks", error)) {
            return 0;
        }
        for (const StoreRow& b : blocks) row.ratios.push_back(zrValueReal(b[0]));
        if (!threshold.empty()) row.thresholdPct = zrValueReal(threshold[0][0]);
        if (!readWhere(history, session.id, &row.whereKept, &row.where, &row.whereMeter, error)) return 0;
        rows->push_back(row);
    }
    return 1;
}

// The newest suite session of each machine, with its runs gathered per scenario.
int zrHistoryNewestSuites(History* history, std::vector<SuiteSession>* suites, std::string* error) {
    std::vector<SessionRow> sessions;
    if (!readSessions(history,
                      " AND s.kind = 'suite' AND s.id = (SELECT n.id FROM sessions n WHERE n.kind = 'suite' AND"
                      " n.machine = s.machine ORDER BY n.started_utc DESC, n.id DESC LIMIT 1)",
                      {}, " ORDER BY s.machine", &sessions, error)) {
        return 0;
    }
    for (const SessionRow& session : sessions) {
        SuiteSession suite;
        suite.session = session;
        std::vector<StoreRow> runs;
        if (!run(history, "SELECT scenario, outcome, note, value FROM runs WHERE session_id = ? ORDER BY id",
                 {I(session.id)}, &runs, "cannot read the suite", error)) {
            return 0;
        }
        // Rows of one scenario are consecutive in id order and merge into one row. The outcome and
        // note come from the first, and rows without a value (a scenario that did not run) add
        // none.
        for (const StoreRow& r : runs) {
            const std::string name = zrValueText(r[0]);
            if (suite.rows.empty() || suite.rows.back().scenario != name) {
                suite.rows.push_back(SuiteRow());
                suite.rows.back().scenario = name;
                suite.rows.back().outcome = zrValueText(r[1]);
                suite.rows.back().note = zrValueText(r[2]);
            }
            if (r[3].type != ZR_VALUE_NULL) suite.rows.back().values.push_back(zrValueReal(r[3]));
        }
        suites->push_back(suite);
    }
    return 1;
}

// Sessions with at least one differing picture check, then each such run with its figures and
// stored pictures.
int zrHistoryPictureFailures(History* history, const HistoryFilter* filter,
                             std::vector<PictureFailure>* rows, std::string* error) {
    std::vector<StoreValue> binds;
    const std::string where = filterSql(filter, &binds);
    std::vector<SessionRow> sessions;
    if (!readSessions(history,
                      where + " AND EXISTS (SELECT 1 FROM runs y WHERE y.session_id = s.id AND"
                              " y.picture_check = 'differ')",
                      binds, " ORDER BY s.started_utc, s.id", &sessions, error)) {
        return 0;
    }
    for (const SessionRow& session : sessions) {
        std::vector<StoreRow> runs;
        if (!run(history,
                 "SELECT id, scenario, driver_family, picture_frame, picture_psnr, differing_pixels, pixels,"
                 " picture_notes FROM runs WHERE session_id = ? AND picture_check = 'differ' ORDER BY id",
                 {I(session.id)}, &runs, "cannot read the pictures", error)) {
            return 0;
        }
        for (const StoreRow& r : runs) {
            PictureFailure row;
            row.session = session;
            row.scenario = zrValueText(r[1]);
            row.family = zrValueText(r[2]);
            row.frame = (int)zrValueInteger(r[3]);
            // A NULL PSNR, from a check without figures, becomes -1.
            row.psnrDb = r[4].type == ZR_VALUE_NULL ? -1 : zrValueReal(r[4]);
            row.differingPixels = (long)zrValueInteger(r[5]);
            row.pixels = (long)zrValueInteger(r[6]);
            row.notes = zrValueText(r[7]);
            std::vector<StoreRow> pictures;
            if (!run(history, "SELECT kind, png FROM pictures WHERE run_id = ?", {I(zrValueInteger(r[0]))}, &pictures,
                     "cannot read the pictures", error)) {
                return 0;
            }
            // A kind other than obtained or reference fills the difference picture.
            for (const StoreRow& p : pictures) {
                const std::string kind = zrValueText(p[0]);
                (kind == "obtained" ? row.obtained : kind == "reference" ? row.reference : row.difference) = p[1].text;
            }
            rows->push_back(row);
        }
    }
    return 1;
}
