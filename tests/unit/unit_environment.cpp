// The unit tests expect the built-in track, whatever the environment they are started in.
#include <stdlib.h>

static const int builtInTrackForTests = (unsetenv("ZR_TRACK"), 0);
