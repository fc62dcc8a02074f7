// Small value types shared by every subsystem.
#pragma once

struct Vec3 {
    float x, y, z;
};

// A vector slot of four floats; w is written by the frame rotation and read by nobody.
struct Vec4 {
    float x, y, z, w;
};

// Vector helpers. A vector of length exactly 0 is normalised with the scale 1.0: it is left
// as it is rather than divided by zero.
float zrNormalise(Vec4* v);  // returns the length before scaling
void zrCross(const Vec4* a, const Vec4* b, Vec4* out);  // out may be a or b
float zrDot(const Vec4* a, const Vec4* b);
Vec3 zrVec3Normalise(Vec3 v);
Vec3 zrVec3Cross(Vec3 a, Vec3 b);
