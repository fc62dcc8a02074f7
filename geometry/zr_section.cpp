// Section build: cuts the track into sections, compiles every section at four levels of
// detail into display lists and keeps each list's bounding volumes and polygon count.
#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>

#include "core/zr_diag.h"
#include "geometry/zr_geometry.h"
#include "render/zr_render.h"
#include "scenery/zr_scenery.h"
#include "track/zr_track.h"

// Reset by zrBuildSectionLod before each object and added to by the generators, then copied into
// that object's polygonCount once its list is closed.
int polygonCounter = 0;
const float sectionScale = 0.25f;
GLuint sectionListBase = 0;
GLuint roadTextureList = 0;
GLuint logoTextureList = 0;
GLuint treeTextureList = 0;

// An empty box has min above max on every axis, so the first zrBoxExtend sets both ends. An object
// that gets no vertex keeps it: centre (0, 0, 0) and radius about 173205, the square root of 3
// times 1e5.
static const float emptyBoxExtent = 100000.0f;

// ---------------------------------------------------------------------------------------------
// Bounding volumes

void zrBoxInit(SectionObject* object) {
    object->boxMin = {emptyBoxExtent, emptyBoxExtent, emptyBoxExtent};
    object->boxMax = {-emptyBoxExtent, -emptyBoxExtent, -emptyBoxExtent};
}

// Corners 0 to 3 run around the low-z face (lo-lo, hi-lo, hi-hi, lo-hi in x and y), and 4 to 7
// repeat that order on the high-z face.
static void zrBoxCorners(SectionObject* object) {
    const Vec3 lo = object->boxMin;
    const Vec3 hi = object->boxMax;
    object->corners[0] = {lo.x, lo.y, lo.z};
    object->corners[1] = {hi.x, lo.y, lo.z};
    object->corners[2] = {hi.x, hi.y, lo.z};
    object->corners[3] = {lo.x, hi.y, lo.z};
    object->corners[4] = {lo.x, lo.y, hi.z};
    object->corners[5] = {hi.x, lo.y, hi.z};
    object->corners[6] = {hi.x, hi.y, hi.z};
    object->corners[7] = {lo.x, hi.y, hi.z};
}

void zrBoxExtend(SectionObject* object, Vec3 point) {
    // Minimum and maximum are tested independently, so the first point of an empty box
    // becomes both.
    if (point.x > object->boxMax.x) object->boxMax.x = point.x;
    if (point.x < object->boxMin.x) object->boxMin.x = point.x;
    if (point.y > object->boxMax.y) object->boxMax.y = point.y;
    if (point.y < object->boxMin.y) object->boxMin.y = point.y;
    if (point.z > object->boxMax.z) object->boxMax.z = point.z;
    if (point.z < object->boxMin.z) object->boxMin.z = point.z;
    // Rewritten on every point, so the corners match the box after any number of extensions.
    zrBoxCorners(object);
}

void zrBoxExtendXYZ(SectionObject* object, float x, float y, float z) {
    zrBoxExtend(object, Vec3{x, y, z});
}

// Called once, after the object's list is complete; extending the box later leaves the centre
// stale until this and zrBoxRadius run again.
void zrBoxCentre(SectionObject* object) {
    object->centre.x = (object->boxMin.x + object->boxMax.x) * 0.5f;
    object->centre.y = (object->boxMin.y + object->boxMax.y) * 0.5f;
    object->centre.z = (object->boxMin.z + object->boxMax.z) * 0.5f;
}

// Needs the centre first. For a box from (0, 0, 0) to (2, 2, 1) the centre is (1, 1, 0.5) and the
// radius is the square root of 1 + 1 + 0.25, which is 1.5.
void zrBoxRadius(SectionObject* object) {
    const float dx = object->boxMax.x - object->centre.x;
    const float dy = object->boxMax.y - object->centre.y;
    const float dz = object->boxMax.z - object->centre.z;
    object->radius = sqrtf(dx * dx + dy * dy + dz * dz);
}

void zrResetPolygonCount() { polygonCounter = 0; }

int zrPolygonCount() { return polygonCounter; }

// ---------------------------------------------------------------------------------------------
// Vector helpers

Vec3 zrFrameOffset(const TrackFrame* frame, float across, float up) {
    // Only x, y and z of the frame's vectors are used; a generator passes d and -d as across to
    // get the left and right road edges.
    const Vec4& p = frame->position;
    const Vec4& s = frame->side;
    const Vec4& u = frame->up;
    return Vec3{p.x + across * s.x + up * u.x, p.y + across * s.y + up * u.y,
                p.z + across * s.z + up * u.z};
}

// ---------------------------------------------------------------------------------------------
// Texture lists

static const TextureListRecipe roadTextureRecipe = {"road.raw", GL_RGB, 256, 256, 0,
                                                    GL_DECAL, GL_REPEAT, GL_REPEAT};
static const TextureListRecipe logoTextureRecipe = {"ostrel.raw", GL_RGB, 256, 256, 0,
                                                    GL_DECAL, GL_REPEAT, GL_CLAMP};
static const TextureListRecipe treeTextureRecipe = {"tree.raw", GL_RGB, 128, 256, 1,
                                                    GL_MODULATE, GL_REPEAT, GL_REPEAT};

// A section's texture list; a GL error once it is made is reported, and the build goes on.
static GLuint zrMakeSectionTextureList(const TextureListRecipe* recipe) {
    const GLuint list = zrMakeTextureList(recipe, nullptr);
    if (glGetError() != GL_NO_ERROR) zrPrint("Error");
    return list;
}

// ---------------------------------------------------------------------------------------------
// Building

typedef void (*SectionGenerator)(Track* track, ParamList* list, SectionObject* object, float d,
                                 int lod, GLuint textureList);

// Generators of the types that take only the road texture, by section type.
static const SectionGenerator roadTextureGenerators[] = {
    zrRoadSection,     // ZR_SECTION_ROAD
    zrTunnelSection,   // ZR_SECTION_TUNNEL
    zrViaductSection,  // ZR_SECTION_VIADUCT
    zrTrussSection,    // ZR_SECTION_TRUSS
};
// Four entries, so types 0 to 3 go through the table, while banner (4) and trees (5) are built
// below with their own texture lists.
static const int roadTextureGeneratorCount =
    (int)(sizeof roadTextureGenerators / sizeof roadTextureGenerators[0]);

SectionObject* zrBuildSectionLod(SectionObject* sections, Track* track, ParamList* list,
                                 GLuint listBase, int slot, int lod, int type) {
    // Made on the first build only; the banner and tree generators take it as well as their own
    // texture.
    if (roadTextureList == 0) roadTextureList = zrMakeSectionTextureList(&roadTextureRecipe);
    zrResetPolygonCount();
    // slot is 4 times the section index, so each section's four levels sit side by side: section 2
    // at level 3 is object 11, with list listBase + 11.
    SectionObject* object = &sections[slot + lod];
    zrBoxInit(object);
    object->displayList = listBase + slot + lod;

    // A type outside every branch compiles no list: its name stays empty, its count is 0 and its
    // box stays empty.
    if (type >= 0 && type < roadTextureGeneratorCount && roadTextureGenerators[type]) {
        glNewList(object->displayList, GL_COMPILE);
        roadTextureGenerators[type](track, list, object, sectionScale, lod, roadTextureList);
        glEndList();
    } else if (type == ZR_SECTION_BANNER) {
        if (logoTextureList == 0) logoTextureList = zrMakeSectionTextureList(&logoTextureRecipe);
        glNewList(object->displayList, GL_COMPILE);
        zrBannerSection(track, list, object, sectionScale, lod, logoTextureList, roadTextureList);
        glEndList();
    } else if (type == ZR_SECTION_TREES) {
        if (treeTextureList == 0) {
            treeTextureList = zrMakeSectionTextureList(&treeTextureRecipe);
            // Set once, outside any list: the tree lists only switch the alpha test itself.
            glAlphaFunc(GL_NOTEQUAL, 0.0f);
        }
        glNewList(object->displayList, GL_COMPILE);
        zrTreeSection(track, list, object, sectionScale, lod, treeTextureList, roadTextureList);
        glEndList();
    }

    object->polygonCount = zrPolygonCount();
    zrBoxCentre(object);
    zrBoxRadius(object);
    return object;
}

void zrBuildSectionLods(Track* track, ParamList* list, GLuint listBase, int slot, int type) {
    // Level 0 is the most detailed; the road generator draws the surface alone at level 3.
    for (int lod = 0; lod < 4; ++lod) {
        zrBuildSectionLod(track->sections, track, list, listBase, slot, lod, type);
    }
}

static int zrSectionSlotCount(const Track* track) {
    // Slots for the extra sections are reserved too, though this build fills only the first
    // sectionCount sections.
    return (track->sectionCount + track->extraSectionCount) * 4;
}

void zrBuildSections(Track* track) {
    const int slotCount = zrSectionSlotCount(track);
    // Zeroed, so the extra slots that no section fills read as empty objects.
    track->sections = (SectionObject*)calloc((size_t)slotCount, sizeof(SectionObject));
    if (track->sections == nullptr) {
        // Nothing is reserved either, so the shutdown deletes no lists.
        zrPrint("ZR:(zrBuildSections) Memory Error\n");
        sectionListBase = 0;
        return;
    }
    // Equal parameter spans: with paramStart 0, paramEnd 9 and nine sections, span is 1 and
    // section 4 covers 4 to 5.
    const float span = (track->paramEnd - track->paramStart) / (float)track->sectionCount;
    track->param = track->startParam;
    // glGenLists returns 0 when it cannot reserve the range, which zrDeleteSections then treats as
    // nothing to delete.
    sectionListBase = glGenLists(slotCount);

    for (int s = 0; s < track->sectionCount; ++s) {
        const float p0 = track->paramStart + (float)s * span;
        const float p1 = p0 + span;
        ParamList list = {p0, p1, nullptr};
        zrSampleByLength(track, &list, p0, p1);
        // Appended so that the section's last sample lies at its end, p1.
        zrParamListAppend(&list, p1);
        zrBuildSectionLods(track, &list, sectionListBase, 4 * s, track->sectionTypes[s]);
        // Freed only after all four levels have walked the same samples.
        zrParamListFree(&list);
    }
    zrPrintSectionStats(track);
}

void zrDeleteSections(Track* track) {
    // Base 0 means no names were reserved; deleting from 0 would hit other lists.
    if (sectionListBase == 0) return;
    glDeleteLists(sectionListBase, zrSectionSlotCount(track));
}

void zrPrintSectionStats(Track* track) {
    if (!debugEnabled) return;
    int totals[4] = {0, 0, 0, 0};
    // With no sections every total prints as 0.
    const int slotCount = track->sections ? zrSectionSlotCount(track) : 0;
    for (int slot = 0; slot < slotCount; ++slot) {
        // slot % 4 is the level, so each total sums one level over all sections, counting the
        // unfilled extra slots as 0 from calloc.
        totals[slot % 4] += track->sections[slot].polygonCount;
    }
    zrPrint("\nVantrel Stats\n");
    // LOD1 to LOD4 are levels 0 to 3.
    zrPrint("%05i LOD1 (High)   Polygons\n", totals[0]);
    zrPrint("%05i LOD2 (Medium) Polygons\n", totals[1]);
    zrPrint("%05i LOD3 (Low)    Polygons\n", totals[2]);
    zrPrint("%05i LOD4 (Shadow) Polygons\n", totals[3]);
}
