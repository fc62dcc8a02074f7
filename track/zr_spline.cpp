// Periodic uniform cubic B-splines over the track tables: the centre line and the angles.
#include <math.h>

#include "track/zr_track.h"

// One sixth, as the splines have always scaled it.
static const float oneSixth = 0.1666666666f;

// First of the four rows of the segment holding t: (floor(t) - 3) modulo n, never negative.
// The tables are read only through this, so no finite parameter reaches outside them, and
// every t >= 3 lands on the same rows as the plain integer remainder.
static int zrSegmentRow(float whole, int n) {
    if (whole > -1.0e9f && whole < 1.0e9f) {
        int row = ((int)whole - 3) % n;
        return row < 0 ? row + n : row;
    }
    // Beyond the int range: every float this large is a whole number, so the double
    // remainder is exact.
    double row = fmod((double)whole - 3.0, (double)n);
    if (row < 0.0) row += n;
    if (!(row >= 0.0 && row < n)) return 0;  // infinity or NaN: any row will do
    return (int)row;
}

// Weights of the four rows for the fraction u; they sum to 6.
static void zrSplineWeights(float u, float weight[4]) {
    const float u2 = u * u;
    const float u3 = u2 * u;
    weight[0] = -u3 + 3.0f * u2 - 3.0f * u + 1.0f;
    weight[1] = 3.0f * u3 - 6.0f * u2 + 4.0f;
    weight[2] = -3.0f * u3 + 3.0f * u2 + 3.0f * u + 1.0f;
    weight[3] = u3;
}

static void zrSplineRows(float t, int n, int row[4], float* u) {
    const float whole = floorf(t);
    *u = t - whole;
    const int first = zrSegmentRow(whole, n);
    for (int j = 0; j < 4; ++j) row[j] = (first + j) % n;
}

static void zrEvaluate(const float (*table)[4], int n, float t, Vec3* result) {
    int row[4];
    float u;
    zrSplineRows(t, n, row, &u);
    float weight[4];
    zrSplineWeights(u, weight);
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) sum[i] += weight[j] * table[row[j]][i];
    }
    result->x = sum[0] * oneSixth;
    result->y = sum[1] * oneSixth;
    result->z = sum[2] * oneSixth;
}

void zrTrackPosition(const Track* track, float t, Vec3* point) {
    zrEvaluate(track->controlPoints, track->pointCount, t, point);
}

void zrTrackAngles(const Track* track, float t, Vec3* angles) {
    zrEvaluate(track->anglePoints, track->pointCount, t, angles);
}

void zrTrackDerivative(const Track* track, float t, Vec3* point, Vec3* derivative) {
    int row[4];
    float u;
    zrSplineRows(t, track->pointCount, row, &u);
    float weight[4];
    zrSplineWeights(u, weight);
    const float u2 = u * u;
    const float slope[4] = {
        -3.0f * u2 + 6.0f * u - 3.0f,
        9.0f * u2 - 12.0f * u,
        -9.0f * u2 + 6.0f * u + 3.0f,
        3.0f * u2,
    };
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float rate[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            const float value = track->controlPoints[row[j]][i];
            sum[i] += weight[j] * value;
            rate[i] += slope[j] * value;
        }
    }
    point->x = sum[0] * oneSixth;
    point->y = sum[1] * oneSixth;
    point->z = sum[2] * oneSixth;
    derivative->x = rate[0] * oneSixth;
    derivative->y = rate[1] * oneSixth;
    derivative->z = rate[2] * oneSixth;
}
