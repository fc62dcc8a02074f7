// Lights, material, fog and the window stipple: parameters only; whether each is in effect
// is switched through the state cache elsewhere.
#include <GL/gl.h>

#include "render/zr_render.h"

// Called while the modelview matrix is the identity: GL stores the position in eye
// coordinates, so the light keeps coming from behind the viewer's right shoulder wherever
// the camera goes.
void zrSetupLights() {
    static const GLfloat ambient[4] = {0.4f, 0.4f, 0.4f, 0.0f};
    static const GLfloat diffuse[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    static const GLfloat position[4] = {1.0f, 3.0f, 9.0f, 0.0f};  // w 0: directional
    static const GLfloat modelAmbient[4] = {0.4f, 0.4f, 0.4f, 0.0f};
    static const GLfloat localViewer[1] = {0.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
    glLightModelfv(GL_LIGHT_MODEL_LOCAL_VIEWER, localViewer);
}

// With colour material on, the current colour replaces ambient and diffuse; the specular
// highlight stays, on front faces only.
void zrSetupMaterial() {
    static const GLfloat ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    static const GLfloat diffuse[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    static const GLfloat specular[4] = {0.626959f, 0.626959f, 0.626959f, 0.0f};
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, 84.0f);
}

// Style 1 is black fog from -2 to 4 (everything past 4 units is black); any other style is
// white fog from 2 to 12. Does not switch GL_FOG.
void zrSetupFog(int style) {
    GLfloat colour[4];
    GLfloat start;
    GLfloat end;
    if (style == 1) {
        colour[0] = colour[1] = colour[2] = colour[3] = 0.0f;
        start = -2.0f;
        end = 4.0f;
    } else {
        colour[0] = colour[1] = colour[2] = colour[3] = 1.0f;
        start = 2.0f;
        end = 12.0f;
    }
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    glFogfv(GL_FOG_COLOR, colour);
    glFogi(GL_FOG_MODE, GL_LINEAR);
}

// A one-pixel checkerboard for the car windows, so the interior shows through.
void zrSetupStipple() {
    GLubyte pattern[128];
    for (int row = 0; row < 32; ++row) {
        const GLubyte bits = (row % 2 == 0) ? 0xAA : 0x55;
        for (int k = 0; k < 4; ++k) pattern[4 * row + k] = bits;
    }
    glPolygonStipple(pattern);
}
