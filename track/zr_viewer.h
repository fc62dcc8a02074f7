// The camera record. Its first four slots have the layout of a TrackFrame so that
// zrRotateFrame can turn the camera as it turns a track frame.
#pragma once

#include "track/zr_types.h"

// The view pyramid: apex, the four corners of the view rectangle at distance 1 in front
// of the eye, and the unit normals of the four side planes, pointing into the volume.
struct ViewFrustum {
    Vec4 apex;
    Vec4 cornerTopRight;
    Vec4 cornerBottomRight;
    Vec4 cornerTopLeft;
    Vec4 cornerBottomLeft;
    Vec4 normalTop;
    Vec4 normalBottom;
    Vec4 normalRight;
    Vec4 normalLeft;
};

struct Viewer {
    Vec4 eye;            // eye position
    Vec4 forward;        // unit direction towards the look point
    Vec4 up;             // unit camera up axis
    Vec4 side;           // unit right-hand axis
    Vec3 lookAt;         // point looked at
    Vec3 watchOffset;    // unit direction from the watched car to the eye (watch view)
    float viewDistance;  // eye distance from the watched car, track units (keys z, Z)
    float nearPlane;     // near clipping distance
    float farPlane;      // far clipping distance
    float halfFovY;      // half the vertical field of view, radians
    float fovY;          // vertical field of view, degrees
    float tanHalfFovY;   // tan(halfFovY)
    ViewFrustum frustum; // view pyramid used for culling
    float aspect;        // width / height of the 3D view
    float projection[16];  // perspective matrix, OpenGL column order
    float view[16];        // look-at matrix, OpenGL column order
};
