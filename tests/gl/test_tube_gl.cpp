// Tubes, thin bars and support columns: the strips, their normals and vertices, the box and
// the polygon count.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "geometry/zr_geometry.h"
#include "tests/gl/test_section_support.h"

using namespace sectiontest;

namespace {

Recording recordTube(SectionObject* object, Vec3 p0, Vec3 p1, float r0, float r1, int sides,
                     int segments) {
    return recordCompiled([&] { zrTube(object, p0, p1, r0, r1, sides, segments); });
}

// Distance of p from the line through p0 along the unit axis, and how far along it lies.
void axisPosition(Vec3 p, Vec3 p0, Vec3 axis, float* radial, float* along) {
    *along = dot(sub(p, p0), axis);
    *radial = length(sub(sub(p, p0), mul(axis, *along)));
}

}  // namespace

TEST(Tube, SweepsOneQuadStripPerSideWithCornerNormals) {
    const Vec3 p0 = {1.0f, 2.0f, 0.5f}, p1 = {1.5f, 2.2f, 1.3f};
    SectionObject object = emptyObject();
    const Recording r = recordTube(&object, p0, p1, 0.1f, 0.04f, 5, 2);
    EXPECT_TRUE(sameCalls(r.calls, expectedTube(p0, p1, 0.1f, 0.04f, 5, 2).calls));
    EXPECT_EQ(r.polygons, 10);
    EXPECT_TRUE(sameBox(object, boxOf(verticesOf(r.calls))));

    // Every vertex sits at its ring's radius and station, with a unit normal across the axis.
    const Vec3 axis = unit(sub(p1, p0));
    const float l = length(sub(p1, p0));
    const auto strips = primitives(r.calls, GL_QUAD_STRIP);
    ASSERT_EQ(strips.size(), 5u);
    for (size_t side = 0; side < strips.size(); ++side) {
        ASSERT_EQ(strips[side].size(), 12u);  // 3 rings x 2 corners x (normal, vertex)
        for (int k = 0; k < 6; ++k) {
            const GlCall& n = strips[side][2 * k];
            const GlCall& p = strips[side][2 * k + 1];
            const Vec3 normal = {(float)n.args[0], (float)n.args[1], (float)n.args[2]};
            const Vec3 point = {(float)p.args[0], (float)p.args[1], (float)p.args[2]};
            float radial, along;
            axisPosition(point, p0, axis, &radial, &along);
            const int ring = k / 2;
            EXPECT_NEAR(radial, 0.1f + ring * (0.04f - 0.1f) / 2, 1e-5f);
            EXPECT_NEAR(along, ring * l / 2, 1e-5f);
            EXPECT_NEAR(length(normal), 1.0f, 1e-5f);
            EXPECT_NEAR(dot(normal, axis), 0.0f, 1e-5f);
        }
    }
    // The sides close round: the last side ends on the first side's first corner.
    EXPECT_TRUE(sameCalls({strips[4][3]}, {strips[0][1]}));
}

TEST(Tube, CoincidingEndsCollapseOntoTheStartPointWithZeroNormals) {
    const Vec3 p = {1.0f, -2.0f, 0.25f};
    SectionObject object = emptyObject();
    const Recording r = recordTube(&object, p, p, 0.1f, 0.1f, 6, 1);
    EXPECT_EQ(r.polygons, 6);
    EXPECT_EQ(primitives(r.calls, GL_QUAD_STRIP).size(), 6u);
    int vertices = 0;
    for (const GlCall& c : r.calls) {
        if (baseName(c.name) == "glVertex3f") {
            ++vertices;
            EXPECT_TRUE(sameCalls({c}, Stream().vertex(p).calls));
        } else if (baseName(c.name) == "glNormal3f") {
            EXPECT_TRUE(sameCalls({c}, Stream().normal(Vec3{0, 0, 0}).calls));
        }
    }
    EXPECT_EQ(vertices, 24);
    EXPECT_TRUE(sameBox(object, boxOf({p})));
}

TEST(Tube, WithoutSidesDrawsAndCountsNothing) {
    SectionObject object = emptyObject();
    const Recording r = recordTube(&object, Vec3{0, 0, 0}, Vec3{0, 0, 1}, 0.1f, 0.1f, 0, 1);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(r.polygons, 0);
    EXPECT_TRUE(sameBox(object, emptyObject()));
}

TEST(ThinTube, IsASquareBarWithCornersOnTheReferenceFrame) {
    const Vec3 p0 = {0, 0, 0}, p1 = {0, 0, 0.3f};
    SectionObject object = emptyObject();
    const Recording r = recordCompiled([&] { zrThinTube(&object, p0, p1); });
    EXPECT_TRUE(sameCalls(r.calls, expectedTube(p0, p1, 0.0074f, 0.0074f, 4, 1).calls));
    EXPECT_EQ(r.polygons, 4);
    // A vertical bar: U = unit(z x reference) = (-0.98944, 0.14494, 0) and V = U x z, so the
    // first corner lies 0.0074 along (0.14494, 0.98944, 0).
    const std::vector<Vec3> v = verticesOf(r.calls);
    ASSERT_EQ(v.size(), 16u);
    EXPECT_NEAR(v[0].x, 0.0074f * 0.14494f, 1e-6f);
    EXPECT_NEAR(v[0].y, 0.0074f * 0.98944f, 1e-6f);
    EXPECT_NEAR(v[0].z, 0.0f, 1e-6f);
    EXPECT_NEAR(v[1].x, 0.0074f * -0.98944f, 1e-6f);  // the next corner, on U
    EXPECT_NEAR(v[1].y, 0.0074f * 0.14494f, 1e-6f);
    EXPECT_NEAR(v[3].z, 0.3f, 1e-6f);
}

TEST(SupportColumn, VariantsDrawDetailedSimpleOrNoColumn) {
    Track& track = builtInTrack();
    const float t = 8.0f;
    Vec3 q;
    zrTrackPosition(&track, t, &q);
    ASSERT_GT(q.z, 0.05f);
    auto at = [&](float z) { return Vec3{q.x, q.y, z}; };
    SectionObject scratch = emptyObject();
    Stream detailed;
    detailed.append(recordTube(&scratch, at(0), at(0.02f), 0.1f, 0.1f, 15, 1).calls);
    detailed.append(recordTube(&scratch, at(0.02f), at(0.04f), 0.1f, 0.03f, 15, 1).calls);
    detailed.append(recordTube(&scratch, at(0.04f), at(q.z - 0.01f), 0.03f, 0.03f, 15, 1).calls);
    const Stream simple = Stream().append(recordTube(&scratch, at(0), q, 0.03f, 0.03f, 9, 1).calls);

    struct Case {
        int variant;
        const Stream* expected;
        int polygons;
        float top;
        float halfWidth;  // widest radius
    };
    const Stream none;
    const Case cases[] = {
        {0, &detailed, 45, q.z - 0.01f, 0.1f},
        {1, &simple, 9, q.z, 0.03f},
        {2, &simple, 9, q.z, 0.03f},
        {3, &none, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        SectionObject object = emptyObject();
        const Recording r = recordCompiled([&] { zrSupportColumn(&track, &object, t, c.variant); });
        EXPECT_TRUE(sameCalls(r.calls, c.expected->calls));
        EXPECT_EQ(r.polygons, c.polygons);
        if (c.polygons == 0) {
            EXPECT_TRUE(sameBox(object, emptyObject()));
            continue;
        }
        // Absolute sizes: from the ground to just under (or at) the track, round its line.
        EXPECT_NEAR(object.boxMin.z, 0.0f, 1e-6f);
        EXPECT_NEAR(object.boxMax.z, c.top, 1e-5f);
        EXPECT_NEAR(object.boxMax.x - object.boxMin.x, 2 * c.halfWidth, 0.1f * c.halfWidth);
        EXPECT_NEAR((object.boxMax.x + object.boxMin.x) / 2, q.x, 0.1f * c.halfWidth);
    }
}
