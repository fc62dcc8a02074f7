#include <gtest/gtest.h>

#include "tests/unit/unit_support.h"
#include <limits.h>
#include <math.h>
#include <string.h>

#include "app/zr_options.h"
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
    EXPECT_NEAR(track.trackLength, 34.5, 0.1);
    EXPECT_EQ(track.trackLength, zrArcLength(&track, track.paramStart, track.paramEnd));
    EXPECT_EQ(track.paramPerLength, (track.paramEnd - track.paramStart) / track.trackLength);
    EXPECT_NEAR(track.paramPerLength, 0.29, 0.005);
    EXPECT_EQ(track.param, track.startParam);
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

// The single wrap, as the cars were always placed.
float singleWrap(const Track* track, int carIndex) {
    float x = track->param - 0.25f * (float)carIndex;
    if (x > track->paramEnd) {
        x = track->paramStart + (x - track->paramEnd);
    } else if (x < track->paramStart) {
        x = track->paramEnd - (track->paramStart - x);
    }
    return x;
}

TEST_F(Ride, CarsBehindTheLeaderKeepTheirSingleWrapPlaces) {
    EXPECT_EQ(zrCarParam(&track, 0), 3.1f);
    EXPECT_NEAR(zrCarParam(&track, 1), 12.849999, 1e-6);
    const float leads[] = {3.0f, 3.1f, 7.5f, 12.999999f, 13.2f};
    for (float lead : leads) {
        track.param = lead;
        for (int car = 0; car < 40; ++car) {
            const float expected = singleWrap(&track, car);
            EXPECT_EQ(zrCarParam(&track, car), expected) << lead << " car " << car;
        }
    }
}

// Forty cars or more reach round the whole loop: the parameter still ends on the track, at
// the place the offset gives modulo one loop.
TEST_F(Ride, AnyNumberOfCarsStaysOnTheTrack) {
    struct Case {
        float lead;
        int car;
        double tolerance;
    };
    const Case cases[] = {
        {3.1f, 39, 1e-5},  {3.1f, 40, 1e-5},  {3.0f, 40, 1e-5},   {3.1f, 41, 1e-5},
        {3.1f, 100, 1e-4}, {12.5f, 100, 1e-4}, {3.1f, 10000, 0.02}, {3.1f, -85, 1e-4},
    };
    for (const Case& c : cases) {
        track.param = c.lead;
        const float x = zrCarParam(&track, c.car);
        EXPECT_GE(x, track.paramStart) << c.lead << " car " << c.car;
        EXPECT_LE(x, track.paramEnd) << c.lead << " car " << c.car;
        const double span = track.paramEnd - track.paramStart;
        double expected = fmod((double)c.lead - 0.25 * c.car - track.paramStart, span);
        if (expected < 0.0) expected += span;
        expected += track.paramStart;
        double error = fabs(x - expected);
        error = fmin(error, span - error);  // both ends of the loop are one place
        EXPECT_LE(error, c.tolerance) << c.lead << " car " << c.car << " at " << x;
        TrackFrame frame;
        zrTrackFrame(&track, x, &frame);
        EXPECT_TRUE(isfinite(frame.position.x) && isfinite(frame.tangent.x));
    }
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
