// Small value types shared by every subsystem.
#pragma once

struct Vec3 {
    float x, y, z;
};

// A vector slot of four floats; w is written by the frame rotation and read by nobody.
struct Vec4 {
    float x, y, z, w;
};
