// Strips along the track that several section types build from: quad strips through fixed
// points of the cross-section, and the sloping skirts from a road-level edge down to the
// ground.
#include <GL/gl.h>

#include "geometry/zr_geometry.h"
#include "render/zr_render.h"
#include "track/zr_track.h"

static Vec3 zrVec3(Vec4 v) { return Vec3{v.x, v.y, v.z}; }

static Vec3 zrStripNormal(const TrackFrame* frame, StripNormal which) {
    const Vec3 s = zrVec3(frame->side);
    const Vec3 u = zrVec3(frame->up);
    switch (which) {
    case STRIP_MINUS_SIDE: return Vec3{-s.x, -s.y, -s.z};
    case STRIP_PLUS_SIDE: return s;
    case STRIP_UP: return u;
    case STRIP_UP_NORMALISED: return zrVec3Normalise(u);
    case STRIP_DOWN_NORMALISED: break;
    }
    return zrVec3Normalise(Vec3{-u.x, -u.y, -u.z});
}

// One sample of a quad strip: its normal and vertex pair, both vertices in the box, one
// polygon counted.
static void zrStripSample(SectionObject* object, Vec3 normal, Vec3 first, Vec3 second) {
    glNormal3fv(&normal.x);
    zrBoxExtend(object, first);
    glVertex3fv(&first.x);
    zrBoxExtend(object, second);
    glVertex3fv(&second.x);
    polygonCounter += 1;
}

void zrFrameStrip(Track* track, ParamList* list, SectionObject* object, float d,
                  const FrameStrip* strip, StripSampleHook beforeSample) {
    glBegin(GL_QUAD_STRIP);
    for (ParamNode* node = list->head; node; node = node->next) {
        if (beforeSample) beforeSample();
        TrackFrame frame;
        zrTrackFrame(track, node->param, &frame);
        const Vec3 normal = zrStripNormal(&frame, strip->normal);
        const Vec3 first = zrFrameOffset(&frame, strip->firstAcross * d, strip->firstUp * d);
        const Vec3 second = zrFrameOffset(&frame, strip->secondAcross * d, strip->secondUp * d);
        zrStripSample(object, normal, first, second);
    }
    zrEndPrimitive();
}

static void zrKeepSkirtEnd(SkirtEnds* ends, int end, Vec3 ground, Vec3 edge, Vec3 tangent) {
    ends->ground[end] = ground;
    ends->edge[end] = edge;
    ends->tangent[end] = tangent;
}

void zrSkirtStrip(Track* track, ParamList* list, SectionObject* object, float edgeAcross,
                  float groundAcross, SkirtEnds* ends) {
    // Ground before edge on the left and edge before ground on the right: either way the
    // skirt faces outwards.
    const bool left = edgeAcross > 0.0f;
    glBegin(GL_QUAD_STRIP);
    for (ParamNode* node = list->head; node; node = node->next) {
        TrackFrame frame;
        zrTrackFrame(track, node->param, &frame);
        const Vec3 tangent = zrVec3(frame.tangent);
        const Vec3 edge = zrFrameOffset(&frame, edgeAcross, 0.0f);
        const Vec3 ground = {frame.position.x + groundAcross * frame.side.x,
                             frame.position.y + groundAcross * frame.side.y, 0.0f};
        const Vec3 slope = zrVec3Normalise(
            Vec3{ground.x - edge.x, ground.y - edge.y, ground.z - edge.z});
        const Vec3 normal = left ? zrVec3Cross(tangent, slope) : zrVec3Cross(slope, tangent);
        const Vec3 first = left ? ground : edge;
        const Vec3 second = left ? edge : ground;
        zrStripSample(object, normal, first, second);
        if (ends && node == list->head) zrKeepSkirtEnd(ends, 0, ground, edge, tangent);
        if (ends && node->next == nullptr) zrKeepSkirtEnd(ends, 1, ground, edge, tangent);
    }
    zrEndPrimitive();
}
