// Where the program's data files are found: the texture pictures and the track files.
#pragma once

#include <stddef.h>

// A bare name is looked for in the working directory first, so that a file there wins (a
// person can drop in their own pictures), then in the data folders found from the
// executable's own path: <exe dir>/../share/tarnwheel, where an installed tree keeps them (so
// the tree can be moved), and <exe dir> itself, where the build writes them. subfolder names
// where in a data folder the file lies ("" for the pictures, "tracks" for track files). A name
// with a slash is a path and is used as it is.
// Writes the path of the first regular file found into path (size bytes) and returns 1;
// otherwise writes the name as given (so that messages name what was asked for) and returns 0.
int zrFindDataFile(const char* name, const char* subfolder, char* path, size_t size);
// The same for an executable at the given path; null or empty: no data folders.
int zrFindDataFileFor(const char* executable, const char* name, const char* subfolder,
                      char* path, size_t size);
