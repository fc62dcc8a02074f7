// Culling of the track sections against the view pyramid and the level-of-detail choice.
#include <GL/gl.h>

#include "core/zr_options.h"
#include "view/zr_view.h"

enum { ZR_CULL_PLANES = 5 };

// The five planes through the eye, inward normals, in test order: the one facing the view
// direction first, since it removes everything behind the camera. No near or far plane.
static void zrCullPlanes(const Viewer* viewer, const Vec4* planes[ZR_CULL_PLANES]) {
    planes[0] = &viewer->forward;
    planes[1] = &viewer->frustum.normalLeft;
    planes[2] = &viewer->frustum.normalTop;
    planes[3] = &viewer->frustum.normalBottom;
    planes[4] = &viewer->frustum.normalRight;
}

static float zrPlaneDistance(const Vec3* p, const Vec4* eye, const Vec4* n) {
    return (p->x - eye->x) * n->x + (p->y - eye->y) * n->y + (p->z - eye->z) * n->z;
}

int zrSphereInView(const SectionObject* object, const Viewer* viewer) {
    const Vec4* planes[ZR_CULL_PLANES];
    zrCullPlanes(viewer, planes);
    for (const Vec4* n : planes) {
        if (!(zrPlaneDistance(&object->centre, &viewer->eye, n) > -object->radius)) return 0;
    }
    return 1;
}

int zrBoxInView(const SectionObject* object, const Viewer* viewer) {
    const Vec4* planes[ZR_CULL_PLANES];
    zrCullPlanes(viewer, planes);
    for (const Vec4* n : planes) {
        int inFront = 0;
        for (int i = 0; i < 8 && !inFront; ++i) {
            if (zrPlaneDistance(&object->corners[i], &viewer->eye, n) > 0.0f) inFront = 1;
        }
        if (!inFront) return 0;
    }
    return 1;
}

// The cheap sphere test first; the box only refines what the sphere accepted.
int zrSectionVisible(const SectionObject* object, const Viewer* viewer) {
    if (zrSphereInView(object, viewer) != 1) return 0;
    return zrBoxInView(object, viewer) == 1 ? 1 : 0;
}

// Level 0 under 4 units, level 1 under 8, level 2 beyond; level 3 is never drawn.
int zrChooseLod(const SectionObject* object, const Viewer* viewer) {
    if (!lodEnabled) return 0;
    const float dx = object->centre.x - viewer->eye.x;
    const float dy = object->centre.y - viewer->eye.y;
    const float dz = object->centre.z - viewer->eye.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 < 16.0f) return 0;
    if (d2 < 64.0f) return 1;
    return 2;
}

void zrDrawSections(Track* track) {
    // Without section memory (reported by the build) the frame goes on without the track.
    if (track->sections == nullptr) return;
    const Viewer* viewer = &track->viewer;
    for (int k = 0; k < track->sectionCount; ++k) {
        const SectionObject* level0 = &track->sections[4 * k];
        if (!appCulling) {
            glCallList(level0->displayList);
            continue;
        }
        // Every level is culled and ranked with the level-0 volume.
        if (zrSectionVisible(level0, viewer) != 1) continue;
        glCallList(track->sections[4 * k + zrChooseLod(level0, viewer)].displayList);
        if (flushAfterDraw) glFlush();
    }
}
