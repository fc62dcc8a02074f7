// The track frame and the small row-major 4x4 matrix helpers it rests on.
#include <math.h>

#include "core/zr_diag.h"
#include "track/zr_track.h"

static const float degreesToRadians = 0.017453292f;

void zrTrackFrame(const Track* track, float t, TrackFrame* frame) {
    Vec3 point, derivative;
    zrTrackDerivative(track, t, &point, &derivative);
    frame->position.x = point.x;
    frame->position.y = point.y;
    frame->position.z = point.z;
    frame->tangent.x = derivative.x;
    frame->tangent.y = derivative.y;
    frame->tangent.z = derivative.z;
    zrNormalise(&frame->tangent);
    // Side before any rotation: to the left of travel, horizontal (z is up).
    const Vec4 down = {0.0f, 0.0f, -1.0f, 0.0f};
    zrCross(&frame->tangent, &down, &frame->side);
    zrNormalise(&frame->side);
    zrCross(&frame->tangent, &frame->side, &frame->up);
    zrNormalise(&frame->up);
    Vec3 angles;
    zrTrackAngles(track, t, &angles);
    frame->roll = angles.x;
    frame->yaw = angles.y;
    frame->pitch = angles.z;
    zrRotateFrame(frame, frame->roll, frame->yaw, frame->pitch);
}

void zrTransformVectors(const float matrix[16], float* first, float* second, float* third) {
    float* vectors[3] = {first, second, third};
    for (float* v : vectors) {
        const float x = v[0], y = v[1], z = v[2];
        for (int r = 0; r < 3; ++r) {
            v[r] = matrix[4 * r + 0] * x + matrix[4 * r + 1] * y + matrix[4 * r + 2] * z;
        }
    }
}

int zrAffineInverse(const float matrix[16], float inverse[16]) {
    const float* m = matrix;
    const float m00 = m[0], m01 = m[1], m02 = m[2];
    const float m10 = m[4], m11 = m[5], m12 = m[6];
    const float m20 = m[8], m21 = m[9], m22 = m[10];
    // The two sums tell a determinant that is small against its own terms (cancellation)
    // from one that is small because the matrix is small.
    const float products[6] = {
        m00 * m11 * m22,  m01 * m12 * m20,  m02 * m10 * m21,
        -m02 * m11 * m20, -m01 * m10 * m22, -m00 * m12 * m21,
    };
    float positive = 0.0f;
    float negative = 0.0f;
    for (float p : products) {
        if (p >= 0.0f) {
            positive += p;
        } else {
            negative += p;
        }
    }
    const float det = positive + negative;
    if (det == 0.0f || fabsf(det / (positive - negative)) < 1e-15f) {
        zrPrint("Singular matrix\n");
        return 0;
    }
    const float s = 1.0f / det;
    float* out = inverse;
    out[0] = (m11 * m22 - m12 * m21) * s;
    out[1] = -(m01 * m22 - m02 * m21) * s;
    out[2] = (m01 * m12 - m02 * m11) * s;
    out[4] = -(m10 * m22 - m12 * m20) * s;
    out[5] = (m00 * m22 - m02 * m20) * s;
    out[6] = -(m00 * m12 - m02 * m10) * s;
    out[8] = (m10 * m21 - m11 * m20) * s;
    out[9] = -(m00 * m21 - m01 * m20) * s;
    out[10] = (m00 * m11 - m01 * m10) * s;
    for (int c = 0; c < 3; ++c) {
        out[12 + c] = -(m[12] * out[c] + m[13] * out[4 + c] + m[14] * out[8 + c]);
    }
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
    return 1;
}

// Turns the three axis slots about themselves: pitch about the side axis first, then roll
// about the tangent, then yaw about up, all about the axes as they were on entry. The first
// slot (position or eye) keeps its point; only its w is set, like every other w.
static void zrRotateSlots(Vec4* point, Vec4* axis1, Vec4* axis2, Vec4* axis3, float roll,
                          float yaw, float pitch) {
    const float r = roll * degreesToRadians;
    const float y = yaw * degreesToRadians;
    const float p = pitch * degreesToRadians;
    if (r == 0.0f && y == 0.0f && p == 0.0f) return;
    point->w = axis1->w = axis2->w = axis3->w = 1.0f;

    // Rows tangent, side, up: takes the axes into their own basis.
    const float basis[16] = {
        axis1->x, axis1->y, axis1->z, 0.0f,
        axis3->x, axis3->y, axis3->z, 0.0f,
        axis2->x, axis2->y, axis2->z, 0.0f,
        0.0f,     0.0f,     0.0f,     1.0f,
    };
    float* a1 = &axis1->x;
    float* a2 = &axis2->x;
    float* a3 = &axis3->x;
    zrTransformVectors(basis, a1, a2, a3);

    const float cp = cosf(p), sp = sinf(p);
    const float pitchMatrix[16] = {
        cp, 0.0f, -sp, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, sp, 0.0f, cp, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
    };
    zrTransformVectors(pitchMatrix, a1, a2, a3);
    const float cr = cosf(r), sr = sinf(r);
    const float rollMatrix[16] = {
        1.0f, 0.0f, 0.0f, 0.0f, 0.0f, cr, -sr, 0.0f, 0.0f, sr, cr, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
    };
    zrTransformVectors(rollMatrix, a1, a2, a3);
    const float cy = cosf(y), sy = sinf(y);
    const float yawMatrix[16] = {
        cy, -sy, 0.0f, 0.0f, sy, cy, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
    };
    zrTransformVectors(yawMatrix, a1, a2, a3);

    // Degenerate axes (coplanar) cannot be inverted: the identity stands in, so the axes
    // stay in the basis coordinates rather than taking whatever the buffer held.
    float back[16] = {
        1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
        0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
    };
    zrAffineInverse(basis, back);
    zrTransformVectors(back, a1, a2, a3);
}

void zrRotateFrame(TrackFrame* frame, float roll, float yaw, float pitch) {
    zrRotateSlots(&frame->position, &frame->tangent, &frame->up, &frame->side, roll, yaw, pitch);
}

void zrRotateFrame(Viewer* viewer, float roll, float yaw, float pitch) {
    zrRotateSlots(&viewer->eye, &viewer->forward, &viewer->up, &viewer->side, roll, yaw, pitch);
}
