// The GL state cache: capabilities, shade model and polygon mode reach GL only when a request
// differs from what the cache believes.
#include <GL/gl.h>

#include "render/zr_render.h"

// -1 for shade model and polygon mode, so the first request of each always reaches GL.
GlStateCache glStateCache = {-1, -1, -1, {}};

const GLenum zrTrackedCapabilities[ZR_TRACKED_CAPABILITIES] = {
    GL_LINE_STIPPLE, GL_LIGHTING,       GL_LIGHT0,          GL_FOG,           GL_DEPTH_TEST,
    GL_DITHER,       GL_CULL_FACE,      GL_POLYGON_STIPPLE, GL_COLOR_MATERIAL,
};

// Index of a tracked capability in the cache's flags, -1 for an untracked one.
static int zrCapabilitySlot(GLenum capability) {
    for (int i = 0; i < ZR_TRACKED_CAPABILITIES; ++i) {
        if (zrTrackedCapabilities[i] == capability) return i;
    }
    return -1;
}

void zrReadGlState() {
    for (int i = 0; i < ZR_TRACKED_CAPABILITIES; ++i) {
        glStateCache.enabled[i] = glIsEnabled(zrTrackedCapabilities[i]) == GL_TRUE;
    }
}

// The flag follows the request at once, even while a display list is being compiled and GL
// itself changes only when the list is called.
void zrEnable(GLenum capability) {
    const int slot = zrCapabilitySlot(capability);
    if (slot < 0) {
        glEnable(capability);
    } else if (!glStateCache.enabled[slot]) {
        glEnable(capability);
        glStateCache.enabled[slot] = true;
    }
}

void zrDisable(GLenum capability) {
    const int slot = zrCapabilitySlot(capability);
    if (slot < 0) {
        glDisable(capability);
    } else if (glStateCache.enabled[slot]) {
        glDisable(capability);
        glStateCache.enabled[slot] = false;
    }
}

void zrShadeModel(GLenum mode) {
    if ((int)mode == glStateCache.shadeModel) return;
    glShadeModel(mode);
    glStateCache.shadeModel = (int)mode;
}

void zrPolygonMode(GLenum face, GLenum mode) {
    if ((int)face == glStateCache.polygonFace && (int)mode == glStateCache.polygonMode) return;
    glPolygonMode(face, mode);
    glStateCache.polygonFace = (int)face;
    glStateCache.polygonMode = (int)mode;
}

void zrLightsOn() {
    zrEnable(GL_LIGHTING);
    zrEnable(GL_LIGHT0);
}

void zrLightsOff() {
    zrDisable(GL_LIGHTING);
    zrDisable(GL_LIGHT0);
}

// Ends a primitive and keeps it apart from the next one in a display list being compiled.
// Mesa 22 compiles neighbouring primitives of a list into one merged draw and plays such a
// draw back wrongly in feedback mode (the statistics of key y): primitives of another mode or
// with other vertex attributes are lost, or the process crashes inside glCallList. Any command
// between two primitives keeps them apart; a fog hint of GL_DONT_CARE, GL's own default that
// nothing in the program changes, alters nothing else.
//
// The hint is given twice, so that the command takes an even number of the list's 4-byte
// nodes. Mesa 22.3's list compiler starts every compiled primitive on an 8-byte boundary,
// padding the command before it by one node when it ends on an odd node. When that command
// ends on node 253 of a 256-node (1,024-byte) block, the pad leaves no room for the three-node
// link to the next block, and the link's 8-byte pointer is written over the block's end at
// byte 1,020: a heap overflow, read again by every call of the list and when the list is
// freed. One hint takes three nodes, two take six. With every command between primitives
// even-sized (zrListColour below), a primitive starts on an even node and needs no pad; only
// when a new block begins between the two hints is there a pad, near that block's start.
// The display-list layout test (tests/gl/test_dlist_layout_gl.cpp) lays out every list the
// program compiles with the driver's node sizes and fails on any pad between two primitives.
void zrEndPrimitive() {
    glEnd();
    glHint(GL_FOG_HINT, GL_DONT_CARE);
    glHint(GL_FOG_HINT, GL_DONT_CARE);
}

// glColor3f takes five nodes in Mesa 22.3's list compiler, glColor4f six (see zrEndPrimitive);
// alpha 1 is what glColor3f sets.
void zrListColour(float red, float green, float blue) { glColor4f(red, green, blue, 1.0f); }
