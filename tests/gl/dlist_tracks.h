// A track file's display lists as the program compiles them, every call recorded and laid out
// by the list compiler's model (dlist_layout.h). Used by the layout test and by the memcheck
// test, which picks the generated tracks that come closest to the overflow.
#pragma once

#include <string>
#include <vector>

#include "tests/gl/dlist_layout.h"

struct TrackLists {
    std::string file;
    int loaded = 0;        // 1 when the track file parser accepted the file
    int sections = 0;      // sections of the track; each is four lists, one per level of detail
    size_t calls = 0;      // calls recorded while they compiled
    DlistLayout layout;    // as the program compiles them
    DlistLayout oneHint;   // the same calls with one fog hint after each primitive
    DlistLayout firstWritten;  // the same calls as first written (ZR_DLIST_FIRST_WRITTEN)
    DlistTotals totals;
    DlistTotals oneHintTotals;
    DlistTotals firstWrittenTotals;
};

// Reads the track file with the parser every ZR_TRACK file goes through, builds its sections at
// the four levels of detail with every call recorded (the texture lists too, when none are made
// yet), lays the lists out and deletes them. Returns 0 when the file was refused or the model
// refused a call (lists->layout.refused).
int zrLayOutTrackLists(const char* file, TrackLists* lists);

// Most exposed first: the smallest padded margin, the smallest margin, the most near misses,
// then the name.
bool zrMoreExposed(const TrackLists& a, const TrackLists& b);

// A margin as a number, "none" when there was no primitive to measure it at.
std::string zrMarginText(int margin);
