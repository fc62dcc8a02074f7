// The ring of timer queries on fake GL entry points: every timed frame gets its time, and no
// frame's result is read before several later frames have begun.
#include <gtest/gtest.h>

#include <vector>

#include "runner/measure/zr_run_gpu_time.h"

namespace {

struct FakeGl {
    int frameBegun = -1;             // the frame whose query was begun last
    std::vector<int> frameOfQuery;   // by query id
    std::vector<int> readLag;        // frames between a query's frame and its read
    bool open = false;
    int deleted = 0;
} gl;

void genQueries(int count, unsigned* ids) {
    for (int i = 0; i < count; ++i) {
        ids[i] = (unsigned)gl.frameOfQuery.size();
        gl.frameOfQuery.push_back(-1);
    }
}
void deleteQueries(int count, const unsigned*) { gl.deleted += count; }
void beginQuery(unsigned, unsigned id) {
    ASSERT_FALSE(gl.open);
    gl.open = true;
    gl.frameOfQuery[id] = ++gl.frameBegun;
}
void endQuery(unsigned) { gl.open = false; }
// Frame f took f + 1 ms of GL time.
void getResult(unsigned id, unsigned, uint64_t* ns) {
    const int frame = gl.frameOfQuery[id];
    gl.readLag.push_back(gl.frameBegun - frame);
    *ns = (uint64_t)(frame + 1) * 1000000u;
}

}  // namespace

TEST(GpuTime, RingReadsLateAndRecordsEveryFrame) {
    gl = FakeGl();
    GpuTimer timer;
    timer.calls.genQueries = genQueries;
    timer.calls.deleteQueries = deleteQueries;
    timer.calls.beginQuery = beginQuery;
    timer.calls.endQuery = endQuery;
    timer.calls.getQueryObjectui64v = getResult;
    std::vector<double> gpuMs(20, 0.0);
    zrGpuTimerStart(&timer, gpuMs.data(), 20);
    for (int frame = 0; frame < 20; ++frame) {
        zrGpuTimerBegin(&timer, frame);
        zrGpuTimerEnd(&timer);
    }
    // Before the end, a result is read only when its slot comes round again: as frame
    // f + RING begins, after the RING - 1 frames between have been drawn whole.
    for (int lag : gl.readLag) EXPECT_EQ(lag, ZR_GPU_QUERY_RING - 1);
    EXPECT_EQ(gl.readLag.size(), 20u - ZR_GPU_QUERY_RING);
    zrGpuTimerFinish(&timer);
    for (int frame = 0; frame < 20; ++frame) EXPECT_DOUBLE_EQ(gpuMs[frame], frame + 1.0) << frame;
    EXPECT_EQ(gl.deleted, ZR_GPU_QUERY_RING);
    EXPECT_EQ(gl.frameOfQuery.size(), (size_t)ZR_GPU_QUERY_RING) << "made once, before the frames";
}
