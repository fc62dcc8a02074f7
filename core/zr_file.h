// Writing a file the programs produce: the saved picture and every result file of the runner.
#pragma once

#include <stddef.h>

// How a write ended.
enum {
    ZR_FILE_WRITTEN = 0,
    ZR_FILE_NOT_OPENED = 1,   // nothing could be opened for it: nothing was changed
    ZR_FILE_NOT_WRITTEN = 2,  // writing, flushing, closing or the final rename failed
};

// Writes size bytes as the content of the file at path, by the kind of file the name leads to:
// - a symbolic link is followed to its final target, which is written (a dangling link
//   creates its target); the link stays as it is;
// - a regular file, or a new one, is written to a temporary file beside the final target
//   (TARGET.part-XXXXXX), flushed to the disk and renamed over the target, so the target is
//   complete or untouched; an existing file keeps its permission bits, and its owner and group
//   where the process may set them, and a new one gets the mode the umask allows; a name too
//   long for the suffix gives the temporary a shortened name;
// - an existing regular file whose folder refuses the temporary or the rename (a folder we
//   may not write, a sticky folder and another owner's file) but which may itself be written
//   is overwritten in place: complete when the write succeeds, damaged when it fails;
// - any other existing file (a character device such as /dev/null, a FIFO, a socket) is opened
//   and written in place, never replaced; a FIFO without a reader is not waited for;
// - a folder is refused.
// Returns one of the outcomes above; unless written, *error holds the errno value.
int zrWriteFile(const char* path, const void* bytes, size_t size, int* error);

// Whether zrWriteFile could write path, without writing it and without opening a device or
// a FIFO: 0, or the errno value of the first obstacle (EISDIR for a folder). A new or regular
// target is probed by making and removing a temporary file beside it; a writable file that
// would be written in place passes.
int zrCheckFileWritable(const char* path);

// Lets a write that cannot go on fail with its errno value instead of ending the process: a
// FIFO or pipe whose reader has gone (EPIPE, not SIGPIPE) and a file past the size limit
// (EFBIG, not SIGXFSZ). The programs call it first, so that a failed write is reported, the
// other files are still written and no temporary file is left.
void zrIgnoreWriteSignals(void);
