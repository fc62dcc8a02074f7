// Banner (type 4) and tree (type 5) sections: a type-0 road with a logo banner at the
// section's end, or lined with trees alternately left and right.
//
// These lists switch GL_CULL_FACE, GL_TEXTURE_2D and GL_ALPHA_TEST with glEnable/glDisable
// directly, bypassing the GL state cache, whose GL_CULL_FACE flag therefore goes stale once
// such a list has been called.
#include <GL/gl.h>

#include "geometry/zr_geometry.h"
#include "render/zr_render.h"
#include "scenery/zr_scenery.h"
#include "track/zr_track.h"

static const float postOffset = 0.95f;   // times the scale, from the centre line
static const float postHeight = 0.3f;
static const float panelBottom = 0.18f;  // above the track position
static const float panelTop = 0.30f;
static const float treeOffset = 2.0f;    // times the scale, horizontally
static const float treeHeight = 0.4f;
static const float treeHalfWidth = 0.15f;

void zrBannerSection(Track* track, ParamList* list, SectionObject* object, float scale, int lod,
                     GLuint logoList, GLuint roadList) {
    zrRoadSection(track, list, object, scale, lod, roadList);

    TrackFrame frame;
    zrTrackFrame(track, list->end, &frame);
    const Vec3 left = zrFrameOffset(&frame, postOffset * scale, 0.0f);
    const Vec3 right = zrFrameOffset(&frame, -postOffset * scale, 0.0f);

    zrListColour(0.8f, 0.1f, 0.1f);
    zrThinTube(object, left, Vec3{left.x, left.y, left.z + postHeight});
    zrThinTube(object, right, Vec3{right.x, right.y, right.z + postHeight});
    if (lod < 0 || lod > 2) return;  // the lowest level has the posts but no panel

    // The panel neither counts nor extends the box; the posts already enclose it. The first
    // row of the logo picture is its top edge, read left to right by an approaching driver.
    glCallList(logoList);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    zrListColour(1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(right.x, right.y, right.z + panelBottom);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(left.x, left.y, left.z + panelBottom);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(left.x, left.y, left.z + panelTop);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(right.x, right.y, right.z + panelTop);
    zrEndPrimitive();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
}

// Trees stand on the ground beside the road, whatever its height; only the horizontal part of
// the side axis counts, so they come a little closer where the road banks.
static void zrTreeRow(Track* track, ParamList* list, SectionObject* object, float across,
                      int parity) {
    int index = 0;
    for (ParamNode* node = list->head; node; node = node->next, ++index) {
        if (index % 2 != parity) continue;
        TrackFrame frame;
        zrTrackFrame(track, node->param, &frame);
        zrTree(Vec3{frame.position.x + across * frame.side.x,
                    frame.position.y + across * frame.side.y, 0.0f},
               object);
    }
}

void zrTreeSection(Track* track, ParamList* list, SectionObject* object, float scale, int lod,
                   GLuint treeList, GLuint roadList) {
    zrRoadSection(track, list, object, scale, lod, roadList);
    glCallList(treeList);
    if (lod < 0 || lod > 2) return;  // the lowest level has no trees
    // Even samples on the left, then odd samples on the right.
    zrTreeRow(track, list, object, treeOffset * scale, 0);
    zrTreeRow(track, list, object, -treeOffset * scale, 1);
}

void zrTree(Vec3 base, SectionObject* object) {
    (void)object;  // trees neither count nor extend the box
    const float top = base.z + treeHeight;
    const float w = treeHalfWidth;
    // Two crossed quads along the world axes; black texels have alpha 0 and fail the alpha
    // test, so only the tree's outline shows. Culling stays off afterwards.
    glDisable(GL_CULL_FACE);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(base.x + w, base.y, base.z);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(base.x + w, base.y, top);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(base.x - w, base.y, top);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(base.x - w, base.y, base.z);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(base.x, base.y + w, base.z);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(base.x, base.y + w, top);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(base.x, base.y - w, top);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(base.x, base.y - w, base.z);
    zrEndPrimitive();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
}
