// Arc length by adaptive midpoint subdivision, and the parameter samples it accepts.
#include <math.h>
#include <stdlib.h>

#include "track/zr_track.h"

static float zrDistance(const Vec3* p, const Vec3* q) {
    const float dx = q->x - p->x;
    const float dy = q->y - p->y;
    const float dz = q->z - p->z;
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// Length of [a, b]; with a list, the start of every accepted interval is appended. The left
// half always completes before the right half starts, so the starts come out ascending.
// The recursion ends for any positive tolerance: once a and b are neighbouring floats the
// midpoint equals one of them and the defect is zero.
static float zrSubdivide(const Track* track, ParamList* list, float a, float b) {
    const float m = (a + b) * 0.5f;
    Vec3 pa, pb, pm;
    zrTrackPosition(track, a, &pa);
    zrTrackPosition(track, b, &pb);
    zrTrackPosition(track, m, &pm);
    const float chord = zrDistance(&pa, &pb);
    const float d1 = zrDistance(&pa, &pm);
    const float d2 = zrDistance(&pm, &pb);
    if (fabsf(d1 + d2 - chord) < track->lengthTolerance) {
        if (list != nullptr) zrParamListAppend(list, a);
        return chord;
    }
    const float left = zrSubdivide(track, list, a, m);
    return left + zrSubdivide(track, list, m, b);
}

float zrArcLength(const Track* track, float a, float b) {
    return zrSubdivide(track, nullptr, a, b);
}

float zrSampleByLength(const Track* track, ParamList* list, float a, float b) {
    return zrSubdivide(track, list, a, b);
}

void zrParamListAppend(ParamList* list, float param) {
    ParamNode* node = (ParamNode*)malloc(sizeof *node);
    // Out of memory: the sample is dropped. The list stays ascending and usable, the
    // section is only tessellated a little more coarsely.
    if (node == nullptr) return;
    node->param = param;
    node->next = nullptr;
    if (list->head == nullptr) {
        list->head = node;
        return;
    }
    ParamNode* tail = list->head;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = node;
}

void zrParamListFree(ParamList* list) {
    ParamNode* node = list->head;
    while (node != nullptr) {
        ParamNode* next = node->next;
        free(node);
        node = next;
    }
    list->head = nullptr;
}
