// Viaduct section (type 2): columns, surface, kerb and underside strips per level of detail.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "geometry/zr_geometry.h"
#include "tests/gl/test_section_support.h"

using namespace sectiontest;

namespace {

const GLuint roadList = 4243;
const float d = 0.25f;

}  // namespace

TEST(ViaductSection, EmitsColumnsSurfaceKerbsAndUndersideByLevel) {
    Track& track = builtInTrack();
    SampleList samples({7.6f, 8.0f, 8.4f});
    // Five columns from the start in fifths of the section; none at its end.
    const float columnParams[5] = {7.6f, 7.76f, 7.92f, 8.08f, 8.24f};
    const int n = samples.count();
    const int polygons[4] = {225 + 8 * n, 45 + 2 * n, 45 + 2 * n, n};

    for (int lod = 0; lod < 4; ++lod) {
        SCOPED_TRACE(lod);
        SectionObject scratch = emptyObject();
        Stream expected;
        expected.listColour(0.3f, 0.3f, 0.3f);
        for (float t : columnParams) {
            expected.append(
                recordCompiled([&] { zrSupportColumn(&track, &scratch, t, lod); }).calls);
        }
        const Recording surface = recordCompiled(
            [&] { zrRoadSurface(&track, &samples.list, &scratch, d, lod, roadList); });
        expected.append(surface.calls);
        if (lod == 0) {
            expected.listColour(0.3f, 0.3f, 0.3f);
            for (const StripRow& row : kerbRows) expected.append(expectedStrip(samples, row, d));
        }
        if (lod <= 2) {
            expected.listColour(0.4f, 0.4f, 0.4f).append(expectedStrip(samples, undersideRow, d));
        }

        SectionObject object = emptyObject();
        const Recording r = recordCompiled(
            [&] { zrViaductSection(&track, &samples.list, &object, d, lod, roadList); });
        EXPECT_TRUE(sameCalls(r.calls, expected.calls));
        EXPECT_EQ(r.polygons, polygons[lod]);
        EXPECT_TRUE(sameBox(object, boxOf(verticesOf(r.calls))));
        if (lod == 3) {
            EXPECT_TRUE(sameBox(object, boxOf(verticesOf(surface.calls))));
        } else {
            EXPECT_NEAR(object.boxMin.z, 0.0f, 1e-6f);  // the columns stand on the ground
        }
    }
}

TEST(ViaductSection, KerbsFaceAlongTheirNormalsAndTheUndersideLooksDown) {
    SampleList samples({7.6f, 8.0f, 8.4f});
    SectionObject object = emptyObject();
    const Recording r = recordCompiled(
        [&] { zrViaductSection(&builtInTrack(), &samples.list, &object, d, 0, roadList); });
    // The deck strips are the last seven quad strips: six kerbs, then the underside.
    const auto strips = primitives(r.calls, GL_QUAD_STRIP);
    ASSERT_GE(strips.size(), 7u);
    const TrackFrame first = frameAt(7.6f);
    for (int i = 0; i < 7; ++i) {
        const StripRow& row = i < 6 ? kerbRows[i] : undersideRow;
        SCOPED_TRACE(row.what);
        const Vec3 facing = unit(stripFacing(verticesOf(strips[strips.size() - 7 + i])));
        EXPECT_GT(row.facingSign * dot(facing, row.normal(first)), 0.9f);
    }
    const Vec3 underside = unit(stripFacing(verticesOf(strips.back())));
    EXPECT_LT(underside.z, -0.9f);
}
