// Saving the finished picture to the file ZR_IMG_FILE.
#include <GL/gl.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/zr_diag.h"
#include "render/zr_render.h"

int viewOriginY = 0;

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
