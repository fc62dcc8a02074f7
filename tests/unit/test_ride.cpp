#include <gtest/gtest.h>

#include "tests/unit/unit_support.h"
#include <limits.h>
#include <math.h>
#include <string.h>

#include "core/zr_options.h"
#include "track/zr_track.h"
#include "view/zr_view.h"

namespace {

class Ride : public StartedTrack {};

void expectSameFrame(const TrackFrame& a, const TrackFrame& b) {
    EXPECT_EQ(memcmp(&a.position, &b.position, 3 * sizeof(float)), 0);
    EXPECT_EQ(memcmp(&a.tangent, &b.tangent, 3 * sizeof(float)), 0);
    EXPECT_EQ(memcmp(&a.up, &b.up, 3 * sizeof(float)), 0);
    EXPECT_EQ(memcmp(&a.side, &b.side, 3 * sizeof(float)), 0);
    EXPECT_EQ(a.roll, b.roll);
}

void expectSameCamera(const Viewer& a, const Viewer& b) {
    EXPECT_EQ(memcmp(&a.eye, &b.eye, 3 * sizeof(float)), 0);
    EXPECT_EQ(memcmp(&a.forward, &b.forward, 3 * sizeof(float)), 0);
    EXPECT_EQ(memcmp(&a.lookAt, &b.lookAt, sizeof a.lookAt), 0);
    EXPECT_EQ(memcmp(a.view, b.view, sizeof a.view), 0);
}

TEST_F(Ride, InitMeasuresTheLoopAndPlacesCarAndCamera) {
    // The loop measured by brute force; the ride's chords fall a little short of the curve.
    const double curve = polylineLength(&track, track.paramStart, track.paramEnd, 40000);
    EXPECT_NEAR(curve, 34.5, 0.1);
    EXPECT_LE(track.trackLength, curve + 1e-5);
    EXPECT_GE(track.trackLength, curve - 0.02);
    // One ratio for the whole loop: its parameter span over its length, within the chords' shortfall.
    const double span = (double)track.paramEnd - track.paramStart;
    EXPECT_NEAR(track.paramPerLength * curve / span, 1.0, 6e-4);
    EXPECT_NEAR(track.paramPerLength, 0.29, 0.005);
    TrackFrame expected;
    zrTrackFrame(&track, track.startParam, &expected);
    expectSameFrame(track.frame, expected);
    EXPECT_EQ(track.height, expected.position.z);
    EXPECT_EQ(track.prevHeight, expected.position.z);
    EXPECT_EQ(track.timeStep, 0.0f);
    EXPECT_EQ(track.speed, 0.0f);  // untouched: zero from program start
    Viewer camera = track.viewer;
    zrUpdateView(&track, track.param, &camera, 1);
    expectSameCamera(track.viewer, camera);
}

// The section build places the car; the ride starts from wherever that is.
TEST_F(Ride, InitStartsFromTheParameterItFinds) {
    track.param = 7.25f;
    zrRideInit(&track);
    EXPECT_EQ(track.param, 7.25f);
    Vec3 position;
    zrTrackPosition(&track, 7.25f, &position);
    EXPECT_VEC_NEAR(v(track.frame.position), v(position), 0.0, "car");
    EXPECT_EQ(track.height, position.z);
    EXPECT_EQ(track.prevHeight, position.z);
    // The riding eye sits 0.05 above and 0.03 behind that car: sqrt(0.05^2 + 0.03^2) from it.
    EXPECT_NEAR(length(add(v(track.viewer.eye), -1.0, v(position))), sqrt(0.0034), 1e-6);
}

TEST_F(Ride, FirstStepWithZeroTimeStepSetsMinimumSpeedOnly) {
    zrRideStep(&track);
    EXPECT_EQ(track.speed, 2.0f);
    EXPECT_EQ(track.param, track.startParam);
}

TEST_F(Ride, StepMovesCarFrameHeightsAndCamera) {
    track.speed = 3.0f;
    track.timeStep = 0.1f;
    const float oldHeight = track.height;
    const float oldParam = track.param;
    zrRideStep(&track);
    // Level so far (no height change yet): the speed holds at 3.
    EXPECT_NEAR(track.speed, 3.0f, 1e-6);
    EXPECT_EQ(track.param, oldParam + track.speed * 0.1f * track.paramPerLength);
    TrackFrame expected;
    zrTrackFrame(&track, track.param, &expected);
    expectSameFrame(track.frame, expected);
    EXPECT_EQ(track.prevHeight, oldHeight);
    EXPECT_EQ(track.height, expected.position.z);
    Viewer camera = track.viewer;
    zrUpdateView(&track, track.param, &camera, rideView);
    expectSameCamera(track.viewer, camera);

    // The watch view follows the flag.
    rideView = 0;
    zrRideStep(&track);
    camera = track.viewer;
    zrUpdateView(&track, track.param, &camera, 0);
    expectSameCamera(track.viewer, camera);
}

TEST_F(Ride, SpeedFollowsTheEnergyRuleWithAFloor) {
    struct Case {
        const char* name;
        float prevHeight, height, speed, expectedSpeed;
    };
    const Case cases[] = {
        {"level, fast", 0.25f, 0.25f, 3.0f, 3.0f},
        {"level, slow", 0.0f, 0.0f, 1.0f, 2.0f},
        {"climb", 0.0f, 0.5f, 2.0f, 2.0f},
        {"drop from rest", 0.5f, 0.0f, 0.0f, (float)sqrt(2.0 * 9.81 * 0.5)},
        {"drop at speed", 0.5f, 0.25f, 3.0f, (float)sqrt(2.0 * (9.81 * 0.25 + 4.5))},
    };
    for (const Case& c : cases) {
        track.prevHeight = c.prevHeight;
        track.height = c.height;
        track.speed = c.speed;
        track.timeStep = 0.02f;
        const float distance = zrRideSpeed(&track);
        EXPECT_NEAR(track.speed, c.expectedSpeed, 1e-5) << c.name;
        EXPECT_EQ(distance, track.speed * 0.02f) << c.name;
        // The heights are the ride step's to move.
        EXPECT_EQ(track.prevHeight, c.prevHeight) << c.name;
        EXPECT_EQ(track.height, c.height) << c.name;
    }
    track.prevHeight = track.height = 0.0f;
    track.speed = 5.0f;
    track.timeStep = 0.5f;
    EXPECT_EQ(zrRideDistance(&track), 5.0f * 0.5f * track.paramPerLength);
}

TEST_F(Ride, AdvanceWrapsOnlyPastTheEnd) {
    EXPECT_NEAR(zrAdvanceParam(&track, 12.99f, 0.05f), 3.040001, 2e-6);
    EXPECT_EQ(zrAdvanceParam(&track, 12.99f, 0.05f),
              12.99f + 0.05f - track.paramEnd + track.paramStart);
    EXPECT_EQ(zrAdvanceParam(&track, track.paramEnd, 0.0f), track.paramEnd);
    EXPECT_EQ(zrAdvanceParam(&track, 5.0f, 0.25f), 5.25f);
}

// Car i sits 0.25 i behind the lead car; one behind the start of the loop continues from its
// end. Both ends of the loop are on it.
TEST_F(Ride, CarsSitAQuarterBehindEachOtherAcrossTheSeam) {
    struct Case {
        float lead;
        int car;
        double expected;
    };
    const Case wrapped[] = {
        {3.1f, 1, 12.849999},  // 12.999999 - (3.0 - 2.85)
        {3.1f, 2, 12.599999},
        {3.0f, 1, 12.749999},
        {7.5f, 19, 12.749999},
        {13.2f, 0, 3.200001},  // a lead car past the end after a long frame: 3.0 + (13.2 - 12.999999)
        {13.2f, 1, 12.95},
    };
    for (const Case& c : wrapped) {
        track.param = c.lead;
        EXPECT_NEAR(zrCarParam(&track, c.car), c.expected, 1e-6) << c.lead << " car " << c.car;
    }
    // Nothing to wrap, nothing rounded: the lead car itself, both ends, cars short of the seam.
    const Case exact[] = {
        {3.1f, 0, 3.1f}, {3.0f, 0, 3.0f}, {12.999999f, 0, 12.999999f}, {7.5f, 2, 7.0f}, {7.5f, 18, 3.0f},
    };
    for (const Case& c : exact) {
        track.param = c.lead;
        EXPECT_EQ(zrCarParam(&track, c.car), (float)c.expected) << c.lead << " car " << c.car;
    }
}

// Any number of cars: every one ends on the track, at the place its offset gives modulo one
// loop (computed in double; both ends of the loop are one place).
TEST_F(Ride, AnyNumberOfCarsStaysOnTheTrack) {
    const double span = (double)track.paramEnd - track.paramStart;
    auto expectOnTheLoop = [&](float lead, int car, double tolerance) {
        track.param = lead;
        const float x = zrCarParam(&track, car);
        EXPECT_GE(x, track.paramStart) << lead << " car " << car;
        EXPECT_LE(x, track.paramEnd) << lead << " car " << car;
        double expected = fmod((double)lead - 0.25 * car - track.paramStart, span);
        if (expected < 0.0) expected += span;
        expected += track.paramStart;
        double error = fabs(x - expected);
        error = fmin(error, span - error);
        EXPECT_LE(error, tolerance) << lead << " car " << car << " at " << x;
    };
    const float leads[] = {3.0f, 3.1f, 5.55f, 7.5f, 12.5f, 12.999999f, 13.2f};
    for (float lead : leads) {
        // Every further loop round the track costs one more float rounding of a value near 13.
        for (int car = 0; car <= 200; ++car) expectOnTheLoop(lead, car, 2e-6 * (1 + car / 40));
    }
    expectOnTheLoop(3.1f, 10000, 0.02);
    expectOnTheLoop(3.1f, -85, 1e-4);
    TrackFrame frame;
    zrTrackFrame(&track, zrCarParam(&track, 10000), &frame);
    EXPECT_TRUE(isfinite(frame.position.x) && isfinite(frame.tangent.x));
    // Offsets of hundreds of millions of units leave no digits of the lead's place in a
    // float, but the car still lands on the track, at once.
    const int extremes[] = {INT_MAX, INT_MIN + 1, 123456789};
    for (int car : extremes) {
        const float x = zrCarParam(&track, car);
        EXPECT_GE(x, track.paramStart) << car;
        EXPECT_LE(x, track.paramEnd) << car;
    }
}

}  // namespace
