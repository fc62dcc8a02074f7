// Comparing two pictures: differing pixels, largest channel difference, PSNR, and the
// difference picture.
#include <math.h>
#include <stdlib.h>

#include "runner/pictures/zr_run_picture_diff.h"
#include "runner/stats/zr_run_numbers.h"

// Both buffers hold RGB bytes, three per pixel in row order, so each must be width * height * 3
// bytes long. The result is reset first, so every counter and the error sum start from zero on
// each call.
void zrComparePictures(const unsigned char* obtained, const unsigned char* reference,
                       int width, int height, PictureDifference* difference) {
    *difference = PictureDifference();
    // The product is taken as long, so a large width times height does not overflow int before it
    // is stored.
    difference->pixels = (long)width * height;
    for (long p = 0; p < difference->pixels; ++p) {
        int largest = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = abs((int)obtained[3 * p + c] - (int)reference[3 * p + c]);
            // The squared differences are summed over every byte, not over every pixel. A single d
            // * d is at most 255 * 255 = 65025, which fits in an int before it is widened to
            // double.
            difference->squaredErrors += (double)(d * d);
            if (d > largest) largest = d;
        }
        if (largest > 0) ++difference->differingPixels;
        if (largest > difference->largestDifference) difference->largestDifference = largest;
    }
    const double bytes = 3.0 * (double)difference->pixels;
    // The mean is taken over bytes. For example, 100 pixels with squaredErrors 300 give an MSE of
    // 300 / 300 = 1, so the PSNR is 10 log10(65025), about 48.13 dB. An error sum of zero, which
    // includes a picture of zero pixels, yields INFINITY, so log10 is never given a zero.
    difference->psnrDb = difference->squaredErrors == 0
                             ? INFINITY
                             : 10.0 * log10(255.0 * 255.0 / (difference->squaredErrors / bytes));
}

double zrDifferingPercent(const PictureDifference* difference) {
    // A picture with no pixels reports 0 per cent rather than dividing by zero.
    return difference->pixels ? 100.0 * (double)difference->differingPixels / (double)difference->pixels
                              : 0.0;
}

int zrWithinTolerance(const PictureDifference* difference, const PictureTolerance* tolerance) {
    // An exact tolerance lets through only an identical picture; PSNR and the per cent are not
    // looked at.
    if (tolerance->exact) return difference->differingPixels == 0;
    // Both limits must hold. With 40,0.5, a picture at 41 dB with 0.6 % of its pixels differing
    // still fails.
    return difference->psnrDb >= tolerance->minPsnrDb &&
           zrDifferingPercent(difference) <= tolerance->maxDifferingPercent;
}

void zrDifferenceImage(const unsigned char* obtained, const unsigned char* reference, int width,
                       int height, unsigned char* out) {
    const long pixels = (long)width * height;
    for (long p = 0; p < pixels; ++p) {
        const unsigned char* a = obtained + 3 * p;
        const unsigned char* b = reference + 3 * p;
        int largest = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = abs((int)a[c] - (int)b[c]);
            if (d > largest) largest = d;
        }
        unsigned char* o = out + 3 * p;
        if (largest == 0) {
            // For example, a reference pixel of (200, 200, 200) gives 600 / 12 = 50 in each
            // channel.
            const unsigned char grey = (unsigned char)(((int)b[0] + b[1] + b[2]) / 12);
            o[0] = o[1] = o[2] = grey;
        } else {
            // The division is integer division. d = 1 gives 128 + 127 / 255 = 128, and d = 255
            // gives 128 + 127 = 255.
            o[0] = (unsigned char)(128 + 127 * largest / 255);
            o[1] = o[2] = 0;
        }
    }
}

int zrParseTolerance(const char* text, PictureTolerance* tolerance, const char** problem) {
    const char* end = nullptr;
    double psnr = 0, percent = 0;
    *problem = "wants PSNR,PERCENT: a PSNR floor in dB and the per cent of pixels that may "
               "differ, as 40,0.5";
    // The first number must be followed directly by a comma, and it must be finite.
    if (!zrParseDecimal(text, &end, &psnr) || *end != ',' || !isfinite(psnr)) return 0;
    const char* second = end + 1;
    // The second number must end the text. Written as !(percent <= 100.0), the test also turns
    // away a NaN.
    if (!zrParseDecimal(second, &end, &percent) || *end != '\0' || !(percent <= 100.0)) return 0;
    // The tolerance is written only once both numbers are accepted, so a failed parse leaves the
    // earlier tolerance as it was.
    tolerance->exact = false;
    tolerance->minPsnrDb = psnr;
    tolerance->maxDifferingPercent = percent;
    return 1;
}
