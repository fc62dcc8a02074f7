// Track files in the section build: the shipped track builds every section cleanly, and the
// built-in track's statistics stay as they were when ZR_TRACK is unset.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/zr_diag.h"
#include "geometry/zr_geometry.h"
#include "tests/gl/test_section_support.h"

using namespace sectiontest;

namespace {

// Holds one build's results: the loaded track, whatever the build printed to stderr, and the first
// GL error read after it.
struct Built {
    Track track;
    std::string printed;
    GLenum error;
};

// Loads the track ZR_TRACK names (or the built-in one) and builds its sections with debug
// output on; the caller deletes them with deleteBuilt.
void loadAndBuild(const char* trackFile, Built* built) {
    // The loader reads ZR_TRACK, so the variable is set or cleared before each load and cleared
    // again right after, leaving nothing behind for later tests.
    if (trackFile) {
        setenv("ZR_TRACK", trackFile, 1);
    } else {
        unsetenv("ZR_TRACK");
    }
    built->track = Track{};
    const int loaded = zrLoadTrack(&built->track, "track.rg");
    unsetenv("ZR_TRACK");
    // A failed ASSERT here returns only from this helper; the test that called it carries on with
    // whatever was built.
    ASSERT_EQ(loaded, 1);
    // Drains earlier GL errors so the value read after the build belongs to the build alone.
    while (glGetError() != GL_NO_ERROR) {}
    // The statistics are printed to stderr only with debug output on; the previous setting is
    // restored afterwards.
    const int savedDebug = debugEnabled;
    debugEnabled = 1;
    testing::internal::CaptureStderr();
    zrBuildSections(&built->track);
    built->printed = testing::internal::GetCapturedStderr();
    debugEnabled = savedDebug;
    built->error = glGetError();
    ASSERT_NE(built->track.sections, nullptr);
}

void deleteBuilt(Built* built) {
    // GL lists are deleted first, then the array the pointer holds, which is nulled so it no
    // longer dangles.
    zrDeleteSections(&built->track);
    free(built->track.sections);
    built->track.sections = nullptr;
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The size test comes first so the offset cannot wrap: text "ab" with tail "abc" gives false
    // without comparing.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(TrackFileBuild, WithoutZrTrackTheBuiltInStatisticsAreUnchanged) {
    SavedListBase saved;
    Built built;
    loadAndBuild(nullptr, &built);
    EXPECT_EQ(built.error, (GLenum)GL_NO_ERROR);
    EXPECT_TRUE(endsWith(built.printed, "\nVantrel Stats\n"
                                        "00693 LOD1 (High)   Polygons\n"
                                        "00447 LOD2 (Medium) Polygons\n"
                                        "00447 LOD3 (Low)    Polygons\n"
                                        "00143 LOD4 (Shadow) Polygons\n"))
        << built.printed;
    deleteBuilt(&built);
}

TEST(TrackFileBuild, TheShippedTrackBuildsEverySectionWithoutGlErrors) {
    SavedListBase saved;
    Built built;
    loadAndBuild(ZR_SOURCE_DIR "/data/tracks/grand_loop.trk", &built);
    const Track& track = built.track;
    EXPECT_EQ(built.error, (GLenum)GL_NO_ERROR);
    EXPECT_EQ(built.printed.find("Error"), std::string::npos) << built.printed;
    // After building, the track's parameter is expected to be back at its start value.
    EXPECT_EQ(track.param, track.startParam);

    int totals[4] = {0, 0, 0, 0};
    bool seen[6] = {false, false, false, false, false, false};
    for (int s = 0; s < track.sectionCount; ++s) {
        const int type = track.sectionTypes[s];
        seen[type] = true;
        const int n = sectionSampleCount(&track, s);
        for (int lod = 0; lod < 4; ++lod) {
            SCOPED_TRACE(testing::Message() << "section " << s << " type " << type << " lod " << lod);
            // Objects are stored four per section, level of detail fastest: section 2 at lod 3 is
            // entry 11, and its display list is sectionListBase + 11.
            const SectionObject& object = track.sections[4 * s + lod];
            EXPECT_EQ(object.displayList, sectionListBase + 4 * s + lod);
            EXPECT_TRUE(glIsList(object.displayList));
            EXPECT_EQ(object.polygonCount, expectedPolygons(type, lod, n));
            // Each lower level must fit inside the section's high-detail box.
            EXPECT_TRUE(encloses(track.sections[4 * s], object));
            totals[lod] += object.polygonCount;
        }
        // Every section is over the terrain and under the sky.
        const SectionObject& high = track.sections[4 * s];
        EXPECT_GE(high.boxMin.x, -8.0f) << s;
        EXPECT_GE(high.boxMin.y, -8.0f) << s;
        EXPECT_LE(high.boxMax.x, 8.0f) << s;
        EXPECT_LE(high.boxMax.y, 8.0f) << s;
        EXPECT_GE(high.boxMin.z, 0.0f) << s;
        EXPECT_LT(high.boxMax.z, 2.0f) << s;
    }
    // The shipped track has to use every one of the six section types.
    for (int type = 0; type < 6; ++type) EXPECT_TRUE(seen[type]) << "type " << type;
    // The printed totals are the per-level polygon sums over all sections.
    EXPECT_TRUE(endsWith(built.printed, statsText(totals))) << built.printed;
    deleteBuilt(&built);
}
