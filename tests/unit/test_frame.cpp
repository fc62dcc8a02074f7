/*
 * Checks the track frame code on the track loaded from track.rg. It compares zrTrackFrame's
 * position and axes with hand-worked values, and checks along the loop that they are orthonormal,
 * that they agree with zrTrackDerivative and zrTrackAngles, and that they are banked by the roll.
 * It checks the rotation zrRotateFrame gives a TrackFrame and a Viewer alike, then
 * zrTransformVectors, and zrAffineInverse by multiplying the result back with a row-vector
 * product. Each Frame test reloads the track into a zeroed Track in SetUp, so no test depends on
 * another.
 */
#include <gtest/gtest.h>

#include "tests/unit/unit_support.h"
#include <math.h>
#include <stddef.h>
#include <string.h>

#include <string>

#include "track/zr_track.h"

namespace {

class Frame : public testing::Test {
protected:
    void SetUp() override { zrLoadTrack(&track, "track.rg"); }
    Track track{};
};

// Worked values at t 3 and t 5; the tolerance of 5e-4 is half a unit in the third place.
TEST_F(Frame, BuiltInFramesToThreePlaces) {
    struct Case {
        float t;
        V3 position, tangent, up, side;
    };
    const Case cases[] = {
        {3.0f, {-2.333, 3.667, 0.008}, {0.894, -0.447, 0.006}, {-0.005, 0.002, 1.000},
         {0.447, 0.894, 0.0}},
        // side.y is 0.24849 (worked by hand from the rows): 0.2485 to four places.
        {5.0f, {4.5, 1.0, 0.125}, {0.242, 0.968, 0.061}, {-0.155, -0.023, 0.988},
         {-0.958, 0.2485, -0.145}},
    };
    for (const Case& c : cases) {
        TrackFrame f;
        zrTrackFrame(&track, c.t, &f);
        EXPECT_VEC_NEAR(v(f.position), c.position, 5e-4, c.t);
        EXPECT_VEC_NEAR(v(f.tangent), c.tangent, 5e-4, c.t);
        EXPECT_VEC_NEAR(v(f.up), c.up, 5e-4, c.t);
        EXPECT_VEC_NEAR(v(f.side), c.side, 5e-4, c.t);
    }
}

// Everywhere on the loop: unit, mutually perpendicular axes with up = tangent x side, the
// tangent along the curve, the angles from the angle spline and the side banked by the roll.
TEST_F(Frame, AxesOrthonormalAndBankedByRoll) {
    // Samples t from 3 to 12.875 in steps of 0.125, 80 frames in all.
    for (float t = 3.0f; t < 13.0f; t += 0.125f) {
        TrackFrame f;
        zrTrackFrame(&track, t, &f);
        const V3 tangent = v(f.tangent), up = v(f.up), side = v(f.side);
        EXPECT_NEAR(dot(tangent, tangent), 1.0, 1e-5) << t;
        EXPECT_NEAR(dot(up, up), 1.0, 1e-5) << t;
        EXPECT_NEAR(dot(side, side), 1.0, 1e-5) << t;
        EXPECT_NEAR(dot(tangent, up), 0.0, 1e-5) << t;
        EXPECT_NEAR(dot(tangent, side), 0.0, 1e-5) << t;
        EXPECT_NEAR(dot(up, side), 0.0, 1e-5) << t;
        EXPECT_VEC_NEAR(cross(tangent, side), up, 1e-5, t);
        // Up stays near vertical at every sample, which the side.z check below relies on.
        EXPECT_GT(up.z, 0.9) << t;

        Vec3 point, derivative, angles;
        zrTrackDerivative(&track, t, &point, &derivative);
        const double length = sqrt(dot({derivative.x, derivative.y, derivative.z},
                                        {derivative.x, derivative.y, derivative.z}));
        EXPECT_VEC_NEAR(tangent, (V3{derivative.x / length, derivative.y / length,
                                     derivative.z / length}), 1e-5, t);
        // Tolerance 0: the frame's position is exactly the point zrTrackDerivative gives.
        EXPECT_VEC_NEAR(v(f.position), (V3{point.x, point.y, point.z}), 0.0, t);
        zrTrackAngles(&track, t, &angles);
        // Compared exactly: the frame carries x, y and z of the angle spline as roll, yaw and
        // pitch unchanged.
        EXPECT_EQ(f.roll, angles.x) << t;
        EXPECT_EQ(f.yaw, angles.y) << t;
        EXPECT_EQ(f.pitch, angles.z) << t;
        // The unbanked side is horizontal; rolling by r lifts it by sin r towards up.
        const double horizontal = sqrt(tangent.x * tangent.x + tangent.y * tangent.y);
        // 0.017453292 turns degrees into radians; with a tangent of plan length 0.9 and roll 30,
        // side.z must be 0.45.
        EXPECT_NEAR(side.z, sin(f.roll * 0.017453292) * horizontal, 1e-5) << t;
        // Left of travel: the plan-view cross product tangent x side points up.
        EXPECT_GT(tangent.x * side.y - tangent.y * side.x, 0.0) << t;
    }
}

// Each angle alone, about the axes of a frame that is not aligned with the world axes.
TEST_F(Frame, EachAngleTurnsTheDescribedAxes) {
    TrackFrame start{};
    zrTrackFrame(&track, 3.0f, &start);  // roll 0 there: no rotation applied yet
    const V3 t0 = v(start.tangent), u0 = v(start.up), s0 = v(start.side);
    // 35 degrees in radians, with its cosine and sine shared by all three cases.
    const double a = 35.0 * 0.017453292, c = cos(a), s = sin(a);
    struct Case {
        float roll, yaw, pitch;
        V3 tangent, up, side;
    };
    // Pitch turns tangent towards up about side, roll turns up towards minus side about tangent,
    // and yaw turns tangent towards side about up, each leaving its own axis alone.
    const Case cases[] = {
        {0, 0, 35, combine(c, t0, s, u0), combine(c, u0, -s, t0), s0},
        {35, 0, 0, t0, combine(c, u0, -s, s0), combine(c, s0, s, u0)},
        {0, 35, 0, combine(c, t0, s, s0), u0, combine(c, s0, -s, t0)},
    };
    for (const Case& k : cases) {
        TrackFrame f = start;
        zrRotateFrame(&f, k.roll, k.yaw, k.pitch);
        const std::string what = "roll " + std::to_string(k.roll) + " yaw " +
                                 std::to_string(k.yaw) + " pitch " + std::to_string(k.pitch);
        EXPECT_VEC_NEAR(v(f.tangent), k.tangent, 1e-5, what);
        EXPECT_VEC_NEAR(v(f.up), k.up, 1e-5, what);
        EXPECT_VEC_NEAR(v(f.side), k.side, 1e-5, what);
        // Only the first three floats are compared; the w of every vector is checked separately
        // and must come out as 1.
        EXPECT_EQ(memcmp(&f.position, &start.position, 3 * sizeof(float)), 0) << what;
        EXPECT_EQ(f.position.w, 1.0f);
        EXPECT_EQ(f.tangent.w, 1.0f);
        EXPECT_EQ(f.up.w, 1.0f);
        EXPECT_EQ(f.side.w, 1.0f);
    }
}

// Pitch first, then roll, then yaw, each about the axes the frame had on entry.
TEST(RotateFrame, AnglesApplyPitchRollYawInOrder) {
    struct Case {
        float roll, yaw, pitch;
        V3 tangent, up, side;
    };
    // Traced for the first case: pitch 90 sends tangent x to z and up z to -x; yaw 90 then turns
    // about the entry up axis z, sending those to (0,0,1) and (0,-1,0), and side y to (-1,0,0).
    const Case cases[] = {
        {0, 90, 90, {0, 0, 1}, {0, -1, 0}, {-1, 0, 0}},   // pitch before yaw
        {90, 0, 90, {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},   // pitch before roll
        {90, 90, 0, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},     // roll before yaw
    };
    for (const Case& k : cases) {
        // Position (5,6,7), tangent along x, up along z and side along y; the four zeros fill the
        // remaining fields.
        TrackFrame f = {{5, 6, 7, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, 0, 0, 0, 0};
        zrRotateFrame(&f, k.roll, k.yaw, k.pitch);
        const std::string what = "roll " + std::to_string(k.roll) + " yaw " +
                                 std::to_string(k.yaw) + " pitch " + std::to_string(k.pitch);
        EXPECT_VEC_NEAR(v(f.tangent), k.tangent, 1e-6, what);
        EXPECT_VEC_NEAR(v(f.up), k.up, 1e-6, what);
        EXPECT_VEC_NEAR(v(f.side), k.side, 1e-6, what);
        EXPECT_VEC_NEAR(v(f.position), (V3{5, 6, 7}), 0.0, what);
    }
}

TEST(RotateFrame, ZeroAnglesChangeNothingAtAll) {
    TrackFrame f;
    float* raw = &f.position.x;
    // Fills every float of the frame with a distinct value, so memcmp below sees any field that a
    // zero rotation rewrites.
    for (int i = 0; i < (int)(sizeof f / sizeof(float)); ++i) raw[i] = 0.37f * (float)i - 2.0f;
    const TrackFrame before = f;
    zrRotateFrame(&f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(memcmp(&f, &before, sizeof f), 0);
    // Negative zeros must be treated as no rotation too, leaving the bytes as they were.
    zrRotateFrame(&f, -0.0f, 0.0f, -0.0f);
    EXPECT_EQ(memcmp(&f, &before, sizeof f), 0);

    Viewer viewer{};
    float* cam = &viewer.eye.x;
    // Fills the sixteen floats starting at eye with distinct values.
    for (int i = 0; i < 16; ++i) cam[i] = 0.5f * (float)i + 1.0f;
    const Viewer still = viewer;
    zrRotateFrame(&viewer, 0.0f, -0.0f, 0.0f);
    EXPECT_EQ(memcmp(&viewer, &still, sizeof viewer), 0);
}

// The camera's forward, up and side turn exactly as a frame's tangent, up and side.
TEST_F(Frame, ViewerTurnsLikeAFrame) {
    TrackFrame f;
    zrTrackFrame(&track, 7.3f, &f);
    Viewer viewer{};
    viewer.eye = f.position;
    viewer.forward = f.tangent;
    viewer.up = f.up;
    viewer.side = f.side;
    viewer.lookAt = {1, 2, 3};
    const Viewer before = viewer;
    // The same angles are given to frame and viewer, and the results must match bit for bit.
    zrRotateFrame(&f, 12.0f, -40.0f, 25.0f);
    zrRotateFrame(&viewer, 12.0f, -40.0f, 25.0f);
    EXPECT_EQ(memcmp(&viewer.eye, &f.position, sizeof(Vec4)), 0);
    EXPECT_EQ(memcmp(&viewer.forward, &f.tangent, sizeof(Vec4)), 0);
    EXPECT_EQ(memcmp(&viewer.up, &f.up, sizeof(Vec4)), 0);
    EXPECT_EQ(memcmp(&viewer.side, &f.side, sizeof(Vec4)), 0);
    // Everything from lookAt to the end of Viewer is left byte for byte as it was.
    EXPECT_EQ(memcmp(&viewer.lookAt, &before.lookAt,
                     sizeof viewer - offsetof(Viewer, lookAt)), 0);
}

TEST(TransformVectors, UsesUpperLeftRowsInPlace) {
    const float m[16] = {
        1, 2, 3, 99,
        -4, 5, 6, 99,
        7, -8, 9, 99,
        99, 99, 99, 99,
    };
    float a[4] = {1, 0, 0, -1};
    float b[4] = {0, 1, 0, -2};
    float c[4] = {1, 2, 3, -3};
    // Each vector becomes the upper-left 3×3 rows times it: c = (1,2,3) gives 1+4+9 = 14, -4+10+18
    // = 24 and 7-16+27 = 18. The 99s are never read, and each w is kept.
    zrTransformVectors(m, a, b, c);
    const float expectA[4] = {1, -4, 7, -1};
    const float expectB[4] = {2, 5, -8, -2};
    const float expectC[4] = {14, 24, 18, -3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i], expectA[i]) << i;
        EXPECT_EQ(b[i], expectB[i]) << i;
        EXPECT_EQ(c[i], expectC[i]) << i;
    }
}

// Row-vector product: p' = p * m with the translation in row 3.
void multiply(const float a[16], const float b[16], double out[16]) {
    // Sums in double, so float rounding in the product does not hide errors of the inverse.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += (double)a[4 * r + k] * b[4 * k + c];
            out[4 * r + c] = sum;
        }
    }
}

TEST(AffineInverse, IdentityAndRigidMotion) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float out[16];
    // Every byte set to 0x7f first, so each output value must be written by the inverse to match.
    memset(out, 0x7f, sizeof out);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zrAffineInverse(identity, out), 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], identity[i]) << i;

    // Rotation of 30 degrees about z and 20 about x, then a translation row.
    const double cz = cos(0.5235988), sz = sin(0.5235988), cx = cos(0.3490659), sx = sin(0.3490659);
    const double rot[3][3] = {
        {cz, sz * cx, sz * sx},
        {-sz, cz * cx, cz * sx},
        {0, -sx, cx},
    };
    const double translation[3] = {2.5, -1.0, 4.0};
    float m[16] = {0};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[4 * r + c] = (float)rot[r][c];
    }
    for (int c = 0; c < 3; ++c) m[12 + c] = (float)translation[c];
    m[15] = 1.0f;
    EXPECT_EQ(zrAffineInverse(m, out), 1);
    for (int r = 0; r < 3; ++r) {
        // A rotation's inverse is its transpose; the fourth column of the result comes out 0.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[4 * r + c], rot[c][r], 1e-6) << r << c;
        EXPECT_EQ(out[4 * r + 3], 0.0f);
    }
    for (int c = 0; c < 3; ++c) {
        // -(t . column c of the transpose) = -(t . row c of the rotation)
        const double expected = -(translation[0] * rot[c][0] + translation[1] * rot[c][1] +
                                  translation[2] * rot[c][2]);
        EXPECT_NEAR(out[12 + c], expected, 1e-5) << c;
    }
    EXPECT_EQ(out[15], 1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A general affine matrix, and a regular one whose determinant is tiny only because it is
// small (1e-15): both invert.
TEST(AffineInverse, GeneralAndSmallMatricesInvert) {
    const float general[16] = {2, 1, 0, 7, 0.5f, 3, -1, 7, 1, 0, 4, 7, -3, 2, 1, 7};
    // A uniform scale of 1e-5 has determinant 1e-15 and must still be inverted, not reported
    // singular.
    const float small[16] = {1e-5f, 0, 0, 0, 0, 1e-5f, 0, 0, 0, 0, 1e-5f, 0, 1, 1, 1, 1};
    const float* cases[] = {general, small};
    for (const float* m : cases) {
        float out[16];
        testing::internal::CaptureStderr();
        ASSERT_EQ(zrAffineInverse(m, out), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        float affine[16];
        memcpy(affine, m, sizeof affine);
        affine[3] = affine[7] = affine[11] = 0.0f;  // the fourth column is not read
        affine[15] = 1.0f;
        double product[16];
        multiply(affine, out, product);
        for (int i = 0; i < 16; ++i) {
            // Indices 0, 5, 10 and 15 are the diagonal, which must be 1.
            EXPECT_NEAR(product[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-5) << i;
        }
    }
}

TEST(AffineInverse, SingularMatrixReportedOnceAndOutputUntouched) {
    const float zeroRow[16] = {0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0, 1, 1, 1, 1};
    // Row 1 is twice row 0, so the 3×3 part has determinant 0.
    const float coplanar[16] = {1, 2, 3, 0, 2, 4, 6, 0, 0, 1, 5, 0, 0, 0, 0, 1};
    const float* cases[] = {zeroRow, coplanar};
    for (const float* m : cases) {
        float out[16];
        for (int i = 0; i < 16; ++i) out[i] = 100.0f + (float)i;
        float before[16];
        memcpy(before, out, sizeof out);
        testing::internal::CaptureStderr();
        EXPECT_EQ(zrAffineInverse(m, out), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Singular matrix\n");
        // A singular matrix leaves every output value as it was.
        EXPECT_EQ(memcmp(out, before, sizeof out), 0);
    }
}

}  // namespace
