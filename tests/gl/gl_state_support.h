// Tests that share the one GL context start from every tracked capability off, in GL and in
// the cache, and put back GL's attributes, the modelview matrix and the cache afterwards.
#pragma once

#include <GL/gl.h>

#include "render/zr_render.h"

inline void zrTestBeginCleanState(GlStateCache* saved) {
    *saved = glStateCache;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    for (GLenum capability : zrTrackedCapabilities) glDisable(capability);
    zrReadGlState();
}

inline void zrTestEndCleanState(const GlStateCache* saved) {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glStateCache = *saved;
}
