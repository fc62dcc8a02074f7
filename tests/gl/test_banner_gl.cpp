// Banner (type 4) and tree (type 5) sections: road, posts, panel and trees per level of detail.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "geometry/zr_geometry.h"
#include "scenery/zr_scenery.h"
#include "tests/gl/test_section_support.h"

using namespace sectiontest;

namespace {

// These are plain numbers passed to the builders and looked for among the recorded glCallList
// arguments.
const GLuint roadList = 4244;
const GLuint logoList = 4245;
const GLuint treeList = 4246;
const float scale = 0.25f;

// The road is recorded alone into a scratch object, so the object under test is untouched;
// expected streams start with this recording.
Recording recordRoadSection(SampleList& samples, int lod) {
    SectionObject scratch = emptyObject();
    return recordCompiled(
        [&] { zrRoadSection(&builtInTrack(), &samples.list, &scratch, scale, lod, roadList); });
}

Vec3 up(Vec3 p, float z) { return Vec3{p.x, p.y, p.z + z}; }

}  // namespace

TEST(BannerSection, RoadThenTwoPostsThenThePanelAboveLevel3) {
    SampleList samples({8.6f, 8.9f, 9.2f});
    const int n = samples.count();
    // The banner stands at the section's end, its posts 0.2375 either side of the centre line.
    const TrackFrame end = frameAt(9.2f);
    // A positive offset gives the left post; both posts are 0.3 tall.
    const Vec3 left = offset(end, 0.2375f, 0), right = offset(end, -0.2375f, 0);
    SectionObject scratch = emptyObject();
    const Recording leftPost = recordCompiled([&] { zrThinTube(&scratch, left, up(left, 0.3f)); });
    const Recording rightPost =
        recordCompiled([&] { zrThinTube(&scratch, right, up(right, 0.3f)); });

    for (int lod = 0; lod < 4; ++lod) {
        SCOPED_TRACE(lod);
        const Recording road = recordRoadSection(samples, lod);
        Stream expected;
        expected.append(road.calls).listColour(0.8f, 0.1f, 0.1f);
        expected.append(leftPost.calls).append(rightPost.calls);
        // The panel is drawn only at levels 0 to 2: a textured quad between heights 0.18 and 0.30,
        // with culling off while it is drawn.
        if (lod < 3) {
            expected.call("glCallList", {logoList}).call("glEnable", {GL_TEXTURE_2D});
            expected.call("glDisable", {GL_CULL_FACE}).listColour(1, 1, 1);
            expected.call("glBegin", {GL_QUADS});
            expected.texCoord(1, 1).vertex(up(right, 0.18f));
            expected.texCoord(0, 1).vertex(up(left, 0.18f));
            expected.texCoord(0, 0).vertex(up(left, 0.30f));
            expected.texCoord(1, 0).vertex(up(right, 0.30f));
            expected.call("glEnd").call("glDisable", {GL_TEXTURE_2D});
            expected.call("glEnable", {GL_CULL_FACE});
        }

        SectionObject object = emptyObject();
        const Recording r = recordCompiled([&] {
            zrBannerSection(&builtInTrack(), &samples.list, &object, scale, lod, logoList,
                            roadList);
        });
        EXPECT_TRUE(sameCalls(r.calls, expected.calls));
        // With n=3, levels 0 to 2 give 3×3+8 = 17 and level 3 gives 3+8 = 11. The 8 is present at
        // every level, so it does not come from the panel.
        EXPECT_EQ(r.polygons, (lod < 3 ? 3 * n : n) + 8);
        EXPECT_EQ(zrCountCalls("glCallList", logoList), lod < 3 ? 1 : 0);
        // The box holds the road and the posts, which enclose the panel.
        std::vector<Vec3> counted = verticesOf(road.calls);
        for (const Vec3& p : verticesOf(leftPost.calls)) counted.push_back(p);
        for (const Vec3& p : verticesOf(rightPost.calls)) counted.push_back(p);
        EXPECT_TRUE(sameBox(object, boxOf(counted)));
    }
}

TEST(TreeSection, TreesOfEvenSamplesOnTheLeftThenOddSamplesOnTheRight) {
    SampleList samples({3.3f, 3.4f, 3.5f, 3.6f, 3.7f});
    const int n = samples.count();
    auto base = [](float t, float side) {
        const TrackFrame f = frameAt(t);
        return Vec3{f.position.x + side * 0.5f * f.side.x, f.position.y + side * 0.5f * f.side.y,
                    0.0f};
    };
    // Even-index samples (3.3, 3.5, 3.7) stand 0.5 along the side vector, and odd ones (3.4, 3.6)
    // 0.5 against it, all at height 0.
    const Vec3 bases[] = {base(3.3f, 1), base(3.5f, 1), base(3.7f, 1), base(3.4f, -1),
                          base(3.6f, -1)};
    SectionObject scratch = emptyObject();
    Stream trees;
    // Each tree is recorded into a scratch object and the recordings are concatenated in the order
    // of bases: the left trees first, then the right.
    for (const Vec3& b : bases) trees.append(recordCompiled([&] { zrTree(b, &scratch); }).calls);

    for (int lod = 0; lod < 4; ++lod) {
        SCOPED_TRACE(lod);
        const Recording road = recordRoadSection(samples, lod);
        Stream expected;
        // The tree list is called at every level, but the trees themselves follow only at levels 0
        // to 2.
        expected.append(road.calls).call("glCallList", {treeList});
        if (lod < 3) expected.append(trees);

        SectionObject object = emptyObject();
        const Recording r = recordCompiled([&] {
            zrTreeSection(&builtInTrack(), &samples.list, &object, scale, lod, treeList, roadList);
        });
        EXPECT_TRUE(sameCalls(r.calls, expected.calls));
        // Trees neither count nor widen the box: it is the road's.
        EXPECT_EQ(r.polygons, lod < 3 ? 3 * n : n);
        EXPECT_TRUE(sameBox(object, boxOf(verticesOf(road.calls))));
    }

    // The first sample's tree stands left of the road (along S), the second's right of it.
    const TrackFrame f0 = frameAt(3.3f), f1 = frameAt(3.4f);
    EXPECT_GT(dot(sub(bases[0], v3(f0.position)), v3(f0.side)), 0.4f);
    EXPECT_LT(dot(sub(bases[3], v3(f1.position)), v3(f1.side)), -0.4f);
}

TEST(Tree, TwoCrossedTexturedQuadsWithAlphaTestAndCullingLeftOff) {
    const Vec3 b = {1.0f, -2.0f, 0.0f};
    SectionObject object = emptyObject();
    const Recording r = recordCompiled([&] { zrTree(b, &object); });
    Stream e;
    e.call("glDisable", {GL_CULL_FACE}).call("glEnable", {GL_ALPHA_TEST});
    e.call("glEnable", {GL_TEXTURE_2D}).call("glBegin", {GL_QUADS});
    e.call("glColor4f", {1, 1, 1, 1});
    // Two quads 0.4 tall cross at the base. One runs along x at y=-2 (x from 0.85 to 1.15), the
    // other along y at x=1 (y from -2.15 to -1.85).
    e.texCoord(1, 0).vertex(Vec3{1.15f, -2.0f, 0.0f});
    e.texCoord(1, 1).vertex(Vec3{1.15f, -2.0f, 0.4f});
    e.texCoord(0, 1).vertex(Vec3{0.85f, -2.0f, 0.4f});
    e.texCoord(0, 0).vertex(Vec3{0.85f, -2.0f, 0.0f});
    e.texCoord(1, 0).vertex(Vec3{1.0f, -1.85f, 0.0f});
    e.texCoord(1, 1).vertex(Vec3{1.0f, -1.85f, 0.4f});
    e.texCoord(0, 1).vertex(Vec3{1.0f, -2.15f, 0.4f});
    e.texCoord(0, 0).vertex(Vec3{1.0f, -2.15f, 0.0f});
    e.call("glEnd").call("glDisable", {GL_TEXTURE_2D}).call("glDisable", {GL_ALPHA_TEST});
    EXPECT_TRUE(sameCalls(r.calls, e.calls));
    // The tree adds no polygons and leaves the object's box as empty as it started.
    EXPECT_EQ(r.polygons, 0);
    EXPECT_TRUE(sameBox(object, emptyObject()));
}
