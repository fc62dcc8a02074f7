// Picks the track files whose display lists come closest to Mesa 22.3's list block overflow,
// for run_memcheck.sh to run under valgrind: each track's section lists are built with every
// GL call recorded and laid out by the list compiler's model (tests/gl/dlist_layout.h).
//
//     zr_dlist_exposure COUNT TRACK...
//
// Prints the COUNT most exposed tracks, one path a line, on standard output, and a line on
// each of them on standard error. Exits 1 when a track is refused, a call cannot be placed or
// a list overflows (the layout test fails then too), 2 on a usage error.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/zr_tk.h"
#include "tests/gl/dlist_tracks.h"

int main(int argc, char** argv) {
    const int count = argc >= 3 ? atoi(argv[1]) : 0;
    if (count <= 0) {
        fprintf(stderr, "usage: zr_dlist_exposure COUNT TRACK...\n");
        return 2;
    }
    tkInitDisplayMode(162);
    tkInitPosition(0, 0, 64, 64);
    tkSetErrorBoxes(0);  // nobody is there to dismiss a box
    if (!tkInitWindow("display list exposure")) {
        fprintf(stderr, "zr_dlist_exposure: no GL window (is DISPLAY set?)\n");
        return 1;
    }
    std::vector<TrackLists> tracks;
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
        TrackLists lists;
        if (!zrLayOutTrackLists(argv[i], &lists)) {
            fprintf(stderr, "zr_dlist_exposure: %s: %s\n", argv[i],
                    lists.loaded ? lists.layout.refused.c_str() : "refused by the track file parser");
            failed = 1;
            continue;
        }
        if (lists.totals.overflows > 0) {
            fprintf(stderr, "zr_dlist_exposure: %s overflows:\n%s", argv[i],
                    zrDlistOverflowReport(&lists.layout).c_str());
            failed = 1;
        }
        lists.layout.lists.clear();
        lists.oneHint.lists.clear();
        tracks.push_back(lists);
    }
    tkCloseWindow();
    std::sort(tracks.begin(), tracks.end(), zrMoreExposed);
    for (int i = 0; i < count && i < (int)tracks.size(); ++i) {
        const TrackLists& t = tracks[i];
        printf("%s\n", t.file.c_str());
        fprintf(stderr,
                "%s: %d lists, %ld primitives (%ld padded), margin %s, padded margin %s, %ld "
                "primitives within 8 nodes\n",
                t.file.c_str(), t.totals.lists, t.totals.primitives, t.totals.pads,
                zrMarginText(t.totals.margin).c_str(), zrMarginText(t.totals.paddedMargin).c_str(),
                t.totals.nearMisses);
    }
    return failed;
}
