/*
 * Runs the history subcommand: parseRequest turns the words after it into one HistoryRequest,
 * zrHistoryMain opens the history it names (a file or a server address) to read, write or migrate,
 * and hands the request to the one command function that matches. The command functions query
 * through the zrHistory calls and print tables. import builds one session record per result file,
 * and push moves sessions from the local spools to the server. Text from the history or the
 * command line passes through printable before it is shown. A bad command line is refused before
 * anything is opened; later failures go through refuse or through zrRunFail with ZR_EXIT_FAILED,
 * as each command decides.
 */
#include "runner/cli/zr_history_command.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/cli/zr_run_options.h"
#include "runner/files/zr_run_files.h"
#include "runner/history/zr_run_history.h"
#include "runner/history/zr_run_history_alert.h"
#include "runner/history/zr_run_history_spool.h"
#include "runner/history/zr_run_history_report.h"
#include "runner/measure/zr_run_environment.h"
#include "runner/pictures/zr_run_pictures.h"
#include "runner/record/zr_run_metric.h"
#include "runner/record/zr_run_request.h"
#include "runner/results/zr_run_messages.h"
#include "runner/results/zr_run_results.h"
#include "runner/stats/zr_run_interval.h"
#include "runner/stats/zr_run_numbers.h"

namespace {

// What a history command asks for.
struct HistoryRequest {
    // The first positional word; it must be one of commands, and it decides which later words and
    // options are accepted.
    std::string command;           // list, trend, changes, import, export, report, machines,
                                   // migrate, push
    std::string path;              // --history, else ZR_HISTORY: a file or a server's address
    // Shared by every command that selects sessions; --machine also fills machine below, and
    // import passes the tags on to the new sessions.
    HistoryFilter filter;
    std::string byTag;             // trend --by TAG
    std::string output;            // export --output FILE; report's FILE
    std::vector<std::string> files;  // import's files
    std::string machine;           // import --machine NAME
    // The change-point test: only --alpha is set here, and the rest keep ChangeRule's defaults;
    // changes and report both pass it on.
    ChangeRule rule;
    int alertWindow = 0;           // changes --alert N: the newest N sessions; 0 no alert
    double thresholdPct = -1;      // changes --alert: the size a change must reach; -1 the
                                   // metric's default threshold
    bool listSpool = false;        // push --list: show the spool, send nothing
    std::vector<std::string> sendAgain;  // push --send UID: set-aside sessions to try again
    std::vector<std::string> drop;       // push --drop UID: set-aside sessions to drop
    bool help = false;
    // Set by --newest even for 0, so that zrHistoryMain can tell an explicit 0 (every session)
    // from no option and give report its 1000 only in the second case.
    bool newestGiven = false;
};

// The only command words accepted; parseRequest refuses any other, and zrHistoryMain dispatches on
// the same strings.
const char* const commands[] = {"list", "trend", "changes", "import", "export", "report", "machines", "migrate", "push"};

// Reports the problem through zrRunFail and returns the refusal status, so that callers can write
// return refuse(...).
int refuse(const std::string& problem) {
    zrRunFail(problem);
    return ZR_EXIT_REFUSED;
}

// Text from the history as a terminal shows it: a control character (C0, DEL, or C1 written in
// UTF-8), which could move the cursor, recolour or retitle the terminal, is written as \xNN.
std::string printable(const std::string& text) {
    // Bytes from 0x80 up, other than the C1 pair, pass unchanged, so non-ASCII UTF-8 text still
    // shows as written.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = (unsigned char)text[i];
        // A C1 control in UTF-8 is the lead byte 0xc2 followed by 0x80 to 0x9f; both bytes are
        // escaped together, so the terminal never receives half of the pair.
        const bool c1 = c == 0xc2 && i + 1 < text.size() && (unsigned char)text[i + 1] >= 0x80 &&
                        (unsigned char)text[i + 1] <= 0x9f;
        if (c < 0x20 || c == 0x7f || c1) {
            char escaped[16];
            if (c1) {
                // The ++i uses up the continuation byte so that the loop skips it: the bytes c2 85
                // become the eight characters \xc2\x85.
                snprintf(escaped, sizeof escaped, "\\xc2\\x%02x", (unsigned char)text[++i]);
            } else {
                // ESC (0x1b) becomes the four characters \x1b, so a colour sequence shows as plain
                // text and changes nothing.
                snprintf(escaped, sizeof escaped, "\\x%02x", c);
            }
            out += escaped;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// A date of --since or --until: an ISO 8601 date and time, as long as wanted from the year
// on (2026, 2026-03, 2026-03-01, 2026-03-01T10, 2026-03-01T10:15, 2026-03-01T10:15:30, each
// with or without Z), compared as a prefix of the sessions' starts in UTC. 0 for anything else.
int parseDate(const std::string& text, std::string* prefix) {
    // The longest accepted form, where d stands for a digit; every shorter accepted form is a
    // prefix of it, so one pattern checks them all.
    static const char shape[] = "dddd-dd-ddTdd:dd:dd";
    std::string t = text;
    // A trailing Z is dropped before the length check, so 2026-03-01T10Z is taken as the prefix
    // 2026-03-01T10.
    if (!t.empty() && t.back() == 'Z') t.pop_back();
    // Only a cut at a field boundary is allowed: 2026-3 (6 characters) and 2026-03-1 (9) are
    // refused.
    static const size_t lengths[] = {4, 7, 10, 13, 16, 19};
    bool lengthOk = false;
    for (size_t l : lengths) lengthOk = lengthOk || t.size() == l;
    if (!lengthOk) return 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (shape[i] == 'd' ? !isdigit((unsigned char)t[i]) : t[i] != shape[i]) return 0;
    }
    // Two characters at a position, already known to be digits, so atoi reads them without
    // failing.
    auto field = [&](size_t at) { return atoi(t.substr(at, 2).c_str()); };
    // Ranges are checked only for the fields present: month 1 to 12, day 1 to 31 for any month,
    // hour up to 23, minute up to 59, second up to 60.
    if (t.size() >= 7 && (field(5) < 1 || field(5) > 12)) return 0;
    if (t.size() >= 10 && (field(8) < 1 || field(8) > 31)) return 0;
    if (t.size() >= 13 && field(11) > 23) return 0;
    if (t.size() >= 16 && field(14) > 59) return 0;
    if (t.size() >= 19 && field(17) > 60) return 0;
    *prefix = t;
    return 1;
}

// 1 for a time as the runner writes it: 2026-03-01T10:15:30Z.
bool isUtcTime(const std::string& text) {
    static const char shape[] = "dddd-dd-ddTdd:dd:ddZ";
    // Exactly 20 characters ending in Z: a bare date, or a time without Z, is refused here even
    // though parseDate would take it.
    if (text.size() != sizeof shape - 1) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (shape[i] == 'd' ? !isdigit((unsigned char)text[i]) : text[i] != shape[i]) return false;
    }
    std::string prefix;
    // parseDate then applies the field ranges, so 2026-13-01T10:15:30Z is refused though its shape
    // fits.
    return parseDate(text, &prefix) != 0;
}

// A field of CSV by RFC 4180: in double quotes, with each quote doubled, where it holds a
// comma, a quote or a line break.
std::string csvField(const std::string& text) {
    // Text without a comma, quote or line break goes out unquoted; a,"b" becomes "a,""b""" with
    // the inner quotes doubled.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// 1 and the request, or 0 and the problem.
int parseRequest(int argc, char** argv, HistoryRequest* request, std::string* error) {
    // Options may come in any order, before or after the command; the first word that is not an
    // option is the command, and later such words are import's files or report's page.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Takes the next word as the option's value and moves i past it, so a value that starts
        // with - is still a value; at the end of the line it sets the error instead.
        auto value = [&](const char** out) {
            if (i + 1 >= argc) {
                *error = word + " wants a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (word == "--help") {
            request->help = true;
        } else if (word == "--history") {
            if (!value(&v)) return 0;
            request->path = v;
        } else if (word == "--scenario") {
            if (!value(&v)) return 0;
            request->filter.scenario = v;
        } else if (word == "--metric") {
            if (!value(&v)) return 0;
            request->filter.metric = v;
        } else if (word == "--machine") {
            if (!value(&v)) return 0;
            // The name must pass zrParseMachineName, and it serves both as a filter and as
            // import's machine.
            if (!zrParseMachineName(v, error)) return 0;
            request->machine = request->filter.machine = v;
        } else if (word == "--renderer") {
            if (!value(&v)) return 0;
            request->filter.renderer = v;
        } else if (word == "--tag") {
            if (!value(&v)) return 0;
            std::pair<std::string, std::string> tag;
            if (!zrParseTag(v, &tag, error)) return 0;
            // A tag name may be given only once: --tag a=1 --tag a=2 is refused rather than
            // keeping one of the two values.
            for (const auto& t : request->filter.tags) {
                if (t.first == tag.first) {
                    *error = "--tag " + tag.first + " is given twice";
                    return 0;
                }
            }
            request->filter.tags.push_back(tag);
        } else if (word == "--since" || word == "--until") {
            if (!value(&v)) return 0;
            // One parser serves both bounds; the field chosen by the option word receives the
            // prefix.
            if (!parseDate(v, word == "--since" ? &request->filter.since : &request->filter.until)) {
                *error = word + " wants an ISO 8601 date in UTC, as 2026-03-01 or 2026-03-01T10:15:30Z, not \"" +
                         printable(v) + "\"";
                return 0;
            }
        } else if (word == "--newest") {
            long count = 0;
            if (!value(&v)) return 0;
            // 0 to 100000000 sessions; 0 asks for every session.
            if (!zrParseCount(v, 0, 100000000, &count)) {
                *error = "--newest wants a whole number of sessions, 0 for all, not \"" + printable(v) + "\"";
                return 0;
            }
            request->filter.newest = (int)count;
            request->newestGiven = true;
        } else if (word == "--by") {
            if (!value(&v)) return 0;
            request->byTag = v;
        } else if (word == "--alpha") {
            if (!value(&v)) return 0;
            char* end = nullptr;
            const double alpha = strtod(v, &end);
            // Written as a negated range so that NaN is refused too, and end must reach the
            // terminator, so 0.05x is refused.
            if (*v == '\0' || *end != '\0' || !(alpha >= 0.005 && alpha <= 0.5)) {
                *error = "--alpha wants a p-value from 0.005 to 0.5, not \"" + printable(v) + "\"";
                return 0;
            }
            request->rule.alpha = alpha;
        } else if (word == "--alert") {
            long count = 0;
            if (!value(&v)) return 0;
            // The window is 3 to 1000 of the newest sessions.
            if (!zrParseCount(v, 3, 1000, &count)) {
                *error = "--alert wants the number of newest sessions a change must land among, 3 to 1000, not \"" +
                         printable(v) + "\"";
                return 0;
            }
            request->alertWindow = (int)count;
        } else if (word == "--threshold") {
            if (!value(&v)) return 0;
            const char* end = nullptr;
            double pct = 0;
            // zrParseDecimal decides the accepted syntax; the whole word must be used, and any
            // value above 1000 is refused.
            if (!zrParseDecimal(v, &end, &pct) || *end != '\0' || pct > 1000) {
                *error = "--threshold wants the size of a change in per cent, 0 to 1000, not \"" + printable(v) + "\"";
                return 0;
            }
            request->thresholdPct = pct;
        } else if (word == "--list") {
            request->listSpool = true;
        } else if (word == "--send" || word == "--drop") {
            if (!value(&v)) return 0;
            (word == "--send" ? request->sendAgain : request->drop).push_back(v);
        } else if (word == "--output") {
            if (!value(&v)) return 0;
            request->output = v;
        } else if (word.compare(0, 1, "-") == 0 && word != "-") {
            *error = "unknown option " + printable(word) + " of tarnwheel-bench history";
            return 0;
        } else if (request->command.empty()) {
            request->command = word;
        } else if (request->command == "import") {
            request->files.push_back(word);
        } else if (request->command == "report" && request->output.empty()) {
            request->output = word;
        } else {
            *error = "unexpected argument \"" + printable(word) + "\" of history " + request->command;
            return 0;
        }
    }
    // With --help nothing else is checked, so history --help works without a command or a history.
    if (request->help) return 1;
    bool known = false;
    for (const char* c : commands) known = known || request->command == c;
    if (!known) {
        *error = request->command.empty()
                     ? "history wants a command: list, trend, changes, import, export, report, machines, migrate or push"
                     : "unknown history command \"" + printable(request->command) + "\"";
        return 0;
    }
    // ZR_HISTORY is read only when --history was absent, so the option wins.
    if (request->path.empty()) {
        const char* variable = getenv("ZR_HISTORY");
        if (variable) request->path = variable;
    }
    if (request->path.empty()) {
        *error = "history " + request->command + " wants --history FILE or ADDRESS (or ZR_HISTORY)";
        return 0;
    }
    // The checks below refuse an option given to a command that does not use it, rather than
    // ignoring it.
    if ((request->command == "trend" || request->command == "export") && request->filter.scenario.empty()) {
        *error = "history " + request->command + " wants --scenario NAME";
        return 0;
    }
    if (!request->byTag.empty() && request->command != "trend") {
        *error = "--by goes with history trend";
        return 0;
    }
    if ((request->alertWindow > 0 || request->thresholdPct >= 0) && request->command != "changes") {
        *error = "--alert and --threshold go with history changes";
        return 0;
    }
    // --threshold alone is refused: it sizes the alert, and only --alert N sets the window it
    // needs.
    if (request->thresholdPct >= 0 && request->alertWindow == 0) {
        *error = "--threshold goes with --alert N";
        return 0;
    }
    if ((request->listSpool || !request->sendAgain.empty() || !request->drop.empty()) && request->command != "push") {
        *error = "--list, --send and --drop go with history push";
        return 0;
    }
    // zrHistoryMain relies on this refusal: after it, the only push that runs on from editSpool
    // into the real push is --drop together with --send.
    if (request->listSpool && (!request->sendAgain.empty() || !request->drop.empty())) {
        *error = "history push --list only shows the spool: leave out --send and --drop";
        return 0;
    }
    if (request->command == "import" && request->files.empty()) {
        *error = "history import wants the result files to read";
        return 0;
    }
    if (request->command == "report" && request->output.empty()) {
        *error = "history report wants the page's file name, as report.html";
        return 0;
    }
    if (request->command == "report" && !request->filter.scenario.empty()) {
        *error = "history report shows every scenario: leave out --scenario";
        return 0;
    }
    // ZR_STANDARD_OUTPUT is the name export takes for the standard output; a report needs a real
    // file.
    if (request->command == "report" && request->output == ZR_STANDARD_OUTPUT) {
        *error = "history report wants a file name, not the standard output";
        return 0;
    }
    return 1;
}

// Tags as name=value pairs joined by single spaces, for example a=1 b=2; empty for no tags.
std::string tagText(const std::vector<std::pair<std::string, std::string>>& tags) {
    std::string text;
    for (const auto& t : tags) text += (text.empty() ? "" : " ") + t.first + "=" + t.second;
    return text;
}

// An empty machine name shows as (unnamed), not as a blank column.
std::string machineText(const std::string& name) { return name.empty() ? "(unnamed)" : printable(name); }

// One row per session in the order zrHistoryList returns them, with a verdict line and a
// failed-runs line beneath when the session has them, then the count.
int list(History* history, const HistoryRequest* request) {
    std::vector<SessionRow> rows;
    std::string error;
    if (!zrHistoryList(history, &request->filter, &rows, &error)) return refuse(error);
    printf("%-6s %-20s %-6s %-12s %-16s %-4s %-30s %s\n", "id", "started (UTC)", "kind", "metric", "machine", "exit",
           "scenarios", "tags");
    for (const SessionRow& row : rows) {
        // Each text column goes through printable first; printf pads by bytes, so escaped or
        // non-ASCII text can widen a column.
        printf("%-6lld %-20s %-6s %-12s %-16s %-4d %-30s %s\n", (long long)row.id, printable(row.startedUtc).c_str(),
               printable(row.kind).c_str(), printable(row.metric).c_str(), machineText(row.machine).c_str(),
               row.exitStatus, printable(row.scenarios).c_str(), printable(tagText(row.tags)).c_str());
        if (!row.verdict.empty()) printf("       %s\n", printable(row.verdict).c_str());
        if (row.failedRuns > 0) {
            printf("       %d failed run%s, %d of them measured again\n", row.failedRuns,
                   row.failedRuns == 1 ? "" : "s", row.repeatedRuns);
        }
    }
    printf("%zu sessions\n", rows.size());
    return ZR_EXIT_OK;
}

// The metric asked for, or time when none was given, as the usage says.
std::string metricOf(const HistoryRequest* request) {
    return request->filter.metric.empty() ? "time" : request->filter.metric;
}

// One series as a heading names it.
std::string seriesText(const SeriesKey* key) {
    return printable(key->scenario) + ", " + printable(key->metric) + " on " + machineText(key->machine) + " (" +
           printable(key->renderer) + ")";
}

// The series of the scenario asked for (one per machine and renderer), or a refusal when the
// history has none by that name.
int readSeries(History* history, const HistoryRequest* request, std::vector<SeriesKey>* keys) {
    std::string error;
    // A copy, so the default metric reaches zrHistorySeries without changing the request itself.
    HistoryFilter filter = request->filter;
    filter.metric = metricOf(request);
    if (!zrHistorySeries(history, &filter, keys, &error)) return refuse(error);
    // An empty result is refused, so trend and export never print or write an empty table.
    if (keys->empty()) {
        return refuse("no series " + printable(request->filter.scenario) + " (" + printable(metricOf(request)) + ") in " +
                      history->path + (request->filter.machine.empty() ? "" : " on " + printable(request->filter.machine)) +
                      ": history list shows its sessions");
    }
    return ZR_EXIT_OK;
}

// One table per series of the scenario, one row per session: the median of its runs, their
// interval and its level.
int trend(History* history, const HistoryRequest* request) {
    std::vector<SeriesKey> keys;
    const int status = readSeries(history, request, &keys);
    if (status != ZR_EXIT_OK) return status;
    for (const SeriesKey& key : keys) {
        std::vector<TrendPoint> points;
        std::string error;
        // The request's own filter goes here, not the copy in readSeries; the key names the series
        // and its metric.
        if (!zrHistoryTrend(history, &request->filter, &key, request->byTag, &points, &error)) return refuse(error);
        if (points.empty()) continue;  // none with the tag asked for
        printf("%s: median of each session's runs and its interval\n", seriesText(&key).c_str());
        // With --by the second column is headed by the tag name instead of the start time.
        printf("%-6s %-20s %4s %10s %23s %6s\n", "id",
               request->byTag.empty() ? "started (UTC)" : printable(request->byTag).c_str(), "runs", "median",
               "interval", "level");
        for (const TrendPoint& point : points) {
            const MedianInterval m = zrMedianInterval(point.values);
            char interval[64] = "";
            // With a single run there is no interval, and the column stays blank.
            if (m.count > 1) snprintf(interval, sizeof interval, "%.4f - %.4f", m.low, m.high);
            printf("%-6lld %-20s %4d %10.4f %23s %6s\n", (long long)point.session, printable(point.label).c_str(),
                   m.count, m.median, interval, zrLevelText(m.level).c_str());
        }
    }
    return ZR_EXIT_OK;
}

// The values of the sessions around a change, as the alert lists them: "id value" each.
std::string around(const SeriesChanges* series, int from, int to) {
    std::string text;
    // from is clamped at 0 and to at the number of points, so a caller may pass alert.index - 3
    // near the start; points of sessions 7 and 8 with medians 1.5 and 1.6 give " 7 1.5, 8 1.6".
    for (int i = std::max(0, from); i < to && i < (int)series->points.size(); ++i) {
        char value[64];
        snprintf(value, sizeof value, " %lld %.6g", (long long)series->points[(size_t)i].session, series->medians[(size_t)i]);
        text += (text.empty() ? "" : ",") + std::string(value);
    }
    return text;
}

// Two modes: without --alert it lists each series' change points; with --alert it asks
// zrRecentChange about the newest sessions of each series and turns the answers into an exit
// status.
int changes(History* history, const HistoryRequest* request) {
    std::vector<SeriesKey> names;
    std::string error;
    // Unlike readSeries, the filter goes as given, metric included; the refusal below allows for
    // an empty --scenario.
    if (!zrHistorySeries(history, &request->filter, &names, &error)) return refuse(error);
    if (names.empty()) {
        return refuse("no series" + (request->filter.scenario.empty() ? "" : " " + printable(request->filter.scenario)) +
                      " in " + history->path + ": history list shows its sessions");
    }
    int raised = 0, short_ = 0;
    for (const SeriesKey& name : names) {
        SeriesChanges series;
        if (!zrHistoryChanges(history, &request->filter, &name, &request->rule, &series, &error)) return refuse(error);
        if (request->alertWindow == 0) {
            // A series with fewer points than twice rule.minSegment gets the too-few note: 7
            // points with a minimum segment of 4, for example.
            printf("%s: %zu sessions, %zu change points%s\n", seriesText(&name).c_str(), series.points.size(),
                   series.changes.size(),
                   series.points.size() < 2 * (size_t)request->rule.minSegment ? " (too few sessions to find one)" : "");
            for (const ChangePoint& c : series.changes) {
                const TrendPoint& at = series.points[(size_t)c.index];
                // Point numbers are 1-based (c.index + 1), and the holds figure is (1 - p) * 100,
                // so a p-value of 0.02 reads 98.0 %.
                printf("  at session %lld (%s), point %d: %.4f -> %.4f, %+.2f %% %s, p-value %.3f (holds at %.1f %%)\n",
                       (long long)at.session, printable(at.label).c_str(), c.index + 1, c.before, c.after, c.changePct,
                       zrChangeDirection(name.metric, c.changePct), c.pValue, (1 - c.pValue) * 100);
            }
            continue;
        }
        // The alert of a CI job: a change of at least the threshold among the newest sessions,
        // held since.
        AlertRule rule;
        rule.window = request->alertWindow;
        rule.test = request->rule;
        const int metric = zrMetricByName(name.metric);
        // The threshold comes from --threshold, else from the metric's row, else 2 % for a metric
        // zrMetricByName does not know (a negative index).
        rule.thresholdPct = request->thresholdPct >= 0 ? request->thresholdPct
                                                       : metric >= 0 ? zrMetricRow(metric)->defaultThresholdPct : 2.0;
        const Alert alert = zrRecentChange(series.medians, &rule);
        const std::string heading = seriesText(&name);
        // Too short: only the sessions from alert.from on count, against rule.before + rule.after
        // + 1 needed.
        if (alert.outcome == ZR_ALERT_TOO_SHORT) {
            ++short_;
            printf("short  %s: %zu sessions since its level began, too few to tell (%d needed)\n", heading.c_str(),
                   series.points.size() - (size_t)alert.from, rule.before + rule.after + 1);
            continue;
        }
        const TrendPoint& at = series.points[(size_t)alert.index];
        char size[160];
        // The size text is built once for both outcomes: an alert states it as the change found,
        // an ok line as the largest one.
        snprintf(size, sizeof size, "%+.3g %% %s at session %lld (%s), %.6g -> %.6g, p-value %.3f%s", alert.changePct,
                 zrChangeDirection(name.metric, alert.changePct), (long long)at.session, printable(at.label).c_str(),
                 alert.before, alert.after, alert.pValue, alert.holds ? "" : ", not held since");
        if (alert.outcome == ZR_ALERT_RAISED) {
            ++raised;
            // The before list holds up to three sessions ahead of the change, and the from-it list
            // every session from the change to the newest.
            printf("ALERT  %s: %s; before:%s; from it:%s\n", heading.c_str(), size,
                   around(&series, alert.index - 3, alert.index).c_str(),
                   around(&series, alert.index, (int)series.points.size()).c_str());
        } else {
            printf("ok     %s: no change of %.3g %% or more held among the newest %d sessions (the largest: %s)\n",
                   heading.c_str(), rule.thresholdPct, rule.window, size);
        }
    }
    // Listing mode always ends with success; only alert mode prints the summary and maps it to a
    // status.
    if (request->alertWindow == 0) return ZR_EXIT_OK;
    // An alert wins over a short series: one alert and two short series give ZR_EXIT_FAILED, no
    // alert and one short series ZR_EXIT_UNDECIDED (125 in the usage).
    printf("%d series: %d alert%s, %d too short to tell\n", (int)names.size(), raised, raised == 1 ? "" : "s", short_);
    // A change found is the answer; otherwise a series too short decided nothing.
    return raised ? (int)ZR_EXIT_FAILED : short_ ? (int)ZR_EXIT_UNDECIDED : (int)ZR_EXIT_OK;
}

// Builds the whole CSV in memory and writes it only after every series has been read, so a failed
// read leaves no partial file.
int exportCsv(History* history, const HistoryRequest* request) {
    std::vector<SeriesKey> keys;
    const int status = readSeries(history, request, &keys);
    if (status != ZR_EXIT_OK) return status;
    // CSV by RFC 4180: each record ends with CR LF, and a field that holds a comma, a quote or a
    // line break is quoted.
    std::string csv = "session,started_utc,machine,scenario,metric,renderer,runs,median,low,high,level\r\n";
    for (const SeriesKey& key : keys) {
        std::vector<TrendPoint> points;
        std::string error;
        if (!zrHistoryTrend(history, &request->filter, &key, "", &points, &error)) return refuse(error);
        for (const TrendPoint& point : points) {
            const MedianInterval m = zrMedianInterval(point.values);
            char numbers[160];
            // %.17g keeps every double exact when read back; the level goes out as a number, where
            // trend prints its text.
            snprintf(numbers, sizeof numbers, ",%d,%.17g,%.17g,%.17g,%.4g\r\n", m.count, m.median, m.low, m.high, m.level);
            // Session ids go unquoted; every text field goes through csvField, not printable, so
            // the data stays as stored.
            csv += std::to_string(point.session) + "," + csvField(point.label) + "," + csvField(key.machine) + "," +
                   csvField(key.scenario) + "," + csvField(key.metric) + "," + csvField(key.renderer) + numbers;
        }
    }
    std::string error;
    // Without --output the CSV goes to the standard output.
    const std::string path = request->output.empty() ? ZR_STANDARD_OUTPUT : request->output;
    if (!zrWriteResultFile(path, csv, &error)) {
        zrRunFail(error);
        return ZR_EXIT_FAILED;
    }
    return ZR_EXIT_OK;
}

// Files are handled in order, each becoming one session unless the history holds it already; a
// problem stops at that file, and the files before it stay imported.
int import(History* history, const HistoryRequest* request) {
    int imported = 0, skipped = 0;
    for (const std::string& file : request->files) {
        std::string text, error;
        ResultFile read;
        if (!zrReadFile(file, &text, &error) || !zrReadResultFile(text, &read, &error)) {
            return refuse(file + ": " + error + (imported ? " (the files before it were imported)" : ""));
        }
        std::vector<ScenarioResult>& results = read.results;
        // A single-scenario file must hold measured runs; a suite may hold scenarios with none.
        if (!read.isSuite && results[0].runs.empty()) {
            return refuse(file + ": it holds no measured run" + (imported ? " (the files before it were imported)" : ""));
        }
        SessionRecord session;
        // Hashed over the file's bytes as read, before any parsing.
        session.sourceHash = zrHashText(zrHashBytes((const unsigned char*)text.data(), text.size()));
        bool check = false;
        size_t runs = 0;
        for (ScenarioResult& r : results) {
            // A scenario that ran with no runs list keeps its single run in r.run; that run is
            // added to runs so the loops below treat it like any other.
            if (r.runs.empty() && r.outcome == ZR_SCENARIO_RAN) r.runs.push_back(r.run);
            // A session takes its place in its series from its runs' start: a run that does
            // not say when it was measured would put an old result among the newest, where
            // the alert looks.
            for (size_t i = 0; i < r.runs.size(); ++i) {
                if (!isUtcTime(r.runs[i].environment.dateUtc)) {
                    return refuse(file + ": run " + std::to_string(i + 1) + " of " + printable(r.name) +
                                  " does not say when it was measured (environment.date_utc, as 2026-03-01T10:15:30Z)"
                                  ", and a session takes its place in a series from it; left out" +
                                  (imported ? " (the files before it were imported)" : ""));
                }
            }
            runs += r.runs.size();
            // The session counts as a check when any run compared pictures, whether they matched
            // or differed.
            for (const RunResult& run : r.runs) check = check || run.pictures.check.outcome == ZR_CHECK_DIFFER ||
                                                                run.pictures.check.outcome == ZR_CHECK_MATCH;
            // Pointers into read.results: read must stay alive, and its results unresized, until
            // zrHistoryRecord below has used them.
            session.scenarios.push_back(&r);
            // One empty side for each scenario keeps sides as long as scenarios.
            session.sides.push_back("");
            session.failures.insert(session.failures.end(), r.failures.begin(), r.failures.end());
        }
        // Here already: imported before, or recorded by the session that wrote the file.
        const int64_t held = zrHistoryFindResult(history, &session);
        if (held) {
            fprintf(stderr, "%s: in the history already (session %lld), left out\n", file.c_str(), (long long)held);
            ++skipped;
            continue;
        }
        // A single-scenario file of three runs with no picture check is of kind runs; with one run
        // it is run.
        session.kind = read.isSuite ? "suite" : check ? "check" : runs > 1 ? "runs" : "run";
        session.metric = read.metric;
        session.source = file;
        session.tags = request->filter.tags;
        // The version is the first run's of the first scenario, empty when that scenario has none.
        session.version = results.empty() || results[0].runs.empty() ? "" : results[0].runs[0].version;
        // The machine: --machine, else the host the file's first run names, else this one.
        const RunResult* first = nullptr;
        for (const ScenarioResult& r : results) {
            if (!first && !r.runs.empty()) first = &r.runs[0];
        }
        RunEnvironment here;
        // Read for every file as the fallback both for the environment and for the machine name.
        zrEnvironmentAtStart(&here);
        session.machine = zrMachineOf(first ? &first->environment : &here, request->machine);
        if (session.machine.name.empty()) session.machine.name = here.hostName;
        for (const ScenarioResult& r : results) {
            for (const RunResult& run : r.runs) {
                // A picture mismatch is marked first, so that the two failure loops below can
                // replace it with ZR_EXIT_FAILED.
                if (zrPictureStatus(&run) != ZR_EXIT_OK) session.exitStatus = ZR_EXIT_PICTURES_DIFFER;
            }
        }
        // A scenario that failed, or a run that failed and was not measured again, failed the
        // session that wrote the file.
        for (const ScenarioResult& r : results) {
            if (r.outcome == ZR_SCENARIO_FAILED) session.exitStatus = ZR_EXIT_FAILED;
        }
        for (const RunFailure& f : session.failures) {
            if (!f.repeated) session.exitStatus = ZR_EXIT_FAILED;
        }
        int64_t id = 0;
        // Three outcomes: recorded, already present (counted as skipped) or failed, which stops
        // the whole import.
        const int recorded = zrHistoryRecord(history, &session, &id, &error);
        if (recorded == ZR_HISTORY_FAILED) {
            zrRunFail(error + (imported ? " (the files before it were imported)" : ""));
            return ZR_EXIT_FAILED;
        }
        if (recorded == ZR_HISTORY_PRESENT) {
            // Another importer landed the same content between the look above and the write.
            fprintf(stderr, "%s: in the history already, left out\n", file.c_str());
            ++skipped;
            continue;
        }
        ++imported;
    }
    // Skipped files do not change the status.
    printf("%d files imported, %d in the history already\n", imported, skipped);
    return ZR_EXIT_OK;
}

// The page covers every scenario, limited to filter.newest sessions (1000 unless --newest was
// given), and uses the request's change rule.
int report(History* history, const HistoryRequest* request) {
    std::string html, error;
    if (!zrHistoryReportHtml(history, request->filter.newest, &request->rule, &html, &error)) return refuse(error);
    // The page is written only after it was built in full.
    if (!zrWriteResultFile(request->output, html, &error)) {
        zrRunFail(error);
        return ZR_EXIT_FAILED;
    }
    return ZR_EXIT_OK;
}

int machines(History* history) {
    std::vector<MachineRow> rows;
    std::string error;
    if (!zrHistoryMachines(history, &rows, &error)) return refuse(error);
    printf("%-16s %8s %-6s %-20s %5s %10s  %s\n", "machine", "sessions", "newest", "started (UTC)", "cores",
           "memory MB", "CPU; kernel; renderer");
    for (const MachineRow& row : rows) {
        // Memory is held in kB and shown in MB by integer division: 16777216 kB shows as 16384.
        printf("%-16s %8lld %-6lld %-20s %5d %10ld  %s; %s; %s\n", machineText(row.machine.name).c_str(),
               (long long)row.sessions, (long long)row.newest, printable(row.newestUtc).c_str(), row.machine.cores,
               row.machine.memoryKb / 1024, printable(row.machine.cpuModel).c_str(),
               printable(row.machine.kernel).c_str(), printable(row.renderer).c_str());
    }
    printf("%zu machines\n", rows.size());
    return ZR_EXIT_OK;
}

// The spools of the server at address: its own, and the one an older version named after the
// address as shown, where that one is there.
std::vector<std::string> spoolsOf(const std::string& address, std::string* error) {
    std::vector<std::string> paths;
    const std::string path = zrHistorySpoolPath(address, error);
    if (path.empty()) return paths;
    paths.push_back(path);
    const std::string older = zrHistoryOlderSpoolPath(address);
    // The older spool is added only when zrHistoryOlderSpoolPath names one.
    if (!older.empty()) paths.push_back(older);
    return paths;
}

// Any kind of entry counts; whether it opens as a spool is for zrSpoolOpen to say.
bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A spooled session as push's lines show it.
std::string spooledText(const SpooledSession* s) {
    // For example uid  start  kind on machine: scenarios, each optional part left out when empty.
    return printable(s->uid) + "  " + printable(s->startedUtc) + "  " + printable(s->kind) +
           (s->machine.empty() ? "" : " on " + printable(s->machine)) +
           (s->scenarios.empty() ? "" : ": " + printable(s->scenarios));
}

// What a spool holds after a push, or as --list shows it; *left counts its sessions.
bool describeSpool(History* spool, bool everyWaiting, int* left) {
    // Returns false only when the spool cannot be listed; *left is added to, not set, so one
    // counter sums every spool.
    std::vector<SpooledSession> sessions;
    std::string error;
    if (!zrSpoolList(spool, &sessions, &error)) {
        zrRunFail(error);
        return false;
    }
    int aside = 0, waiting = 0;
    for (const SpooledSession& s : sessions) (s.setAside ? aside : waiting)++;
    *left += aside + waiting;
    if (aside + waiting == 0) {
        printf("nothing left in the spool %s\n", spool->path.c_str());
        return true;
    }
    // The verb agrees with the count: 1 session waits, 2 sessions wait.
    if (waiting > 0) printf("%d session%s wait%s in the spool %s for the next push\n", waiting, waiting == 1 ? "" : "s",
                            waiting == 1 ? "s" : "", spool->path.c_str());
    for (const SpooledSession& s : sessions) {
        // --list names each waiting session; after a push only their count is shown.
        if (!s.setAside && everyWaiting) printf("  %s  waiting\n", spooledText(&s).c_str());
    }
    if (aside > 0) {
        printf("%d session%s set aside in the spool %s, refused by the server (history push --send UID tries one "
               "again, --drop UID drops it):\n",
               aside, aside == 1 ? "" : "s", spool->path.c_str());
    }
    // Set-aside sessions are listed in both modes with when and why, since each waits for --send
    // or --drop.
    for (const SpooledSession& s : sessions) {
        if (s.setAside) {
            printf("  %s  set aside %s: %s\n", spooledText(&s).c_str(), printable(s.asideUtc).c_str(),
                   printable(s.reason).c_str());
        }
    }
    return true;
}

// history push --list and --drop: the spool alone, without the server.
int editSpool(const HistoryRequest* request) {
    std::string error;
    const std::vector<std::string> paths = spoolsOf(request->path, &error);
    if (paths.empty()) return refuse(error);
    int left = 0, dropped = 0;
    // Each UID is dropped from the first spool that holds it; done keeps it from being looked for
    // in the second.
    for (const std::string& uid : request->drop) {
        bool done = false;
        std::string problem;
        for (const std::string& path : paths) {
            History spool;
            // A spool that is missing or does not open is passed over; problem keeps the last
            // reason for the refusal below.
            if (done || !exists(path) || !zrSpoolOpen(path, &spool, &problem)) continue;
            SpooledSession gone;
            if (zrSpoolDrop(&spool, uid, &gone, &problem)) {
                printf("dropped from the spool %s: %s (refused by the server: %s)\n", path.c_str(),
                       spooledText(&gone).c_str(), printable(gone.reason).c_str());
                done = true;
                ++dropped;
            }
            zrHistoryClose(&spool);
        }
        // A UID that no spool drops refuses the command, while the drops of earlier UIDs stay
        // done.
        if (!done) return refuse(problem.empty() ? "no spool of " + zrShownLocation(request->path) : problem);
    }
    if (!request->listSpool) return ZR_EXIT_OK;
    for (const std::string& path : paths) {
        History spool;
        // With --list a missing spool is said, not refused, and the next one is shown.
        if (!exists(path)) {
            printf("no spool %s\n", path.c_str());
            continue;
        }
        if (!zrSpoolOpen(path, &spool, &error)) return refuse(error);
        const bool ok = describeSpool(&spool, true, &left);
        zrHistoryClose(&spool);
        if (!ok) return ZR_EXIT_FAILED;
    }
    return ZR_EXIT_OK;
}

int push(History* server, const HistoryRequest* request) {
    // Only a PostgreSQL store has a spool; a file history is refused.
    if (server->store.kind != ZR_STORE_POSTGRES) {
        return refuse("history push sends a server's spool: --history wants the server's postgresql:// address, not " +
                      server->path);
    }
    std::string error;
    const std::vector<std::string> paths = spoolsOf(request->path, &error);
    if (paths.empty()) return refuse(error);
    // Set-aside sessions named by --send go back in line first.
    for (const std::string& uid : request->sendAgain) {
        bool done = false;
        std::string problem;
        for (const std::string& path : paths) {
            History spool;
            if (done || !exists(path) || !zrSpoolOpen(path, &spool, &problem)) continue;
            // done ends the search as soon as one spool has put the UID back in line.
            done = zrSpoolSendAgain(&spool, uid, &problem) != 0;
            zrHistoryClose(&spool);
        }
        if (!done) return refuse(problem.empty() ? "no spool of " + server->path : problem);
    }
    int left = 0, status = ZR_EXIT_OK;
    bool any = false;
    // Each existing spool is pushed even after one fails, and status keeps the failure.
    for (const std::string& path : paths) {
        if (!exists(path)) continue;
        any = true;
        History spool;
        if (!zrSpoolOpen(path, &spool, &error)) return refuse(error);
        PushOutcome outcome;
        const int ok = zrHistoryPush(server, &spool, &outcome, &error);
        printf("%d sessions sent to %s, %d there already, from the spool %s%s\n", outcome.sent, server->path.c_str(),
               outcome.present, path.c_str(),
               path == paths[0] ? "" : " (an older tarnwheel-bench's, named after the address as shown)");
        // Each session set aside now is said once, with its identity and the server's reason.
        for (const std::string& line : outcome.setAsideNow) fprintf(stderr, "tarnwheel-bench: %s\n", line.c_str());
        if (!ok) {
            zrRunFail(error + "; the sessions not sent stay in the spool for the next push");
            status = ZR_EXIT_FAILED;
        }
        // After a push only the waiting count is shown, along with every set-aside session.
        if (!describeSpool(&spool, false, &left)) status = ZR_EXIT_FAILED;
        zrHistoryClose(&spool);
    }
    // No spool at all means nothing was waiting, which is success.
    if (!any) {
        printf("nothing to send to %s: no spool %s\n", server->path.c_str(), paths[0].c_str());
        return ZR_EXIT_OK;
    }
    // Everything is on the server only when the spool is empty: a set-aside session waits for
    // a person (the lines above say which, and how to send or drop it).
    if (left > 0 && status == ZR_EXIT_OK) {
        // Said only when no push failed, so that a failure is reported once.
        zrRunFail(std::to_string(left) + " session" + (left == 1 ? " is" : "s are") +
                  " left in the spool, not on the server");
        status = ZR_EXIT_FAILED;
    }
    return status;
}

}  // namespace

// Printed to the standard output for --help, and to the standard error after a refused command
// line.
const char* zrHistoryUsage() {
    return "usage: tarnwheel-bench history COMMAND [options]   (--history FILE or ADDRESS, else ZR_HISTORY)\n"
           "  list     [filters]                 the sessions, oldest first\n"
           "  trend    --scenario NAME [--metric M] [--by TAG] [filters]\n"
           "                                     each series of the scenario: each point's median and interval\n"
           "  changes  [--scenario NAME] [--metric M] [--alpha P] [filters]\n"
           "                                     the change points of each series\n"
           "  changes  --alert N [--threshold PCT] [filters]\n"
           "                                     for CI: status 1 when a change of PCT or more (the metric's\n"
           "                                     threshold by default) lands among the newest N sessions of a\n"
           "                                     series and holds; 125 when a series is too short; else 0\n"
           "  import   FILE... [--tag NAME=VALUE] [--machine NAME]  result JSON files written before, as sessions\n"
           "  export   --scenario NAME [--metric M] [--output FILE] [filters]   its series as CSV\n"
           "  report   FILE.html [--newest N]    the page: trends, changes, suites, A/B, pictures\n"
           "  machines                           the machines that measured, with their newest session\n"
           "  migrate                            create the history or bring its schema up to date (a\n"
           "                                     server's owner; a file is migrated by whoever writes it)\n"
           "  push     [--send UID] [--drop UID] [--list]\n"
           "                                     send a server's spool: the sessions it could not take; status 0\n"
           "                                     when none is left; --send tries a set-aside session again,\n"
           "                                     --drop drops one (its whole identity), --list shows the spool\n"
           "filters: --scenario NAME, --metric M (time), --machine NAME, --renderer TEXT,\n"
           "         --tag NAME=VALUE, --since DATE, --until DATE (ISO 8601 prefixes), --newest N\n"
           "ADDRESS: postgresql://[USER@]HOST[:PORT]/DATABASE[?sslmode=...], the password from ~/.pgpass,\n"
           "         PGPASSFILE or a service file\n";
}

// Parses the request, applies defaults, checks the history and the report's page before opening
// anything, handles the spool-only pushes, then opens the history and dispatches.
int zrHistoryMain(int argc, char** argv) {
    HistoryRequest request;
    std::string error;
    if (!parseRequest(argc, argv, &request, &error)) {
        zrRunFail(error);
        fprintf(stderr, "%s", zrHistoryUsage());
        return ZR_EXIT_REFUSED;
    }
    if (request.help) {
        printf("%s", zrHistoryUsage());
        return ZR_EXIT_OK;
    }
    // The report shows the newest 1000 sessions unless asked for more or fewer.
    if (request.command == "report" && !request.newestGiven) request.filter.newest = 1000;
    // Only import and migrate create a history; the others read one that exists.
    const bool server = zrIsServerLocation(request.path);
    struct stat info;
    // A file history must exist for the reading commands; errno from the failed stat gives the
    // reason.
    if (!server && request.command != "import" && request.command != "migrate" && stat(request.path.c_str(), &info) != 0) {
        return refuse("cannot open the history " + request.path + ": " + strerror(errno));
    }
    // The report's page is checked for writing before the history is read, so a bad path fails at
    // once.
    if (request.command == "report" && !zrCheckWritable(request.output, &error)) return refuse(error);
    // Showing or dropping from the spool needs no server: it is found from the address alone.
    // A drop alone sends nothing either.
    if (request.command == "push" && (request.listSpool || !request.drop.empty())) {
        if (!server) {
            return refuse("history push sends a server's spool: --history wants the server's postgresql:// address, not " +
                          request.path);
        }
        const int status = editSpool(&request);
        // With --send as well, the command goes on into the push below after the drops;
        // parseRequest has refused --list with --send, so only --drop with --send gets here.
        if (status != ZR_EXIT_OK || request.sendAgain.empty()) return status;
    }
    // migrate opens for migration, import and push for writing, and every other command for
    // reading.
    const int use = request.command == "migrate" ? ZR_HISTORY_MIGRATE
                    : request.command == "import" || request.command == "push" ? ZR_HISTORY_WRITE
                                                                                : ZR_HISTORY_READ;
    History history;
    if (!zrHistoryOpen(request.path, &history, &error, use)) {
        // A history that cannot be read is status 2, whatever the reason, so that a CI job never
        // takes it for an alert (1). A server away is no fault of the command line: a command
        // that writes (import, push, migrate) could do nothing, status 1.
        if (history.away && use != ZR_HISTORY_READ) {
            zrRunFail(error);
            return ZR_EXIT_FAILED;
        }
        return refuse(error);
    }
    int status = ZR_EXIT_OK;
    // Exactly one branch matches, since parseRequest checked the command against commands.
    if (request.command == "list") status = list(&history, &request);
    if (request.command == "trend") status = trend(&history, &request);
    if (request.command == "changes") status = changes(&history, &request);
    if (request.command == "import") status = import(&history, &request);
    if (request.command == "export") status = exportCsv(&history, &request);
    if (request.command == "report") status = report(&history, &request);
    if (request.command == "machines") status = machines(&history);
    if (request.command == "push") status = push(&history, &request);
    // The migrate branch only reports the schema version after the open with ZR_HISTORY_MIGRATE.
    if (request.command == "migrate") {
        int version = 0;
        zrHistorySchemaVersion(&history, &version, &error);
        printf("%s holds a tarnwheel-bench history of schema %d\n", history.path.c_str(), version);
    }
    // The history is closed for every command before the status is returned.
    zrHistoryClose(&history);
    return status;
}
