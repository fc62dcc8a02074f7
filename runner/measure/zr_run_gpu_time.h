// GL time of each timed frame from timer queries (GL_ARB_timer_query). A ring of queries is
// read several frames after its frame, so that no frame waits for its own result; nothing is
// allocated while the frames run.
#pragma once

#include <stdint.h>

enum { ZR_GPU_QUERY_RING = 8 };

// The GL entry points used, resolved at start-up; tests put their own in.
struct GpuTimerCalls {
    void (*genQueries)(int count, unsigned* ids) = nullptr;
    void (*deleteQueries)(int count, const unsigned* ids) = nullptr;
    void (*beginQuery)(unsigned target, unsigned id) = nullptr;
    void (*endQuery)(unsigned target) = nullptr;
    void (*getQueryObjectui64v)(unsigned id, unsigned name, uint64_t* value) = nullptr;
};

struct GpuTimer {
    GpuTimerCalls calls;
    unsigned queries[ZR_GPU_QUERY_RING] = {};
    int frameOfSlot[ZR_GPU_QUERY_RING] = {};  // timed frame whose time the slot holds; -1 none
    double* gpuMs = nullptr;   // room for every timed frame's time
    int capacity = 0;
    int open = -1;             // slot of the query begun and not yet ended; -1 none
    int ready = 0;             // 1 once the queries exist
};

// Resolves the entry points through the toolkit when the context has GL_ARB_timer_query (or
// is GL 3.3 or later). Returns 0 with the reason otherwise. Needs a current context.
int zrGpuTimerResolve(GpuTimerCalls* calls, const char** reason);
// Makes the queries; gpuMs has room for capacity frames, each set to -1 until read.
void zrGpuTimerStart(GpuTimer* timer, double* gpuMs, int capacity);
// Around the GL work of timed frame `frame`: begin before its cycle, end before its swap.
// Beginning frame f first reads the result of the frame that used the slot before,
// ZR_GPU_QUERY_RING frames earlier.
void zrGpuTimerBegin(GpuTimer* timer, int frame);
void zrGpuTimerEnd(GpuTimer* timer);
// After the last frame: reads what is left and deletes the queries.
void zrGpuTimerFinish(GpuTimer* timer);
