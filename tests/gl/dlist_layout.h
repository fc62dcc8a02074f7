// Where Mesa 22.3's display-list compiler puts each command of a list, modelled from the
// recorded GL calls without GL: blocks of 256 four-byte nodes, the 8-byte alignment of every
// compiled primitive (a pad of one node after a command that ends on an odd node), and the
// three-node link to the next block. A pad after a command that ends on node 253 puts the
// link's pointer 4 bytes past the block: the heap overflow docs/design.md describes under
// "The memcheck test". The model knows the size of every call the program compiles into a
// list and refuses any other, so that a new call cannot slip past it.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/gl/gl_recorder.h"

enum {
    ZR_DLIST_BLOCK_NODES = 256,  // nodes per block (dlist.c BLOCK_SIZE)
    ZR_DLIST_LINK_NODES = 3,     // the link to the next block: opcode and a 64-bit pointer
    // The position after which a pad writes the link over the block's end.
    ZR_DLIST_BAD_POSITION = ZR_DLIST_BLOCK_NODES - ZR_DLIST_LINK_NODES,
    ZR_DLIST_NO_PRIMITIVE = INT_MAX,
};

// One list between glNewList and glEndList.
struct DlistListLayout {
    unsigned name = 0;          // glNewList's list name
    size_t firstCall = 0;       // index of its glNewList in the calls
    int commands = 0;           // compiled commands, not counting primitives, links and the end
    int primitives = 0;         // compiled primitives (vertex lists)
    int pads = 0;               // primitives that were padded to an 8-byte boundary
    // Of them, those after an earlier primitive of the list: an odd-sized run of commands
    // between two primitives, which a track can move onto the bad node. Pads before a list's
    // first primitive stand where the list's fixed start puts them, whatever the track.
    int padsBetween = 0;
    int blocks = 1;             // blocks the list takes
    int overflows = 0;          // pads that left the link no room: writes past a block
    // Nodes between where the command before a primitive ended and node 253, the smallest over
    // the list's primitives: 0 is an overflow; ZR_DLIST_NO_PRIMITIVE when it has none.
    int margin = ZR_DLIST_NO_PRIMITIVE;
    int paddedMargin = ZR_DLIST_NO_PRIMITIVE;  // the same over padded primitives only
    int nearMisses = 0;         // primitives after a command that ended within 8 nodes of 253
    std::string firstOverflow;  // where the first overflow happened, and after what
    // A digest of where each command and primitive went: lists of one digest are laid out alike.
    uint64_t shape = 14695981039346656037ull;
};

struct DlistLayout {
    std::vector<DlistListLayout> lists;
    // Not empty when the calls hold something the model cannot place (a call it has no size
    // for, a call where GL forbids it): then nothing is decided.
    std::string refused;
};

// Which calls are laid out: the recorded ones, or as the lists were before a mend.
enum DlistVariant {
    ZR_DLIST_AS_RECORDED,
    // One fog hint after each primitive, as before the hint was doubled: of two
    // glHint(GL_FOG_HINT, GL_DONT_CARE) in a row, the second is left out.
    ZR_DLIST_ONE_FOG_HINT,
    // As the lists were first written, before both mends: one fog hint, and each
    // glColor4f(r, g, b, 1) as the glColor3f(r, g, b) it replaced (five nodes instead of six).
    ZR_DLIST_FIRST_WRITTEN,
};

// Lays out every list compiled in calls (glNewList ... glEndList; calls outside lists are
// executed by GL, not compiled, and skipped). Returns 0 with layout->refused set when it
// cannot model them.
int zrDlistLayout(const std::vector<GlCall>& calls, DlistLayout* layout,
                  DlistVariant variant = ZR_DLIST_AS_RECORDED);

// Sums over a layout's lists.
struct DlistTotals {
    int lists = 0;
    long commands = 0;
    long primitives = 0;
    long pads = 0;
    long padsBetween = 0;
    long overflows = 0;
    long nearMisses = 0;
    int margin = ZR_DLIST_NO_PRIMITIVE;        // smallest margin of any list
    int paddedMargin = ZR_DLIST_NO_PRIMITIVE;  // smallest padded margin of any list
};
DlistTotals zrDlistTotals(const DlistLayout* layout);

// One line per list that overflows, naming it and the first overflow.
std::string zrDlistOverflowReport(const DlistLayout* layout);
