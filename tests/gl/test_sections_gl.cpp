// Section build: bounding volumes, dispatch by type and level, texture lists, statistics,
// deletion and the whole build of the built-in track.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "core/zr_diag.h"
#include "core/zr_options.h"
#include "geometry/zr_geometry.h"
#include "render/zr_render.h"
#include "tests/gl/gl_state_support.h"
#include "tests/gl/test_section_support.h"
#include "view/zr_view.h"

using namespace sectiontest;

namespace {

// The empty box runs from +100000 to -100000 on each axis, so its centre is 0 and the distance to
// a corner is this value.
const float emptyRadius = 173205.08f;  // sqrt(3 x 100000^2)

// Index of the first recorded call with this name and first argument, or -1.
int indexOf(const std::vector<GlCall>& calls, const char* name, double arg0, int from = 0) {
    // from lets a search begin after an earlier match. Calls without arguments are skipped, so a
    // bare name never matches.
    for (int i = from; i < (int)calls.size(); ++i) {
        if (calls[i].name == name && !calls[i].args.empty() && calls[i].args[0] == arg0) return i;
    }
    return -1;
}

// The stderr text without the texture loader's own lines.
std::string withoutLoaderLines(const std::string& text) {
    std::string result, line;
    // Each line is cut with its newline included, and a last line without a newline is kept as it
    // is, so the text that remains can be compared whole.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        line = text.substr(start, end - start);
        // rfind with position 0 tests for a prefix: only lines that begin with these loader tags
        // are dropped.
        if (line.rfind("ZR:(zrLoadTexture)", 0) != 0 && line.rfind("ZR:Loaded Texture", 0) != 0) {
            result += line;
        }
        start = end;
    }
    return result;
}

// Builds the expected stream for a deletion, which is a single glDeleteLists over the given range.
std::vector<GlCall> deleteCall(GLuint base, int range) {
    return Stream().call("glDeleteLists", {(double)base, (double)range}).calls;
}

bool fileExists(const char* name) {
    // Decides whether a test expects a texture upload or a report that the file is missing.
    FILE* file = fopen(name, "rb");
    if (file) fclose(file);
    return file != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bounding volumes

TEST(SectionBox, InitEmptiesTheBoxAndLeavesTheRestAlone) {
    SectionObject object;
    // Filling every byte with 0x3f makes any field that init touches stand out from the copy taken
    // next.
    memset(&object, 0x3f, sizeof object);
    const SectionObject before = object;
    zrBoxInit(&object);
    // The minimum starts at +100000 and the maximum at -100000, so the first point extended into
    // the box replaces both.
    EXPECT_EQ(object.boxMin.x, 100000.0f);
    EXPECT_EQ(object.boxMin.y, 100000.0f);
    EXPECT_EQ(object.boxMin.z, 100000.0f);
    EXPECT_EQ(object.boxMax.x, -100000.0f);
    EXPECT_EQ(object.boxMax.y, -100000.0f);
    EXPECT_EQ(object.boxMax.z, -100000.0f);
    EXPECT_EQ(memcmp(object.corners, before.corners, sizeof object.corners), 0);
    EXPECT_EQ(memcmp(&object.centre, &before.centre, sizeof object.centre), 0);
    EXPECT_EQ(object.radius, before.radius);
}

// Since init leaves min above max, one extend sets all eight corners to that point, and the radius
// from the centre is 0.
TEST(SectionBox, FirstPointIsBothCornersOfAZeroSizeBox) {
    SectionObject object = emptyObject();
    zrBoxExtend(&object, Vec3{1.5f, -2.0f, 0.25f});
    for (const Vec3& c : object.corners) {
        EXPECT_EQ(c.x, 1.5f);
        EXPECT_EQ(c.y, -2.0f);
        EXPECT_EQ(c.z, 0.25f);
    }
    zrBoxCentre(&object);
    zrBoxRadius(&object);
    EXPECT_EQ(object.radius, 0.0f);
}

TEST(SectionBox, CornersCentreAndRadiusFollowTheExtents) {
    SectionObject object = emptyObject();
    // The two points span x 0..2, y 0..4 and z 0..4.
    zrBoxExtendXYZ(&object, 2.0f, 0.0f, 4.0f);
    zrBoxExtend(&object, Vec3{0.0f, 4.0f, 0.0f});
    zrBoxExtend(&object, Vec3{1.0f, 1.0f, 1.0f});  // inside: changes nothing
    const Vec3 lo = {0, 0, 0}, hi = {2, 4, 4};
    // Corner i takes x from max for 1, 2, 5, 6; y from max for 2, 3, 6, 7; z from max for 4-7.
    const int fromMax[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                               {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(object.corners[i].x, fromMax[i][0] ? hi.x : lo.x);
        EXPECT_EQ(object.corners[i].y, fromMax[i][1] ? hi.y : lo.y);
        EXPECT_EQ(object.corners[i].z, fromMax[i][2] ? hi.z : lo.z);
    }
    zrBoxCentre(&object);
    zrBoxRadius(&object);
    EXPECT_EQ(object.centre.x, 1.0f);
    EXPECT_EQ(object.centre.y, 2.0f);
    EXPECT_EQ(object.centre.z, 2.0f);
    // The centre is (1, 2, 2), and the distance to the far corner (2, 4, 4) is sqrt(1 + 4 + 4) =
    // 3.
    EXPECT_FLOAT_EQ(object.radius, 3.0f);
}

// ---------------------------------------------------------------------------------------------
// One section at four levels

TEST(SectionLod, UnknownTypeCompilesNothingAndKeepsAnEmptyBox) {
    // This works on a copy, so changes to the shared built-in track stay inside the test.
    Track track = builtInTrack();
    SampleList samples({5.0f, 5.3f, 5.6f});
    const GLuint base = glGenLists(4);
    // Each of these values lies outside the section types the build handles.
    for (int type : {-1, 6, 42}) {
        SCOPED_TRACE(type);
        SectionObject sections[4];
        memset(sections, 0x3f, sizeof sections);  // no stale field may survive
        // The object's count must still read 0 afterwards, so the stale 99 here must not reach it.
        polygonCounter = 99;
        zrRecordStart();
        // The arguments are the slot array, the track, the samples, the list base, the first slot
        // (0), the level (2) and the type; the result is slot first + level.
        SectionObject* object =
            zrBuildSectionLod(sections, &track, &samples.list, base, 0, 2, type);
        zrRecordStop();
        EXPECT_EQ(object, &sections[2]);
        // The object gets the name base + 2 even though no list is compiled under it.
        EXPECT_EQ(object->displayList, base + 2);
        EXPECT_EQ(indexOf(zrRecordedCalls(), "glNewList", base + 2), -1);
        EXPECT_EQ(object->polygonCount, 0);
        EXPECT_TRUE(sameBox(*object, emptyObject(), 0.0f));
        EXPECT_EQ(object->centre.x, 0.0f);
        EXPECT_EQ(object->centre.y, 0.0f);
        EXPECT_EQ(object->centre.z, 0.0f);
        // The centre is zero and the radius is the empty box's corner distance, so an unbuilt
        // object is still bounded consistently.
        EXPECT_NEAR(object->radius, emptyRadius, 0.01f);
    }
    glDeleteLists(base, 4);
}

TEST(SectionLod, EachTypeCountsAndBoundsItsFourLevels) {
    Track track = builtInTrack();
    SampleList samples({8.6f, 8.9f, 9.2f});
    // With three samples, road level 0 expects 3 × 3 = 9 polygons and viaduct level 0 expects 225
    // + 8 × 3 = 249.
    const int n = samples.count();
    const int types[] = {ZR_SECTION_ROAD, ZR_SECTION_VIADUCT, ZR_SECTION_BANNER,
                         ZR_SECTION_TREES};
    SectionObject sections[4 * 4] = {};
    track.sections = sections;
    const GLuint base = glGenLists(16);

    zrRecordStart();
    // Type i fills slots 4i to 4i + 3 and the names base + 4i onward.
    for (int i = 0; i < 4; ++i) zrBuildSectionLods(&track, &samples.list, base, 4 * i, types[i]);
    zrRecordStop();
    const std::vector<GlCall> calls = zrRecordedCalls();

    // Starting at -1, the first list must be found at all, and each later list must open after the
    // one before it.
    int previousList = -1;
    for (int i = 0; i < 4; ++i) {
        for (int lod = 0; lod < 4; ++lod) {
            SCOPED_TRACE(testing::Message() << "type " << types[i] << " lod " << lod);
            const SectionObject& object = sections[4 * i + lod];
            EXPECT_EQ(object.polygonCount, expectedPolygons(types[i], lod, n));
            // Its own list, compiled in slot order.
            EXPECT_EQ(object.displayList, base + 4 * i + lod);
            EXPECT_EQ(zrCountCalls("glNewList", object.displayList), 1);
            const int at = indexOf(calls, "glNewList", object.displayList);
            EXPECT_GT(at, previousList);
            if (at >= 0) {
                EXPECT_EQ(calls[at].args[1], GL_COMPILE);
            }
            previousList = at;
            // Slot 4i is level 0 of the type, and its box must hold every lower level.
            EXPECT_TRUE(encloses(sections[4 * i], object));
            // The centre is checked as the box midpoint on x and z.
            EXPECT_EQ(object.centre.x, (object.boxMin.x + object.boxMax.x) * 0.5f);
            EXPECT_EQ(object.centre.z, (object.boxMin.z + object.boxMax.z) * 0.5f);
            const float dx = object.boxMax.x - object.centre.x;
            const float dy = object.boxMax.y - object.centre.y;
            const float dz = object.boxMax.z - object.centre.z;
            // The radius is half the box diagonal, measured from the centre to the maximum corner.
            EXPECT_FLOAT_EQ(object.radius, sqrtf(dx * dx + dy * dy + dz * dz));
        }
    }
    // Tree sections draw exactly a type-0 road and nothing that widens the box; LOD 3 of every
    // type except the banner (its posts) is the surface alone.
    for (int lod = 0; lod < 4; ++lod) {
        // Slots 12 to 15 hold the trees and slots 0 to 3 the road; the boxes must match exactly,
        // with zero tolerance.
        EXPECT_TRUE(sameBox(sections[12 + lod], sections[lod], 0.0f)) << lod;
    }
    EXPECT_TRUE(sameBox(sections[4 + 3], sections[3], 0.0f));
    EXPECT_FALSE(sameBox(sections[8 + 3], sections[3], 0.0f));
    // Generator lists call the texture lists; no texture list is made inside a section list.
    EXPECT_NE(roadTextureList, 0u);
    // These counts are totals over all 16 lists; road 16 means the road texture list is called as
    // many times as there are section lists.
    EXPECT_EQ(zrCountCalls("glCallList", logoTextureList), 3);
    EXPECT_EQ(zrCountCalls("glCallList", treeTextureList), 4);
    EXPECT_EQ(zrCountCalls("glCallList", roadTextureList), 16);
    glDeleteLists(base, 16);
}

TEST(SectionLod, TunnelAndTrussCompileTheirFourLevels) {
    Track track = builtInTrack();
    SampleList samples({5.0f, 5.3f, 5.6f});
    const int n = samples.count();
    SectionObject sections[2 * 4] = {};
    track.sections = sections;
    const GLuint base = glGenLists(8);

    zrRecordStart();
    for (int lod = 0; lod < 4; ++lod) {
        // With first slot 0, each level's object is the slot of the same index.
        EXPECT_EQ(zrBuildSectionLod(sections, &track, &samples.list, base, 0, lod,
                                    ZR_SECTION_TUNNEL),
                  &sections[lod]);
    }
    // The truss fills slots 4 to 7, so its list names follow the tunnel's.
    zrBuildSectionLods(&track, &samples.list, base, 4, ZR_SECTION_TRUSS);
    zrRecordStop();
    const std::vector<GlCall> calls = zrRecordedCalls();

    for (int slot = 0; slot < 8; ++slot) {
        const int type = slot < 4 ? ZR_SECTION_TUNNEL : ZR_SECTION_TRUSS;
        const int lod = slot % 4;
        SCOPED_TRACE(testing::Message() << "type " << type << " lod " << lod);
        const SectionObject& object = sections[slot];
        EXPECT_EQ(object.displayList, base + slot);
        EXPECT_EQ(zrCountCalls("glNewList", object.displayList), 1);
        // With n = 3, the tunnel expects 27, 21, 15 and 0 polygons, and the truss expects 24 + 372
        // = 396, 396, 6 + 372 = 378 and 3 + 372 = 375.
        EXPECT_EQ(object.polygonCount, expectedPolygons(type, lod, n));
    }
    // The tunnel's outer hull and embankment bound it at levels 0 to 2 alike, down to the
    // ground; its lowest level is an empty list with the empty box.
    for (int lod = 1; lod < 3; ++lod) EXPECT_TRUE(sameBox(sections[lod], sections[0], 0.0f));
    EXPECT_EQ(sections[0].boxMin.z, 0.0f);
    EXPECT_GT(sections[0].radius, 0.1f);
    // The lowest tunnel level must be a list that is opened and closed with nothing in between.
    const int open = indexOf(calls, "glNewList", base + 3);
    ASSERT_GE(open, 0);
    // Guards the read of the call after glNewList.
    ASSERT_LT(open + 1, (int)calls.size());
    EXPECT_EQ(calls[open + 1].name, "glEndList");
    EXPECT_TRUE(sameBox(sections[3], emptyObject(), 0.0f));
    EXPECT_EQ(sections[3].centre.x, 0.0f);
    EXPECT_EQ(sections[3].centre.y, 0.0f);
    EXPECT_EQ(sections[3].centre.z, 0.0f);
    EXPECT_NEAR(sections[3].radius, emptyRadius, 0.01f);
    // The truss keeps its lattice, and so its height, at every level, and stays off the
    // ground without columns.
    for (int lod = 1; lod < 4; ++lod) {
        SCOPED_TRACE(lod);
        EXPECT_TRUE(encloses(sections[4], sections[4 + lod]));
        // All four truss levels reach the same top height.
        EXPECT_EQ(sections[4 + lod].boxMax.z, sections[4].boxMax.z);
        EXPECT_GT(sections[4 + lod].radius, 0.1f);
    }
    // The truss box stays above the ground plane.
    EXPECT_GT(sections[4].boxMin.z, 0.0f);
    glDeleteLists(base, 8);
}

// ---------------------------------------------------------------------------------------------
// Texture lists

TEST(SectionTextures, EachListIsMadeOnceAndTheAlphaFunctionSetOnceOutsideAnyList) {
    // Make the three lists anew for this test, then give the process its own back.
    const GLuint savedLists[3] = {roadTextureList, logoTextureList, treeTextureList};
    // Zeroed names make the build create the three texture lists, so their creation can be
    // recorded here.
    roadTextureList = logoTextureList = treeTextureList = 0;

    Track track = builtInTrack();
    SampleList samples({5.0f, 5.3f, 5.6f});
    SectionObject sections[4 * 4] = {};
    track.sections = sections;
    const GLuint base = glGenLists(16);
    // Each type appears twice, so the second section of each kind must reuse the lists made for
    // the first.
    const int types[] = {ZR_SECTION_TREES, ZR_SECTION_BANNER, ZR_SECTION_TREES, ZR_SECTION_BANNER};

    // Drains any earlier GL errors, so that the build's own error check cannot report one that was
    // left behind.
    while (glGetError() != GL_NO_ERROR) {}
    testing::internal::CaptureStderr();
    zrRecordStart();
    for (int i = 0; i < 4; ++i) zrBuildSectionLods(&track, &samples.list, base, 4 * i, types[i]);
    zrRecordStop();
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::vector<GlCall> calls = zrRecordedCalls();

    struct Recipe {
        const char* what;
        GLuint list;
        const char* file;
        int width, components;
        GLenum mode, wrapT;
    };
    // Each entry holds a list name read after the build, the picture file, the expected width and
    // component count, the environment mode and the T wrap mode.
    const Recipe recipes[] = {
        {"road", roadTextureList, "road.raw", 256, 3, GL_DECAL, GL_REPEAT},
        {"logo", logoTextureList, "ostrel.raw", 256, 3, GL_DECAL, GL_CLAMP},
        {"tree", treeTextureList, "tree.raw", 128, 4, GL_MODULATE, GL_REPEAT},
    };
    int made[3];
    for (int i = 0; i < 3; ++i) {
        const Recipe& r = recipes[i];
        SCOPED_TRACE(r.what);
        ASSERT_NE(r.list, 0u);
        EXPECT_EQ(zrCountCalls("glNewList", r.list), 1);
        made[i] = indexOf(calls, "glNewList", r.list);
        // The list: the loader's upload, then the environment mode and the four parameters.
        int close = made[i] + 1;
        while (close < (int)calls.size() && calls[close].name != "glEndList") ++close;
        ASSERT_LT(close, (int)calls.size());
        const std::vector<GlCall> body(calls.begin() + made[i] + 1, calls.begin() + close);
        ASSERT_GE(body.size(), 5u);
        // Only the last five calls are fixed, because what the loader uploads before them depends
        // on whether the file exists.
        const std::vector<GlCall> tail(body.end() - 5, body.end());
        EXPECT_TRUE(sameCalls(
            tail, Stream()
                      .call("glTexEnvf", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (double)r.mode})
                      .call("glTexParameterf", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT})
                      .call("glTexParameterf", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (double)r.wrapT})
                      .call("glTexParameterf", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST})
                      .call("glTexParameterf", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST})
                      .calls,
            0.0));
        if (fileExists(r.file)) {
            int uploads = 0;
            for (const GlCall& c : body) {
                if (c.name != "glTexImage2D") continue;
                ++uploads;
                // In glTexImage2D, argument 2 is the internal component count, argument 3 is the
                // width and argument 4 is the height. The tree picture is 128 wide and 256 high.
                EXPECT_EQ(c.args[2], r.components);
                EXPECT_EQ(c.args[3], r.width);
                EXPECT_EQ(c.args[4], 256);
            }
            EXPECT_EQ(uploads, 1);
        } else {
            // A missing picture is reported and the list is still made.
            EXPECT_NE(printed.find(std::string("No Texture File: ") + r.file), std::string::npos);
        }
    }
    // Road first, before any section list; logo and tree lists before their first section.
    EXPECT_EQ(made[0], 0);
    // Slot 0 holds trees, so the tree list must exist before the first section list opens.
    EXPECT_LT(made[2], indexOf(calls, "glNewList", base));
    // Slot 4 holds the first banner, so the logo list must exist before it.
    EXPECT_LT(made[1], indexOf(calls, "glNewList", base + 4));

    // The alpha function: once, right after the tree list is closed, while no list is open.
    ASSERT_EQ(zrCallsNamed("glAlphaFunc").size(), 1u);
    const int alpha = indexOf(calls, "glAlphaFunc", GL_NOTEQUAL);
    ASSERT_GE(alpha, 0);
    EXPECT_EQ(calls[alpha].args[1], 0.0);
    ASSERT_GE(alpha, 2);
    // The expected order is the tree list's glEndList, then the error check, then
    // glAlphaFunc(GL_NOTEQUAL, 0).
    EXPECT_EQ(calls[alpha - 2].name, "glEndList");
    EXPECT_EQ(calls[alpha - 1].name, "glGetError");  // the check after the list is made
    EXPECT_GT(alpha, made[2]);
    int open = 0;
    // Counting opens and closes up to the alpha call gives the number of lists still compiling; 0
    // means the call runs outside any list.
    for (int i = 0; i < alpha; ++i) {
        if (calls[i].name == "glNewList") ++open;
        if (calls[i].name == "glEndList") --open;
    }
    EXPECT_EQ(open, 0);
    EXPECT_EQ(withoutLoaderLines(printed), "");  // no "Error" from the GL check

    glDeleteLists(base, 16);
    // When the process already had its own lists, the ones made here are deleted and the old names
    // are restored; otherwise the new lists stay in use.
    if (savedLists[0] != 0) {
        glDeleteLists(roadTextureList, 1);
        glDeleteLists(logoTextureList, 1);
        glDeleteLists(treeTextureList, 1);
        roadTextureList = savedLists[0];
        logoTextureList = savedLists[1];
        treeTextureList = savedLists[2];
    }
}

// ---------------------------------------------------------------------------------------------
// Statistics and deletion

TEST(SectionStats, PrintsTheFourTotalsOverEverySlotOnlyWithDebugOn) {
    Track track = builtInTrack();
    // Two sections plus one extra slot give (2 + 1) × 4 = 12 slots, and slot i has level i % 4.
    track.sectionCount = 2;
    track.extraSectionCount = 1;
    SectionObject sections[12] = {};
    // The level totals are 10 + 100 + 123000 = 123110, 20 + 200 + 1 = 221, 30 + 300 + 2 = 332 and
    // 40 + 400 + 3 = 443. %05i pads to five digits, and the six-digit total is printed in full.
    const int counts[12] = {10, 20, 30, 40, 100, 200, 300, 400, 123000, 1, 2, 3};
    for (int i = 0; i < 12; ++i) sections[i].polygonCount = counts[i];
    track.sections = sections;

    // The debug flag is global, so it is put back after both captures.
    const int savedDebug = debugEnabled;
    debugEnabled = 1;
    testing::internal::CaptureStderr();
    zrPrintSectionStats(&track);
    const std::string on = testing::internal::GetCapturedStderr();
    debugEnabled = 0;
    testing::internal::CaptureStderr();
    zrPrintSectionStats(&track);
    const std::string off = testing::internal::GetCapturedStderr();
    debugEnabled = savedDebug;

    EXPECT_EQ(on,
              "\nVantrel Stats\n"
              "123110 LOD1 (High)   Polygons\n"
              "00221 LOD2 (Medium) Polygons\n"
              "00332 LOD3 (Low)    Polygons\n"
              "00443 LOD4 (Shadow) Polygons\n");
    // With debug off, nothing is printed at all.
    EXPECT_EQ(off, "");
}

TEST(SectionDelete, DeletesTheWholeBlockOfSectionLists) {
    SavedListBase saved;
    Track track = builtInTrack();
    track.sectionCount = 2;
    track.extraSectionCount = 1;
    const GLuint base = glGenLists(12);
    // Each name is made into a real, empty list, so glIsList turning false afterwards shows the
    // deletion took effect.
    for (GLuint i = 0; i < 12; ++i) {
        glNewList(base + i, GL_COMPILE);
        glEndList();
    }
    sectionListBase = base;
    zrRecordStart();
    zrDeleteSections(&track);
    zrRecordStop();
    EXPECT_TRUE(sameCalls(zrRecordedCalls(), deleteCall(base, 12)));
    for (GLuint i = 0; i < 12; ++i) EXPECT_FALSE(glIsList(base + i)) << i;

    // Without reserved names there is nothing to delete.
    sectionListBase = 0;
    zrRecordStart();
    zrDeleteSections(&track);
    zrRecordStop();
    EXPECT_TRUE(zrRecordedCalls().empty());
}

// ---------------------------------------------------------------------------------------------
// The whole build

// Builds the built-in track with the given section types (null: its own) and checks every
// object, the statistics and the deletion.
static void buildWholeTrack(const int* types) {
    SavedListBase saved;
    Track track = Track{};
    ASSERT_EQ(zrLoadTrack(&track, "track.rg"), 1);
    if (types) track.sectionTypes = types;
    // The build must leave param at startParam, whatever value it was given here.
    track.param = 0.0f;
    const int savedDebug = debugEnabled;
    // Debug is on so that the build prints its statistics, which are checked at the end of the
    // captured text.
    debugEnabled = 1;
    testing::internal::CaptureStderr();
    zrRecordStart();
    zrBuildSections(&track);
    zrRecordStop();
    const std::string printed = testing::internal::GetCapturedStderr();
    debugEnabled = savedDebug;
    ASSERT_NE(track.sections, nullptr);

    EXPECT_EQ(track.param, track.startParam);
    int totals[4] = {0, 0, 0, 0};
    // The loop assumes the built-in track's nine sections.
    for (int s = 0; s < 9; ++s) {
        // Recomputes each section's sample count the same way the build does, so the expected
        // polygon counts can follow the section lengths.
        const int n = sectionSampleCount(&track, s);
        const int type = track.sectionTypes[s];
        for (int lod = 0; lod < 4; ++lod) {
            SCOPED_TRACE(testing::Message() << "section " << s << " lod " << lod);
            const SectionObject& object = track.sections[4 * s + lod];
            // The lists run consecutively from sectionListBase, four per section.
            EXPECT_EQ(object.displayList, sectionListBase + 4 * s + lod);
            EXPECT_EQ(zrCountCalls("glNewList", object.displayList), 1);
            EXPECT_EQ(object.altDisplayList, 0u);
            EXPECT_EQ(object.polygonCount, expectedPolygons(type, lod, n));
            EXPECT_TRUE(encloses(track.sections[4 * s], object));
            if (type == ZR_SECTION_TUNNEL && lod == 3) {
                // An empty list with an empty box.
                EXPECT_TRUE(sameBox(object, emptyObject(), 0.0f));
                EXPECT_NEAR(object.radius, emptyRadius, 0.01f);
            } else {
                EXPECT_GT(object.radius, 0.1f);
                // The upper bound on the radius catches a box left partly empty or stretched by
                // stray vertices.
                EXPECT_LT(object.radius, 5.0f);
            }
            totals[lod] += object.polygonCount;
        }
        // Every type but the truss, which has no columns, reaches the ground at its highest
        // level.
        if (type != ZR_SECTION_TRUSS) {
            EXPECT_EQ(track.sections[4 * s].boxMin.z, 0.0f) << s;
        }
    }
    // The statistics close the build's output.
    const std::string stats = statsText(totals);
    ASSERT_GE(printed.size(), stats.size());
    // Only the tail of the captured text is compared, because the build may print other lines
    // before the statistics.
    EXPECT_EQ(printed.substr(printed.size() - stats.size()), stats);

    zrRecordStart();
    zrDeleteSections(&track);
    zrRecordStop();
    // Nine sections × 4 levels gives one deletion of 36 names, and the first and last names are
    // checked as gone.
    EXPECT_TRUE(sameCalls(zrRecordedCalls(), deleteCall(sectionListBase, 36)));
    EXPECT_FALSE(glIsList(sectionListBase));
    EXPECT_FALSE(glIsList(sectionListBase + 35));
    // The section array is released by the caller here.
    free(track.sections);
}

TEST(BuildSections, BuiltInTrackGivesEverySectionFourBoundedCountedLists) {
    buildWholeTrack(nullptr);
}

TEST(BuildSections, TunnelsAndTrussesAmongTheOtherTypesGiveFourBoundedCountedLists) {
    // Two of each in a row, and every other type once.
    static const int types[9] = {ZR_SECTION_TUNNEL, ZR_SECTION_TUNNEL, ZR_SECTION_TRUSS,
                                 ZR_SECTION_TRUSS,  ZR_SECTION_VIADUCT, ZR_SECTION_BANNER,
                                 ZR_SECTION_ROAD,   ZR_SECTION_TREES,  ZR_SECTION_TUNNEL};
    buildWholeTrack(types);
}


TEST(BuildSections, ExtraSlotsAreReservedAndZeroedButNeverFilled) {
    SavedListBase saved;
    Track track = Track{};
    zrLoadTrack(&track, "track.rg");
    // With one extra section, slots 36 to 39 are allocated and zeroed but never built, yet their
    // names are reserved, so the deletion covers 40.
    track.extraSectionCount = 1;
    testing::internal::CaptureStderr();
    zrBuildSections(&track);
    // The build's output is captured only to keep it off the test log.
    testing::internal::GetCapturedStderr();
    ASSERT_NE(track.sections, nullptr);
    const SectionObject zero = {};
    for (int slot = 36; slot < 40; ++slot) {
        EXPECT_EQ(memcmp(&track.sections[slot], &zero, sizeof zero), 0) << slot;
    }
    zrRecordStart();
    zrDeleteSections(&track);
    zrRecordStop();
    EXPECT_TRUE(sameCalls(zrRecordedCalls(), deleteCall(sectionListBase, 40)));
    free(track.sections);
}

TEST(BuildSections, WithoutMemoryForTheSectionsReportsAndBuildsNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer ends the process on a failed allocation";
#endif
    SavedListBase saved;
    Track track = Track{};
    zrLoadTrack(&track, "track.rg");
    // At four objects per section, 2^20 sections need far more memory than the limit below allows.
    track.sectionCount = 1 << 20;  // hundreds of megabytes of section objects
    // Let the address space grow by a little only, so the allocation fails.
    long pages = 0;
    // The first field of statm is the process's current size in pages.
    FILE* statm = fopen("/proc/self/statm", "r");
    ASSERT_NE(statm, nullptr);
    ASSERT_EQ(fscanf(statm, "%ld", &pages), 1);
    fclose(statm);
    rlimit original;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &original), 0);
    rlimit tight = original;
    // The limit is the current size (taking 4096-byte pages) plus 64 MiB, so the process can keep
    // running but the section array cannot fit.
    tight.rlim_cur = (rlim_t)pages * 4096 + (64u << 20);
    // An existing limit that is already tighter would make this setup meaningless, so the test is
    // skipped.
    if (original.rlim_cur != RLIM_INFINITY && original.rlim_cur < tight.rlim_cur) {
        GTEST_SKIP() << "address space already limited";
    }

    testing::internal::CaptureStderr();
    zrRecordStart();
    // The limit is applied only after capture and recording have started, and is lifted straight
    // after the build, so only the build runs under it.
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    zrBuildSections(&track);
    setrlimit(RLIMIT_AS, &original);
    zrRecordStop();
    const std::string printed = testing::internal::GetCapturedStderr();

    EXPECT_EQ(printed, "ZR:(zrBuildSections) Memory Error\n");
    EXPECT_EQ(track.sections, nullptr);
    EXPECT_EQ(sectionListBase, 0u);
    // No GL call at all means not even list names were reserved before the failure.
    EXPECT_TRUE(zrRecordedCalls().empty());

    // The frames go on without the track: whole scene passes (culling on and off) draw the
    // terrain and sky and call no section list.
    zrLoadTrack(&track, "track.rg");
    track.sectionCount = 1 << 20;
    // A window size, viewer defaults and a ride position are set so that a full scene pass can run
    // on this track.
    track.windowWidth = 320;
    track.windowHeight = 200;
    zrViewerDefaults(&track);
    track.param = track.startParam;
    zrRideInit(&track);
    SectionObject sky = emptyObject(), terrain = emptyObject();
    SectionObject lead = emptyObject(), other = emptyObject();
    // The fake names make the terrain and sky calls identifiable in the recording.
    sky.displayList = 900001;
    terrain.displayList = 900002;
    GlStateCache savedCache;
    zrTestBeginCleanState(&savedCache);
    for (int culling : {1, 0}) {
        appCulling = culling;
        zrRecordStart();
        zrDrawScene(&track, &sky, &terrain, &lead, &other);
        zrRecordStop();
        std::vector<double> lists;
        for (const GlCall& call : zrCallsNamed("glCallList")) lists.push_back(call.args[0]);
        // Both culling paths draw only the terrain and then the sky, and no section list.
        EXPECT_EQ(lists, (std::vector<double>{900002, 900001})) << "culling " << culling;
    }
    zrTestEndCleanState(&savedCache);
    appCulling = 1;
    zrRecordStart();
    zrDeleteSections(&track);
    zrRecordStop();
    // sectionListBase stayed at 0, so deleting calls nothing.
    EXPECT_TRUE(zrRecordedCalls().empty());
}
