// Road section (type 0) and the road surface: every call of the strips and caps, the box,
// the polygon count and the facing of the embankment.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "geometry/zr_geometry.h"
#include "tests/gl/test_section_support.h"

using namespace sectiontest;

namespace {

const GLuint roadList = 4242;  // only called by name inside the compiled list
// The half-width used by the section and by every expected helper. The caps show its meaning: they
// join the road edges at ±d to ground points at ±1.5·d.
const float d = 0.25f;

// Expected calls after the surface strip: the grey list colour, the skirt on each side, then one
// GL_QUADS block holding both caps. The end cap lists its corners in the opposite turn to the
// start cap, so each winds outwards from its own end.
Stream expectedSkirtsAndCaps(const SampleList& samples) {
    Stream e;
    e.listColour(0.3f, 0.3f, 0.3f);
    e.append(expectedSkirt(samples, d, 1.5f * d)).append(expectedSkirt(samples, -d, -1.5f * d));
    e.call("glBegin", {GL_QUADS});
    // The caps close the section at its first and last sample, so their frames come from those two
    // parameters.
    const TrackFrame first = frameAt(samples.nodes.front().param);
    const TrackFrame last = frameAt(samples.nodes.back().param);
    e.normal(neg(v3(first.tangent)));
    e.vertex(ground(first, 1.5f * d)).vertex(ground(first, -1.5f * d));
    e.vertex(offset(first, -d, 0)).vertex(offset(first, d, 0));
    e.normal(v3(last.tangent));
    e.vertex(ground(last, 1.5f * d)).vertex(offset(last, d, 0));
    e.vertex(offset(last, -d, 0)).vertex(ground(last, -1.5f * d));
    return e.call("glEnd");
}

// Records the calls that zrRoadSection compiles into the list, with its polygon count; the object
// keeps the bounding box that the section computes.
Recording recordRoad(SampleList& samples, SectionObject* object, int lod) {
    return recordCompiled(
        [&] { zrRoadSection(&builtInTrack(), &samples.list, object, d, lod, roadList); });
}

}  // namespace

// Levels 0 to 2 must all give the full section, call for call.
TEST(RoadSection, EmitsSurfaceSkirtsAndCapsAtLevels0To2) {
    SampleList samples({5.0f, 5.3f, 5.6f});
    Stream expected = expectedSurface(samples, roadList, d);
    expected.append(expectedSkirtsAndCaps(samples));
    for (int lod = 0; lod <= 2; ++lod) {
        SCOPED_TRACE(lod);
        SectionObject object = emptyObject();
        const Recording r = recordRoad(samples, &object, lod);
        EXPECT_TRUE(sameCalls(r.calls, expected.calls));
        // Each of the three strips counts one polygon per sample, so 3 samples give 9. The two cap
        // quads add nothing, as the surface-only count at level 3 shows.
        EXPECT_EQ(r.polygons, 3 * samples.count());
        // The box holds every strip vertex (the caps repeat them) and reaches the ground.
        EXPECT_TRUE(sameBox(object, boxOf(verticesOf(r.calls))));
        EXPECT_FLOAT_EQ(object.boxMin.z, 0.0f);
    }
}

TEST(RoadSection, LowestLevelIsTheSurfaceAloneAndSoIsItsBox) {
    SampleList samples({5.0f, 5.3f, 5.6f});
    SectionObject full = emptyObject();
    recordRoad(samples, &full, 0);
    SectionObject surface = emptyObject();
    // Level 3 drops the skirts and caps.
    const Recording r = recordRoad(samples, &surface, 3);
    EXPECT_TRUE(sameCalls(r.calls, expectedSurface(samples, roadList, d).calls));
    EXPECT_EQ(r.polygons, samples.count());
    EXPECT_TRUE(sameBox(surface, boxOf(verticesOf(r.calls))));
    EXPECT_GT(surface.boxMin.z, 0.05f);  // the road runs above the ground here
    // The full box holds the surface box, and it is wider because the skirts spread out from ±d to
    // ±1.5·d.
    EXPECT_TRUE(encloses(full, surface));
    EXPECT_LT(surface.boxMax.x - surface.boxMin.x, full.boxMax.x - full.boxMin.x);
}

TEST(RoadSection, SurfaceSkirtsAndCapsFaceOutwardsWithTheirNormals) {
    SampleList samples({5.0f, 5.3f, 5.6f});
    SectionObject object = emptyObject();
    const Recording r = recordRoad(samples, &object, 0);
    // In order, the strips are the surface, the left skirt and the right skirt; the single
    // GL_QUADS block holds both caps.
    const auto strips = primitives(r.calls, GL_QUAD_STRIP);
    const auto quads = primitives(r.calls, GL_QUADS);
    ASSERT_EQ(strips.size(), 3u);
    ASSERT_EQ(quads.size(), 1u);
    const TrackFrame first = frameAt(5.0f);
    const TrackFrame last = frameAt(5.6f);
    // Facing of each first quad against where it must look; its normals agree.
    struct Case {
        const char* what;
        Vec3 facing;
        Vec3 outwards;
        Vec3 normal;
    };
    // Returns the first normal given inside a primitive, or the zero vector when it carries none.
    auto firstNormal = [](const std::vector<GlCall>& calls) {
        for (const GlCall& c : calls) {
            if (baseName(c.name) == "glNormal3f") {
                return Vec3{(float)c.args[0], (float)c.args[1], (float)c.args[2]};
            }
        }
        return Vec3{0, 0, 0};
    };
    // Its first four vertices are the start cap and the next four the end cap, hence the
    // quadFacing offsets 0 and 4.
    const std::vector<Vec3> capVertices = verticesOf(quads[0]);
    const Case cases[] = {
        {"surface", stripFacing(verticesOf(strips[0])), v3(first.up), firstNormal(strips[0])},
        {"left skirt", stripFacing(verticesOf(strips[1])), v3(first.side),
         firstNormal(strips[1])},
        {"right skirt", stripFacing(verticesOf(strips[2])), neg(v3(first.side)),
         firstNormal(strips[2])},
        {"start cap", quadFacing(capVertices, 0), neg(v3(first.tangent)),
         neg(v3(first.tangent))},
        {"end cap", quadFacing(capVertices, 4), v3(last.tangent), v3(last.tangent)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A cosine above 0.2 keeps each face within about 78 degrees of outwards; a cosine above
        // 0.5 keeps its normal within 60 degrees of that face.
        EXPECT_GT(dot(unit(c.facing), c.outwards), 0.2f);
        EXPECT_GT(dot(unit(c.facing), unit(c.normal)), 0.5f);
    }
    // The cap is the trapezoid under the road: two ground corners, two road edges.
    EXPECT_FLOAT_EQ(capVertices[0].z, 0.0f);
    EXPECT_FLOAT_EQ(capVertices[1].z, 0.0f);
    EXPECT_GT(capVertices[2].z, 0.05f);
    EXPECT_GT(capVertices[3].z, 0.05f);
}

TEST(RoadSurface, TextureRepeatsOncePerSampleAcrossFromLeftToRight) {
    // A real section's samples, as the build makes them.
    Track& track = builtInTrack();
    // The list covers one ninth of the parameter range, from 3.0 + 2·span to 3.0 + 3·span.
    const float span = (track.paramEnd - track.paramStart) / 9.0f;
    ParamList list = {3.0f + 2 * span, 3.0f + 3 * span, nullptr};
    zrSampleByLength(&track, &list, list.start, list.end);
    // Appending the end parameter makes the list's last node sit at list.end.
    zrParamListAppend(&list, list.end);
    int count = 0;
    for (ParamNode* n = list.head; n; n = n->next) ++count;
    ASSERT_GE(count, 3);

    SectionObject object = emptyObject();
    const Recording r =
        recordCompiled([&] { zrRoadSurface(&track, &list, &object, d, 0, roadList); });
    // The list is freed once recording is done, because only the recorded calls are checked after
    // this point.
    zrParamListFree(&list);
    const auto coords = [&] {
        std::vector<GlCall> result;
        for (const GlCall& c : r.calls) {
            if (c.name == "glTexCoord2f") result.push_back(c);
        }
        return result;
    }();
    // Each sample gives a left and a right coordinate, so there are twice as many coordinates as
    // samples.
    ASSERT_EQ((int)coords.size(), 2 * count);
    for (int i = 0; i < 2 * count; ++i) {
        // s alternates 0 and 1 from left to right, and t counts samples from 1: i=0 gives (0,1),
        // i=1 gives (1,1), and i=2 gives (0,2).
        EXPECT_EQ(coords[i].args[0], i % 2) << i;
        EXPECT_EQ(coords[i].args[1], i / 2 + 1) << i;
    }
    EXPECT_EQ(coords.back().args[1], count);
    // The surface alone counts one polygon per sample.
    EXPECT_EQ(r.polygons, count);
}
