// Result files written whole or not at all, the picture as PNG, and its hash.
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runner/zr_run_files.h"

namespace {

// The temporary file sits in the target's folder, so the final rename stays on one file system,
// and the process id keeps runners writing the same path apart.
std::string temporaryBeside(const std::string& path) {
    return path + ".tmp-" + std::to_string((long)getpid());
}

std::string cannotWrite(const std::string& path, int code) {
    return "cannot write " + path + ": " + strerror(code);
}

// Renames the finished temporary file over the target, or removes it.
int finish(const std::string& temporary, const std::string& path, bool written,
           std::string* error) {
    // Success needs both a complete write and the rename; when the write failed, the caller's
    // message is kept, and the temporary file is removed in every failing case.
    if (written && rename(temporary.c_str(), path.c_str()) == 0) return 1;
    if (written) *error = cannotWrite(path, errno);
    unlink(temporary.c_str());
    return 0;
}

// Holds the handles outside writePngRows, so that after a long jump the caller can still free them
// and close the file.
struct PngWrite {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// libpng reports failures by a long jump back here; nothing with a destructor lives in it.
bool writePngRows(PngWrite* w, const unsigned char* rgb, int width, int height) {
    // setjmp returns nonzero when libpng jumps back after an error, which turns the failure into
    // false.
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_init_io(w->png, w->file);
    png_set_IHDR(w->png, w->info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w->png, w->info);
    // Three bytes per pixel with no row padding: a width of 640 gives 1920 bytes per row.
    const size_t stride = (size_t)width * 3;
    for (int row = height - 1; row >= 0; --row) {  // GL's rows run bottom up, PNG's top down
        png_write_row(w->png, (png_const_bytep)(rgb + stride * (size_t)row));
    }
    png_write_end(w->png, nullptr);
    return true;
}

}  // namespace

// A folder is refused first, since creating the probe beside it proves nothing about writing over
// it.
int zrCheckWritable(const std::string& path, std::string* error) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        *error = "cannot write " + path + ": it is a folder";
        return 0;
    }
    const std::string probe = temporaryBeside(path);
    // O_EXCL makes an existing file of the probe's name a failure instead of something truncated;
    // the target itself is never opened.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        *error = cannotWrite(path, errno);
        return 0;
    }
    close(fd);
    unlink(probe.c_str());
    return 1;
}

int zrWriteFileAtomic(const std::string& path, const std::string& content, std::string* error) {
    const std::string temporary = temporaryBeside(path);
    FILE* file = fopen(temporary.c_str(), "wb");
    if (!file) {
        *error = cannotWrite(path, errno);
        return 0;
    }
    bool written = fwrite(content.data(), 1, content.size(), file) == content.size();
    // The stream is flushed before errno is read, so the code saved is that of the write or flush,
    // not of fclose; EIO stands in when no code was set.
    written = fflush(file) == 0 && written;
    const int code = errno;
    written = fclose(file) == 0 && written;
    if (!written) *error = cannotWrite(path, code ? code : EIO);
    return finish(temporary, path, written, error);
}

int zrReadFile(const std::string& path, std::string* content, std::string* error) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot read " + path + ": " + strerror(errno);
        return 0;
    }
    // The content is cleared only after the file opened, and ferror afterwards tells a read error
    // from the end of the file.
    content->clear();
    char block[65536];
    size_t got = 0;
    while ((got = fread(block, 1, sizeof block, file)) > 0) content->append(block, got);
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) *error = "cannot read " + path;
    return failed ? 0 : 1;
}

int zrWritePng(const std::string& path, const unsigned char* rgb, int width, int height,
               std::string* error) {
    const std::string temporary = temporaryBeside(path);
    PngWrite w;
    w.file = fopen(temporary.c_str(), "wb");
    if (!w.file) {
        *error = cannotWrite(path, errno);
        return 0;
    }
    // Null handlers leave libpng's default error handling, which long-jumps to the setjmp in
    // writePngRows.
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (w.png) w.info = png_create_info_struct(w.png);
    bool written = w.info != nullptr && writePngRows(&w, rgb, width, height);
    // Only the structures that were created are passed, so a failed creation still frees what
    // exists.
    png_destroy_write_struct(w.png ? &w.png : nullptr, w.info ? &w.info : nullptr);
    written = fclose(w.file) == 0 && written;
    // libpng gives no errno, so any failure of the PNG write or of fclose reports EIO.
    if (!written) *error = cannotWrite(path, EIO);
    return finish(temporary, path, written, error);
}

int zrReadPng(const std::string& path, std::vector<unsigned char>* rgb, int* width, int* height,
              std::string* error) {
    // The simplified read API requires a zeroed image with its version set before the header is
    // read.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = "cannot read " + path + ": " + image.message;
        return 0;
    }
    // The sizes the runner itself writes, and nothing that would not fit in memory.
    if (image.width < 1 || image.height < 1 || image.width > 16384 || image.height > 16384) {
        *error = "cannot read " + path + ": a picture of " + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + " pixels";
        png_image_free(&image);
        return 0;
    }
    // Any stored PNG format is converted to 8-bit RGB, so the caller always gets three bytes per
    // pixel.
    image.format = PNG_FORMAT_RGB;
    const size_t stride = (size_t)image.width * 3;
    // At the 16384 cap the buffer is 16384 x 16384 x 3 = 805306368 bytes.
    rgb->assign(stride * image.height, 0);
    // A negative stride stores the rows bottom up, as GL reads them.
    if (!png_image_finish_read(&image, nullptr, rgb->data(), -(png_int_32)stride, nullptr)) {
        *error = "cannot read " + path + ": " + image.message;
        png_image_free(&image);
        return 0;
    }
    *width = (int)image.width;
    *height = (int)image.height;
    return 1;
}

// 64-bit FNV-1a: each byte is xored in, then the hash is multiplied by the prime, wrapping modulo
// 2^64.
uint64_t zrHashBytes(const unsigned char* bytes, size_t count) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string zrHashText(uint64_t hash) {
    // Sixteen zero-padded hex digits plus the terminating NUL, so every hash prints at the same
    // width.
    char text[17];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)hash);
    return text;
}
