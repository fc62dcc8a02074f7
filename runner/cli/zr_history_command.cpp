#include "runner/cli/zr_history_command.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "runner/cli/zr_run_options.h"
#include "runner/files/zr_run_files.h"
#include "runner/history/zr_run_history.h"
#include "runner/history/zr_run_history_report.h"
#include "runner/pictures/zr_run_pictures.h"
#include "runner/record/zr_run_request.h"
#include "runner/results/zr_run_messages.h"
#include "runner/results/zr_run_results.h"
#include "runner/stats/zr_run_interval.h"
#include "runner/stats/zr_run_numbers.h"

namespace {

// What a history command asks for.
struct HistoryRequest {
    std::string command;           // list, trend, changes, import, export, report
    std::string path;              // --history, else ZR_HISTORY
    HistoryFilter filter;
    std::string byTag;             // trend --by TAG
    std::string output;            // export --output FILE; report's FILE
    std::vector<std::string> files;  // import's files
    ChangeRule rule;
    bool help = false;
    bool newestGiven = false;
};

const char* const commands[] = {"list", "trend", "changes", "import", "export", "report"};

int refuse(const std::string& problem) {
    zrRunFail(problem);
    return ZR_EXIT_REFUSED;
}

// 1 and the request, or 0 and the problem.
int parseRequest(int argc, char** argv, HistoryRequest* request, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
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
        } else if (word == "--tag") {
            if (!value(&v)) return 0;
            std::pair<std::string, std::string> tag;
            if (!zrParseTag(v, &tag, error)) return 0;
            request->filter.tags.push_back(tag);
        } else if (word == "--since" || word == "--until") {
            if (!value(&v)) return 0;
            (word == "--since" ? request->filter.since : request->filter.until) = v;
        } else if (word == "--newest") {
            long count = 0;
            if (!value(&v)) return 0;
            if (!zrParseCount(v, 0, 100000000, &count)) {
                *error = "--newest wants a whole number of sessions, 0 for all, not \"" + std::string(v) + "\"";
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
            if (*v == '\0' || *end != '\0' || !(alpha >= 0.005 && alpha <= 0.5)) {
                *error = "--alpha wants a p-value from 0.005 to 0.5, not \"" + std::string(v) + "\"";
                return 0;
            }
            request->rule.alpha = alpha;
        } else if (word == "--output") {
            if (!value(&v)) return 0;
            request->output = v;
        } else if (word.compare(0, 1, "-") == 0 && word != "-") {
            *error = "unknown option " + word + " of tarnwheel-bench history";
            return 0;
        } else if (request->command.empty()) {
            request->command = word;
        } else if (request->command == "import") {
            request->files.push_back(word);
        } else if (request->command == "report" && request->output.empty()) {
            request->output = word;
        } else {
            *error = "unexpected argument \"" + word + "\" of history " + request->command;
            return 0;
        }
    }
    if (request->help) return 1;
    bool known = false;
    for (const char* c : commands) known = known || request->command == c;
    if (!known) {
        *error = request->command.empty() ? "history wants a command: list, trend, changes, import, export or report"
                                          : "unknown history command \"" + request->command + "\"";
        return 0;
    }
    if (request->path.empty()) {
        const char* variable = getenv("ZR_HISTORY");
        if (variable) request->path = variable;
    }
    if (request->path.empty()) {
        *error = "history " + request->command + " wants --history FILE (or ZR_HISTORY)";
        return 0;
    }
    if ((request->command == "trend" || request->command == "export") && request->filter.scenario.empty()) {
        *error = "history " + request->command + " wants --scenario NAME";
        return 0;
    }
    if (!request->byTag.empty() && request->command != "trend") {
        *error = "--by goes with history trend";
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
    if (request->command == "report" && request->output == ZR_STANDARD_OUTPUT) {
        *error = "history report wants a file name, not the standard output";
        return 0;
    }
    return 1;
}

std::string tagText(const std::vector<std::pair<std::string, std::string>>& tags) {
    std::string text;
    for (const auto& t : tags) text += (text.empty() ? "" : " ") + t.first + "=" + t.second;
    return text;
}

int list(History* history, const HistoryRequest* request) {
    std::vector<SessionRow> rows;
    std::string error;
    if (!zrHistoryList(history, &request->filter, &rows, &error)) return refuse(error);
    printf("%-6s %-20s %-6s %-6s %-4s %-30s %s\n", "id", "started (UTC)", "kind", "metric", "exit",
           "scenarios", "tags");
    for (const SessionRow& row : rows) {
        printf("%-6lld %-20s %-6s %-6s %-4d %-30s %s\n", (long long)row.id, row.startedUtc.c_str(),
               row.kind.c_str(), row.metric.c_str(), row.exitStatus, row.scenarios.c_str(),
               tagText(row.tags).c_str());
        if (!row.verdict.empty()) printf("       %s\n", row.verdict.c_str());
    }
    printf("%zu sessions\n", rows.size());
    return ZR_EXIT_OK;
}

std::string metricOf(const HistoryRequest* request) {
    return request->filter.metric.empty() ? "time" : request->filter.metric;
}

// The series asked for, or a refusal when the history has none by that name.
int readSeries(History* history, const HistoryRequest* request, std::vector<TrendPoint>* points) {
    std::string error;
    if (!zrHistoryTrend(history, &request->filter, request->byTag, points, &error)) return refuse(error);
    if (points->empty()) {
        return refuse("no series " + request->filter.scenario + " (" + metricOf(request) + ") in " +
                      history->path + (request->byTag.empty() ? "" : " with a tag " + request->byTag) +
                      ": history list shows its sessions");
    }
    return ZR_EXIT_OK;
}

int trend(History* history, const HistoryRequest* request) {
    std::vector<TrendPoint> points;
    const int status = readSeries(history, request, &points);
    if (status != ZR_EXIT_OK) return status;
    printf("%s, %s: median of each session's runs and its interval\n", request->filter.scenario.c_str(),
           metricOf(request).c_str());
    printf("%-6s %-20s %4s %10s %23s %6s\n", "id", request->byTag.empty() ? "started (UTC)" : request->byTag.c_str(),
           "runs", "median", "interval", "level");
    for (const TrendPoint& point : points) {
        const MedianInterval m = zrMedianInterval(point.values);
        char interval[64] = "";
        if (m.count > 1) snprintf(interval, sizeof interval, "%.4f - %.4f", m.low, m.high);
        printf("%-6lld %-20s %4d %10.4f %23s %6s\n", (long long)point.session, point.label.c_str(), m.count,
               m.median, interval, zrLevelText(m.level).c_str());
    }
    return ZR_EXIT_OK;
}

int changes(History* history, const HistoryRequest* request) {
    std::vector<std::pair<std::string, std::string>> names;
    std::string error;
    if (!zrHistorySeriesNames(history, &request->filter, &names, &error)) return refuse(error);
    if (names.empty()) {
        return refuse("no series" + (request->filter.scenario.empty() ? "" : " " + request->filter.scenario) +
                      " in " + history->path + ": history list shows its sessions");
    }
    int found = 0;
    for (const auto& name : names) {
        HistoryFilter filter = request->filter;
        filter.scenario = name.first;
        filter.metric = name.second;
        SeriesChanges series;
        if (!zrHistoryChanges(history, &filter, &request->rule, &series, &error)) return refuse(error);
        printf("%s, %s: %zu sessions, %zu change points%s\n", name.first.c_str(), name.second.c_str(),
               series.points.size(), series.changes.size(),
               series.points.size() < 2 * (size_t)request->rule.minSegment ? " (too few sessions to find one)" : "");
        for (const ChangePoint& c : series.changes) {
            const TrendPoint& at = series.points[(size_t)c.index];
            printf("  at session %lld (%s), point %d: %.4f -> %.4f, %+.2f %% %s, p-value %.3f (holds at %.1f %%)\n",
                   (long long)at.session, at.label.c_str(), c.index + 1, c.before, c.after, c.changePct,
                   zrChangeDirection(name.second, c.changePct), c.pValue, (1 - c.pValue) * 100);
            ++found;
        }
    }
    return ZR_EXIT_OK;
}

int exportCsv(History* history, const HistoryRequest* request) {
    std::vector<TrendPoint> points;
    const int status = readSeries(history, request, &points);
    if (status != ZR_EXIT_OK) return status;
    std::string csv = "session,started_utc,scenario,metric,runs,median,low,high,level\n";
    for (const TrendPoint& point : points) {
        const MedianInterval m = zrMedianInterval(point.values);
        char row[512];
        snprintf(row, sizeof row, "%lld,%s,%s,%s,%d,%.17g,%.17g,%.17g,%.4g\n", (long long)point.session,
                 point.label.c_str(), request->filter.scenario.c_str(), metricOf(request).c_str(), m.count,
                 m.median, m.low, m.high, m.level);
        csv += row;
    }
    std::string error;
    const std::string path = request->output.empty() ? ZR_STANDARD_OUTPUT : request->output;
    if (!zrWriteResultFile(path, csv, &error)) {
        zrRunFail(error);
        return ZR_EXIT_FAILED;
    }
    return ZR_EXIT_OK;
}

int import(History* history, const HistoryRequest* request) {
    int imported = 0, skipped = 0;
    for (const std::string& file : request->files) {
        std::string text, error;
        std::vector<ScenarioResult> results;
        bool isSuite = false;
        if (!zrReadFile(file, &text, &error) || !zrReadResults(text, &results, &isSuite, &error)) {
            return refuse(file + ": " + error + (imported ? " (the files before it were imported)" : ""));
        }
        if (!isSuite && results[0].runs.empty()) {
            return refuse(file + ": it holds no measured run" + (imported ? " (the files before it were imported)" : ""));
        }
        SessionRecord session;
        session.sourceHash = zrHashText(zrHashBytes((const unsigned char*)text.data(), text.size()));
        if (zrHistoryHasSource(history, session.sourceHash)) {
            fprintf(stderr, "%s: imported already, left out\n", file.c_str());
            ++skipped;
            continue;
        }
        bool check = false;
        size_t runs = 0;
        for (ScenarioResult& r : results) {
            if (r.runs.empty() && r.outcome == ZR_SCENARIO_RAN) r.runs.push_back(r.run);
            runs += r.runs.size();
            for (const RunResult& run : r.runs) check = check || run.pictures.check.outcome == ZR_CHECK_DIFFER ||
                                                                run.pictures.check.outcome == ZR_CHECK_MATCH;
            session.scenarios.push_back(&r);
            session.sides.push_back("");
        }
        session.kind = isSuite ? "suite" : check ? "check" : runs > 1 ? "runs" : "run";
        session.source = file;
        session.tags = request->filter.tags;
        session.version = results.empty() || results[0].runs.empty() ? "" : results[0].runs[0].version;
        for (const ScenarioResult& r : results) {
            for (const RunResult& run : r.runs) {
                if (zrPictureStatus(&run) != ZR_EXIT_OK) session.exitStatus = ZR_EXIT_PICTURES_DIFFER;
            }
        }
        int64_t id = 0;
        if (!zrHistoryRecord(history, &session, &id, &error)) {
            zrRunFail(error + (imported ? " (the files before it were imported)" : ""));
            return ZR_EXIT_FAILED;
        }
        ++imported;
    }
    printf("%d files imported, %d imported already\n", imported, skipped);
    return ZR_EXIT_OK;
}

int report(History* history, const HistoryRequest* request) {
    std::string html, error;
    if (!zrHistoryReportHtml(history, request->filter.newest, &request->rule, &html, &error)) return refuse(error);
    if (!zrWriteResultFile(request->output, html, &error)) {
        zrRunFail(error);
        return ZR_EXIT_FAILED;
    }
    return ZR_EXIT_OK;
}

}  // namespace

const char* zrHistoryUsage() {
    return "usage: tarnwheel-bench history COMMAND [options]   (--history FILE, else ZR_HISTORY)\n"
           "  list     [filters]                 the sessions, oldest first\n"
           "  trend    --scenario NAME [--metric M] [--by TAG] [filters]\n"
           "                                     one series: each point's median and interval\n"
           "  changes  [--scenario NAME] [--metric M] [--alpha P] [filters]\n"
           "                                     the change points of each series\n"
           "  import   FILE... [--tag NAME=VALUE]  result JSON files written before, as sessions\n"
           "  export   --scenario NAME [--metric M] [--output FILE] [filters]   a series as CSV\n"
           "  report   FILE.html [--newest N]    the page: trends, changes, suite, A/B, pictures\n"
           "filters: --scenario NAME, --metric M (time), --tag NAME=VALUE, --since DATE,\n"
           "         --until DATE (ISO 8601 prefixes), --newest N\n";
}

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
    // Only import creates a history; the others read one that exists.
    struct stat info;
    if (request.command != "import" && stat(request.path.c_str(), &info) != 0) {
        return refuse("cannot open the history " + request.path + ": " + strerror(errno));
    }
    if (request.command == "report" && !zrCheckWritable(request.output, &error)) return refuse(error);
    History history;
    if (!zrHistoryOpen(request.path, &history, &error,
                       request.command == "import" ? ZR_HISTORY_WRITE : ZR_HISTORY_READ)) {
        return refuse(error);
    }
    int status = ZR_EXIT_OK;
    if (request.command == "list") status = list(&history, &request);
    if (request.command == "trend") status = trend(&history, &request);
    if (request.command == "changes") status = changes(&history, &request);
    if (request.command == "import") status = import(&history, &request);
    if (request.command == "export") status = exportCsv(&history, &request);
    if (request.command == "report") status = report(&history, &request);
    zrHistoryClose(&history);
    return status;
}
