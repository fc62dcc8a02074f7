/*
 * Tests of the camera on a started track: the ride view (eye just above and behind a car, looking
 * at the track 0.1 ahead, turned by yaw and pitch), the watch view (from a fixed offset toward a
 * car), the frustum, the view matrix and the projection. Each test places the lead car with
 * placeLead, which refreshes the frame and then the viewer, and compares the result against values
 * rebuilt from the track. The globals viewYaw, viewPitch and selectedCar are read by zrUpdateView,
 * so each test sets them before placing the car.
 */
#include <gtest/gtest.h>

#include "tests/unit/unit_support.h"
#include <math.h>
#include <string.h>

#include <string>

#include "core/zr_options.h"
#include "track/zr_track.h"
#include "view/zr_view.h"

namespace {

// Tests run on the fixture's track, so every test starts from the viewer the start-up left there.
class Camera : public StartedTrack {
protected:
    // The lead car placed at t, and the camera recomputed.
    void placeLead(float t, int ride) {
        // Order matters: the frame must describe t before the view is rebuilt, because the
        // expected ride eye below is built from track.frame.
        track.param = t;
        zrTrackFrame(&track, t, &track.frame);
        zrUpdateView(&track, t, &track.viewer, ride);
    }
    // A point on the track curve at t, in the test's V3 type, so it can be compared with lookAt.
    V3 trackPoint(float t) {
        Vec3 p;
        zrTrackPosition(&track, t, &p);
        return v(p);
    }
};

TEST_F(Camera, Defaults) {
    const Viewer& c = track.viewer;
    // A unit vector: 0.2592² + 0.8639² + 0.4319² comes to 1 within float noise.
    EXPECT_FLOAT_EQ(c.watchOffset.x, -0.25916055f);
    EXPECT_FLOAT_EQ(c.watchOffset.y, -0.8638684f);
    EXPECT_FLOAT_EQ(c.watchOffset.z, 0.4319342f);
    EXPECT_EQ(c.viewDistance, 0.8f);
    EXPECT_EQ(c.nearPlane, 0.01f);
    EXPECT_EQ(c.farPlane, 50.0f);
    // 15 degrees in radians, half of fovY; its tangent is the 0.26794919 below.
    EXPECT_EQ(c.halfFovY, 0.2617994f);
    EXPECT_EQ(c.fovY, 30.0f);
    EXPECT_FLOAT_EQ(c.tanHalfFovY, 0.26794919f);
    // 320 / 200 from the start-up window; the wide track checks that the aspect follows any window
    // size.
    EXPECT_EQ(c.aspect, 1.6f);
    Track wide{};
    wide.windowWidth = 640;
    wide.windowHeight = 120;
    zrViewerDefaults(&wide);
    EXPECT_FLOAT_EQ(wide.viewer.aspect, 640.0f / 120.0f);
}

// After start-up the camera rides car 0 at 3.1, pitched up by the initial 10 degrees.
TEST_F(Camera, StartsRidingTheLeadCarLookingTenDegreesUp) {
    // Pitch rotates about the side axis, so the eye and side stay put and only forward and up turn
    // by the 10 degrees.
    const Viewer pitched = track.viewer;
    viewPitch = 0.0f;
    zrUpdateView(&track, track.param, &track.viewer, rideView);
    const Viewer level = track.viewer;
    EXPECT_VEC_NEAR(v(pitched.eye), v(level.eye), 0.0, "eye");
    // 0.017453292 converts radians to degrees: the angle between the two forward vectors, in
    // degrees.
    EXPECT_NEAR(acos(dot(v(pitched.forward), v(level.forward))) / 0.017453292, 10.0, 1e-3);
    EXPECT_GT(dot(v(pitched.forward), v(level.up)), 0.0);
    EXPECT_VEC_NEAR(v(pitched.side), v(level.side), 1e-6, "side");
}

TEST_F(Camera, UnturnedRideViewLooksAlongTheTrack) {
    viewPitch = 0.0f;
    const float leads[] = {3.1f, 5.0f, 8.21f, 11.3f};
    for (float lead : leads) {
        placeLead(lead, 1);
        const Viewer& c = track.viewer;
        const TrackFrame& f = track.frame;
        // The ride eye: 0.05 along the frame's up, 0.03 back along its tangent.
        const V3 eye = add(add(v(f.position), 0.05, v(f.up)), -0.03, v(f.tangent));
        EXPECT_VEC_NEAR(v(c.eye), eye, 1e-6, lead);
        EXPECT_VEC_NEAR(v(c.lookAt), trackPoint(lead + 0.1f), 2e-6, lead);
        const V3 toLook = add(trackPoint(lead + 0.1f), -1.0, eye);
        EXPECT_VEC_NEAR(v(c.forward), combine(1.0 / length(toLook), toLook, 0, toLook), 1e-6, lead);
        EXPECT_NEAR(length(v(c.side)), 1.0, 1e-6) << lead;
        EXPECT_NEAR(length(v(c.up)), 1.0, 1e-6) << lead;
        EXPECT_NEAR(dot(v(c.side), v(c.forward)), 0.0, 1e-6) << lead;
        EXPECT_NEAR(dot(v(c.side), v(f.up)), 0.0, 1e-6) << lead;
        // side, forward and up form a right-handed frame, so up = side × forward and side =
        // forward × up.
        EXPECT_VEC_NEAR(v(c.up), cross(v(c.side), v(c.forward)), 1e-6, lead);
        // side is to the right of the view: forward x up.
        EXPECT_VEC_NEAR(v(c.side), cross(v(c.forward), v(c.up)), 1e-6, lead);
        EXPECT_GT(dot(v(c.up), v(f.up)), 0.95) << lead;  // the eye looks down onto the road
    }
}

// Pitch about the camera's side axis first, then yaw about its up axis.
TEST_F(Camera, YawAndPitchTurnTheRideView) {
    viewPitch = 0.0f;
    placeLead(6.4f, 1);
    const Viewer base = track.viewer;
    const V3 f0 = v(base.forward), u0 = v(base.up), s0 = v(base.side);
    // Yaw and pitch only turn the axes, so lookAt must stay this far from the eye.
    const double distance = length(add(v(base.lookAt), -1.0, v(base.eye)));
    const double h = sqrt(0.5), c30 = cos(30 * 0.017453292), s30 = sin(30 * 0.017453292);
    struct Case {
        float yaw, pitch;
        V3 forward, up, side;
    };
    // Pitch is applied first: for yaw 90, pitch 45, forward first becomes h f0 + h u0, then the
    // quarter turn right takes f0 to s0, giving h s0 + h u0; up goes from h u0 − h f0 to h u0 − h
    // s0.
    const Case cases[] = {
        {180, 0, combine(-1, f0, 0, f0), u0, combine(-1, s0, 0, s0)},
        {90, 0, s0, u0, combine(-1, f0, 0, f0)},   // positive yaw turns right
        {-90, 0, combine(-1, s0, 0, s0), u0, f0},
        {0, 90, u0, combine(-1, f0, 0, f0), s0},   // positive pitch looks up
        {0, -30, combine(c30, f0, -s30, u0), combine(c30, u0, s30, f0), s0},
        {90, 45, combine(h, s0, h, u0), combine(h, u0, -h, s0), combine(-1, f0, 0, f0)},
    };
    for (const Case& k : cases) {
        viewYaw = k.yaw;
        viewPitch = k.pitch;
        zrUpdateView(&track, track.param, &track.viewer, 1);
        const Viewer& c = track.viewer;
        const std::string what =
            "yaw " + std::to_string(k.yaw) + " pitch " + std::to_string(k.pitch);
        EXPECT_VEC_NEAR(v(c.eye), v(base.eye), 0.0, what);
        EXPECT_VEC_NEAR(v(c.forward), k.forward, 2e-6, what);
        EXPECT_VEC_NEAR(v(c.up), k.up, 2e-6, what);
        EXPECT_VEC_NEAR(v(c.side), k.side, 2e-6, what);
        EXPECT_VEC_NEAR(v(c.lookAt), add(v(base.eye), distance, k.forward), 1e-5, what);
    }
}

TEST_F(Camera, LookAheadOfAFollowingCarAndAcrossTheSeam) {
    viewPitch = 0.0f;
    // Car 1 rides a quarter unit behind the lead car at 3.1: across the seam, at 12.849999.
    selectedCar = 1;
    placeLead(track.startParam, 1);
    // 3.1 − 0.25 = 2.85 falls before the loop's start, so it wraps by 9.999999, the same span that
    // takes 13.05 to 3.050001 below.
    const float car = zrCarParam(&track, 1);
    EXPECT_NEAR(car, 12.849999, 1e-6);
    TrackFrame f;
    zrTrackFrame(&track, car, &f);
    const V3 eye = add(add(v(f.position), 0.05, v(f.up)), -0.03, v(f.tangent));
    EXPECT_VEC_NEAR(v(track.viewer.eye), eye, 1e-6, "car 1 eye");
    EXPECT_VEC_NEAR(v(track.viewer.lookAt), trackPoint(12.949999f), 2e-6, "car 1 look-ahead");

    // The lead car near the end of the loop looks ahead past the seam: 12.95 + 0.1 runs
    // 0.050001 past 12.999999, so the look point is the track at 3.050001. (3.05, the point
    // a wrap by the spline's period of 10 would give, lies 4 millionths of a unit away.)
    selectedCar = 0;
    placeLead(12.95f, 1);
    EXPECT_LT(length(add(v(track.viewer.lookAt), -1.0, trackPoint(3.050001f))), 2e-6);
    EXPECT_GT(dot(v(track.viewer.forward), v(track.frame.tangent)), 0.99);
}

// In the watch view the eye sits at viewDistance along watchOffset from the target; car 0's target
// is the frame position, other cars' their own track point.
TEST_F(Camera, WatchViewFromAFixedCompassDirection) {
    struct Case {
        int car;
        float lead, distance;
    };
    const Case cases[] = {{0, 3.1f, 0.8f}, {0, 9.0f, 1.5f}, {2, 3.1f, 0.8f}, {3, 7.7f, 0.3f}};
    for (const Case& k : cases) {
        selectedCar = k.car;
        track.viewer.viewDistance = k.distance;
        placeLead(k.lead, 0);
        const Viewer& c = track.viewer;
        const V3 target =
            k.car == 0 ? v(track.frame.position) : trackPoint(zrCarParam(&track, k.car));
        const std::string what = "car " + std::to_string(k.car) + " at " + std::to_string(k.lead);
        EXPECT_NEAR(length(add(v(c.eye), -1.0, target)), k.distance, 1e-6) << what;
        // The height above the target is distance times watchOffset's z component.
        EXPECT_NEAR(c.eye.z - target.z, k.distance * 0.4319342, 1e-6) << what;
        EXPECT_VEC_NEAR(add(v(c.eye), -1.0, target),
                        combine(k.distance, v(c.watchOffset), 0, target), 1e-6, what);
        EXPECT_VEC_NEAR(v(c.lookAt), target, 0.0, what);
        EXPECT_VEC_NEAR(v(c.forward), combine(-1, v(c.watchOffset), 0, target), 1e-6, what);
        // side is kept level (z exactly 0) and up points upward, so the picture is never rolled.
        EXPECT_EQ(c.side.z, 0.0f) << what;
        EXPECT_NEAR(length(v(c.side)), 1.0, 1e-6) << what;
        EXPECT_NEAR(length(v(c.up)), 1.0, 1e-6) << what;
        EXPECT_GT(c.up.z, 0.0f) << what;
        EXPECT_VEC_NEAR(v(c.side), cross(v(c.forward), v(c.up)), 1e-6, what);

        // Yaw and pitch are for the ride view only.
        const Viewer still = track.viewer;
        viewYaw = 37.0f;
        viewPitch = -20.0f;
        zrUpdateView(&track, k.lead, &track.viewer, 0);
        // A byte compare of the whole viewer: in the watch view, yaw and pitch must change nothing
        // at all.
        EXPECT_EQ(memcmp(&still, &track.viewer, sizeof still), 0) << what;
        // Back to the start-up values (yaw 0, pitch 10) for the next case.
        viewYaw = 0.0f;
        viewPitch = 10.0f;
    }
}

// Corners on their two planes, inward unit normals, the view rectangle one unit ahead.
TEST_F(Camera, FrustumCornersAndNormalsForEveryCamera) {
    struct Case {
        int ride;
        float lead, yaw, pitch;
    };
    const Case cases[] = {
        {1, 3.1f, 0, 10}, {1, 5.0f, 0, 0}, {1, 8.2f, -35, 20}, {1, 12.95f, 180, -10},
        {0, 4.4f, 0, 0},  {0, 10.0f, 0, 0},
    };
    for (const Case& k : cases) {
        viewYaw = k.yaw;
        viewPitch = k.pitch;
        placeLead(k.lead, k.ride);
        const Viewer& c = track.viewer;
        const ViewFrustum& f = c.frustum;
        const std::string what = "ride " + std::to_string(k.ride) + " at " + std::to_string(k.lead);
        const V3 eye = v(c.eye);
        EXPECT_VEC_NEAR(v(f.apex), eye, 0.0, what);
        // Corners are taken relative to the eye, so each side plane passes through the origin and
        // its two corners.
        const V3 tr = add(v(f.cornerTopRight), -1, eye), br = add(v(f.cornerBottomRight), -1, eye);
        const V3 tl = add(v(f.cornerTopLeft), -1, eye), bl = add(v(f.cornerBottomLeft), -1, eye);
        const struct {
            const char* name;
            V3 normal, cornerA, cornerB;
        } planes[] = {
            {"top", v(f.normalTop), tl, tr},
            {"bottom", v(f.normalBottom), br, bl},
            {"right", v(f.normalRight), tr, br},
            {"left", v(f.normalLeft), bl, tl},
        };
        for (const auto& p : planes) {
            EXPECT_NEAR(length(p.normal), 1.0, 1e-6) << what << " " << p.name;
            EXPECT_NEAR(dot(p.normal, p.cornerA), 0.0, 1e-6) << what << " " << p.name;
            EXPECT_NEAR(dot(p.normal, p.cornerB), 0.0, 1e-6) << what << " " << p.name;
            // Inward: every normal leans toward the viewing direction.
            EXPECT_GT(dot(p.normal, v(c.forward)), 0.0) << what << " " << p.name;
        }
        const V3 corners[4] = {tr, br, tl, bl};
        // The view rectangle lies one unit ahead along forward.
        for (const V3& corner : corners) EXPECT_NEAR(dot(corner, v(c.forward)), 1.0, 1e-6) << what;
        const double a = c.tanHalfFovY, b = c.aspect;
        // Its height is 2·tan(halfFovY) along up and its width that times aspect along side: with
        // the defaults 0.5359 by 0.8574.
        EXPECT_VEC_NEAR(add(tr, -1, br), combine(2 * a, v(c.up), 0, eye), 1e-6, what);
        EXPECT_VEC_NEAR(add(tr, -1, tl), combine(2 * a * b, v(c.side), 0, eye), 1e-6, what);
        // The right plane's normal leans against side: -side + a b forward, normalised.
        const V3 right = add(combine(-1, v(c.side), 0, eye), a * b, v(c.forward));
        EXPECT_VEC_NEAR(v(f.normalRight), combine(1.0 / length(right), right, 0, eye), 1e-6, what);
    }
}

// Column order: element (row r, column c) at 4c + r.
V3 transformPoint(const float m[16], const V3& p) {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
            m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

TEST_F(Camera, ViewMatrixPutsTheEyeAtTheOriginLookingDownMinusZ) {
    const int rides[] = {1, 0};
    for (int ride : rides) {
        placeLead(7.0f, ride);
        const Viewer& c = track.viewer;
        const V3 eye = v(c.eye);
        EXPECT_VEC_NEAR(transformPoint(c.view, eye), (V3{0, 0, 0}), 1e-5, ride);
        EXPECT_VEC_NEAR(transformPoint(c.view, add(eye, 1, v(c.forward))), (V3{0, 0, -1}), 1e-5,
                        ride);
        EXPECT_VEC_NEAR(transformPoint(c.view, add(eye, 1, v(c.side))), (V3{1, 0, 0}), 1e-5, ride);
        EXPECT_VEC_NEAR(transformPoint(c.view, add(eye, 1, v(c.up))), (V3{0, 1, 0}), 1e-5, ride);
        // The bottom row 0 0 0 1: the view matrix is a rigid motion, with no projective part.
        EXPECT_EQ(c.view[3], 0.0f);
        EXPECT_EQ(c.view[7], 0.0f);
        EXPECT_EQ(c.view[11], 0.0f);
        EXPECT_EQ(c.view[15], 1.0f);
    }
}

TEST_F(Camera, ProjectionIsTheStandardPerspective) {
    Viewer& c = track.viewer;
    zrViewerProjection(&c);
    // f = cot(15°) ≈ 3.732, so element 0 is f / 1.6 ≈ 2.33; elements 10 and 14 are the usual depth
    // terms for near 0.01, far 50.
    const double f = 1.0 / tan(0.2617994);
    const double expected[16] = {
        f / 1.6, 0, 0, 0,
        0, f, 0, 0,
        0, 0, -(0.01 + 50.0) / (50.0 - 0.01), -1,
        0, 0, -2.0 * 0.01 * 50.0 / (50.0 - 0.01), 0,
    };
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(c.projection[i], expected[i], 1e-5 * (1 + fabs(expected[i]))) << i;
    }

    // Degenerate values: no division by zero.
    c.nearPlane = c.farPlane = 2.0f;
    c.halfFovY = 0.0f;
    c.aspect = 2.0f;
    zrViewerProjection(&c);
    // The expected values match a zero denominator taken as 1: 1 / aspect = 0.5, −(2 + 2) = −4,
    // −2·2·2 = −8.
    EXPECT_EQ(c.projection[0], 0.5f);
    EXPECT_EQ(c.projection[5], 1.0f);
    EXPECT_EQ(c.projection[10], -4.0f);
    EXPECT_EQ(c.projection[14], -8.0f);
    EXPECT_EQ(c.projection[11], -1.0f);
    EXPECT_EQ(c.projection[15], 0.0f);
}

}  // namespace
