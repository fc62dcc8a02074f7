// The car model lists and the drawing of the cars.
#include <GL/gl.h>

#include "core/zr_options.h"
#include "data/zr_data.h"
#include "render/zr_render.h"
#include "view/zr_view.h"

// Model units to the car's own frame: height axis up, length along the tangent, and the
// lowest body point just above the road.
static void zrCarModelTransform() {
    glTranslatef(0.0f, 0.0f, 0.04f);
    glScalef(0.015f, 0.015f, 0.015f);
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
}

// The stipple and culling requests go through the cache while the list compiles, so the list
// holds only the switches the cache passed on at that moment: the lead car's list (compiled
// first) has no glDisable(GL_CULL_FACE), the other cars' list has one. Both end with culling
// believed on.
SectionObject zrBuildCarModel() {
    SectionObject model = {};
    zrBoxInit(&model);
    model.polygonCount = 0;

    model.displayList = glGenLists(1);
    glNewList(model.displayList, GL_COMPILE);
    glPushMatrix();
    zrCarModelTransform();
    zrDrawModelTable(carBodyTable, &model);
    // Stippled and seen from both sides, so the interior shows through the windows.
    zrEnable(GL_POLYGON_STIPPLE);
    zrDisable(GL_CULL_FACE);
    zrDrawModelTable(carWindowsTable, &model);
    zrDisable(GL_POLYGON_STIPPLE);
    zrEnable(GL_CULL_FACE);
    glPopMatrix();
    glEndList();

    // The low-detail car of key x: a closed body without windows, so it needs no stipple and
    // no switch of culling; it is drawn under the culling request the list above ends with.
    // The record's box stays that of the detailed car.
    SectionObject lowDetailBox = {};
    zrBoxInit(&lowDetailBox);
    model.altDisplayList = glGenLists(1);
    glNewList(model.altDisplayList, GL_COMPILE);
    glPushMatrix();
    zrCarModelTransform();
    zrDrawModelTable(carLowDetailTable, &lowDetailBox);
    glPopMatrix();
    glEndList();
    return model;
}

int zrDrawModelTable(const float* table, SectionObject* record) {
    const int polygons = (int)table[0];
    if (polygons <= 0) return 0;
    const float* p = table + 1;
    for (int k = 0; k < polygons; ++k) {
        const int vertices = (int)p[0] + 1;
        glBegin(GL_POLYGON);
        glColor3f(p[1], p[2], p[3]);
        p += 4;
        for (int v = 0; v < vertices; ++v, p += 6) {
            // Model coordinates: the box ignores the list's transformation.
            zrBoxExtendXYZ(record, p[0], p[1], p[2]);
            glNormal3f(p[3], p[4], p[5]);
            glVertex3f(p[0], p[1], p[2]);
        }
        glEnd();
    }
    return polygons;
}

static const float identityMatrix[16] = {
    1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
};

// Called with the camera's view in the modelview matrix. Leaves lighting and colour material
// on: the track drawn next is lit the same way.
void zrDrawCars(Track* track, SectionObject* leadModel, SectionObject* otherModel) {
    zrLightsOn();
    zrEnable(GL_COLOR_MATERIAL);
    for (int i = 0; i <= extraCars; ++i) {
        if (i == selectedCar && rideView == 1) continue;  // the camera rides in this one
        TrackFrame frame;
        zrTrackFrame(track, zrCarParam(track, i), &frame);

        // Row-major, columns tangent, side, up; its inverse read by GL in column order has
        // those columns again, so the car banks with the road.
        const Vec4& t = frame.tangent;
        const Vec4& s = frame.side;
        const Vec4& n = frame.up;
        const float orientation[16] = {
            t.x, s.x, n.x, 0.0f, t.y, s.y, n.y, 0.0f,
            t.z, s.z, n.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
        };
        float inverse[16];
        // A degenerate frame (already reported) draws the car unturned rather than not at all.
        const float* turn = zrAffineInverse(orientation, inverse) ? inverse : identityMatrix;

        glPushMatrix();
        glTranslatef(frame.position.x, frame.position.y, frame.position.z);
        glMultMatrixf(turn);
        const SectionObject* model = (i == 0) ? leadModel : otherModel;
        glCallList(lowDetailCars ? model->altDisplayList : model->displayList);
        if (flushAfterDraw) glFlush();
        glPopMatrix();
    }
}
