/*
 * Reads one track file, compiles every section's lists with all GL calls recorded, and frees the
 * sections again. It then lays the same recorded calls out three ways: as compiled, with one fog
 * hint per primitive, and as first written. It keeps the totals of each layout. zrMoreExposed
 * orders the results, and zrMarginText formats a margin for output.
 */
#include "tests/gl/dlist_tracks.h"

#include <GL/gl.h>
#include <stdlib.h>

#include "geometry/zr_geometry.h"
#include "tests/gl/gl_recorder.h"
#include "track/zr_track.h"

int zrLayOutTrackLists(const char* file, TrackLists* lists) {
    *lists = TrackLists{};
    lists->file = file;
    Track track{};
    if (!zrReadTrackFile(&track, file)) return 0;
    lists->loaded = 1;
    lists->sections = track.sectionCount;
    zrRecordStart(true);
    zrBuildSections(&track);
    zrRecordStop();
    zrDeleteSections(&track);
    free(track.sections);
    // This is a reference into the recorder's own vector, so it stays valid only until the next
    // zrRecordStart clears it.
    const std::vector<GlCall>& calls = zrRecordedCalls();
    lists->calls = calls.size();
    const int laidOut = zrDlistLayout(calls, &lists->layout);
    // Totals are taken before the refusal check, so a refused layout still reports what it counted
    // up to that point.
    lists->totals = zrDlistTotals(&lists->layout);
    if (!laidOut) return 0;
    if (!zrDlistLayout(calls, &lists->oneHint, ZR_DLIST_ONE_FOG_HINT)) return 0;
    lists->oneHintTotals = zrDlistTotals(&lists->oneHint);
    if (!zrDlistLayout(calls, &lists->firstWritten, ZR_DLIST_FIRST_WRITTEN)) return 0;
    lists->firstWrittenTotals = zrDlistTotals(&lists->firstWritten);
    return 1;
}

bool zrMoreExposed(const TrackLists& a, const TrackLists& b) {
    if (a.totals.paddedMargin != b.totals.paddedMargin) {
        return a.totals.paddedMargin < b.totals.paddedMargin;
    }
    if (a.totals.margin != b.totals.margin) return a.totals.margin < b.totals.margin;
    if (a.totals.nearMisses != b.totals.nearMisses) return a.totals.nearMisses > b.totals.nearMisses;
    return a.file < b.file;
}

std::string zrMarginText(int margin) {
    return margin == ZR_DLIST_NO_PRIMITIVE ? std::string("none") : std::to_string(margin);
}
