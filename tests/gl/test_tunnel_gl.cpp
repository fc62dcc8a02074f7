// Tunnel section (type 1): every strip, the portal and its base per level of detail, the box,
// the polygon count and which way each face looks.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "geometry/zr_geometry.h"
#include "tests/gl/test_section_support.h"

using namespace sectiontest;

namespace {

const GLuint roadList = 4244;
const float d = 0.25f;

// The cross-section in half-widths; every face looks the way of its normal.
const StripRow ceilingRow = {"ceiling", downUnit, -1.0f, 0.8f, 1.0f, 0.8f, 1};
const StripRow innerWallRows[] = {
    {"left inner wall", minusSide, 1.0f, 0.8f, 1.0f, 0.0f, 1},
    {"right inner wall", plusSide, -1.0f, 0.0f, -1.0f, 0.8f, 1},
};
const StripRow outerRows[] = {
    {"outer roof", upUnit, 1.3f, 1.0f, -1.3f, 1.0f, 1},
    {"left outer wall", plusSide, 1.3f, 0.0f, 1.3f, 1.0f, 1},
    {"right outer wall", minusSide, -1.3f, 1.0f, -1.3f, 0.0f, 1},
};

// The frame round the mouth and the quad below it, at the first sample; the frame's normal
// is given inside it, where it takes no node of the list (zrTunnelPortal).
Stream expectedPortal(const SampleList& samples) {
    const TrackFrame f = frameAt(samples.nodes.front().param);
    Stream e;
    e.call("glBegin", {GL_QUAD_STRIP}).normal(neg(v3(f.tangent)));
    e.vertex(offset(f, 1.3f * d, 0)).vertex(offset(f, d, 0));
    e.vertex(offset(f, 1.3f * d, d)).vertex(offset(f, d, 0.8f * d));
    e.vertex(offset(f, -1.3f * d, d)).vertex(offset(f, -d, 0.8f * d));
    e.vertex(offset(f, -1.3f * d, 0)).vertex(offset(f, -d, 0));
    e.call("glEnd").call("glBegin", {GL_QUADS});
    e.vertex(ground(f, 2 * d)).vertex(ground(f, -2 * d));
    e.vertex(offset(f, -1.3f * d, 0)).vertex(offset(f, 1.3f * d, 0));
    return e.call("glEnd");
}

// The tunnel at one level, with the strips alone (what must make up the box) kept apart.
struct ExpectedTunnel {
    Stream calls;
    Stream strips;
};

ExpectedTunnel expectedTunnel(const SampleList& samples, int lod) {
    ExpectedTunnel e;
    auto strip = [&](const Stream& s) {
        e.calls.append(s);
        e.strips.append(s);
    };
    if (lod == 0) {
        strip(expectedSurface(samples, roadList, d));
        e.calls.listColour(0.3f, 0.3f, 0.3f);
        strip(expectedStrip(samples, ceilingRow, d));
    }
    if (lod <= 1) {
        e.calls.listColour(0.3f, 0.2f, 0.2f);
        for (const StripRow& row : innerWallRows) strip(expectedStrip(samples, row, d));
    }
    if (lod <= 2) {
        e.calls.listColour(0.3f, 0.3f, 0.3f).append(expectedPortal(samples));
        for (const StripRow& row : outerRows) strip(expectedStrip(samples, row, d));
        strip(expectedSkirt(samples, 1.3f * d, 2 * d));
        strip(expectedSkirt(samples, -1.3f * d, -2 * d));
    }
    return e;
}

Recording recordTunnel(SampleList& samples, SectionObject* object, int lod) {
    return recordCompiled(
        [&] { zrTunnelSection(&builtInTrack(), &samples.list, object, d, lod, roadList); });
}

Vec3 normalOf(const GlCall& call) {
    return Vec3{(float)call.args[0], (float)call.args[1], (float)call.args[2]};
}

// Index of the glBegin of the one quad strip with eight vertices, or -1.
int portalBegin(const std::vector<GlCall>& calls) {
    for (int i = 0; i < (int)calls.size(); ++i) {
        if (calls[i].name != "glBegin" || calls[i].args[0] != GL_QUAD_STRIP) continue;
        int vertices = 0;
        for (int k = i + 1; k < (int)calls.size() && calls[k].name != "glEnd"; ++k) {
            if (baseName(calls[k].name) == "glVertex3f") ++vertices;
        }
        if (vertices == 8) return i;
    }
    return -1;
}

}  // namespace

TEST(TunnelSection, EmitsItsPartsByLevelAndBoundsTheStripsAlone) {
    SampleList samples({5.0f, 5.3f, 5.6f});
    const int n = samples.count();
    const int polygons[4] = {9 * n, 7 * n, 5 * n, 0};
    for (int lod = 0; lod < 4; ++lod) {
        SCOPED_TRACE(lod);
        const ExpectedTunnel expected = expectedTunnel(samples, lod);
        SectionObject object = emptyObject();
        const Recording r = recordTunnel(samples, &object, lod);
        EXPECT_TRUE(sameCalls(r.calls, expected.calls.calls));
        EXPECT_EQ(r.polygons, polygons[lod]);
        if (lod == 3) {
            EXPECT_TRUE(r.calls.empty());
            EXPECT_TRUE(sameBox(object, emptyObject(), 0.0f));
            continue;
        }
        EXPECT_TRUE(sameBox(object, boxOf(verticesOf(expected.strips.calls))));
        EXPECT_FLOAT_EQ(object.boxMin.z, 0.0f);  // the embankment reaches the ground
    }
}

TEST(TunnelSection, PortalAndBaseStandOnlyAtTheStartFacingArrivingTraffic) {
    SampleList samples({5.0f, 5.3f, 5.6f});
    const TrackFrame first = frameAt(5.0f);
    const Vec3 back = neg(v3(first.tangent));
    for (int lod = 0; lod < 3; ++lod) {
        SCOPED_TRACE(lod);
        SectionObject object = emptyObject();
        const Recording r = recordTunnel(samples, &object, lod);
        // Every strip along the track has one vertex pair per sample; the portal has eight
        // vertices and is the only primitive drawn once.
        int portals = 0;
        for (const auto& strip : primitives(r.calls, GL_QUAD_STRIP)) {
            const std::vector<Vec3> v = verticesOf(strip);
            if (v.size() != 8u) {
                EXPECT_EQ(v.size(), 2u * samples.count());
                continue;
            }
            ++portals;
            // Three quads round the mouth, all facing back along the track.
            for (size_t quad = 0; quad < 6; quad += 2) {
                EXPECT_GT(dot(unit(stripFacing(v, quad)), back), 0.99f) << quad;
            }
            // The opening: inner corners 1 half-width out and 0.8 up, outer 1.3 out and 1 up.
            EXPECT_NEAR(length(sub(v[1], v[7])), 2 * d, 1e-5f);
            EXPECT_NEAR(length(sub(v[3], v[1])), 0.8f * d, 1e-5f);
            EXPECT_NEAR(length(sub(v[0], v[6])), 2.6f * d, 1e-5f);
            EXPECT_NEAR(length(sub(v[2], v[0])), d, 1e-5f);
        }
        EXPECT_EQ(portals, 1);

        // The portal's normal, given first inside it, is -T and the base quad keeps it.
        const int begin = portalBegin(r.calls);
        ASSERT_GT(begin, 0);
        ASSERT_EQ(baseName(r.calls[begin + 1].name), "glNormal3f");
        const Vec3 normal = normalOf(r.calls[begin + 1]);
        EXPECT_NEAR(length(sub(normal, back)), 0.0f, 1e-6f);

        const auto quads = primitives(r.calls, GL_QUADS);
        ASSERT_EQ(quads.size(), 1u);
        const std::vector<Vec3> base = verticesOf(quads[0]);
        ASSERT_EQ(base.size(), 4u);
        for (const GlCall& call : quads[0]) EXPECT_NE(baseName(call.name), "glNormal3f");
        EXPECT_GT(dot(unit(quadFacing(base)), back), 0.9f);
        // From the two ground points up to the two outer feet under the portal.
        EXPECT_FLOAT_EQ(base[0].z, 0.0f);
        EXPECT_FLOAT_EQ(base[1].z, 0.0f);
        const Vec3 sideOnGround = {first.side.x, first.side.y, 0.0f};
        EXPECT_NEAR(length(sub(base[0], base[1])), 4 * d * length(sideOnGround), 1e-5f);
        EXPECT_NEAR(length(sub(base[2], base[3])), 2.6f * d, 1e-5f);
        EXPECT_GT(base[2].z, 0.05f);
    }
}

TEST(TunnelSection, EveryStripFacesTheWayOfItsNormal) {
    SampleList samples({5.0f, 5.3f, 5.6f});
    SectionObject object = emptyObject();
    const Recording r = recordTunnel(samples, &object, 0);
    const TrackFrame first = frameAt(5.0f);
    // Surface, ceiling, two inner walls, portal, roof, two outer walls, two embankments.
    const auto strips = primitives(r.calls, GL_QUAD_STRIP);
    ASSERT_EQ(strips.size(), 10u);
    struct Case {
        const char* what;
        size_t strip;
        Vec3 looks;  // where the front face must look
    };
    const Case cases[] = {
        {"surface", 0, v3(first.up)},
        {"ceiling, seen from the road", 1, neg(v3(first.up))},
        {"left inner wall, seen from the road", 2, neg(v3(first.side))},
        {"right inner wall, seen from the road", 3, v3(first.side)},
        {"outer roof", 5, v3(first.up)},
        {"left outer wall", 6, v3(first.side)},
        {"right outer wall", 7, neg(v3(first.side))},
        {"left embankment", 8, v3(first.side)},
        {"right embankment", 9, neg(v3(first.side))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec3 facing = unit(stripFacing(verticesOf(strips[c.strip])));
        EXPECT_GT(dot(facing, c.looks), 0.2f);  // the embankments slope steeply
        // The first normal of the strip agrees with its facing.
        ASSERT_EQ(baseName(strips[c.strip][0].name), "glNormal3f");
        EXPECT_GT(dot(unit(normalOf(strips[c.strip][0])), facing), 0.5f);
    }
}
