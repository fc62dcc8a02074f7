// Saving the finished picture to the file ZR_IMG_FILE.
#include <GL/gl.h>
#include <stdlib.h>
#include <string.h>

#include "core/zr_diag.h"
#include "core/zr_file.h"
#include "render/zr_render.h"

int viewOriginY = 0;

// Reads the finished picture of the back buffer, leaving read buffer and pack state as found.
static void zrReadBackBuffer(int width, int height, unsigned char* pixels) {
    GLint readBuffer = GL_BACK;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadBuffer(GL_BACK);
    // The 3D view: the whole window, or the band between the banners in full-screen mode.
    glReadPixels(0, viewOriginY, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glReadBuffer((GLenum)readBuffer);
    glPopClientAttrib();
}

void zrSaveImg(int width, int height) {
    const char* name = getenv("ZR_IMG_FILE");
    if (name == nullptr || name[0] == '\0') {
        zrPrint("ZR: No image file! Use: ZR_IMG_FILE\n");
        return;
    }
    // A place that cannot take the file is said before anything is read.
    const int refusal = zrCheckFileWritable(name);
    if (refusal != 0) {
        zrPrint("ZR:(zrSaveImg) Cannot Open File: %s (%s)\n", name, strerror(refusal));
        return;
    }
    if (width <= 0 || height <= 0) {
        zrPrint("ZR:(zrSaveImg) No picture to save (%i x %i pixels): %s not written\n", width,
                height, name);
        return;
    }
    const size_t size = (size_t)3 * (size_t)width * (size_t)height;
    unsigned char* pixels = (unsigned char*)malloc(size);
    if (pixels == nullptr) {
        zrPrint("ZR:(zrSaveImg) Memory Error: no room for %zu bytes: %s not written\n", size,
                name);
        return;
    }
    zrReadBackBuffer(width, height, pixels);

    int error = 0;
    const int outcome = zrWriteFile(name, pixels, size, &error);
    if (outcome == ZR_FILE_NOT_OPENED) {
        zrPrint("ZR:(zrSaveImg) Cannot Open File: %s (%s)\n", name, strerror(error));
    } else if (outcome == ZR_FILE_NOT_WRITTEN) {
        zrPrint("ZR:(zrSaveImg) Cannot Write File: %s (%s)\n", name, strerror(error));
    } else if (debugEnabled) {
        zrPrint("ZR:Saved Image %s\n", name);
    }
    free(pixels);
}
