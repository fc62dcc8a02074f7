// The program's one pseudo-random generator: the terrain and the truss kerbs draw from it.
#pragma once

void zrSeedRandom(unsigned int seed);
// The next value, 0 to 32767.
int zrRandom();
