// Two pictures of one size compared: how many pixels differ, by how much, the PSNR, and a
// picture that shows where.
#pragma once

#include <stddef.h>

#include "runner/record/zr_run_picture_record.h"

// The comparison of an obtained picture with its reference, both RGB bytes of one size.
struct PictureDifference {
    long pixels = 0;             // pixels compared
    long differingPixels = 0;    // pixels with any channel differing
    int largestDifference = 0;   // largest difference of one channel, 0 to 255
    double squaredErrors = 0;    // sum over every RGB byte of the squared difference
    double psnrDb = 0;           // 10 log10(255^2 / mean squared error); infinite when equal
};

void zrComparePictures(const unsigned char* obtained, const unsigned char* reference,
                       int width, int height, PictureDifference* difference);
// Share of differing pixels in per cent.
double zrDifferingPercent(const PictureDifference* difference);
// 1 when a differing picture is let through by the tolerance (never when it is exact).
int zrWithinTolerance(const PictureDifference* difference, const PictureTolerance* tolerance);
// The difference picture, RGB of the same size: an unchanged pixel is the reference's grey
// level dimmed to a quarter, (r + g + b) / 12 in each channel (0 to 63); a differing pixel is
// red, from 128 for a difference of 1 up to 255 for 255: 128 + 127 d / 255 (whole numbers),
// d its largest channel difference.
void zrDifferenceImage(const unsigned char* obtained, const unsigned char* reference, int width,
                       int height, unsigned char* out);
// "--tolerance PSNR,PERCENT" as "40,0.5". 0 with the problem when it is not.
int zrParseTolerance(const char* text, PictureTolerance* tolerance, const char** problem);
