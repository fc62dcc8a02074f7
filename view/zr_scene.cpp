// The scene pass: option flags into GL state, then cars, track, terrain and sky.
#include <GL/gl.h>

#include "core/zr_options.h"
#include "render/zr_render.h"
#include "view/zr_view.h"

void zrDrawObject(const SectionObject* object) { glCallList(object->displayList); }

// The sky list sets its own vertex colours; blue is the colour it starts from.
void zrDrawSky(const SectionObject* object) {
    glColor3f(0.0f, 0.0f, 1.0f);
    glCallList(object->displayList);
}

// The caller has set the viewport and both matrices; the pass changes no matrix.
void zrDrawScene(Track* track, SectionObject* sky, SectionObject* terrain,
                 SectionObject* leadModel, SectionObject* otherModel) {
    // Statistics mode captures the whole pass instead of drawing it.
    if (feedbackStats) zrFeedbackBegin();
    if (dither) zrEnable(GL_DITHER); else zrDisable(GL_DITHER);
    if (fogEnabled) zrEnable(GL_FOG); else zrDisable(GL_FOG);
    zrPolygonMode(GL_FRONT_AND_BACK, wireframe ? GL_LINE : GL_FILL);
    if (backfaceCulling) zrEnable(GL_CULL_FACE); else zrDisable(GL_CULL_FACE);
    zrShadeModel(smoothShading ? GL_SMOOTH : GL_FLAT);
    zrEnable(GL_DEPTH_TEST);

    // The car draw leaves lighting and colour material on, so the track below is lit when
    // cars are shown and unlit (as the previous pass left it) when they are not.
    if (showCars) zrDrawCars(track, leadModel, otherModel);

    // Smooth shading is for the cars only.
    zrShadeModel(GL_FLAT);
    zrDrawSections(track);
    if (flushAfterDraw) glFlush();

    zrDisable(GL_COLOR_MATERIAL);
    zrLightsOff();
    zrDrawObject(terrain);
    if (flushAfterDraw) glFlush();
    zrDrawSky(sky);
    if (flushAfterDraw) glFlush();

    // The overlays drawn after the pass are never fogged.
    zrDisable(GL_FOG);
    if (feedbackStats) zrFeedbackEnd(track);
}
