// One measured run, the runner's GL side: the demo's own start-up and frame cycle, the keys,
// the warm-up and the timed frames.
#include <GL/gl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/zr_app.h"
#include "core/zr_options.h"
#include "platform/zr_tk.h"
#include "render/zr_render.h"
#include "runner/files/zr_run_files.h"
#include "runner/measure/zr_run_environment.h"
#include "runner/measure/zr_run_gpu_time.h"
#include "runner/measure/zr_run_loop.h"
#include "runner/measure/zr_run_measure.h"
#include "runner/meters/zr_run_meter.h"
#include "runner/record/zr_run_metric.h"
#include "runner/record/zr_run_keys.h"
#include "runner/record/zr_run_workload.h"
#include "runner/results/zr_run_messages.h"
#include "track/zr_track.h"
#include "zr_build_info.h"

namespace {

FrameLoop frameLoop;
RunPicture* lastPicture = nullptr;  // where the last timed frame is read back to
GpuTimer gpuTimer;                  // with --gpu-time where the driver has timer queries
FrameMeter frameMeter;              // with --metric instructions

void countStart() { zrMeterFrameStart(&frameMeter); }
void countEnd(int index) { zrMeterFrameEnd(&frameMeter, index); }

void readBackPictures();

// A timed frame's GL work between two timer-query marks: from the start of its cycle to
// the end of its drawing, before the read-back of the last picture and the swap.
void gpuTimedFrame() {
    if (frameLoop.recording) zrGpuTimerBegin(&gpuTimer, frameLoop.recorded);
    zrFrame();
}

void beforeSwap() {
    if (frameLoop.recording) zrGpuTimerEnd(&gpuTimer);
    readBackPictures();
}

// User and system CPU time of the process so far, seconds.
void cpuSeconds(double* user, double* system) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    *user = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6;
    *system = (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec * 1e-6;
}

// Before the swap of the last timed frame and of each checkpoint frame: the finished picture
// is still in the draw buffer. The reads are left out of that frame's time.
void readBackPictures() {
    if (!frameLoop.recording) return;
    unsigned char* checkpoint = zrCheckpointSlot(&lastPicture->checkpoints, frameLoop.recorded);
    const bool last = frameLoop.recorded + 1 == frameLoop.capacity;
    if (!last && !checkpoint) return;
    const int64_t start = frameLoop.clock();
    GLint readBuffer = GL_BACK, drawBuffer = GL_BACK;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadBuffer((GLenum)drawBuffer);
    // The 3D view: the whole window, or the band between the banners in full-screen.
    if (last) {
        glReadPixels(0, viewOriginY, lastPicture->width, lastPicture->height, GL_RGB,
                     GL_UNSIGNED_BYTE, lastPicture->rgb.data());
    }
    // A checkpoint is the whole window as shown: banners, inset and overlays included.
    if (checkpoint) {
        glReadPixels(0, 0, lastPicture->checkpoints.width, lastPicture->checkpoints.height,
                     GL_RGB, GL_UNSIGNED_BYTE, checkpoint);
    }
    glReadBuffer((GLenum)readBuffer);
    glPopClientAttrib();
    frameLoop.excludedNs += frameLoop.clock() - start;
}

void markSwapReturn() { zrMarkSwapReturn(&frameLoop); }

// The toolkit's own handlers end with status 0, as a closed window does; an interrupted
// measurement is not a success.
void onInterrupt(int signal) {
    static const char clear[] = "\r\033[K";
    if (frameLoop.progress.shown) {
        if (write(STDERR_FILENO, clear, sizeof clear - 1) < 0) {
        }
    }
    _exit(128 + signal);
}

void installInterruptHandlers() {
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string glText(GLenum name) {
    const char* text = (const char*)glGetString(name);
    return text ? text : "";
}

void readDriver(RunResult* run) {
    run->vendor = glText(GL_VENDOR);
    run->renderer = glText(GL_RENDERER);
    run->glVersion = glText(GL_VERSION);
    run->videoDriver = tkVideoDriver();
    run->swapIntervalZero = tkSwapIntervalZero() != 0;
    VisualInfo* v = &run->visual;
    glGetIntegerv(GL_RED_BITS, &v->redBits);
    glGetIntegerv(GL_GREEN_BITS, &v->greenBits);
    glGetIntegerv(GL_BLUE_BITS, &v->blueBits);
    glGetIntegerv(GL_ALPHA_BITS, &v->alphaBits);
    glGetIntegerv(GL_DEPTH_BITS, &v->depthBits);
    glGetIntegerv(GL_ACCUM_RED_BITS, &v->accumBits);
    GLboolean doubleBuffer = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffer);
    v->doubleBuffer = doubleBuffer == GL_TRUE;
}

std::string glErrorName(GLenum code) {
    switch (code) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error " + std::to_string(code);
    }
}

}  // namespace

int zrMeasureRun(const RunOptions* options, RunResult* run, RunPicture* picture,
                 PictureTask* task) {
    run->version = ZR_VERSION;
    run->width = options->width;
    run->height = options->height;
    run->keys = zrKeyString(options->keyCodes);
    run->step = options->step;
    run->warmup = options->warmup;
    // A counted session gives its runs a shader cache of its own (MESA_SHADER_CACHE_DIR), which
    // the first runs fill in their warm-up. A run without one compiles its shaders anew rather
    // than read whatever a user's cache holds (unless the environment says otherwise).
    if (options->metric == ZR_METRIC_INSTRUCTIONS && !getenv("MESA_SHADER_CACHE_DIR")) {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    }
    zrEnvironmentAtStart(&run->environment);

    zrSetRunEnvironment(options);
    // Before the GL context: the counter follows only the threads started after it opens.
    std::string noMeter;
    if (options->metric == ZR_METRIC_INSTRUCTIONS && !zrMeterOpen(&frameMeter, &noMeter)) {
        zrRunFail("--metric instructions: " + noMeter);
        return ZR_EXIT_REFUSED;
    }
    if (options->headless) tkChooseOffscreenDriver();
    tkSetErrorBoxes(0);  // nobody watches a run: a box would wait for ever
    const int status = zrStartUp(options->width, options->height, ZR_VENDOR_LINE);
    if (status != 0) {
        zrRunFail(options->headless || getenv("DISPLAY")
                 ? "the scene could not be started"
                 : "the scene could not be started (no DISPLAY: --headless runs without one)");
        return ZR_EXIT_FAILED;
    }
    installInterruptHandlers();
    // The toolkit's main loop reshapes once more when it starts, now with the viewer's
    // defaults; this loop is the runner's, so it does that here.
    zrReshape(options->width, options->height);
    readDriver(run);
    if (!run->swapIntervalZero) {
        zrRunFail("the driver refused swap interval 0: rates may be capped by the display's refresh");
    }
    tkPollEvents();
    for (int code : options->keyCodes) tkDispatchKey(code);
    tkPollEvents();
    if (accumulate && run->visual.accumBits == 0) {
        zrRunFail(zrMsgNoAccumulation());
        tkCloseWindow();
        return ZR_EXIT_REFUSED;
    }
    // The driver asked for, and the workload the expected pictures were made with.
    RunOptions settled = *options;
    std::string problem;
    if (zrSettlePictures(&settled, run, task, &problem) != ZR_EXIT_OK) {
        zrRunFail(problem);
        tkCloseWindow();
        return ZR_EXIT_REFUSED;
    }
    options = &settled;
    run->step = options->step;
    run->warmup = options->warmup;

    run->trackHash = zrTrackHash(&raceTrack);
    run->texturesHash = zrTexturesHash();
    run->frameMs.assign((size_t)options->frames, 0.0);
    run->params.assign((size_t)options->frames, 0.0f);
    const char* noTimer = nullptr;
    if (options->gpuTime && zrGpuTimerResolve(&gpuTimer.calls, &noTimer)) {
        run->gpuMs.assign((size_t)options->frames, -1.0);
    } else if (options->gpuTime) {
        run->gpuTimeNote = std::string("not measured: ") + noTimer;
        zrRunFail("--gpu-time: " + run->gpuTimeNote);
    }
    frameLoop.frame = run->gpuMs.empty() ? zrFrame : gpuTimedFrame;
    frameLoop.poll = tkPollEvents;
    frameLoop.clock = zrSteadyClockNs;
    frameLoop.param = &raceTrack.param;
    frameLoop.frameMs = run->frameMs.data();
    frameLoop.params = run->params.data();
    frameLoop.capacity = options->frames;
    frameLoop.recorded = 0;
    frameLoop.progress.fd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
    fixedTimeStep = (float)options->step;
    beforeSwapHook = beforeSwap;
    afterSwapHook = markSwapReturn;

    bool open = zrRunFrames(&frameLoop, options->warmup, 0, "warm-up") != 0;
    run->peakRssWarmupKb = zrPeakRssKb();
    run->rssWarmupKb = zrRssKb();
    // Sized after the warm-up: a full-screen switch among the keys has changed the view by then.
    lastPicture = picture;
    picture->width = raceTrack.windowWidth;
    picture->height = raceTrack.windowHeight;
    picture->rgb.assign((size_t)picture->width * (size_t)picture->height * 3, 0);
    int clientWidth = 0, clientHeight = 0;
    tkClientSize(&clientWidth, &clientHeight);
    if (!zrAllocateCheckpoints(&picture->checkpoints, task->workload.checkpoints, clientWidth,
                               clientHeight, &problem)) {
        zrRunFail(problem);
        tkCloseWindow();
        return ZR_EXIT_REFUSED;
    }
    if (!run->gpuMs.empty()) zrGpuTimerStart(&gpuTimer, run->gpuMs.data(), options->frames);
    if (frameMeter.kind != ZR_METER_NONE) {
        zrMeterStart(&frameMeter, options->frames);
        frameLoop.countStart = countStart;
        frameLoop.countEnd = countEnd;
    }
    double userBefore = 0, systemBefore = 0, userAfter = 0, systemAfter = 0;
    cpuSeconds(&userBefore, &systemBefore);
    open = open && zrRunFrames(&frameLoop, options->frames, 1, "frames") != 0;
    cpuSeconds(&userAfter, &systemAfter);
    if (frameMeter.kind != ZR_METER_NONE) {
        zrMeterStop(&frameMeter);
        frameLoop.countStart = nullptr;
        frameLoop.countEnd = nullptr;
        if (open && !zrMeterFinish(&frameMeter, frameLoop.recorded, run, &problem)) {
            zrRunFail("--metric instructions: " + problem);
            tkCloseWindow();
            return ZR_EXIT_FAILED;
        }
    }
    run->cpuUserSeconds = userAfter - userBefore;
    run->cpuSystemSeconds = systemAfter - systemBefore;
    if (!run->gpuMs.empty() && open) zrGpuTimerFinish(&gpuTimer);
    zrProgressClear(&frameLoop.progress);
    beforeSwapHook = nullptr;
    afterSwapHook = nullptr;
    if (!open) {
        zrRunFail("the window was closed during the run");
        return ZR_EXIT_FAILED;
    }
    run->peakRssEndKb = zrPeakRssKb();
    run->rssEndKb = zrRssKb();
    for (GLenum code = glGetError(); code != GL_NO_ERROR && run->glErrors.size() < 16;
         code = glGetError()) {
        run->glErrors.push_back(glErrorName(code));
    }
    for (const std::string& e : run->glErrors) zrRunFail("GL reported " + e + " during the run");
    run->windowWidth = raceTrack.windowWidth;
    run->windowHeight = raceTrack.windowHeight;
    // The whole client area: in the banner layout the 3D view is only the band between them.
    tkClientSize(&clientWidth, &clientHeight);
    if (clientWidth != run->width || clientHeight != run->height) {
        zrRunFail("the window system changed the size to " + std::to_string(clientWidth) + "x" +
             std::to_string(clientHeight) + " during the run");
    }
    run->hash = zrHashBytes(picture->rgb.data(), picture->rgb.size());
    run->stats = zrFrameStats(run->frameMs.data(), frameLoop.recorded);
    run->pacing = zrPacingStats(run->frameMs.data(), frameLoop.recorded);
    zrEnvironmentAtEnd(&run->environment);
    zrSetWorkloadHash(run);
    run->validity = zrValidityFlags(run);
    tkCloseWindow();
    return ZR_EXIT_OK;
}
