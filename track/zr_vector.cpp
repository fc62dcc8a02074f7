/*
 * Vector arithmetic on x, y and z only: the Vec4 routines never touch w, so a caller's w survives
 * normalising and crossing.
 */
#include <math.h>

#include "track/zr_types.h"

float zrNormalise(Vec4* v) {
    const float length = sqrtf(v->x * v->x + v->y * v->y + v->z * v->z);
    const float scale = length == 0.0f ? 1.0f : 1.0f / length;
    v->x *= scale;
    v->y *= scale;
    v->z *= scale;
    return length;
}

void zrCross(const Vec4* a, const Vec4* b, Vec4* out) {
    // All three results are held in locals before any store, which is what lets out be a or b.
    const float x = a->y * b->z - a->z * b->y;
    const float y = a->z * b->x - a->x * b->z;
    const float z = a->x * b->y - a->y * b->x;
    out->x = x;
    out->y = y;
    out->z = z;
}

float zrDot(const Vec4* a, const Vec4* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

Vec3 zrVec3Normalise(Vec3 v) {
    const float length = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    const float scale = length == 0.0f ? 1.0f : 1.0f / length;
    return Vec3{v.x * scale, v.y * scale, v.z * scale};
}

Vec3 zrVec3Cross(Vec3 a, Vec3 b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
