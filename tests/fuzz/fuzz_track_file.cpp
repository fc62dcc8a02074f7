// libFuzzer target of the track file parser: any bytes in, and an accepted text must give a
// definition the rest of the program can use.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "track/zr_track.h"

static void zrFuzzRequire(bool condition) {
    if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Track track{};
    if (!zrParseTrack(&track, (const char*)data, size, "fuzz.trk")) return 0;

    const int n = track.pointCount;
    zrFuzzRequire(n >= 4 && n <= ZR_TRACK_MAX_POINTS);
    zrFuzzRequire(track.sectionCount >= 1 && track.sectionCount <= ZR_TRACK_MAX_SECTIONS);
    zrFuzzRequire(track.extraSectionCount == 0);
    for (int s = 0; s < track.sectionCount; ++s) {
        zrFuzzRequire(track.sectionTypes[s] >= 0 && track.sectionTypes[s] <= 5);
    }
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < 3; ++c) {
            zrFuzzRequire(isfinite(track.controlPoints[r][c]));
            zrFuzzRequire(isfinite(track.anglePoints[r][c]));
        }
    }
    zrFuzzRequire(track.paramStart == 3.0f);
    zrFuzzRequire(track.paramEnd == nextafterf(3.0f + (float)n, 0.0f));
    zrFuzzRequire(track.startParam >= track.paramStart && track.startParam <= track.paramEnd);

    // The whole loop has a finite length of at least 1, and measuring it ends.
    const float length = zrArcLength(&track, track.paramStart, track.paramEnd);
    zrFuzzRequire(isfinite(length) && length >= 1.0f);
    return 0;
}
