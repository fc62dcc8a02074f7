// Section build: every track section tessellated at four levels of detail into display
// lists with bounding volumes, and the mesh generators of the section types.
#pragma once

#include <GL/gl.h>

#include "track/zr_track.h"

// One compiled object: track section, terrain, sky or car model.
struct SectionObject {
    Vec3 boxMin;            // smallest coordinates so far; empty (1e5, 1e5, 1e5)
    Vec3 boxMax;            // largest coordinates so far; empty (-1e5, -1e5, -1e5)
    Vec3 corners[8];        // box corners, rewritten on every extension
    Vec3 centre;            // box centre, set when the object is complete
    float radius;           // half the box diagonal
    GLuint displayList;     // the object's list
    GLuint altDisplayList;  // second list; only the car models use it (low-detail car)
    int polygonCount;       // polygons counted while the list was compiled
};

// Section types of the track definition.
enum {
    ZR_SECTION_ROAD = 0,
    ZR_SECTION_TUNNEL = 1,
    ZR_SECTION_VIADUCT = 2,
    ZR_SECTION_TRUSS = 3,
    ZR_SECTION_BANNER = 4,
    ZR_SECTION_TREES = 5,
};

extern int polygonCounter;       // added to by the generators while one object compiles
extern const float sectionScale; // road half-width, the unit of every cross-section
extern GLuint sectionListBase;   // first of the section list names
extern GLuint roadTextureList;   // texture lists, 0 until made
extern GLuint logoTextureList;
extern GLuint treeTextureList;

void zrBoxInit(SectionObject* object);
void zrBoxExtend(SectionObject* object, Vec3 point);
void zrBoxExtendXYZ(SectionObject* object, float x, float y, float z);
void zrBoxCentre(SectionObject* object);
void zrBoxRadius(SectionObject* object);
void zrResetPolygonCount();
int zrPolygonCount();

// The frame's position moved by across along its side axis and up along its up axis.
Vec3 zrFrameOffset(const TrackFrame* frame, float across, float up);

// Which frame axis a strip along the track takes as its normal.
enum StripNormal {
    STRIP_MINUS_SIDE,
    STRIP_PLUS_SIDE,
    STRIP_UP,
    STRIP_UP_NORMALISED,
    STRIP_DOWN_NORMALISED,
};

// A quad strip along the track: per sample its normal and two vertices, given as offsets from
// the centre line in multiples of the road half-width (across along the side axis, up along
// the up axis).
struct FrameStrip {
    StripNormal normal;
    float firstAcross, firstUp;
    float secondAcross, secondUp;
};

// Runs at every sample of a strip before the sample's frame is evaluated.
typedef void (*StripSampleHook)();

// Ground point, edge point and tangent of a skirt at its first (0) and last (1) samples.
struct SkirtEnds {
    Vec3 ground[2];
    Vec3 edge[2];
    Vec3 tangent[2];
};

void zrBuildSections(Track* track);
void zrBuildSectionLods(Track* track, ParamList* list, GLuint listBase, int slot, int type);
SectionObject* zrBuildSectionLod(SectionObject* sections, Track* track, ParamList* list,
                                 GLuint listBase, int slot, int lod, int type);
void zrDeleteSections(Track* track);
void zrPrintSectionStats(Track* track);

// Generators: called between glNewList and glEndList.
void zrRoadSurface(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                   GLuint textureList);
void zrRoadSection(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                   GLuint textureList);
// Strips shared by the generators; every vertex extends the box, every sample counts one
// polygon. A skirt runs from the edge at edgeAcross along the side axis down to the ground
// below groundAcross; positive distances make a left skirt, negative a right one, and both
// face outwards. ends may be null.
void zrFrameStrip(Track* track, ParamList* list, SectionObject* object, float d,
                  const FrameStrip* strip, StripSampleHook beforeSample);
void zrSkirtStrip(Track* track, ParamList* list, SectionObject* object, float edgeAcross,
                  float groundAcross, SkirtEnds* ends);
void zrTube(SectionObject* object, Vec3 p0, Vec3 p1, float r0, float r1, int sides, int segments);
void zrThinTube(SectionObject* object, Vec3 p0, Vec3 p1);
void zrSupportColumn(Track* track, SectionObject* object, float t, int variant);
void zrViaductSection(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                      GLuint textureList);
// The raised deck of the viaduct and the truss: the six kerb strips in their grey (the hook,
// when given, runs at every sample of the first, the left inner face), and the underside.
void zrDeckKerbs(Track* track, ParamList* list, SectionObject* object, float d,
                 StripSampleHook innerFaceSample);
void zrDeckUnderside(Track* track, ParamList* list, SectionObject* object, float d);
void zrTunnelSection(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                     GLuint textureList);
void zrTrussSection(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                    GLuint textureList);
