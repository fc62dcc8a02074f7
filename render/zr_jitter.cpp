// Sub-pixel jitter of the projection for the eight passes of an accumulation frame.
#include <GL/gl.h>
#include <math.h>

#include "render/zr_render.h"

// Moves a symmetric perspective frustum by a fraction of a pixel, so that passes drawn with
// different offsets sample slightly different points. zrJitterPerspective turns a vertical field
// of view into frustum bounds and hands them to zrJitterFrustum, which loads the shifted
// projection and resets the modelview to a translation by the eye offset.
const float jitterTable[8][2] = {
    {-0.334818f, 0.435331f}, {0.286438f, -0.393495f}, {0.459462f, 0.141540f},
    {-0.414498f, -0.192829f}, {-0.183790f, 0.082102f}, {-0.079263f, -0.317383f},
    {0.102254f, 0.299133f},  {0.164216f, -0.054399f},
};

void zrJitterFrustum(double left, double right, double bottom, double top, double nearPlane,
                     double farPlane, double pixelDx, double pixelDy, double eyeDx, double eyeDy,
                     double focus) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Converts pixels to near-plane units: a half-pixel shift with right minus left 0.2 over 400
    // pixels moves the window by 0.00025; the eye term scales by nearPlane over focus.
    const double dx = -(pixelDx * (right - left) / viewport[2] + eyeDx * nearPlane / focus);
    const double dy = -(pixelDy * (top - bottom) / viewport[3] + eyeDy * nearPlane / focus);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(left + dx, right + dx, bottom + dy, top + dy, nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef((float)-eyeDx, (float)-eyeDy, 0.0f);
}

void zrJitterPerspective(double fovY, double aspect, double nearPlane, double farPlane,
                         double pixelDx, double pixelDy, double eyeDx, double eyeDy, double focus) {
    const double half = fovY * 3.141592653589793 * 0.005555555555555556 * 0.5;
    // Dividing by cos over sin gives nearPlane times the tangent of half the angle: a fovY of 90
    // gives top equal to nearPlane.
    const double top = nearPlane / (cos(half) / sin(half));
    const double right = top * aspect;
    zrJitterFrustum(-right, right, -top, top, nearPlane, farPlane, pixelDx, pixelDy, eyeDx, eyeDy,
                    focus);
}
