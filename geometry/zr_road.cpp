// Road section (type 0): the textured road surface, which every section type starts from,
// and the embankment skirts with their end caps.
#include <GL/gl.h>

#include "geometry/zr_geometry.h"
#include "render/zr_render.h"
#include "track/zr_track.h"

static Vec3 zrVec3(Vec4 v) { return Vec3{v.x, v.y, v.z}; }

void zrRoadSurface(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                   GLuint textureList) {
    (void)lod;  // the surface is the same at every level
    glCallList(textureList);
    glEnable(GL_TEXTURE_2D);
    zrListColour(0.2f, 0.2f, 0.2f);
    glBegin(GL_QUAD_STRIP);
    // The texture repeats once per sample interval along the road.
    int k = 1;
    for (ParamNode* node = list->head; node; node = node->next, ++k) {
        TrackFrame frame;
        zrTrackFrame(track, node->param, &frame);
        const Vec3 normal = zrVec3Normalise(zrVec3(frame.up));
        glNormal3fv(&normal.x);
        const Vec3 left = zrFrameOffset(&frame, d, 0.0f);
        const Vec3 right = zrFrameOffset(&frame, -d, 0.0f);
        zrBoxExtend(object, left);
        glTexCoord2f(0.0f, (float)k);
        glVertex3fv(&left.x);
        zrBoxExtend(object, right);
        glTexCoord2f(1.0f, (float)k);
        glVertex3fv(&right.x);
        polygonCounter += 1;
    }
    zrEndPrimitive();
    glDisable(GL_TEXTURE_2D);
}

void zrRoadSection(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                   GLuint textureList) {
    zrRoadSurface(track, list, object, d, lod, textureList);
    if (lod < 0 || lod > 2) return;  // the lowest level is the surface alone

    zrListColour(0.3f, 0.3f, 0.3f);
    SkirtEnds left, right;
    zrSkirtStrip(track, list, object, d, 1.5f * d, &left);
    zrSkirtStrip(track, list, object, -d, -1.5f * d, &right);

    // The caps close the embankment under the road at both ends; their corners are already
    // in the box and they are not counted.
    glBegin(GL_QUADS);
    const Vec3 startNormal = {-left.tangent[0].x, -left.tangent[0].y, -left.tangent[0].z};
    glNormal3fv(&startNormal.x);
    glVertex3fv(&left.ground[0].x);
    glVertex3fv(&right.ground[0].x);
    glVertex3fv(&right.edge[0].x);
    glVertex3fv(&left.edge[0].x);
    glNormal3fv(&left.tangent[1].x);
    glVertex3fv(&left.ground[1].x);
    glVertex3fv(&left.edge[1].x);
    glVertex3fv(&right.edge[1].x);
    glVertex3fv(&right.ground[1].x);
    zrEndPrimitive();
}
