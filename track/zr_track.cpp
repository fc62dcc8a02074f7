#include "track/zr_track.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "core/zr_data_path.h"
#include "data/zr_data.h"

Track raceTrack;

static float floatFromBits(unsigned int bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

int zrLoadTrack(Track* track, const char* fileName) {
    (void)fileName;  // "track.rg" from the start-up; the track comes from ZR_TRACK or is built in
    const char* trackFile = getenv("ZR_TRACK");
    if (trackFile != nullptr && trackFile[0] != '\0') {
        // A bare name not in the working directory may be one of the shipped tracks.
        char path[PATH_MAX];
        zrFindDataFile(trackFile, "tracks", path, sizeof path);
        return zrReadTrackFile(track, path);
    }
    track->controlPoints = builtInControlPoints;
    track->anglePoints = builtInAnglePoints;
    track->sectionTypes = builtInSectionTypes;
    track->pointCount = 10;
    track->paramStart = 3.0f;
    // Exact bit patterns: 12.999999 is just below 13, 3.1 and 1e-4 as single floats.
    track->paramEnd = floatFromBits(0x414FFFFF);
    track->startParam = floatFromBits(0x40466666);
    track->lengthTolerance = floatFromBits(0x38D1B717);
    track->sectionCount = 9;
    track->extraSectionCount = 0;
    return 1;
}
