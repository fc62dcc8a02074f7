// GL time per frame from a ring of timer queries.
#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/zr_tk.h"
#include "runner/measure/zr_run_gpu_time.h"

namespace {

const unsigned timeElapsed = 0x88BF;  // GL_TIME_ELAPSED
const unsigned queryResult = 0x8866;  // GL_QUERY_RESULT

bool hasExtension(const char* name) {
    const char* list = (const char*)glGetString(GL_EXTENSIONS);
    if (!list) return false;
    const size_t length = strlen(name);
    // Only whole names match: a hit must start the list or follow a space, and end at a space or
    // at the list's end. A name that is a prefix of a longer one is therefore not taken for it.
    for (const char* at = strstr(list, name); at; at = strstr(at + 1, name)) {
        const bool starts = at == list || at[-1] == ' ';
        if (starts && (at[length] == ' ' || at[length] == '\0')) return true;
    }
    return false;
}

bool versionAtLeast33() {
    const char* version = (const char*)glGetString(GL_VERSION);
    int major = 0, minor = 0;
    // Timer queries are core in GL 3.3, so that version counts even without the extension. A
    // version string that does not begin with two numbers counts as older.
    return version && sscanf(version, "%d.%d", &major, &minor) == 2 &&
           (major > 3 || (major == 3 && minor >= 3));
}

void readSlot(GpuTimer* timer, int slot) {
    const int frame = timer->frameOfSlot[slot];
    // A slot that was never begun, or was already read, holds -1 and is passed over.
    if (frame < 0) return;
    uint64_t ns = 0;
    // Asking for GL_QUERY_RESULT waits until the result is available. A slot is reused
    // ZR_GPU_QUERY_RING frames later, so the frame being begun does not wait on its own query.
    timer->calls.getQueryObjectui64v(timer->queries[slot], queryResult, &ns);
    // Nanoseconds become milliseconds. A frame at or past capacity is read but not stored.
    if (frame < timer->capacity) timer->gpuMs[frame] = (double)ns * 1e-6;
    timer->frameOfSlot[slot] = -1;
}

}  // namespace

int zrGpuTimerResolve(GpuTimerCalls* calls, const char** reason) {
    if (!hasExtension("GL_ARB_timer_query") && !versionAtLeast33()) {
        *reason = "the driver has no GL_ARB_timer_query";
        return 0;
    }
    calls->genQueries = (void (*)(int, unsigned*))tkGetGlProcAddress("glGenQueries");
    calls->deleteQueries = (void (*)(int, const unsigned*))tkGetGlProcAddress("glDeleteQueries");
    calls->beginQuery = (void (*)(unsigned, unsigned))tkGetGlProcAddress("glBeginQuery");
    calls->endQuery = (void (*)(unsigned))tkGetGlProcAddress("glEndQuery");
    calls->getQueryObjectui64v =
        (void (*)(unsigned, unsigned, uint64_t*))tkGetGlProcAddress("glGetQueryObjectui64v");
    if (!calls->genQueries || !calls->deleteQueries || !calls->beginQuery || !calls->endQuery ||
        !calls->getQueryObjectui64v) {
        *reason = "the driver names GL_ARB_timer_query but lacks its functions";
        return 0;
    }
    return 1;
}

void zrGpuTimerStart(GpuTimer* timer, double* gpuMs, int capacity) {
    timer->gpuMs = gpuMs;
    timer->capacity = capacity;
    // Every entry starts at -1, so a frame whose query was never read stays marked as having no
    // time.
    for (int i = 0; i < capacity; ++i) gpuMs[i] = -1.0;
    timer->calls.genQueries(ZR_GPU_QUERY_RING, timer->queries);
    for (int& frame : timer->frameOfSlot) frame = -1;
    timer->open = -1;
    timer->ready = 1;
}

void zrGpuTimerBegin(GpuTimer* timer, int frame) {
    if (!timer->ready) return;
    // Frame f uses slot f mod ZR_GPU_QUERY_RING. With a ring of 8, beginning frame 9 first reads
    // frame 1's result from slot 1.
    const int slot = frame % ZR_GPU_QUERY_RING;
    readSlot(timer, slot);
    timer->calls.beginQuery(timeElapsed, timer->queries[slot]);
    timer->frameOfSlot[slot] = frame;
    timer->open = slot;
}

void zrGpuTimerEnd(GpuTimer* timer) {
    if (!timer->ready || timer->open < 0) return;
    timer->calls.endQuery(timeElapsed);
    timer->open = -1;
}

void zrGpuTimerFinish(GpuTimer* timer) {
    if (!timer->ready) return;
    // A query left open is ended first, so its result is read with the rest before the queries are
    // deleted.
    zrGpuTimerEnd(timer);
    for (int slot = 0; slot < ZR_GPU_QUERY_RING; ++slot) readSlot(timer, slot);
    timer->calls.deleteQueries(ZR_GPU_QUERY_RING, timer->queries);
    timer->ready = 0;
}
