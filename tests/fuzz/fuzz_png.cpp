// libFuzzer target of the PNG reader that reads the expected pictures of a picture check: any
// bytes in, as the file of a reference picture. The check reads it at the size of the picture
// the run obtained; the target plays a run of the size the header declares where that is
// small enough to decode quickly, else of the runner's default size, which the reader refuses
// on the header alone.
//
// libpng is Debian's, built without coverage instrumentation, so libFuzzer sees only the
// runner's side. Two things make up for it: a mutator that mends each chunk's CRC after
// libFuzzer's own mutation (libpng refuses a chunk whose CRC does not match, where nearly every
// mutation would otherwise stop), and counters of libpng's outcome (its message, the kind of picture
// the header declares) that tell libFuzzer when an input reached somewhere new inside libpng.
#include <stddef.h>
#include <stdint.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "runner/files/zr_run_files.h"
#include "runner/pictures/zr_run_picture_diff.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const long decodedPixelsAtMost = 1L << 20;

// libFuzzer's extra counters: one per hash of libpng's message, one per kind of picture read.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t outcomes[512];

void countOutcome(const std::string& error, int format) {
    if (!error.empty()) {
        // The message without the file's name, which is the same for every input.
        outcomes[std::hash<std::string>()(error.substr(error.find(": ") + 2)) % 256] = 1;
    } else {
        outcomes[256 + (format & 0xff)] = 1;
    }
}

uint32_t bigEndian(const uint8_t* bytes) {
    return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
}

// The size the header declares, when the bytes begin as a PNG does (the signature, then the
// IHDR chunk: width, height, bit depth, colour type, compression, filter, interlace); 0 x 0
// otherwise. Read here, not by libpng, which the runner's reader must be the first to call.
void declaredHeader(const std::string& bytes, int* width, int* height, int* format) {
    const uint8_t* b = (const uint8_t*)bytes.data();
    *width = *height = *format = 0;
    if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0) return;
    const uint32_t wide = bigEndian(b + 16), high = bigEndian(b + 20);
    if (wide > 0 && high > 0 && (uint64_t)wide * high <= (uint64_t)decodedPixelsAtMost) {
        *width = (int)wide;
        *height = (int)high;
    }
    *format = (b[24] * 7 + b[25] * 3 + b[28]) & 0xff;
}

}  // namespace

// After libFuzzer's mutation, the CRC of every whole chunk is made right again, but for one
// mutation in eight, so that a wrong CRC is still tried.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 == 0) return size;
    // The 8-byte signature, then chunks: length, type, data, and the CRC of type and data.
    for (size_t at = 8; at + 12 <= size;) {
        const uint32_t length = bigEndian(data + at);
        if (length > size - at - 12) break;
        const uLong crc = crc32(0, data + at + 4, (uInt)length + 4);
        for (int i = 0; i < 4; ++i) data[at + 8 + length + i] = (uint8_t)(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes((const char*)data, size);
    const std::string name = "default/llvmpipe/frame-0059.png";
    int obtainedWidth = 0, obtainedHeight = 0, format = 0;
    declaredHeader(bytes, &obtainedWidth, &obtainedHeight, &format);
    if (obtainedWidth == 0 || obtainedHeight == 0) {
        obtainedWidth = 320;
        obtainedHeight = 200;
    }
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    std::string error;
    const int decoded = zrDecodePng(bytes, name, &rgb, &width, &height, &error, obtainedWidth,
                                    obtainedHeight);
    countOutcome(decoded ? "" : error, format);
    if (!decoded) {
        ZR_FUZZ_REQUIRE(error.rfind("cannot read " + name + ": ", 0) == 0);
        ZR_FUZZ_REQUIRE(error.find('\n') == std::string::npos);
        return 0;
    }
    ZR_FUZZ_REQUIRE(width == obtainedWidth && height == obtainedHeight);
    ZR_FUZZ_REQUIRE(rgb.size() == (size_t)width * (size_t)height * 3);

    // Of another size, it is refused before room is made for it.
    std::vector<unsigned char> none;
    int otherWidth = 0, otherHeight = 0;
    ZR_FUZZ_REQUIRE(!zrDecodePng(bytes, name, &none, &otherWidth, &otherHeight, &error, width + 1,
                                 height));
    ZR_FUZZ_REQUIRE(none.capacity() == 0);

    // Compared with itself it does not differ, and written as the runner writes pictures it
    // reads back the same.
    PictureDifference difference;
    zrComparePictures(rgb.data(), rgb.data(), width, height, &difference);
    ZR_FUZZ_REQUIRE(difference.differingPixels == 0 && difference.pixels == (long)width * height);
    std::string encoded;
    ZR_FUZZ_REQUIRE(zrEncodePng(rgb.data(), width, height, &encoded));
    std::vector<unsigned char> back;
    ZR_FUZZ_REQUIRE(zrDecodePng(encoded, name, &back, &otherWidth, &otherHeight, &error, width, height));
    ZR_FUZZ_REQUIRE(back == rgb);
    return 0;
}
