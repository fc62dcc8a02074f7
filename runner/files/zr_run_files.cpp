// Result files, written through the one routine that writes every file of the programs; the
// picture as PNG; its hash.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/zr_file.h"
#include "runner/files/zr_run_files.h"

namespace {

std::string cannotWrite(const std::string& path, int code) {
    return "cannot write " + path + ": " + (code == EISDIR ? "it is a folder" : strerror(code));
}

// libpng writes into memory; the file is then written like any other.
void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append((const char*)data, length);
}

void flushNothing(png_structp) {}

// libpng reports failures by a long jump back here; nothing with a destructor lives in it.
bool encodePngRows(png_structp png, png_infop info, std::string* out, const unsigned char* rgb,
                   int width, int height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, appendPngBytes, flushNothing);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = (size_t)width * 3;
    for (int row = height - 1; row >= 0; --row) {  // GL's rows run bottom up, PNG's top down
        png_write_row(png, (png_const_bytep)(rgb + stride * (size_t)row));
    }
    png_write_end(png, nullptr);
    return true;
}

// All of size bytes to a new file. 0 or an errno value.
int writeNew(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t written = write(fd, content.data() + done, content.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? errno : EIO;
        done += (size_t)written;
    }
    return fsync(fd) == 0 ? 0 : errno;
}

// Whether a chunk of a PNG, up to the image's end, runs past the end of the bytes; its type
// where that is four letters, as the format's are. Anything else wrong is left to libpng.
bool chunkPastTheEnd(const std::string& bytes, std::string* type) {
    const unsigned char* b = (const unsigned char*)bytes.data();
    const size_t signature = 8, framing = 12;  // length, type and CRC around a chunk's data
    if (bytes.size() < signature || png_sig_cmp(b, 0, signature) != 0) return false;
    for (size_t at = signature; at + 8 <= bytes.size();) {
        const uint32_t length = (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 |
                                (uint32_t)b[at + 2] << 8 | b[at + 3];
        const std::string named = bytes.substr(at + 4, 4);
        if (bytes.size() - at < framing || length > bytes.size() - at - framing) {
            bool letters = true;
            for (char c : named) letters = letters && isalpha((unsigned char)c);
            *type = letters ? named : "";
            return true;
        }
        if (named == "IEND") break;
        at += framing + length;
    }
    return false;
}

}  // namespace

std::string zrKeepElsewhere(const std::string& path, const std::string& content) {
    const size_t slash = path.rfind('/');
    // The name asked for, shortened to leave room for the prefix within one name's limit.
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 200);
    const char* tmp = getenv("TMPDIR");
    const std::string folders[] = {tmp && *tmp ? tmp : "/tmp", "."};
    for (const std::string& folder : folders) {
        std::string kept = folder + "/tarnwheel-bench-kept-XXXXXX-" + name;
        const int fd = mkostemps(&kept[0], (int)name.size() + 1, O_CLOEXEC);
        if (fd < 0) continue;
        const int failure = writeNew(fd, content);
        if (close(fd) == 0 && failure == 0) {
            if (folder != ".") return kept;
            char here[4096];
            return getcwd(here, sizeof here) ? std::string(here) + kept.substr(1) : kept;
        }
        unlink(kept.c_str());
    }
    return "";
}

int zrCheckWritable(const std::string& path, std::string* error) {
    if (path == ZR_STANDARD_OUTPUT) return 1;
    const int refusal = zrCheckFileWritable(path.c_str());
    if (refusal == 0) return 1;
    *error = cannotWrite(path, refusal);
    return 0;
}

int zrWriteResultFile(const std::string& path, const std::string& content, std::string* error) {
    if (path == ZR_STANDARD_OUTPUT) {
        const bool written = fwrite(content.data(), 1, content.size(), stdout) == content.size();
        if (fflush(stdout) == 0 && written) return 1;
        *error = "the standard output could not be written: " + std::string(strerror(errno));
        return 0;
    }
    int code = 0;
    if (zrWriteFile(path.c_str(), content.data(), content.size(), &code) == ZR_FILE_WRITTEN) {
        return 1;
    }
    *error = path + " could not be written: " + strerror(code);
    // A measurement is never dropped for want of its file.
    const std::string kept = zrKeepElsewhere(path, content);
    *error += kept.empty() ? "; it could not be kept elsewhere either" : "; it is kept in " + kept;
    return 0;
}

int zrEncodePng(const unsigned char* rgb, int width, int height, std::string* encoded) {
    encoded->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool encodedWhole = info != nullptr && encodePngRows(png, info, encoded, rgb, width, height);
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return encodedWhole ? 1 : 0;
}

int zrWritePng(const std::string& path, const unsigned char* rgb, int width, int height,
               std::string* error) {
    std::string encoded;
    if (!zrEncodePng(rgb, width, height, &encoded)) {
        *error = path + " could not be written: the picture could not be encoded as PNG";
        return 0;
    }
    return zrWriteResultFile(path, encoded, error);
}

int zrReadFile(const std::string& path, std::string* content, std::string* error) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot read " + path + ": " + strerror(errno);
        return 0;
    }
    // A folder opens for reading; only the read says it is one.
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        fclose(file);
        *error = "cannot read " + path + ": it is a folder";
        return 0;
    }
    content->clear();
    char block[65536];
    size_t got = 0;
    while ((got = fread(block, 1, sizeof block, file)) > 0) content->append(block, got);
    const bool failed = ferror(file) != 0;
    const int reason = errno;
    fclose(file);
    if (failed) *error = "cannot read " + path + ": " + strerror(reason);
    return failed ? 0 : 1;
}

int zrDecodePng(const std::string& bytes, const std::string& name, std::vector<unsigned char>* rgb,
                int* width, int* height, std::string* error, int expectedWidth, int expectedHeight) {
    // libpng makes room for a chunk, and clears it, by the length the chunk claims, before it
    // finds the file too short for it: a damaged file of a few bytes would cost up to 2 GiB.
    std::string cut;
    if (chunkPastTheEnd(bytes, &cut)) {
        *error = "cannot read " + name + ": a damaged PNG: " + (cut.empty() ? "a" : "its " + cut) +
                 " chunk runs past the end of the file";
        return 0;
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        *error = "cannot read " + name + ": " + image.message;
        return 0;
    }
    // The sizes the runner itself writes, and nothing that would not fit in memory.
    if (image.width < 1 || image.height < 1 || image.width > 16384 || image.height > 16384) {
        *error = "cannot read " + name + ": a picture of " + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + " pixels";
        png_image_free(&image);
        return 0;
    }
    // Only the header has been read: a picture of another size is not decoded.
    if (expectedWidth > 0 && ((int)image.width != expectedWidth || (int)image.height != expectedHeight)) {
        *error = "cannot read " + name + ": a picture of " + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + " pixels, where " + std::to_string(expectedWidth) +
                 "x" + std::to_string(expectedHeight) + " are expected";
        png_image_free(&image);
        return 0;
    }
    image.format = PNG_FORMAT_RGB;
    const size_t stride = (size_t)image.width * 3;
    rgb->assign(stride * image.height, 0);
    // A negative stride stores the rows bottom up, as GL reads them.
    if (!png_image_finish_read(&image, nullptr, rgb->data(), -(png_int_32)stride, nullptr)) {
        *error = "cannot read " + name + ": " + image.message;
        png_image_free(&image);
        return 0;
    }
    *width = (int)image.width;
    *height = (int)image.height;
    return 1;
}

int zrReadPng(const std::string& path, std::vector<unsigned char>* rgb, int* width, int* height,
              std::string* error, int expectedWidth, int expectedHeight) {
    std::string bytes;
    if (!zrReadFile(path, &bytes, error)) return 0;
    return zrDecodePng(bytes, path, rgb, width, height, error, expectedWidth, expectedHeight);
}

uint64_t zrHashBytes(const unsigned char* bytes, size_t count) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string zrHashText(uint64_t hash) {
    char text[17];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)hash);
    return text;
}

std::string zrBesideProgram(const std::string& name) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return name;
    const std::string program(self, (size_t)length);
    return program.substr(0, program.rfind('/') + 1) + name;
}
