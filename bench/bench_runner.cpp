// The runner's own work per timed frame, outside GL: two clock readings, the record of the
// frame's time and ride parameter, and the progress check. It must stay far below a frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "runner/measure/zr_run_loop.h"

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
