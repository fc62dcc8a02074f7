// Truss section (type 3): the viaduct's kerbed deck without columns, under a red lattice of
// thin bars whose posts rise and fall in two arches per section.
#include <GL/gl.h>
#include <math.h>

#include "core/zr_random.h"
#include "geometry/zr_geometry.h"
#include "render/zr_render.h"
#include "track/zr_track.h"

static const float kerbGreys[4][3] = {
    {0.25f, 0.25f, 0.25f},
    {0.27f, 0.27f, 0.27f},
    {0.22f, 0.22f, 0.22f},
    {0.28f, 0.28f, 0.28f},
};

// Mottles the left inner kerb face: a fresh grey for every sample, from the program's one
// generator, so the pattern depends on how much was drawn from it before.
static void zrKerbGrey() { glColor3fv(kerbGreys[zrRandom() & 3]); }

// Lattice stations 0 to 18 over 99% of the section, so the last one stops short of the next
// section's first. Post heights are absolute: 0.2 at the ends and the middle, about 1.136 at
// the tops of the two arches.
static const int latticeStations = 19;
static const float latticeStepFactor = 0.055555556f;  // 1/18
static const float latticeRange = 0.99f;
static const float postAngleStep = 0.34906584f;  // 20 degrees in radians

static float zrPostHeight(int station) {
    return 0.2f + 0.95f * fabsf(sinf((float)station * postAngleStep));
}

static Vec3 zrAlong(Vec3 p, Vec4 axis, float distance) {
    return Vec3{p.x + distance * axis.x, p.y + distance * axis.y, p.z + distance * axis.z};
}

static void zrTrussLattice(Track* track, ParamList* list, SectionObject* object, float d) {
    zrListColour(0.85f, 0.1f, 0.1f);
    const float step = (list->end - list->start) * latticeStepFactor * latticeRange;
    Vec3 previousLeft = {}, previousRight = {};
    for (int i = 0; i < latticeStations; ++i) {
        TrackFrame frame;
        zrTrackFrame(track, list->start + (float)i * step, &frame);
        // Posts stand on the inner top edges of the kerbs.
        const Vec3 leftFoot = zrFrameOffset(&frame, d, 0.1f * d);
        const Vec3 rightFoot = zrFrameOffset(&frame, -d, 0.1f * d);
        const float height = zrPostHeight(i);
        const Vec3 leftHead = zrAlong(leftFoot, frame.up, height);
        const Vec3 rightHead = zrAlong(rightFoot, frame.up, height);
        zrThinTube(object, leftFoot, leftHead);
        zrThinTube(object, rightFoot, rightHead);
        zrThinTube(object, leftHead, rightHead);  // crossbar over the road
        if (i > 0) {
            zrThinTube(object, previousLeft, leftHead);  // top rails
            zrThinTube(object, previousRight, rightHead);
        }
        previousLeft = leftHead;
        previousRight = rightHead;
    }
}

void zrTrussSection(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                    GLuint textureList) {
    zrRoadSurface(track, list, object, d, lod, textureList);
    if (lod == 0 || lod == 1) zrDeckKerbs(track, list, object, d, zrKerbGrey);
    if (lod >= 0 && lod <= 2) zrDeckUnderside(track, list, object, d);
    // The lattice stays at every level, the lowest included.
    zrTrussLattice(track, list, object, d);
}
