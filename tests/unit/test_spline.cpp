/*
 * Checks the track curve loaded from track.rg: positions, derivatives and angles over the loop
 * from parameter 3 to 13, which runs through ten control rows. The positions are a uniform cubic
 * B-spline blend of the rows, so integer parameters give (r0 + 4 r1 + r2) / 6. Several tests
 * compare with exact equality, which requires every path to a given segment and fraction to do
 * identical arithmetic. Each test loads a fresh, zero-initialized Track.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "track/zr_track.h"

namespace {

class Spline : public testing::Test {
protected:
    void SetUp() override { zrLoadTrack(&track, "track.rg"); }
    Track track{};
};

// Compares bit for bit, for calls that must produce identical results.
void expectSamePoint(const Vec3& a, const Vec3& b, const char* what) {
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.z, b.z) << what;
}

TEST_F(Spline, PositionAtStartToFourPlaces) {
    Vec3 p;
    zrTrackPosition(&track, 3.0f, &p);
    EXPECT_NEAR(p.x, -2.3333, 5e-5);
    EXPECT_NEAR(p.y, 3.6667, 5e-5);
    EXPECT_NEAR(p.z, 0.008333, 5e-7);
}

// At u = 0 the weights are 1, 4, 1, 0 over rows k-3, k-2, k-1: this pins the row order,
// including the seam from row 9 back to row 0.
TEST_F(Spline, IntegerParametersBlendThreeRows) {
    // k from 3 to 12 covers all ten segment starts. At k = 12 the rows are 9, 0 and 1, which is
    // the seam.
    for (int k = 3; k <= 12; ++k) {
        Vec3 p;
        zrTrackPosition(&track, (float)k, &p);
        const float* r0 = track.controlPoints[(k - 3) % 10];
        const float* r1 = track.controlPoints[(k - 2) % 10];
        const float* r2 = track.controlPoints[(k - 1) % 10];
        EXPECT_NEAR(p.x, (r0[0] + 4 * r1[0] + r2[0]) / 6.0, 1e-5) << k;
        EXPECT_NEAR(p.y, (r0[1] + 4 * r1[1] + r2[1]) / 6.0, 1e-5) << k;
        EXPECT_NEAR(p.z, (r0[2] + 4 * r1[2] + r2[2]) / 6.0, 1e-6) << k;
    }
}

TEST_F(Spline, RollAtIntegerParametersYawAndPitchZero) {
    const double roll[10] = {0, -1.6667, -8.3333, -8.3333, -1.6667,
                             1.6667, 8.3333, 8.3333, 1.6667, 0};
    for (int k = 3; k <= 12; ++k) {
        Vec3 a;
        zrTrackAngles(&track, (float)k, &a);
        EXPECT_NEAR(a.x, roll[k - 3], 5e-5) << k;
        EXPECT_EQ(a.y, 0.0f) << k;
        EXPECT_EQ(a.z, 0.0f) << k;
    }
    // The float step 0.37 gathers rounding as it goes, so the samples fall off-grid, about 27 of
    // them.
    for (float t = 3.0f; t < 13.0f; t += 0.37f) {
        Vec3 a;
        zrTrackAngles(&track, t, &a);
        EXPECT_EQ(a.y, 0.0f) << t;
        EXPECT_EQ(a.z, 0.0f) << t;
    }
}

TEST_F(Spline, LoopIsClosed) {
    Vec3 p3, p13, d3, d13, q3, q13;
    zrTrackPosition(&track, 3.0f, &p3);
    zrTrackPosition(&track, 13.0f, &p13);
    // 13 maps back to the segment that 3 starts, so position and derivative agree bit for bit.
    expectSamePoint(p3, p13, "position");
    zrTrackDerivative(&track, 3.0f, &q3, &d3);
    zrTrackDerivative(&track, 13.0f, &q13, &d13);
    expectSamePoint(d3, d13, "derivative");
    // The last parameter of the loop is next to its first point.
    Vec3 end;
    zrTrackPosition(&track, track.paramEnd, &end);
    EXPECT_NEAR(end.x, p3.x, 1e-4);
    EXPECT_NEAR(end.y, p3.y, 1e-4);
    EXPECT_NEAR(end.z, p3.z, 1e-5);
}

// Wrong weights show up as jumps at the segment boundaries.
TEST_F(Spline, PointAndDerivativeContinuousAcrossSegments) {
    for (int k = 4; k <= 13; ++k) {
        const float t = (float)k;
        // nextafterf gives the largest float below t, so this call evaluates the previous segment
        // at its very end and is compared with the next segment's start.
        const float before = nextafterf(t, 0.0f);
        Vec3 p, q, dp, dq;
        zrTrackDerivative(&track, before, &p, &dp);
        zrTrackDerivative(&track, t, &q, &dq);
        EXPECT_NEAR(p.x, q.x, 1e-4) << k;
        EXPECT_NEAR(p.y, q.y, 1e-4) << k;
        EXPECT_NEAR(p.z, q.z, 1e-5) << k;
        EXPECT_NEAR(dp.x, dq.x, 1e-4) << k;
        EXPECT_NEAR(dp.y, dq.y, 1e-4) << k;
        EXPECT_NEAR(dp.z, dq.z, 1e-5) << k;
    }
}

TEST_F(Spline, DerivativeMatchesCentralDifference) {
    const float h = 1e-3f;
    for (float t = 3.05f; t < 13.0f; t += 0.41f) {
        Vec3 point, derivative, position, ahead, behind;
        zrTrackDerivative(&track, t, &point, &derivative);
        zrTrackPosition(&track, t, &position);
        expectSamePoint(point, position, "point of zrTrackDerivative");
        zrTrackPosition(&track, t + h, &ahead);
        zrTrackPosition(&track, t - h, &behind);
        // The gap is taken from the float-rounded t ± h rather than from 2h, so the quotient
        // divides by the actual distance between the two samples.
        const double span = (double)(t + h) - (double)(t - h);
        EXPECT_NEAR(derivative.x, (ahead.x - behind.x) / span, 5e-3) << t;
        EXPECT_NEAR(derivative.y, (ahead.y - behind.y) / span, 5e-3) << t;
        EXPECT_NEAR(derivative.z, (ahead.z - behind.z) / span, 5e-3) << t;
    }
}

// Parameters below the start or far beyond the loop read the same rows as their equivalent
// within one period, and never outside the tables.
TEST_F(Spline, AnyFiniteParameterStaysInsideTheTables) {
    struct Case {
        float t;
        float equivalent;  // same rows and fraction within [3, 13); 2^40 ends in 6
    };
    // Each equivalent is t shifted by a multiple of 10: 2.5 + 10 = 12.5, −7.25 + 20 = 12.75, 23.5
    // − 20 = 3.5.
    const Case cases[] = {
        {2.5f, 12.5f},   {0.0f, 10.0f},  {-7.25f, 12.75f}, {-1.0e6f, 10.0f},
        {-3.0e9f, 10.0f}, {1.0e7f, 10.0f}, {1099511627776.0f, 6.0f}, {23.5f, 3.5f},
    };
    for (const Case& c : cases) {
        Vec3 p, q, a, b, dp, dq;
        zrTrackPosition(&track, c.t, &p);
        zrTrackPosition(&track, c.equivalent, &q);
        expectSamePoint(p, q, ("position at " + std::to_string(c.t)).c_str());
        zrTrackAngles(&track, c.t, &a);
        zrTrackAngles(&track, c.equivalent, &b);
        expectSamePoint(a, b, "angles");
        zrTrackDerivative(&track, c.t, &p, &dp);
        zrTrackDerivative(&track, c.equivalent, &q, &dq);
        expectSamePoint(dp, dq, "derivative");
    }
    // Beyond any integer type: still one of the ten knot points.
    const float huge[] = {1.0e30f, -1.0e30f, 3.4e38f, -3.4e38f};
    for (float t : huge) {
        Vec3 p;
        // At these magnitudes adjacent floats are more than 1 apart, so t is an integer and must
        // land exactly on one of the ten knot points, provided those points differ.
        zrTrackPosition(&track, t, &p);
        int matches = 0;
        for (int k = 3; k <= 12; ++k) {
            Vec3 q;
            zrTrackPosition(&track, (float)k, &q);
            if (p.x == q.x && p.y == q.y && p.z == q.z) ++matches;
        }
        EXPECT_EQ(matches, 1) << t;
    }
}

}  // namespace
