// The accumulation frame: eight jittered scene passes averaged in the accumulation buffer.
#include <GL/gl.h>

#include "app/zr_app.h"
#include "core/zr_diag.h"
#include "core/zr_options.h"
#include "render/zr_render.h"
#include "track/zr_track.h"
#include "view/zr_view.h"

void zrAccumulateFrame() {
    Track* track = &raceTrack;
    const Viewer* viewer = &track->viewer;
    const double fovY = viewer->fovY;
    const double aspect = viewer->aspect;
    const double nearPlane = viewer->nearPlane;
    const double farPlane = viewer->farPlane;

    // Every section at its finest level, none culled: the passes must all draw the same scene.
    const int savedCulling = appCulling;
    appCulling = 0;
    glClear(GL_ACCUM_BUFFER_BIT);
    if (debugEnabled) zrPrint("zr:Accumulating:");
    glMatrixMode(GL_MODELVIEW);
    for (const float* jitter : jitterTable) {
        glLoadIdentity();
        glPushMatrix();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        zrJitterPerspective(fovY, aspect, nearPlane, farPlane, jitter[0], jitter[1], 0.0, 0.0, 1.0);
        glMultMatrixf(viewer->view);
        zrDrawScene(track, &skyObject, &terrainObject, &leadCarModel, &otherCarModel);
        glAccum(GL_ACCUM, 0.125f);
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        if (debugEnabled) zrPrint(".");
    }
    glAccum(GL_RETURN, 1.0f);
    if (debugEnabled) zrPrint(" Finished\n");
    appCulling = savedCulling;

    // Later frames and overlays must not inherit the last pass's shifted frustum.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(viewer->projection);
    glMatrixMode(GL_MODELVIEW);
}
