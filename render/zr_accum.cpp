// Accumulation anti-aliasing (eight jittered passes averaged) and saving the picture.
#include <GL/gl.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/zr_app.h"
#include "app/zr_diag.h"
#include "app/zr_options.h"
#include "render/zr_render.h"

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
    const double top = nearPlane / (cos(half) / sin(half));
    const double right = top * aspect;
    zrJitterFrustum(-right, right, -top, top, nearPlane, farPlane, pixelDx, pixelDy, eyeDx, eyeDy,
                    focus);
}

void zrAccumulateFrame() {
    Track* track = &raceTrack;
    const Viewer* viewer = &track->viewer;
    const double fovY = viewer->fovY;
    const double aspect = viewer->aspect;
    const double nearPlane = viewer->nearPlane;
    const double farPlane = viewer->farPlane;

    // Every section at its finest level, none culled: the passes must all draw the same scene.
    const int savedCulling = appCulling;
    appCulling = 0;
    glClear(GL_ACCUM_BUFFER_BIT);
    if (debugEnabled) zrPrint("zr:Accumulating:");
    glMatrixMode(GL_MODELVIEW);
    for (const float* jitter : jitterTable) {
        glLoadIdentity();
        glPushMatrix();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        zrJitterPerspective(fovY, aspect, nearPlane, farPlane, jitter[0], jitter[1], 0.0, 0.0, 1.0);
        glMultMatrixf(viewer->view);
        zrDrawScene(track, &skyObject, &terrainObject, &leadCarModel, &otherCarModel);
        glAccum(GL_ACCUM, 0.125f);
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        if (debugEnabled) zrPrint(".");
    }
    glAccum(GL_RETURN, 1.0f);
    if (debugEnabled) zrPrint(" Finished\n");
    appCulling = savedCulling;

    // Later frames and overlays must not inherit the last pass's shifted frustum.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(viewer->projection);
    glMatrixMode(GL_MODELVIEW);
}

// Why a name cannot be written to, before anything is read or written: a folder, or an
// existing file that may not be changed (the rename would otherwise replace it regardless).
// Returns 0 when it may be, else an errno value.
static int zrTargetRefusal(const char* name) {
    struct stat info;
    if (stat(name, &info) != 0) return 0;  // not there yet: the temporary file will tell
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (access(name, W_OK) != 0) return errno;
    return 0;
}

// Creates the temporary file beside the target, with the permissions a newly created file
// of that name would get. Returns the open stream or null with errno set.
static FILE* zrOpenTemporary(char* temporaryName) {
    const int fd = mkstemp(temporaryName);
    if (fd < 0) return nullptr;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temporaryName);
        errno = error;
    }
    return file;
}

// Writes all bytes, flushes them to the disk and closes. Returns 0 or an errno value.
static int zrWriteAndClose(FILE* file, const unsigned char* bytes, size_t size) {
    int error = 0;
    errno = 0;
    if (fwrite(bytes, 1, size, file) != size || fflush(file) != 0 || fsync(fileno(file)) != 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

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
    const int refusal = zrTargetRefusal(name);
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

    const char suffix[] = ".part-XXXXXX";
    const size_t nameLength = strlen(name);
    char* temporaryName = (char*)malloc(nameLength + sizeof suffix);
    if (temporaryName == nullptr) {
        zrPrint("ZR:(zrSaveImg) Memory Error: %s not written\n", name);
        free(pixels);
        return;
    }
    memcpy(temporaryName, name, nameLength);
    memcpy(temporaryName + nameLength, suffix, sizeof suffix);

    FILE* file = zrOpenTemporary(temporaryName);
    if (file == nullptr) {
        zrPrint("ZR:(zrSaveImg) Cannot Open File: %s (%s)\n", name, strerror(errno));
    } else {
        int error = zrWriteAndClose(file, pixels, size);
        if (error == 0 && rename(temporaryName, name) != 0) error = errno;
        if (error != 0) {
            unlink(temporaryName);
            zrPrint("ZR:(zrSaveImg) Cannot Write File: %s (%s)\n", name, strerror(error));
        } else if (debugEnabled) {
            zrPrint("ZR:Saved Image %s\n", name);
        }
    }
    free(temporaryName);
    free(pixels);
}
