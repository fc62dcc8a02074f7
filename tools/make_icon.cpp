// Writes the program's icon from the maker's logo picture: ostrel.raw (256 x 256 RGB, first
// row at the top) scaled to each size asked for and saved as PNG.
// Usage: zr_make_icon LOGO.raw SIZE OUT.png [SIZE OUT.png ...]
//
// The texel grid is used as it is, not in the banner's wide proportions: square, the tall
// letters read well at icon sizes. Smaller sizes average the logo's texels over the area each
// icon pixel covers, so no size aliases and 48 x 48 needs no special case.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/files/zr_run_files.h"

namespace {

const int kLogoSize = 256;

// One axis of an area-averaging resample: how much of source texel `source` falls into
// destination pixel `target` when `from` texels become `to` pixels, as a fraction of the pixel.
double zrCoverage(int target, int source, int from, int to) {
    const double scale = (double)from / to;
    const double low = target * scale, high = (target + 1) * scale;
    const double overlap = std::min(high, source + 1.0) - std::max(low, (double)source);
    return overlap > 0 ? overlap / scale : 0.0;
}

// RGB bytes of size x size pixels, top row first.
std::vector<unsigned char> zrScaleLogo(const std::vector<unsigned char>* logo, int size) {
    std::vector<unsigned char> icon((size_t)size * size * 3);
    const double scale = (double)kLogoSize / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double sum[3] = {0, 0, 0};
            for (int sy = (int)(y * scale); sy < kLogoSize && sy < (y + 1) * scale; ++sy) {
                const double wy = zrCoverage(y, sy, kLogoSize, size);
                for (int sx = (int)(x * scale); sx < kLogoSize && sx < (x + 1) * scale; ++sx) {
                    const double weight = wy * zrCoverage(x, sx, kLogoSize, size);
                    const unsigned char* texel = &(*logo)[((size_t)sy * kLogoSize + sx) * 3];
                    for (int c = 0; c < 3; ++c) sum[c] += weight * texel[c];
                }
            }
            for (int c = 0; c < 3; ++c) {
                const double value = sum[c] + 0.5;
                icon[((size_t)y * size + x) * 3 + c] =
                    (unsigned char)(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        }
    }
    return icon;
}

bool zrReadLogo(const char* path, std::vector<unsigned char>* logo) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        perror(path);
        return false;
    }
    logo->assign((size_t)kLogoSize * kLogoSize * 3, 0);
    const size_t got = fread(logo->data(), 1, logo->size(), file);
    const bool longer = fgetc(file) != EOF;
    fclose(file);
    if (got != logo->size() || longer) {
        fprintf(stderr, "%s: not a %d x %d RGB picture of %zu bytes\n", path, kLogoSize,
                kLogoSize, logo->size());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        fprintf(stderr, "usage: zr_make_icon LOGO.raw SIZE OUT.png [SIZE OUT.png ...]\n");
        return 2;
    }
    std::vector<unsigned char> logo;
    if (!zrReadLogo(argv[1], &logo)) return 1;
    for (int i = 2; i + 1 < argc; i += 2) {
        const int size = atoi(argv[i]);
        if (size < 1 || size > kLogoSize) {
            fprintf(stderr, "zr_make_icon: size %s is not 1 to %d\n", argv[i], kLogoSize);
            return 2;
        }
        const std::vector<unsigned char> icon = zrScaleLogo(&logo, size);
        // The PNG writer takes rows bottom first, as GL reads them.
        std::vector<unsigned char> bottomFirst(icon.size());
        const size_t row = (size_t)size * 3;
        for (int y = 0; y < size; ++y) {
            std::copy(icon.begin() + y * row, icon.begin() + (y + 1) * row,
                      bottomFirst.begin() + (size - 1 - y) * row);
        }
        std::string error;
        if (!zrWritePng(argv[i + 1], bottomFirst.data(), size, size, &error)) {
            fprintf(stderr, "zr_make_icon: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
