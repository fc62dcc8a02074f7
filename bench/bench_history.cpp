// The history at scale: 10,000 sessions of one scenario (3 runs each, a 3 % step half-way).
// Recording one more session, a trend or a change search of that series, opening the history,
// and the report of the newest 1,000 sessions. The history is made once per process: an SQLite
// file in the temporary folder, and, where ZR_BENCH_HISTORY_SERVER names the address of an
// empty PostgreSQL database (postgresql://USER@/DATABASE?host=SOCKETFOLDER), the same there.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>

#include "runner/history/zr_run_history.h"
#include "runner/history/zr_run_history_report.h"
#include "runner/history/zr_run_store.h"

namespace {

const int sessionCount = 10000;

std::string filePath, serverFilled;

SessionRecord benchSession(int i, ScenarioResult* s, std::mt19937* random) {
    std::normal_distribution<double> noise(0.0, 0.01);
    s->name = "watch";
    s->runs.clear();
    for (int r = 0; r < 3; ++r) {
        RunResult run;
        run.stats.frames = 1800;
        run.stats.medianMs = (i < sessionCount / 2 ? 8.0 : 8.24) * (1 + noise(*random));
        run.workloadHash = "0123456789abcdef";
        run.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
        char date[32];
        snprintf(date, sizeof date, "2025-%02d-%02dT%02d:%02d:00Z", 1 + i / 1000, 1 + i / 40 % 25, i / 4 % 10, i % 60);
        run.environment.dateUtc = date;
        s->runs.push_back(run);
    }
    SessionRecord session;
    session.kind = "runs";
    session.scenarios = {s};
    session.machine.name = "bench";
    session.tags = {{"build", std::to_string(i)}};
    return session;
}

void fill(const std::string& location) {
    History history;
    std::string error;
    if (!zrHistoryOpen(location, &history, &error, ZR_HISTORY_MIGRATE)) {
        fprintf(stderr, "%s\n", error.c_str());
        abort();
    }
    std::mt19937 random(5);
    for (int i = 0; i < sessionCount; ++i) {
        ScenarioResult s;
        const SessionRecord session = benchSession(i, &s, &random);
        int64_t id = 0;
        if (!zrHistoryRecord(&history, &session, &id, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            abort();
        }
    }
    // A server's planner knows the new rows once autovacuum has counted them, within a minute of
    // such a fill; the readings are of that steady state, not of the minute before it (see
    // docs/history.md, "At scale"). A file's planner needs no counts.
    if (zrIsServerLocation(location) && !zrStoreScript(&history.store, "ANALYZE", &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        abort();
    }
    zrHistoryClose(&history);
}

// The history of the kind asked for (0: the file, 1: the server), filled on first use.
std::string benchHistory(int kind) {
    if (kind == 1) {
        const char* server = getenv("ZR_BENCH_HISTORY_SERVER");
        if (serverFilled.empty()) {
            serverFilled = server;
            fill(serverFilled);
        }
        return serverFilled;
    }
    if (filePath.empty()) {
        const char* tmp = getenv("TMPDIR");
        filePath = std::string(tmp && *tmp ? tmp : "/tmp") + "/zr-bench-history-" + std::to_string(getpid()) + ".db";
        fill(filePath);
    }
    return filePath;
}

const SeriesKey series = {"bench", "watch", "time", "llvmpipe (LLVM 15.0.6, 256 bits)"};

void historyOpen(benchmark::State& state) {
    const std::string location = benchHistory((int)state.range(0));
    for (auto _ : state) {
        History history;
        std::string error;
        benchmark::DoNotOptimize(zrHistoryOpen(location, &history, &error));
        zrHistoryClose(&history);
    }
}

void historyRecord(benchmark::State& state) {
    History history;
    std::string error;
    zrHistoryOpen(benchHistory((int)state.range(0)), &history, &error);
    std::mt19937 random(7);
    for (auto _ : state) {
        ScenarioResult s;
        const SessionRecord session = benchSession(sessionCount, &s, &random);
        int64_t id = 0;
        if (!zrHistoryRecord(&history, &session, &id, &error)) state.SkipWithError(error.c_str());
    }
    zrHistoryClose(&history);
}

void historyTrend(benchmark::State& state) {
    History history;
    std::string error;
    zrHistoryOpen(benchHistory((int)state.range(0)), &history, &error, ZR_HISTORY_READ);
    HistoryFilter filter;
    filter.until = "2025-10";  // the 10,000 filled, not those historyRecord adds
    for (auto _ : state) {
        std::vector<TrendPoint> points;
        zrHistoryTrend(&history, &filter, &series, "", &points, &error);
        if (points.size() != (size_t)sessionCount) state.SkipWithError("not every session");
    }
    zrHistoryClose(&history);
}

void historyChanges(benchmark::State& state) {
    History history;
    std::string error;
    zrHistoryOpen(benchHistory((int)state.range(0)), &history, &error, ZR_HISTORY_READ);
    HistoryFilter filter;
    filter.until = "2025-10";
    ChangeRule rule;
    for (auto _ : state) {
        SeriesChanges changes;
        zrHistoryChanges(&history, &filter, &series, &rule, &changes, &error);
        if (changes.changes.empty()) state.SkipWithError("the step was not found");
    }
    zrHistoryClose(&history);
}

void historyReport(benchmark::State& state) {
    History history;
    std::string error;
    zrHistoryOpen(benchHistory((int)state.range(0)), &history, &error, ZR_HISTORY_READ);
    ChangeRule rule;
    for (auto _ : state) {
        std::string html;
        zrHistoryReportHtml(&history, 1000, &rule, &html, &error);
        benchmark::DoNotOptimize(html.data());
    }
    zrHistoryClose(&history);
}

// The temporary file goes when the process ends (the server's database is the caller's).
struct RemoveHistory {
    ~RemoveHistory() {
        if (filePath.empty()) return;
        for (const char* end : {"", "-wal", "-shm"}) unlink((filePath + end).c_str());
    }
} removeHistory;

// Argument 0: the SQLite file; 1: the server, where one is named.
void kinds(benchmark::internal::Benchmark* b) {
    b->Arg(0);
    if (getenv("ZR_BENCH_HISTORY_SERVER")) b->Arg(1);
}

}  // namespace

BENCHMARK(historyOpen)->Apply(kinds)->Unit(benchmark::kMillisecond);
// Each record on its own, 100 times: the median of single recordings, as a runner pays it once
// a session (a mean over a loop hides the odd slow commit and the odd fast one alike).
BENCHMARK(historyRecord)->Apply(kinds)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(100)
    ->ReportAggregatesOnly(true);
BENCHMARK(historyTrend)->Apply(kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(historyChanges)->Apply(kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(historyReport)->Apply(kinds)->Unit(benchmark::kMillisecond);
