// Tubes: round or square bars swept from one point to another (viaduct columns, truss
// lattice, banner posts).
#include <GL/gl.h>
#include <math.h>

#include "geometry/zr_geometry.h"
#include "render/zr_render.h"
#include "track/zr_track.h"

// Parallel to no coordinate axis, so columns and posts along the axes get a well-defined
// cross-section frame.
static const Vec3 tubeReference = {0.13819f, 0.94335f, 0.30163f};

struct TubeFrame {
    Vec3 origin;  // p0
    Vec3 axis;    // unit p0 -> p1; zero when the ends coincide
    Vec3 crossU;  // first cross-section axis
    Vec3 crossV;  // second cross-section axis
};

static void zrTubeFrame(Vec3 p0, Vec3 p1, TubeFrame* frame) {
    frame->origin = p0;
    frame->axis = zrVec3Normalise(Vec3{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z});
    frame->crossU = zrVec3Normalise(zrVec3Cross(frame->axis, tubeReference));
    frame->crossV = zrVec3Normalise(zrVec3Cross(frame->crossU, frame->axis));
}

static Vec3 zrTubeRadial(const TubeFrame* frame, float angle) {
    const float s = sinf(angle);
    const float c = cosf(angle);
    return zrVec3Normalise(Vec3{frame->crossU.x * s + frame->crossV.x * c,
                                frame->crossU.y * s + frame->crossV.y * c,
                                frame->crossU.z * s + frame->crossV.z * c});
}

static void zrTubeVertex(SectionObject* object, Vec3 centre, float radius, Vec3 normal) {
    const Vec3 vertex = {centre.x + radius * normal.x, centre.y + radius * normal.y,
                         centre.z + radius * normal.z};
    glNormal3fv(&normal.x);
    zrBoxExtend(object, vertex);
    glVertex3fv(&vertex.x);
}

void zrTube(SectionObject* object, Vec3 p0, Vec3 p1, float r0, float r1, int sides, int segments) {
    if (sides <= 0) return;  // no polygon to sweep, and nothing counted
    TubeFrame frame;
    zrTubeFrame(p0, p1, &frame);
    const float dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
    const float length = sqrtf(dx * dx + dy * dy + dz * dz);
    const float dr = (r1 - r0) / (float)segments;
    const float dTheta = 6.2831853f / (float)sides;
    const float step = length / (float)segments;
    polygonCounter += sides * segments;

    // One quad strip per side along the tube; every vertex takes its corner's radial
    // direction as normal (smooth round the tube, no end caps).
    for (int i = 0; i < sides; ++i) {
        const Vec3 na = zrTubeRadial(&frame, (float)i * dTheta);
        const Vec3 nb = zrTubeRadial(&frame, (float)((i + 1) % sides) * dTheta);
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= segments; ++j) {
            const float r = r0 + (float)j * dr;
            const float along = (float)j * step;
            const Vec3 centre = {p0.x + frame.axis.x * along, p0.y + frame.axis.y * along,
                                 p0.z + frame.axis.z * along};
            zrTubeVertex(object, centre, r, na);
            zrTubeVertex(object, centre, r, nb);
        }
        zrEndPrimitive();
    }
}

void zrThinTube(SectionObject* object, Vec3 p0, Vec3 p1) {
    zrTube(object, p0, p1, 0.0074f, 0.0074f, 4, 1);
}

void zrSupportColumn(Track* track, SectionObject* object, float t, int variant) {
    Vec3 q;
    zrTrackPosition(track, t, &q);
    // Absolute sizes: the columns do not scale with the road.
    if (variant == 0) {
        zrTube(object, Vec3{q.x, q.y, 0.0f}, Vec3{q.x, q.y, 0.02f}, 0.1f, 0.1f, 15, 1);
        zrTube(object, Vec3{q.x, q.y, 0.02f}, Vec3{q.x, q.y, 0.04f}, 0.1f, 0.03f, 15, 1);
        zrTube(object, Vec3{q.x, q.y, 0.04f}, Vec3{q.x, q.y, q.z - 0.01f}, 0.03f, 0.03f, 15, 1);
    } else if (variant == 1 || variant == 2) {
        zrTube(object, Vec3{q.x, q.y, 0.0f}, q, 0.03f, 0.03f, 9, 1);
    }
}
