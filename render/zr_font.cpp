// The stroke font and the two text overlays: frame rate and help.
#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "core/zr_diag.h"
#include "core/zr_options.h"
#include "core/zr_timer.h"
#include "data/zr_data.h"
#include "render/zr_render.h"

GLuint fontBase = 0;

const char* const versionCaption = "Version 1.0  Copyright (c) 2026 Ostrel'. All rights reserved.";

static const double fontScale = 1.71;  // window units per font unit
enum { fontRecordSize = 769, fontEndMarker = 256 };

// Operations: 1 begins a line strip, 2 adds a point, 3 adds a point and ends the strip,
// 4 moves the pen by the advance and ends the glyph, 0 ends it in place; others are skipped.
int zrCompileStrokeFont(const short (*table)[769], int records, GLuint base) {
    for (int g = 0; g < records && table[g][0] != fontEndMarker; ++g) {
        const short* record = table[g];
        glNewList(base + record[0], GL_COMPILE);
        for (int i = 1; i + 2 < fontRecordSize; i += 3) {
            const int operation = record[i];
            const GLfloat x = (GLfloat)(record[i + 1] * fontScale);
            const GLfloat y = (GLfloat)(record[i + 2] * fontScale);
            if (operation == 1) {
                glBegin(GL_LINE_STRIP);
                glVertex2f(x, y);
            } else if (operation == 2) {
                glVertex2f(x, y);
            } else if (operation == 3) {
                glVertex2f(x, y);
                glEnd();
            } else if (operation == 4) {
                glTranslatef(x, y, 0);
                break;
            } else if (operation == 0) {
                break;
            }
        }
        glEndList();
    }
    return 1;
}

int tkCreateStrokeFont(GLuint base) {
    const int records = (int)(sizeof(strokeFontTable) / sizeof(strokeFontTable[0]));
    return zrCompileStrokeFont(strokeFontTable, records, base);
}

void zrMakeCharacterFont() {
    fontBase = glGenLists(256);
    if (fontBase == 0) {
        // Building from list name 0 would overwrite lists that belong to others: no font.
        zrPrint("ZR:zrMakeCharacterFont Error glGenLists() Failed\n");
        return;
    }
    if (!tkCreateStrokeFont(fontBase)) zrPrint("ZR:zrMakeCharacterFont Error tkCreateStrokeFont() Failed\n");
}

void zrDrawString(const char* text) {
    // Without a font, list base 0 would call whatever lists 1 to 255 hold.
    if (fontBase == 0) return;
    glPushAttrib(GL_LIST_BIT);
    glListBase(fontBase);
    glCallLists((GLsizei)strlen(text), GL_UNSIGNED_BYTE, text);
    glPopAttrib();
}

void zrFormatFrameRate(char* text, int size, float rate, float average) {
    snprintf(text, size, "%03.0f %03.0f", (double)rate, (double)average);
}

static void zrRestoreProjection(const Track* track) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(track->viewer.projection);
    glMatrixMode(GL_MODELVIEW);
}

void zrDrawFrameRate(Track* track) {
    zrLightsOff();
    zrDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, track->windowWidth, 0, track->windowHeight, 0, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(5, 3, 0);
    glColor3f(1, 1, 1);
    char text[ZR_FRAME_RATE_TEXT];
    zrFormatFrameRate(text, (int)sizeof(text), frameRate, averageFrameRate);
    zrDrawString(text);
    zrRestoreProjection(track);
}

void zrDrawHelp(Track* track) {
    zrLightsOff();
    zrDisable(GL_DEPTH_TEST);
    // A fixed 650 x 450 page, so the overlay scales with the viewport.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 650, 0, 450, 0, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
    glPushMatrix();
    glTranslatef(120, 400, 0);
    for (int i = 0; i < ZR_HELP_ROWS; ++i) {
        glPushMatrix();
        glTranslatef(0, (GLfloat)(-16 * i), 0);
        zrDrawString(helpRows[i]);
        glPopMatrix();
    }
    glPopMatrix();
    glTranslatef(5, 5, 0);
    zrDrawString(versionCaption);
    zrRestoreProjection(track);
}
