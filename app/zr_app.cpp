// The program's spine: start-up, the frame cycle and shutdown.
#include "app/zr_app.h"

#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "app/zr_keys.h"
#include "app/zr_layout.h"
#include "core/zr_diag.h"
#include "core/zr_file.h"
#include "core/zr_options.h"
#include "core/zr_timer.h"
#include "platform/zr_tk.h"
#include "render/zr_render.h"
#include "scenery/zr_scenery.h"
#include "track/zr_track.h"
#include "view/zr_view.h"

int firstFrame = 1;
int relayoutPending = 0;
void* mainWindow = nullptr;

float fixedTimeStep = 0.0f;
void (*beforeSwapHook)() = nullptr;
void (*afterSwapHook)() = nullptr;

SectionObject skyObject;
SectionObject terrainObject;
SectionObject leadCarModel;
SectionObject otherCarModel;

const char* const windowTitle = "Ostrel' Tarnwheel";
const char* const vendorWarningCaption = "Resource Error";
const char* const vendorWarningText =
    "This OpenGL visual is not exported by Ostrel' OpenGL.\n"
    "This means that if you have a KALVO based graphics\n"
    "accelerator it is NOT being used by this demo.\n"
    "Check the information supplied by your board vendor for\n"
    "details of which OpenGL visuals are supported by your board.";

// Display mode 162: double-buffered RGBA with a 32-bit depth buffer (bit 128 means nothing).
static const int displayMode = 162;

int zrVendorMatches(const char* vendor) {
    // Seven bytes, the terminating zero included: only exactly "Ostrel" passes.
    return vendor != nullptr && strncmp(vendor, "Ostrel", 7) == 0;
}

int zrMain() {
    zrIgnoreWriteSignals();  // a saved picture's failed write is reported, not fatal
    const int status = zrStartUp(320, 200, ZR_VENDOR_BOX);
    if (status != 0) return status;
    tkIdleFunc(zrFrame);
    return tkExec(zrFrame);
}

int zrStartUp(int width, int height, int vendorReport) {
    Track* track = &raceTrack;
    track->windowWidth = width;
    track->windowHeight = height;
    strcpy(track->trackFileName, "track.rg");
    if (!zrLoadTrack(track, track->trackFileName)) return 1;
    zrReadDebugFlag();

    tkInitDisplayMode(displayMode);
    tkInitPosition(0, 0, width, height);
    zrBindKeys();
    if (!tkInitWindow(windowTitle)) {
        zrPrint("ZR:Cannot open the window \"%s\"\n", windowTitle);
        return 1;
    }
    mainWindow = tkGetWindowHandle();
    tkRemoveWindowIcon();

    const char* vendor = (const char*)glGetString(GL_VENDOR);
    if (!zrVendorMatches(vendor)) {
        if (vendorReport == ZR_VENDOR_LINE) {
            const char* renderer = (const char*)glGetString(GL_RENDERER);
            zrPrint("ZR:Not the maker's accelerator: vendor \"%s\", renderer \"%s\"\n",
                    vendor ? vendor : "", renderer ? renderer : "");
        } else {
            tkWarningBox(vendorWarningCaption, vendorWarningText);
        }
    }

    tkReshapeFunc(zrReshape);
    zrReshape(width, height);
    zrInit();
    return 0;
}

void zrInit() {
    Track* track = &raceTrack;
    zrReadGlState();
    zrSetupStipple();
    zrMakeCharacterFont();
    zrViewerDefaults(track);
    zrBuildSections(track);
    zrRideInit(track);
    zrPrepareScenery();
    skyObject = zrMakeSkyObject();
    terrainObject = zrMakeTerrainObject();
    leadCarModel = zrBuildCarModel();
    otherCarModel = zrBuildCarModel();
    zrTrackFrame(track, track->param, &track->frame);
    zrUpdateView(track, track->param, &track->viewer, rideView);
    zrSetupLights();
    zrSetupMaterial();
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    zrSetupFog(0);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_NORMALIZE);
    glDrawBuffer(GL_BACK);
    glClearColor(0, 0, 0, 0);
    // The frame cycle clears after each swap; the very first picture needs a cleared depth
    // buffer too, or whatever the new window's buffer holds can hide all of it.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    zrCheckGlError();
    if (debugEnabled) zrPrint("ZR:Initialised\n");
}

// The measured frame time, or the fixed step when one is set. The timer runs either way,
// so the frame-rate overlay keeps showing measured rates.
static void zrAdvanceTimeStep(Track* track) {
    if (!feedbackStats) track->timeStep = zrFrameTime();
    if (fixedTimeStep > 0.0f) track->timeStep = fixedTimeStep;
}

void zrFrame() {
    Track* track = &raceTrack;
    zrDisplay();
    if (showHelp) zrDrawHelp(track);
    // The finished picture, read from the back buffer just before the swap shows it.
    if (saveImageRequest && !firstFrame) {
        zrSaveImg(track->windowWidth, track->windowHeight);
        saveImageRequest = 0;
    }
    glFinish();
    if (beforeSwapHook) beforeSwapHook();
    tkSwapBuffers();
    if (afterSwapHook) afterSwapHook();
    zrAdvanceTimeStep(track);
    if (stopped == 0) {
        zrRideStep(track);
    } else if (singleStep) {
        zrRideStep(track);
        singleStep = 0;
    }
    glClear(wireframe ? (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT) : GL_DEPTH_BUFFER_BIT);
    firstFrame = 0;
}

// A small rear view in the upper middle of the 3D view while riding on a car.
static void zrDrawInset() {
    Track* track = &raceTrack;
    const int w = track->windowWidth;
    const int h = track->windowHeight;
    const float savedYaw = viewYaw;
    const float savedPitch = viewPitch;
    const Viewer savedViewer = track->viewer;

    glPushAttrib(GL_VIEWPORT_BIT | GL_SCISSOR_BIT);
    const int x = (w / 2) / 2, y = viewOriginY + 3 * (h / 4), width = w / 2, height = h / 4;
    glViewport(x, y, width, height);
    glScissor(x, y, width, height);
    glEnable(GL_SCISSOR_TEST);
    if (wireframe) glClear(GL_COLOR_BUFFER_BIT);
    viewYaw = -180.0f;
    viewPitch = -10.0f;
    zrUpdateView(track, track->param, &track->viewer, 1);
    glLoadMatrixf(track->viewer.view);
    zrDrawView();
    glPopAttrib();
    glViewport(0, viewOriginY, w, h);

    viewYaw = savedYaw;
    viewPitch = savedPitch;
    track->viewer = savedViewer;
}

void zrDisplay() {
    Track* track = &raceTrack;
    if (relayoutPending == 1) {
        zrLayout(fullScreenRect.right - fullScreenRect.left,
                 fullScreenRect.bottom - fullScreenRect.top);
        relayoutPending = 0;
    }
    if (accumulate) {
        zrAccumulateFrame();  // its own eight passes; no inset
    } else {
        glLoadMatrixf(track->viewer.view);
        zrDrawView();
        if (showInset && rideView == 1) zrDrawInset();
    }
    if (showFrameRate) zrDrawFrameRate(track);
}

void zrDrawView() {
    zrDrawScene(&raceTrack, &skyObject, &terrainObject, &leadCarModel, &otherCarModel);
}

void zrReshape(int width, int height) {
    Track* track = &raceTrack;
    track->windowWidth = width;
    track->windowHeight = height;
    viewOriginY = 0;
    // A minimised window has no height: keep the last finite aspect rather than an infinite one.
    const float aspect = (float)width / (float)height;
    if (isfinite(aspect) && aspect > 0.0f) track->viewer.aspect = aspect;
    glViewport(0, 0, width, height);
    zrViewerProjection(&track->viewer);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(track->viewer.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    zrCheckGlError();
}

void zrQuit() {
    glDeleteLists(skyObject.displayList, 1);
    glDeleteLists(terrainObject.displayList, 1);
    glDeleteLists(leadCarModel.displayList, 1);
    glDeleteLists(otherCarModel.displayList, 1);
    zrDeleteSections(&raceTrack);
    free(raceTrack.sections);
    raceTrack.sections = nullptr;
    exit(1);
}
