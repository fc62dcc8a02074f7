// Helpers shared by the unit tests of the track frame, the ride and the camera: double
// precision vector arithmetic for expected values, and the track as start-up leaves it.
#pragma once

#include <gtest/gtest.h>
#include <math.h>

#include "core/zr_options.h"
#include "track/zr_track.h"
#include "view/zr_view.h"

struct V3 {
    double x, y, z;
};

inline V3 v(const Vec4& a) { return {a.x, a.y, a.z}; }
inline V3 v(const Vec3& a) { return {a.x, a.y, a.z}; }
inline double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(const V3& a, const V3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline V3 add(const V3& a, double s, const V3& b) {
    return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z};
}
inline V3 combine(double p, const V3& a, double q, const V3& b) {
    return {p * a.x + q * b.x, p * a.y + q * b.y, p * a.z + q * b.z};
}
inline double length(const V3& a) { return sqrt(dot(a, a)); }

// Length of the centre line from a to b measured by brute force: a polyline through steps + 1
// evenly spaced points, summed in double. A few thousand steps per parameter unit put it within
// about 1e-6 of the curve; many more only add the float noise of the points.
inline double polylineLength(const Track* track, float a, float b, int steps) {
    double sum = 0.0;
    Vec3 previous;
    zrTrackPosition(track, a, &previous);
    for (int i = 1; i <= steps; ++i) {
        Vec3 p;
        zrTrackPosition(track, (float)(a + ((double)b - a) * i / steps), &p);
        sum += length(V3{(double)p.x - previous.x, (double)p.y - previous.y, (double)p.z - previous.z});
        previous = p;
    }
    return sum;
}

#define EXPECT_VEC_NEAR(actual, expected, tolerance, what)  \
    do {                                                    \
        const V3 a_ = (actual), e_ = (expected);            \
        EXPECT_NEAR(a_.x, e_.x, tolerance) << what << " x"; \
        EXPECT_NEAR(a_.y, e_.y, tolerance) << what << " y"; \
        EXPECT_NEAR(a_.z, e_.z, tolerance) << what << " z"; \
    } while (0)

// Options at their initial values, the viewer's defaults for a 320 x 200 window, the lead car
// at its starting parameter and the ride initialised.
class StartedTrack : public testing::Test {
protected:
    void SetUp() override {
        zrResetOptions();
        zrLoadTrack(&track, "track.rg");
        track.windowWidth = 320;
        track.windowHeight = 200;
        zrViewerDefaults(&track);
        track.param = track.startParam;
        zrRideInit(&track);
    }
    void TearDown() override { zrResetOptions(); }
    Track track{};
};
