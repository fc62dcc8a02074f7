// Raw images: headerless blocks of 8-bit components, uploaded as the current 2D texture.
// The loaders run while a texture list is being compiled, so GL copies the image into the
// list and the buffers can go as soon as glTexImage2D returns.
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "core/zr_data_path.h"
#include "core/zr_diag.h"
#include "render/zr_render.h"

// Bytes per pixel of a file layout, 0 for a layout the loaders do not read.
static int zrComponents(GLenum format) {
    if (format == GL_RGB) return 3;
    if (format == GL_RGBA) return 4;
    return 0;
}

// A zeroed block of width * height * components bytes, or null when it cannot be had. A
// negative size, or one too large to count in a size_t, is a failed allocation too, so the
// caller reports it like any other.
static unsigned char* zrAllocImage(int width, int height, int components) {
    if (width < 0 || height < 0) return nullptr;
    size_t pixels = (size_t)width * (size_t)height;
    if (width != 0 && pixels / (size_t)width != (size_t)height) return nullptr;
    if (pixels > SIZE_MAX / (size_t)components) return nullptr;
    size_t size = pixels * (size_t)components;
    // Zeroed, so a short file leaves the rest of the image black.
    return (unsigned char*)calloc(size > 0 ? size : 1, 1);
}

// One block read; whatever the file lacks stays zero, whatever it has beyond is ignored. A
// file of another size than the picture is said so, debug or not: a short one leaves part
// of the picture black. Returns 1 when the file holds the whole picture.
static int zrReadImage(FILE* file, const char* fileName, unsigned char* buffer, int width,
                       int height, int components) {
    const size_t size = (size_t)width * (size_t)height * (size_t)components;
    const size_t got = size > 0 ? fread(buffer, 1, size, file) : 0;
    struct stat info;
    const long long found =
        fstat(fileno(file), &info) == 0 ? (long long)info.st_size : (long long)got;
    if (got < size) {
        zrPrint("ZR:(zrLoadTexture) Short Texture File: %s (%zu bytes expected, %lld found; the "
                "rest of the picture is black)\n", fileName, size, found);
        return 0;
    }
    if (found > (long long)size) {
        zrPrint("ZR:(zrLoadTexture) Long Texture File: %s (%zu bytes expected, %lld found; the "
                "rest is ignored)\n", fileName, size, found);
    }
    return 1;
}

static void zrUploadImage(GLint components, int width, int height, GLenum format,
                          GLenum type, const unsigned char* pixels) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows follow one another without padding
    glPixelZoom(1.0f, 1.0f);
    glTexImage2D(GL_TEXTURE_2D, 0, components, width, height, 0, format, type, pixels);
}

// Opens, checks and reads one raw file in the loaders' order: file, format, type (when asked),
// memory. On failure prints the loader's line and returns null; the file is closed either way.
// *complete tells whether the file held the whole picture.
static unsigned char* zrReadRawImage(const char* fileName, GLenum format, bool checkType,
                                     GLenum type, int width, int height, int* components,
                                     int* complete) {
    // Only a regular file is a picture: a folder or a device of that name counts as missing
    // (and a named pipe is never opened, which could wait for a writer for ever).
    struct stat info;
    FILE* file = nullptr;
    if (stat(fileName, &info) == 0 && S_ISREG(info.st_mode)) file = fopen(fileName, "rb");
    *complete = 0;
    if (file == nullptr) {
        zrPrint("ZR:(zrLoadTexture) No Texture File: %s\n", fileName);
        return nullptr;
    }
    *components = zrComponents(format);
    unsigned char* image = nullptr;
    if (*components == 0) {
        zrPrint("ZR:(zrLoadTexture) Unsupported Format\n");
    } else if (checkType && type != GL_UNSIGNED_BYTE) {
        zrPrint("ZR:(zrLoadTexture) Unsupported Type\n");
    } else if ((image = zrAllocImage(width, height, *components)) == nullptr) {
        zrPrint("ZR:(zrLoadTexture) Memory Error\n");
    } else {
        *complete = zrReadImage(file, fileName, image, width, height, *components);
    }
    fclose(file);
    return image;
}

int zrLoadTexture(const char* name, GLenum format, GLenum type, int width, int height) {
    if (name == nullptr) return 0;
    // The working directory first, then the data folders; every line names the file used.
    char fileName[PATH_MAX];
    zrFindDataFile(name, "", fileName, sizeof fileName);
    int components = 0;
    int complete = 0;
    unsigned char* image =
        zrReadRawImage(fileName, format, true, type, width, height, &components, &complete);
    if (image == nullptr) return 0;
    zrUploadImage(components, width, height, format, type, image);
    free(image);
    if (debugEnabled && complete) zrPrint("ZR:Loaded Texture %s\n", fileName);
    return 1;
}

void zrKeyImage(const unsigned char* source, int sourceComponents, int width, int height,
                int keyRed, int keyGreen, int keyBlue, unsigned char* rgba) {
    // Only the low byte of each key component counts, as for any colour byte.
    const unsigned char red = (unsigned char)(keyRed & 0xFF);
    const unsigned char green = (unsigned char)(keyGreen & 0xFF);
    const unsigned char blue = (unsigned char)(keyBlue & 0xFF);
    if (width <= 0 || height <= 0) return;
    size_t pixels = (size_t)width * (size_t)height;
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned char* in = source + i * (size_t)sourceComponents;
        unsigned char* out = rgba + i * 4;
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        // A source alpha byte plays no part: the key alone decides.
        out[3] = (in[0] == red && in[1] == green && in[2] == blue) ? 0 : 255;
    }
}

int zrLoadTextureKeyed(const char* name, GLenum format, int width, int height,
                       int keyRed, int keyGreen, int keyBlue) {
    if (name == nullptr) return 0;
    char fileName[PATH_MAX];
    zrFindDataFile(name, "", fileName, sizeof fileName);
    int components = 0;
    int complete = 0;
    unsigned char* source = zrReadRawImage(fileName, format, false, GL_UNSIGNED_BYTE, width,
                                           height, &components, &complete);
    if (source == nullptr) return 0;
    unsigned char* rgba = zrAllocImage(width, height, 4);
    if (rgba == nullptr) {
        zrPrint("ZR:(zrLoadTexture) Memory Error\n");
        free(source);
        return 0;
    }
    zrKeyImage(source, components, width, height, keyRed, keyGreen, keyBlue, rgba);
    zrUploadImage(4, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    free(rgba);
    free(source);
    if (debugEnabled && complete) zrPrint("ZR:Loaded Texture %s\n", fileName);
    return 1;
}

GLuint zrMakeTextureList(const TextureListRecipe* recipe, void (*finish)()) {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    if (recipe->keyed) {
        zrLoadTextureKeyed(recipe->fileName, recipe->format, recipe->width, recipe->height, 0, 0,
                           0);
    } else {
        zrLoadTexture(recipe->fileName, recipe->format, GL_UNSIGNED_BYTE, recipe->width,
                      recipe->height);
    }
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLfloat)recipe->envMode);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLfloat)recipe->wrapS);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLfloat)recipe->wrapT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (finish != nullptr) finish();
    glEndList();
    return list;
}
