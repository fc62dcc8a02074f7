// Viaduct section (type 2): a raised deck with kerbs and an underside on five columns. The
// truss section draws the same deck.
#include <GL/gl.h>

#include "geometry/zr_geometry.h"
#include "render/zr_render.h"
#include "track/zr_track.h"

static const FrameStrip kerbStrips[] = {
    {STRIP_MINUS_SIDE, 1.0f, 0.1f, 1.0f, 0.0f},        // left kerb, inner face
    {STRIP_PLUS_SIDE, 1.1f, -0.1f, 1.1f, 0.1f},        // left kerb, outer face
    {STRIP_UP, 1.1f, 0.0f, 1.0f, 0.0f},                // left kerb, ledge
    {STRIP_PLUS_SIDE, -1.0f, 0.0f, -1.0f, 0.1f},       // right kerb, inner face
    {STRIP_MINUS_SIDE, -1.1f, 0.1f, -1.1f, -0.1f},     // right kerb, outer face
    {STRIP_UP_NORMALISED, -1.0f, 0.0f, -1.1f, 0.0f},   // right kerb, ledge
};

// Reversed against the road surface: its front face looks down while its normal points up.
static const FrameStrip undersideStrip = {STRIP_UP_NORMALISED, -1.1f, -0.1f, 1.1f, -0.1f};

void zrDeckKerbs(Track* track, ParamList* list, SectionObject* object, float d,
                 StripSampleHook innerFaceSample) {
    // The road surface leaves its own grey current.
    zrListColour(0.3f, 0.3f, 0.3f);
    zrFrameStrip(track, list, object, d, &kerbStrips[0], innerFaceSample);
    for (int i = 1; i < 6; ++i) zrFrameStrip(track, list, object, d, &kerbStrips[i], nullptr);
}

void zrDeckUnderside(Track* track, ParamList* list, SectionObject* object, float d) {
    zrListColour(0.4f, 0.4f, 0.4f);
    zrFrameStrip(track, list, object, d, &undersideStrip, nullptr);
}

void zrViaductSection(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                      GLuint textureList) {
    zrListColour(0.3f, 0.3f, 0.3f);
    // Five columns up to 80% of the section; the next section's first may stand at its end.
    // The level of detail is the column variant: the lowest level draws none.
    const float step = (list->end - list->start) * 0.2f;
    for (int i = 0; i < 5; ++i) zrSupportColumn(track, object, list->start + (float)i * step, lod);

    zrRoadSurface(track, list, object, d, lod, textureList);
    if (lod == 0) zrDeckKerbs(track, list, object, d, nullptr);
    if (lod >= 0 && lod <= 2) zrDeckUnderside(track, list, object, d);
}
