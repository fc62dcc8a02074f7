// Tunnel section (type 1): a rectangular tube over the road, with ceiling and inner walls, an
// outer roof and outer walls on an embankment, and an entrance portal at the section start.
#include <GL/gl.h>

#include "geometry/zr_geometry.h"
#include "render/zr_render.h"
#include "track/zr_track.h"

// Cross-section in half-widths: the opening is 1 out and 0.8 high, the outer hull 1.3 out
// and 1 high, the embankment reaches the ground 2 out.
static const float innerAcross = 1.0f;
static const float innerHeight = 0.8f;
static const float outerAcross = 1.3f;
static const float outerHeight = 1.0f;
static const float groundAcross = 2.0f;

static const FrameStrip ceilingStrip = {STRIP_DOWN_NORMALISED, -innerAcross, innerHeight,
                                        innerAcross, innerHeight};
static const FrameStrip innerWallStrips[] = {
    {STRIP_MINUS_SIDE, innerAcross, innerHeight, innerAcross, 0.0f},  // left
    {STRIP_PLUS_SIDE, -innerAcross, 0.0f, -innerAcross, innerHeight},  // right
};
static const FrameStrip outerStrips[] = {
    {STRIP_UP_NORMALISED, outerAcross, outerHeight, -outerAcross, outerHeight},  // roof
    {STRIP_PLUS_SIDE, outerAcross, 0.0f, outerAcross, outerHeight},              // left wall
    {STRIP_MINUS_SIDE, -outerAcross, outerHeight, -outerAcross, 0.0f},           // right wall
};

// The frame round the tunnel mouth at the first sample, facing arriving traffic, and the quad
// that closes the embankment's front below it. Neither extends the box: at every level that
// draws them their corners lie within the hull's own strips.
static void zrTunnelPortal(Track* track, ParamList* list, float d) {
    if (list->head == nullptr) return;
    TrackFrame frame;
    zrTrackFrame(track, list->head->param, &frame);
    const Vec3 normal = {-frame.tangent.x, -frame.tangent.y, -frame.tangent.z};
    const Vec3 band[8] = {
        zrFrameOffset(&frame, outerAcross * d, 0.0f),
        zrFrameOffset(&frame, innerAcross * d, 0.0f),
        zrFrameOffset(&frame, outerAcross * d, outerHeight * d),
        zrFrameOffset(&frame, innerAcross * d, innerHeight * d),
        zrFrameOffset(&frame, -outerAcross * d, outerHeight * d),
        zrFrameOffset(&frame, -innerAcross * d, innerHeight * d),
        zrFrameOffset(&frame, -outerAcross * d, 0.0f),
        zrFrameOffset(&frame, -innerAcross * d, 0.0f),
    };
    // The normal inside the primitive, as part of its vertices: given before glBegin it would be
    // a list command of five nodes between two primitives, where every command must take an
    // even number (zrEndPrimitive). The quad below uses it as the current normal either way.
    glBegin(GL_QUAD_STRIP);
    glNormal3fv(&normal.x);
    for (const Vec3& v : band) glVertex3fv(&v.x);
    zrEndPrimitive();

    const float gx = groundAcross * d * frame.side.x;
    const float gy = groundAcross * d * frame.side.y;
    const Vec3 leftGround = {frame.position.x + gx, frame.position.y + gy, 0.0f};
    const Vec3 rightGround = {frame.position.x - gx, frame.position.y - gy, 0.0f};
    glBegin(GL_QUADS);
    glVertex3fv(&leftGround.x);
    glVertex3fv(&rightGround.x);
    glVertex3fv(&band[6].x);
    glVertex3fv(&band[0].x);
    zrEndPrimitive();
}

void zrTunnelSection(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                     GLuint textureList) {
    // The lowest level is empty; lower levels drop the road and ceiling, then the inner walls.
    if (lod < 0 || lod > 2) return;
    if (lod == 0) {
        zrRoadSurface(track, list, object, d, lod, textureList);
        zrListColour(0.3f, 0.3f, 0.3f);
        zrFrameStrip(track, list, object, d, &ceilingStrip, nullptr);
    }
    if (lod <= 1) {
        zrListColour(0.3f, 0.2f, 0.2f);  // the inner walls are reddish grey
        for (const FrameStrip& strip : innerWallStrips) {
            zrFrameStrip(track, list, object, d, &strip, nullptr);
        }
    }
    zrListColour(0.3f, 0.3f, 0.3f);
    zrTunnelPortal(track, list, d);
    for (const FrameStrip& strip : outerStrips) {
        zrFrameStrip(track, list, object, d, &strip, nullptr);
    }
    zrSkirtStrip(track, list, object, outerAcross * d, groundAcross * d, nullptr);
    zrSkirtStrip(track, list, object, -outerAcross * d, -groundAcross * d, nullptr);
}
