// The benchmark runner's GL side: one timed run of the demo's own start-up and frame cycle,
// and the entry that dispatches runs, the suite and comparisons.
#include <GL/gl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "app/zr_app.h"
#include "app/zr_options.h"
#include "app/zr_tk.h"
#include "bench/runner/zr_run.h"
#include "track/zr_track.h"

#ifndef ZR_VERSION
// Builds that do not define the version still put this text in each result's version field.
#define ZR_VERSION "unknown"
#endif

namespace {

// Shared by measure, the swap hooks the demo's frame cycle calls, and the signal handler, so it
// lives at file scope.
FrameLoop frameLoop;
// Sized by measure after the warm-up and written as the PNG by runOnce.
std::vector<unsigned char> lastPicture;  // RGB of the last timed frame, bottom row first
int pictureWidth = 0, pictureHeight = 0;

void fail(const std::string& problem) {
    fprintf(stderr, "tarnwheel-bench: %s\n", problem.c_str());
    fflush(stderr);
}

// Before the swap of the last timed frame: its finished picture is still in the draw buffer.
// The read is left out of that frame's time.
void readBackLastFrame() {
    // Acts only in the last timed frame: recorded counts finished frames, so with 1800 frames the
    // read happens while recorded is 1799.
    if (!frameLoop.recording || frameLoop.recorded + 1 != frameLoop.capacity) return;
    const int64_t start = frameLoop.clock();
    // Both buffer settings are saved, so the pixels come from the buffer the frame drew into and
    // the read buffer is restored afterwards.
    GLint readBuffer = GL_BACK, drawBuffer = GL_BACK;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    // Tight packing with no row length or skips puts the rows back to back in lastPicture, which
    // holds exactly width * height * 3 bytes; popping the client state afterwards leaves the
    // demo's own pixel settings as they were.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadBuffer((GLenum)drawBuffer);
    // The 3D view: the whole window, or the band between the banners in full-screen.
    glReadPixels(0, viewOriginY, pictureWidth, pictureHeight, GL_RGB, GL_UNSIGNED_BYTE,
                 lastPicture.data());
    glReadBuffer((GLenum)readBuffer);
    glPopClientAttrib();
    // The loop subtracts excludedNs from this frame's time, so the read-back does not count as
    // drawing.
    frameLoop.excludedNs += frameLoop.clock() - start;
}

// Installed as the hook after each swap; it marks where each frame's timed span ends.
void markSwapReturn() { zrMarkSwapReturn(&frameLoop); }

// The toolkit's own handlers end with status 0, as a closed window does; an interrupted
// measurement is not a success.
void onInterrupt(int signal) {
    // A carriage return and erase-to-end-of-line remove a progress line left on the terminal.
    static const char clear[] = "\r\033[K";
    if (frameLoop.progress.shown) {
        // The empty branch only consumes write's result; a failed write changes nothing here.
        if (write(STDERR_FILENO, clear, sizeof clear - 1) < 0) {
        }
    }
    // _exit skips stdio flushing and atexit handlers; the status is 128 plus the signal number, so
    // SIGINT (2) gives 130.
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
    // glGetString can return null; the field then holds empty text.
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
    // Only the red accumulation bits are read; zero stands for no accumulation buffer, which
    // measure tests.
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

// Start-up, keys, warm-up and timed frames. Returns an exit status; on 0 run is complete.
int measure(const RunOptions* options, RunResult* run) {
    run->version = ZR_VERSION;
    run->width = options->width;
    run->height = options->height;
    run->keys = zrKeyString(options->keyCodes);
    run->step = options->step;
    run->warmup = options->warmup;

    // Must come before start-up, since the video driver is chosen before the window is made.
    if (options->headless) tkChooseOffscreenDriver();
    const int status = zrStartUp(options->width, options->height, ZR_VENDOR_LINE);
    if (status != 0) {
        // The hint about --headless appears only when neither that flag nor DISPLAY was given.
        fail(options->headless || getenv("DISPLAY")
                 ? "the scene could not be started"
                 : "the scene could not be started (no DISPLAY: --headless runs without one)");
        return ZR_EXIT_FAILED;
    }
    installInterruptHandlers();
    // The toolkit's main loop reshapes once more when it starts, now with the viewer's
    // defaults; this loop is the runner's, so it does that here.
    zrReshape(options->width, options->height);
    readDriver(run);
    // Only a warning: the run goes on, but its rates may be capped.
    if (!run->swapIntervalZero) {
        fail("the driver refused swap interval 0: rates may be capped by the display's refresh");
    }
    // Events are drained before and after the key presses, so messages queued by start-up and by
    // the keys are handled before the warm-up.
    tkPollEvents();
    for (int code : options->keyCodes) tkDispatchKey(code);
    tkPollEvents();
    // Refused rather than measured: with accumulation switched on by the keys and no buffer, the
    // run would time something else; the window is closed before returning.
    if (accumulate && run->visual.accumBits == 0) {
        fail("accumulation (key u) needs an accumulation buffer, and this visual has none");
        tkCloseWindow();
        return ZR_EXIT_REFUSED;
    }

    // The arrays are allocated before any frame, and the loop writes into them through frameLoop,
    // so no timed frame allocates.
    run->frameMs.assign((size_t)options->frames, 0.0);
    run->params.assign((size_t)options->frames, 0.0f);
    frameLoop.frame = zrFrame;
    frameLoop.poll = tkPollEvents;
    frameLoop.clock = zrSteadyClockNs;
    // Points at the live ride parameter, so each timed frame records the parameter it drew.
    frameLoop.param = &raceTrack.param;
    frameLoop.frameMs = run->frameMs.data();
    frameLoop.params = run->params.data();
    frameLoop.capacity = options->frames;
    frameLoop.recorded = 0;
    // A progress line only on a terminal; redirected stderr gets none.
    frameLoop.progress.fd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
    // Each frame advances the ride by options->step seconds, for example 1/60.
    fixedTimeStep = (float)options->step;
    // Set for the warm-up too; readBackLastFrame acts only while recording, so warm-up frames just
    // have their swap marked.
    beforeSwapHook = readBackLastFrame;
    afterSwapHook = markSwapReturn;

    // Once open is false, the && skips the timed frames altogether.
    bool open = zrRunFrames(&frameLoop, options->warmup, 0, "warm-up") != 0;
    run->peakRssWarmupKb = zrPeakRssKb();
    run->rssWarmupKb = zrRssKb();
    // Sized after the warm-up: a full-screen switch among the keys has changed the view by then.
    pictureWidth = raceTrack.windowWidth;
    pictureHeight = raceTrack.windowHeight;
    // Three bytes per pixel: 320x200 needs 192000 bytes.
    lastPicture.assign((size_t)pictureWidth * (size_t)pictureHeight * 3, 0);
    open = open && zrRunFrames(&frameLoop, options->frames, 1, "frames") != 0;
    zrProgressClear(&frameLoop.progress);
    // Cleared so that no later swap reaches the runner's loop.
    beforeSwapHook = nullptr;
    afterSwapHook = nullptr;
    if (!open) {
        fail("the window was closed during the run");
        return ZR_EXIT_FAILED;
    }
    run->peakRssEndKb = zrPeakRssKb();
    run->rssEndKb = zrRssKb();
    // At most 16 errors are collected; glGetError yields one per call, and any beyond 16 are left
    // pending.
    for (GLenum code = glGetError(); code != GL_NO_ERROR && run->glErrors.size() < 16;
         code = glGetError()) {
        run->glErrors.push_back(glErrorName(code));
    }
    for (const std::string& e : run->glErrors) fail("GL reported " + e + " during the run");
    run->windowWidth = raceTrack.windowWidth;
    run->windowHeight = raceTrack.windowHeight;
    // Only a warning: the result keeps both the asked size and the one the window ended with.
    if (run->windowWidth != run->width || run->windowHeight != run->height) {
        fail("the window system changed the size to " + std::to_string(run->windowWidth) + "x" +
             std::to_string(run->windowHeight) + " during the run");
    }
    run->hash = zrHashBytes(lastPicture.data(), lastPicture.size());
    // The statistics cover recorded frames, not options->frames.
    run->stats = zrFrameStats(run->frameMs.data(), frameLoop.recorded);
    tkCloseWindow();
    return ZR_EXIT_OK;
}

// Writes the files asked for; each is whole or absent.
bool writeFiles(const RunOptions* options, const std::string& json, const std::string& csv,
                const std::vector<PlotSeries>& plot) {
    std::string error;
    bool ok = true;
    // Each failure is reported and the remaining files are still written; error is read only right
    // after the call that failed.
    if (!options->jsonPath.empty() && !zrWriteFileAtomic(options->jsonPath, json, &error)) {
        fail(error);
        ok = false;
    }
    if (!options->csvPath.empty() && !zrWriteFileAtomic(options->csvPath, csv, &error)) {
        fail(error);
        ok = false;
    }
    if (!options->plotPath.empty() && !zrWriteFileAtomic(options->plotPath, zrPlotSvg(plot), &error)) {
        fail(error);
        ok = false;
    }
    return ok;
}

// One run: measured, printed as driver lines, a one-row table and the run's lines, then the PNG
// and the other files; any failed write makes the status FAILED without stopping the rest.
int runOnce(const RunOptions* options) {
    RunResult run;
    const int status = measure(options, &run);
    if (status != ZR_EXIT_OK) return status;
    std::vector<ScenarioResult> rows(1);
    rows[0].name = "run";
    rows[0].run = run;
    printf("%s%s%s", zrDriverLines(&run).c_str(), zrResultTable(rows, false).c_str(),
           zrRunLines(&run, options->printHash).c_str());
    fflush(stdout);
    std::string error;
    bool ok = true;
    if (!options->pngPath.empty() &&
        !zrWritePng(options->pngPath, lastPicture.data(), pictureWidth, pictureHeight, &error)) {
        fail(error);
        ok = false;
    }
    char title[256];
    snprintf(title, sizeof title, "%dx%d, keys \"%s\": %s", run.width, run.height,
             run.keys.c_str(), run.renderer.c_str());
    // The call comes before && ok, so the other files are written even when the PNG failed.
    ok = writeFiles(options, zrRunJson(&run), zrRunCsv(&run), {{title, &run}}) && ok;
    return ok ? ZR_EXIT_OK : ZR_EXIT_FAILED;
}

int runSuite(const RunOptions* options) {
    std::vector<ScenarioResult> results;
    const bool allRan = zrRunSuite(options, &results) != 0;
    const ScenarioResult* first = nullptr;
    std::vector<PlotSeries> plot;
    for (const ScenarioResult& r : results) {
        if (r.outcome != ZR_SCENARIO_RAN) continue;
        // Driver lines come from the first scenario that ran; with none, only the table is
        // printed.
        if (!first) first = &r;
        plot.push_back({r.name + " (" + std::to_string(r.run.width) + "x" +
                            std::to_string(r.run.height) + ", keys \"" + r.run.keys + "\")",
                        &r.run});
    }
    if (first) printf("%s", zrDriverLines(&first->run).c_str());
    printf("%s", zrResultTable(results, options->printHash).c_str());
    fflush(stdout);
    // The table is printed even then, but no result file is written from a suite with a failed
    // scenario.
    if (!allRan) {
        fail("a scenario failed: no result files written");
        return ZR_EXIT_FAILED;
    }
    return writeFiles(options, zrSuiteJson(results, ZR_VERSION), zrSuiteCsv(results), plot)
               ? ZR_EXIT_OK
               : ZR_EXIT_FAILED;
}

int compare(const RunOptions* options) {
    std::string a, b, report, warnings, error;
    // The || stops at the first failing step, whose problem is left in error.
    if (!zrReadFile(options->compareA, &a, &error) || !zrReadFile(options->compareB, &b, &error) ||
        !zrCompareResults(a, b, &report, &warnings, &error)) {
        fail(error);
        fprintf(stderr, "%s", zrRunUsage());
        return ZR_EXIT_REFUSED;
    }
    // Warnings go to stderr and the report to stdout, so the report can be redirected alone.
    fprintf(stderr, "%s", warnings.c_str());
    printf("%s", report.c_str());
    return ZR_EXIT_OK;
}

}  // namespace

int zrRunnerMain(int argc, char** argv) {
    RunOptions options;
    std::string error;
    if (!zrParseRunOptions(argc, argv, &options, &error) ||
        (options.mode != ZR_MODE_COMPARE && !zrCheckResultPaths(&options, &error))) {
        fail(error);
        fprintf(stderr, "%s", zrRunUsage());
        return ZR_EXIT_REFUSED;
    }
    switch (options.mode) {
    case ZR_MODE_HELP: printf("%s", zrRunUsage()); return ZR_EXIT_OK;
    case ZR_MODE_SUITE: return runSuite(&options);
    case ZR_MODE_COMPARE: return compare(&options);
    default: return runOnce(&options);
    }
}
