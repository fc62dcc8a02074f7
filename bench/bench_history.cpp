// The history at scale: 10,000 sessions of one scenario (3 runs each, a 3 % step half-way).
// A trend or a change search of that series, opening the file, and the report of the newest
// 1,000 sessions. The history is made once per process in the temporary folder.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>

#include "runner/history/zr_run_history.h"
#include "runner/history/zr_run_history_report.h"

namespace {

const int sessionCount = 10000;

std::string path;

std::string benchHistory() {
    if (!path.empty()) return path;
    const char* tmp = getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zr-bench-history-" + std::to_string(getpid()) + ".db";
    History history;
    std::string error;
    if (!zrHistoryOpen(path, &history, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        abort();
    }
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (int i = 0; i < sessionCount; ++i) {
        ScenarioResult s;
        s.name = "watch";
        for (int r = 0; r < 3; ++r) {
            RunResult run;
            run.stats.frames = 1800;
            run.stats.medianMs = (i < sessionCount / 2 ? 8.0 : 8.24) * (1 + noise(random));
            run.workloadHash = "0123456789abcdef";
            run.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
            char date[32];
            snprintf(date, sizeof date, "2025-%02d-%02dT%02d:%02d:00Z", 1 + i / 1000, 1 + i / 40 % 25, i / 4 % 10, i % 60);
            run.environment.dateUtc = date;
            s.runs.push_back(run);
        }
        SessionRecord session;
        session.kind = "runs";
        session.scenarios = {&s};
        session.tags = {{"build", std::to_string(i)}};
        int64_t id = 0;
        if (!zrHistoryRecord(&history, &session, &id, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            abort();
        }
    }
    zrHistoryClose(&history);
    return path;
}

void historyOpen(benchmark::State& state) {
    const std::string path = benchHistory();
    for (auto _ : state) {
        History history;
        std::string error;
        benchmark::DoNotOptimize(zrHistoryOpen(path, &history, &error));
        zrHistoryClose(&history);
    }
}

void historyTrend(benchmark::State& state) {
    History history;
    std::string error;
    zrHistoryOpen(benchHistory(), &history, &error);
    HistoryFilter filter;
    filter.scenario = "watch";
    for (auto _ : state) {
        std::vector<TrendPoint> points;
        zrHistoryTrend(&history, &filter, "", &points, &error);
        if (points.size() != (size_t)sessionCount) state.SkipWithError("not every session");
    }
    zrHistoryClose(&history);
}

void historyChanges(benchmark::State& state) {
    History history;
    std::string error;
    zrHistoryOpen(benchHistory(), &history, &error);
    HistoryFilter filter;
    filter.scenario = "watch";
    ChangeRule rule;
    for (auto _ : state) {
        SeriesChanges series;
        zrHistoryChanges(&history, &filter, &rule, &series, &error);
        if (series.changes.empty()) state.SkipWithError("the step was not found");
    }
    zrHistoryClose(&history);
}

void historyReport(benchmark::State& state) {
    History history;
    std::string error;
    zrHistoryOpen(benchHistory(), &history, &error);
    ChangeRule rule;
    for (auto _ : state) {
        std::string html;
        zrHistoryReportHtml(&history, 1000, &rule, &html, &error);
        benchmark::DoNotOptimize(html.data());
    }
    zrHistoryClose(&history);
}

// The temporary history goes when the process ends.
struct RemoveHistory {
    ~RemoveHistory() {
        if (path.empty()) return;
        for (const char* end : {"", "-wal", "-shm"}) unlink((path + end).c_str());
    }
} removeHistory;

}  // namespace

BENCHMARK(historyOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(historyTrend)->Unit(benchmark::kMillisecond);
BENCHMARK(historyChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(historyReport)->Unit(benchmark::kMillisecond);
