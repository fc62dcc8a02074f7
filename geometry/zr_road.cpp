// Road section (type 0): the textured road surface, which every section type starts from,
// and the embankment skirts with their end caps.
#include <GL/gl.h>

#include "geometry/zr_geometry.h"
#include "track/zr_track.h"

static Vec3 zrVec3(Vec4 v) { return Vec3{v.x, v.y, v.z}; }

static Vec3 zrGroundPoint(const TrackFrame* frame, float across) {
    return Vec3{frame->position.x + across * frame->side.x,
                frame->position.y + across * frame->side.y, 0.0f};
}

void zrRoadSurface(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                   GLuint textureList) {
    (void)lod;  // the surface is the same at every level
    glCallList(textureList);
    glEnable(GL_TEXTURE_2D);
    glColor3f(0.2f, 0.2f, 0.2f);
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
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void zrRoadSection(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                   GLuint textureList) {
    zrRoadSurface(track, list, object, d, lod, textureList);
    if (lod < 0 || lod > 2) return;  // the lowest level is the surface alone

    glColor3f(0.3f, 0.3f, 0.3f);
    // Skirt corners and tangents of the first and last samples, for the end caps.
    Vec3 leftGround[2] = {}, leftEdge[2] = {}, rightGround[2] = {}, rightEdge[2] = {};
    Vec3 capNormal[2] = {};

    // Ground before edge on the left and edge before ground on the right: both skirts face
    // outwards.
    glBegin(GL_QUAD_STRIP);
    for (ParamNode* node = list->head; node; node = node->next) {
        TrackFrame frame;
        zrTrackFrame(track, node->param, &frame);
        const Vec3 tangent = zrVec3(frame.tangent);
        const Vec3 e = zrFrameOffset(&frame, d, 0.0f);
        const Vec3 g = zrGroundPoint(&frame, 1.5f * d);
        const Vec3 v = zrVec3Normalise(Vec3{g.x - e.x, g.y - e.y, g.z - e.z});
        const Vec3 normal = zrVec3Cross(tangent, v);
        glNormal3fv(&normal.x);
        zrBoxExtend(object, g);
        glVertex3fv(&g.x);
        zrBoxExtend(object, e);
        glVertex3fv(&e.x);
        polygonCounter += 1;
        if (node == list->head) {
            leftGround[0] = g;
            leftEdge[0] = e;
            capNormal[0] = Vec3{-tangent.x, -tangent.y, -tangent.z};
        }
        if (node->next == nullptr) {
            leftGround[1] = g;
            leftEdge[1] = e;
            capNormal[1] = tangent;
        }
    }
    glEnd();

    glBegin(GL_QUAD_STRIP);
    for (ParamNode* node = list->head; node; node = node->next) {
        TrackFrame frame;
        zrTrackFrame(track, node->param, &frame);
        const Vec3 e = zrFrameOffset(&frame, -d, 0.0f);
        const Vec3 g = zrGroundPoint(&frame, -1.5f * d);
        const Vec3 v = zrVec3Normalise(Vec3{g.x - e.x, g.y - e.y, g.z - e.z});
        const Vec3 normal = zrVec3Cross(v, zrVec3(frame.tangent));
        glNormal3fv(&normal.x);
        zrBoxExtend(object, e);
        glVertex3fv(&e.x);
        zrBoxExtend(object, g);
        glVertex3fv(&g.x);
        polygonCounter += 1;
        if (node == list->head) {
            rightEdge[0] = e;
            rightGround[0] = g;
        }
        if (node->next == nullptr) {
            rightEdge[1] = e;
            rightGround[1] = g;
        }
    }
    glEnd();

    // The caps close the embankment under the road at both ends; their corners are already
    // in the box and they are not counted.
    glBegin(GL_QUADS);
    glNormal3fv(&capNormal[0].x);
    glVertex3fv(&leftGround[0].x);
    glVertex3fv(&rightGround[0].x);
    glVertex3fv(&rightEdge[0].x);
    glVertex3fv(&leftEdge[0].x);
    glNormal3fv(&capNormal[1].x);
    glVertex3fv(&leftGround[1].x);
    glVertex3fv(&leftEdge[1].x);
    glVertex3fv(&rightEdge[1].x);
    glVertex3fv(&rightGround[1].x);
    glEnd();
}
