// The camera: ride and watch views, the view pyramid, the look-at and perspective matrices.
#include <math.h>
#include <string.h>

#include "core/zr_options.h"
#include "view/zr_view.h"

static void zrSetVec4(Vec4* v, float x, float y, float z, float w) {
    v->x = x;
    v->y = y;
    v->z = z;
    v->w = w;
}

void zrViewerDefaults(Track* track) {
    Viewer* viewer = &track->viewer;
    // (-0.3, -1, 0.5) normalises to about (-0.259, -0.864, 0.432), so the eye sits behind the car
    // in y, a little to the left and above it.
    Vec4 offset = {-0.3f, -1.0f, 0.5f, 0.0f};
    zrNormalise(&offset);
    viewer->watchOffset.x = offset.x;
    viewer->watchOffset.y = offset.y;
    viewer->watchOffset.z = offset.z;
    viewer->viewDistance = 0.8f;
    viewer->nearPlane = 0.01f;
    viewer->farPlane = 50.0f;
    // These are three forms of one angle, 15 degrees each side of a 30-degree view. halfFovY feeds
    // the projection and tanHalfFovY feeds the view pyramid, so a change must update all three.
    viewer->halfFovY = 0.2617994f;
    viewer->fovY = 30.0f;
    viewer->tanHalfFovY = tanf(viewer->halfFovY);
    // A window without height keeps a square view rather than an infinite aspect.
    viewer->aspect = track->windowHeight > 0
                         ? (float)track->windowWidth / (float)track->windowHeight
                         : 1.0f;
}

// Eye above and behind the ridden car, looking a little further along the track.
static void zrRideView(Track* track, float t, Viewer* viewer) {
    TrackFrame frame;
    float tt = t;
    // Car 0 reuses the frame already stored in the track and keeps the t passed in; any other car
    // has its frame built from its own parameter.
    if (selectedCar == 0) {
        memcpy(&frame, &track->frame, sizeof frame);
    } else {
        tt = zrCarParam(track, selectedCar);
        zrTrackFrame(track, tt, &frame);
    }
    viewer->eye.x = frame.position.x + 0.05f * frame.up.x - 0.03f * frame.tangent.x;
    viewer->eye.y = frame.position.y + 0.05f * frame.up.y - 0.03f * frame.tangent.y;
    viewer->eye.z = frame.position.z + 0.05f * frame.up.z - 0.03f * frame.tangent.z;

    // The look point wraps round the loop. With paramStart 3 and paramEnd just below 13, tt 12.95
    // gives ahead 13.05, which becomes about 3.05; the second branch covers a parameter below
    // paramStart.
    float ahead = tt + 0.1f;
    if (ahead > track->paramEnd) {
        ahead = track->paramStart + (ahead - track->paramEnd);
    } else if (ahead < track->paramStart) {
        ahead = track->paramEnd - (track->paramStart - ahead);
    }
    zrTrackPosition(track, ahead, &viewer->lookAt);

    viewer->forward.x = viewer->lookAt.x - viewer->eye.x;
    viewer->forward.y = viewer->lookAt.y - viewer->eye.y;
    viewer->forward.z = viewer->lookAt.z - viewer->eye.z;
    const float distance = zrNormalise(&viewer->forward);
    // Side is taken against the road's up axis, so the camera rolls with the banked road. Up is
    // then rebuilt from side and forward, which are perpendicular units.
    zrCross(&viewer->forward, &frame.up, &viewer->side);
    zrNormalise(&viewer->side);
    zrCross(&viewer->side, &viewer->forward, &viewer->up);  // unit already

    // Pitch about side first (positive looks up), then yaw about up (positive turns right).
    if (viewYaw != 0.0f || viewPitch != 0.0f) zrRotateFrame(viewer, 0.0f, viewYaw, viewPitch);

    viewer->lookAt.x = viewer->eye.x + distance * viewer->forward.x;
    viewer->lookAt.y = viewer->eye.y + distance * viewer->forward.y;
    viewer->lookAt.z = viewer->eye.z + distance * viewer->forward.z;
}

// Eye at a fixed compass offset from the watched car, looking at it.
static void zrWatchView(Track* track, Viewer* viewer) {
    Vec3 target;
    if (selectedCar == 0) {
        target.x = track->frame.position.x;
        target.y = track->frame.position.y;
        target.z = track->frame.position.z;
    } else {
        zrTrackPosition(track, zrCarParam(track, selectedCar), &target);
    }
    // The offset is in world axes, not the car's frame, so the eye keeps its compass bearing
    // however the car turns.
    viewer->eye.x = target.x + viewer->viewDistance * viewer->watchOffset.x;
    viewer->eye.y = target.y + viewer->viewDistance * viewer->watchOffset.y;
    viewer->eye.z = target.z + viewer->viewDistance * viewer->watchOffset.z;
    viewer->forward.x = target.x - viewer->eye.x;
    viewer->forward.y = target.y - viewer->eye.y;
    viewer->forward.z = target.z - viewer->eye.z;
    zrNormalise(&viewer->forward);
    // Horizontal and to the right of forward.
    zrSetVec4(&viewer->side, viewer->forward.y, -viewer->forward.x, 0.0f, viewer->side.w);
    // For forward (0, 1, 0) the line above gives side (1, 0, 0), and w is passed through
    // unchanged.
    zrNormalise(&viewer->side);
    zrCross(&viewer->side, &viewer->forward, &viewer->up);
    zrNormalise(&viewer->up);
    viewer->lookAt = target;
}

void zrUpdateView(Track* track, float t, Viewer* viewer, int ride) {
    if (ride != 0) {
        zrRideView(track, t, viewer);
    } else {
        zrWatchView(track, viewer);
    }
    // The frustum and the view matrix read the eye and axes just written, so they must come after
    // the view update; the projection is rebuilt only by zrViewerProjection.
    zrViewerFrustum(viewer, viewer->tanHalfFovY, viewer->aspect, &viewer->frustum);
    zrViewerMatrix(viewer);
}

void zrViewerFrustum(Viewer* viewer, float tanHalf, float aspect, ViewFrustum* frustum) {
    const Vec4* eye = &viewer->eye;
    const Vec4* forward = &viewer->forward;
    // u and s are the half-height and half-width of the view rectangle at distance 1. tan 15
    // degrees gives u about 0.268, and an aspect of 4/3 gives s about 0.357.
    const float u = tanHalf;
    const float s = tanHalf * aspect;
    const float cx = eye->x + forward->x, cy = eye->y + forward->y, cz = eye->z + forward->z;
    const Vec4* up = &viewer->up;
    const Vec4* side = &viewer->side;
    frustum->apex = *eye;
    zrSetVec4(&frustum->cornerTopRight, cx + u * up->x + s * side->x, cy + u * up->y + s * side->y,
              cz + u * up->z + s * side->z, 1.0f);
    zrSetVec4(&frustum->cornerBottomRight, cx - u * up->x + s * side->x,
              cy - u * up->y + s * side->y, cz - u * up->z + s * side->z, 1.0f);
    zrSetVec4(&frustum->cornerTopLeft, cx + u * up->x - s * side->x, cy + u * up->y - s * side->y,
              cz + u * up->z - s * side->z, 1.0f);
    zrSetVec4(&frustum->cornerBottomLeft, cx - u * up->x - s * side->x,
              cy - u * up->y - s * side->y, cz - u * up->z - s * side->z, 1.0f);

    // Corners relative to the eye; each pair's cross product is the inward normal of the
    // side plane through them.
    Vec4 topRight, bottomRight, topLeft, bottomLeft;
    const Vec4* corners[4] = {&frustum->cornerTopRight, &frustum->cornerBottomRight,
                              &frustum->cornerTopLeft, &frustum->cornerBottomLeft};
    Vec4* relative[4] = {&topRight, &bottomRight, &topLeft, &bottomLeft};
    for (int i = 0; i < 4; ++i) {
        zrSetVec4(relative[i], corners[i]->x - eye->x, corners[i]->y - eye->y,
                  corners[i]->z - eye->z, 0.0f);
    }
    zrCross(&topLeft, &topRight, &frustum->normalTop);
    zrCross(&bottomRight, &bottomLeft, &frustum->normalBottom);
    zrCross(&topRight, &bottomRight, &frustum->normalRight);
    zrCross(&bottomLeft, &topLeft, &frustum->normalLeft);
    Vec4* normals[4] = {&frustum->normalTop, &frustum->normalBottom, &frustum->normalRight,
                        &frustum->normalLeft};
    for (Vec4* n : normals) {
        // zrCross leaves w untouched, so it is cleared here before the normals are scaled to unit
        // length.
        n->w = 0.0f;
        zrNormalise(n);
    }
}

void zrViewerMatrix(Viewer* viewer) {
    float* m = viewer->view;  // element (row r, column c) at 4c + r
    const Vec4* side = &viewer->side;
    const Vec4* up = &viewer->up;
    const Vec4* forward = &viewer->forward;
    const Vec4* eye = &viewer->eye;
    m[0] = side->x;
    m[4] = side->y;
    m[8] = side->z;
    // Rows are side, up and minus forward, with translations minus their dot products with the
    // eye. For eye (0, 0, 5) looking along -z, m[14] is -5, so the origin lands 5 in front of the
    // camera.
    m[12] = -zrDot(side, eye);
    m[1] = up->x;
    m[5] = up->y;
    m[9] = up->z;
    m[13] = -zrDot(up, eye);
    m[2] = -forward->x;
    m[6] = -forward->y;
    m[10] = -forward->z;
    m[14] = zrDot(forward, eye);
    m[3] = m[7] = m[11] = 0.0f;
    m[15] = 1.0f;
}

void zrViewerProjection(Viewer* viewer) {
    float depth = viewer->farPlane - viewer->nearPlane;
    // Equal planes or a zero angle would divide by zero; both fall back to 1 rather than filling
    // the matrix with infinities.
    if (depth == 0.0f) depth = 1.0f;
    const float sine = sinf(viewer->halfFovY);
    // f is the cotangent of the half angle, about 3.732 for 15 degrees.
    const float f = sine == 0.0f ? 1.0f : cosf(viewer->halfFovY) / sine;
    float* m = viewer->projection;  // element (row r, column c) at 4c + r
    for (int i = 0; i < 16; ++i) m[i] = 0.0f;
    m[0] = f / viewer->aspect;
    m[5] = f;
    m[10] = -(viewer->nearPlane + viewer->farPlane) / depth;
    m[11] = -1.0f;
    m[14] = -2.0f * viewer->nearPlane * viewer->farPlane / depth;
}
