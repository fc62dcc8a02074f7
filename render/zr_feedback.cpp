// Feedback statistics: each scene pass captured in feedback mode, its triangles counted and
// their window areas summed.
#include <GL/gl.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>

#include "core/zr_diag.h"
#include "core/zr_timer.h"
#include "render/zr_render.h"

enum { ZR_FEEDBACK_INITIAL_SIZE = 120000 };  // room for 10909 triangles of 11 values

static float initialFeedbackBuffer[ZR_FEEDBACK_INITIAL_SIZE];
float* feedbackBuffer = initialFeedbackBuffer;
int feedbackBufferSize = ZR_FEEDBACK_INITIAL_SIZE;
int triangleCount = 0;
float totalArea = 0.0f;

enum { ZR_VERTEX_VALUES = 3 };  // GL_3D: window x, y and depth

void zrFeedbackBegin() {
    glFeedbackBuffer(feedbackBufferSize, GL_3D, feedbackBuffer);
    glRenderMode(GL_FEEDBACK);
}

void zrFeedbackEnd(Track* track) { zrFeedbackResult(track, glRenderMode(GL_RENDER)); }

void zrResetStats() {
    triangleCount = 0;
    totalArea = 0.0f;
}

float zrTriangleArea(const float* p, const float* q, const float* r) {
    const float ax = p[0] - r[0], ay = p[1] - r[1], az = p[2] - r[2];
    const float bx = q[0] - r[0], by = q[1] - r[1], bz = q[2] - r[2];
    const float cx = ay * bz - az * by;
    const float cy = az * bx - ax * bz;
    const float cz = ax * by - ay * bx;
    return 0.5f * sqrtf(cx * cx + cy * cy + cz * cz);
}

void zrAddTriangle(float area) {
    triangleCount = triangleCount + 1;
    totalArea = totalArea + area;
}

void zrPrintStats(Track* track) {
    const float rate = zrGetFrameRate();
    const float depth = totalArea / (float)(track->windowWidth * track->windowHeight);
    zrPrint("Depth=%03.2f (%i Tris) (%03.2f Tris/s) (%03.2f MPixel) (%03.2f MPixels/s)\n", depth,
            triangleCount, rate * (float)triangleCount, totalArea * 0.000001,
            rate * totalArea * 0.000001);
}

[[noreturn]] static void zrNotAPolygon() {
    zrPrint("zr: Feedback Error Polygon VCount != 3\n");
    exit(0);
}

// The integer a feedback value stands for, or -1 when it is not a whole number in range
// (converting such a float to int would be undefined).
static int zrWholeValue(float value) {
    if (!(value >= 0.0f && value < 1.0e9f)) return -1;
    return (int)value;
}

void zrParseFeedback(const float* values, int count) {
    zrResetStats();
    int i = 0;
    while (i < count) {
        const int token = zrWholeValue(values[i]);
        i = i + 1;
        switch (token) {
        case GL_PASS_THROUGH_TOKEN:
            if (debugEnabled) zrPrint("zr:Feedback (PASS_THROUGH)\n");
            i = i + 1;
            break;
        case GL_POINT_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN:
            i = i + ZR_VERTEX_VALUES;
            break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            i = i + 2 * ZR_VERTEX_VALUES;
            break;
        case GL_POLYGON_TOKEN: {
            // GL may hand back clipped polygons of more than three vertices: each counts as
            // the triangles of its fan. A record that cannot be a polygon ends the program.
            if (i >= count) zrNotAPolygon();
            const int vertexCount = zrWholeValue(values[i]);
            i = i + 1;
            if (vertexCount < 3 || vertexCount > (count - i) / ZR_VERTEX_VALUES) zrNotAPolygon();
            const float* first = &values[i];
            for (int k = 1; k + 1 < vertexCount; ++k) {
                zrAddTriangle(zrTriangleArea(first, &values[i + ZR_VERTEX_VALUES * k],
                                             &values[i + ZR_VERTEX_VALUES * (k + 1)]));
            }
            i = i + ZR_VERTEX_VALUES * vertexCount;
            break;
        }
        default:  // GL_BITMAP_TOKEN and anything unknown: resume at the next value
            if (debugEnabled) zrPrint("zr:Feedback (ERROR)\n");
            break;
        }
    }
}

// After an overflow the pass's numbers are lost; a larger buffer serves the next pass.
static void zrGrowFeedbackBuffer() {
    float* larger = nullptr;
    int largerSize = 0;
    if (feedbackBufferSize <= INT_MAX / 2) {
        largerSize = 2 * feedbackBufferSize;
        larger = (float*)malloc((size_t)largerSize * sizeof(float));
    }
    if (larger == nullptr) {
        zrPrint("zr:Feedback buffer overflow: statistics of this pass lost; no memory to grow "
                "the buffer beyond %i values\n",
                feedbackBufferSize);
        return;
    }
    if (feedbackBuffer != initialFeedbackBuffer) free(feedbackBuffer);
    feedbackBuffer = larger;
    feedbackBufferSize = largerSize;
    zrPrint("zr:Feedback buffer overflow: statistics of this pass lost; buffer grown to %i "
            "values\n",
            feedbackBufferSize);
}

void zrFeedbackResult(Track* track, int valueCount) {
    if (valueCount == 0) return;
    if (valueCount < 0) {
        zrResetStats();
        zrGrowFeedbackBuffer();
        return;
    }
    zrParseFeedback(feedbackBuffer, valueCount);
    zrPrintStats(track);
}
