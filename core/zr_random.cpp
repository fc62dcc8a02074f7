// The program's one pseudo-random generator.
#include "core/zr_random.h"

// The terrain must come out the same on every run and machine, so the generator is fixed
// here rather than taken from the C library. The truss generator draws from the
// start state 1 before the terrain reseeds.
static unsigned int randomState = 1;

void zrSeedRandom(unsigned int seed) { randomState = seed; }

int zrRandom() {
    randomState = randomState * 214013u + 2531011u;  // modulo 2^32 by unsigned wrap-around
    return (int)((randomState >> 16) & 32767u);
}
