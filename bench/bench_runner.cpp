// The runner's own work per timed frame, outside GL: two clock readings, the record of the
// frame's time and ride parameter, and the progress check. It must stay far below a frame.
// And its work between runs: the plan of an A/B session's looks and the verdict of its blocks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "runner/measure/zr_run_loop.h"
#include "runner/stats/zr_run_verdict.h"

static FrameLoop* benchLoop = nullptr;

// A frame cycle that draws nothing: only its swap report remains.
static void emptyFrame() { zrMarkSwapReturn(benchLoop); }

static void runnerFrames(benchmark::State& state, int progressFd) {
    const int capacity = 1 << 16;
    std::vector<double> times((size_t)capacity);
    std::vector<float> params((size_t)capacity);
    float param = 3.0f;
    FrameLoop loop;
    loop.frame = emptyFrame;
    loop.clock = zrSteadyClockNs;
    loop.param = &param;
    loop.frameMs = times.data();
    loop.params = params.data();
    loop.capacity = capacity;
    loop.progress.fd = progressFd;
    benchLoop = &loop;
    for (auto _ : state) {
        if (loop.recorded == capacity) loop.recorded = 0;
        zrRunFrames(&loop, 1, 1, "frames");
        benchmark::DoNotOptimize(times[(size_t)loop.recorded - 1]);
    }
}

// Stderr not a terminal: no progress line.
static void BM_RunnerFrameBookkeeping(benchmark::State& state) { runnerFrames(state, -1); }
BENCHMARK(BM_RunnerFrameBookkeeping);

// With the progress line written (to /dev/null) at most four times a second.
static void BM_RunnerFrameBookkeepingWithProgress(benchmark::State& state) {
    const int fd = open("/dev/null", O_WRONLY);
    runnerFrames(state, fd);
    close(fd);
}
BENCHMARK(BM_RunnerFrameBookkeepingWithProgress);

// The looks of an A/B session, planned before its first run: 9 blocks at first, up to the cap
// (--max-runs, at most 1000). Planned rank by rank this grew as the cap to the fourth power
// (about 25 minutes at 1000 blocks).
static void BM_AbLookPlan(benchmark::State& state) {
    const int last = (int)state.range(0);
    for (auto _ : state) {
        const LookPlan plan = zrLookPlan(9, last, ZR_RULE_ORDER);
        benchmark::DoNotOptimize(plan.looks.data());
    }
}
BENCHMARK(BM_AbLookPlan)->Arg(15)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The verdict after each block reads the interval of all the blocks so far: at 1000 blocks.
static void BM_VerdictOfAThousandBlocks(benchmark::State& state) {
    std::vector<double> ratios;
    for (int i = 0; i < 1000; ++i) ratios.push_back(1.0 + 0.001 * (i % 17));
    for (auto _ : state) {
        const Verdict v = zrVerdict(ratios, 1 - 0.05 / 3);
        benchmark::DoNotOptimize(v.ratio.low);
    }
}
BENCHMARK(BM_VerdictOfAThousandBlocks)->Unit(benchmark::kMicrosecond);
