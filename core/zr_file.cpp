// Writing files without replacing what is not ours to replace.
#include "core/zr_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Links followed before giving up, as the kernel does for a path.
static const int zrMaxLinks = 40;

// The file a path finally names: its symbolic links followed, each relative target taken from
// the real folder of the link that holds it. *exists tells whether that file is there, and
// info holds its status then. A link in /proc (as /dev/stdout and /dev/fd/N lead to) names a
// descriptor of a process, whose target need not be a path at all: it is not followed by
// name, *descriptor is set, and info is the status of what it leads to. Returns 0 or an errno
// value.
static int zrFinalTarget(const char* path, char* target, size_t size, int* exists,
                         int* descriptor, struct stat* info) {
    *descriptor = 0;
    if (snprintf(target, size, "%s", path) >= (int)size) return ENAMETOOLONG;
    for (int links = 0; links <= zrMaxLinks; ++links) {
        if (lstat(target, info) != 0) {
            *exists = 0;
            return errno == ENOENT ? 0 : errno;
        }
        *exists = 1;
        if (!S_ISLNK(info->st_mode)) return 0;
        const char* slash = strrchr(target, '/');
        char linkFolder[PATH_MAX];
        if (slash == nullptr) {
            strcpy(linkFolder, ".");
        } else {
            snprintf(linkFolder, sizeof linkFolder, "%.*s", slash == target ? 1 : (int)(slash - target),
                     target);
        }
        char folder[PATH_MAX];
        if (realpath(linkFolder, folder) == nullptr) return errno;
        if (strncmp(folder, "/proc/", 6) == 0) {
            *descriptor = 1;
            return stat(target, info) == 0 ? 0 : errno;
        }
        char linked[PATH_MAX];
        const ssize_t length = readlink(target, linked, sizeof linked - 1);
        if (length < 0) return errno;
        linked[length] = '\0';
        const int written = linked[0] == '/'
                                ? snprintf(target, size, "%s", linked)
                                : snprintf(target, size, "%s%s%s", folder,
                                           strcmp(folder, "/") == 0 ? "" : "/", linked);
        if (written < 0 || written >= (int)size) return ENAMETOOLONG;
    }
    return ELOOP;
}

// All of size bytes, across short writes and interrupted calls. Returns 0 or an errno value.
static int zrWriteAll(int fd, const void* bytes, size_t size) {
    const char* next = (const char*)bytes;
    while (size > 0) {
        const ssize_t written = write(fd, next, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        next += written;
        size -= (size_t)written;
    }
    return 0;
}

// A device, FIFO or socket is written where it is. Non-blocking only for the opening, so a
// FIFO nobody reads is reported (ENXIO) instead of waited for. A regular file reached through
// a process's descriptor is appended to (ZR_IN_PLACE_APPEND), as a write to that descriptor
// would; one whose folder refuses the rename is overwritten (ZR_IN_PLACE_TRUNCATE).
enum { ZR_IN_PLACE = 0, ZR_IN_PLACE_APPEND = O_APPEND, ZR_IN_PLACE_TRUNCATE = O_TRUNC };
static int zrWriteInPlace(const char* target, int how, const void* bytes, size_t size,
                          int* error) {
    const int fd = open(target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | how);
    if (fd < 0) {
        *error = errno;
        return ZR_FILE_NOT_OPENED;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int failure = zrWriteAll(fd, bytes, size);
    if (failure == 0 && how == ZR_IN_PLACE_TRUNCATE && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    *error = failure;
    return failure == 0 ? ZR_FILE_WRITTEN : ZR_FILE_NOT_WRITTEN;
}

// The folder refuses a new file beside the target (not writable) or the rename over it (a
// sticky folder, another owner's file): the target itself may still be writable.
static int zrRenameRefused(int error) { return error == EACCES || error == EPERM; }

// Makes the temporary file beside target. An existing target's permission bits, owner and
// group go to it (owner and group only where the process may set them); a new file gets what
// a file created under the umask would. Returns the descriptor, or -1 with errno set.
static int zrOpenTemporary(const char* target, char* temporary, size_t size, int exists,
                           const struct stat* info) {
    // The suffix must not push a long name past the limit of one name: the target's own
    // name is shortened in the temporary's then.
    static const char suffix[] = ".part-XXXXXX";
    const char* slash = strrchr(target, '/');
    const size_t nameLength = strlen(slash ? slash + 1 : target);
    const size_t folderLength = strlen(target) - nameLength;
    const size_t kept = nameLength + sizeof suffix - 1 > NAME_MAX ? NAME_MAX - (sizeof suffix - 1)
                                                                  : nameLength;
    if (snprintf(temporary, size, "%.*s%s", (int)(folderLength + kept), target, suffix) >=
        (int)size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0) return -1;
    if (exists) {
        if (fchown(fd, info->st_uid, info->st_gid) != 0) {
            // Not ours to give away: the file is written with our owner then.
        }
        fchmod(fd, info->st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    return fd;
}

int zrWriteFile(const char* path, const void* bytes, size_t size, int* error) {
    *error = 0;
    char target[PATH_MAX];
    struct stat info;
    int exists = 0, descriptor = 0;
    const int resolved = zrFinalTarget(path, target, sizeof target, &exists, &descriptor, &info);
    if (resolved != 0) {
        *error = resolved;
        return ZR_FILE_NOT_OPENED;
    }
    if (exists && S_ISDIR(info.st_mode)) {
        *error = EISDIR;
        return ZR_FILE_NOT_OPENED;
    }
    if (exists && (descriptor || !S_ISREG(info.st_mode))) {
        return zrWriteInPlace(target, S_ISREG(info.st_mode) ? ZR_IN_PLACE_APPEND : ZR_IN_PLACE,
                              bytes, size, error);
    }
    // The rename would replace a file we may not change, whatever its permissions say.
    if (exists && access(target, W_OK) != 0) {
        *error = errno;
        return ZR_FILE_NOT_OPENED;
    }

    char temporary[PATH_MAX];
    const int fd = zrOpenTemporary(target, temporary, sizeof temporary, exists, &info);
    if (fd < 0) {
        *error = errno;
        if (exists && zrRenameRefused(errno)) {
            return zrWriteInPlace(target, ZR_IN_PLACE_TRUNCATE, bytes, size, error);
        }
        return ZR_FILE_NOT_OPENED;
    }
    int failure = zrWriteAll(fd, bytes, size);
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && rename(temporary, target) != 0) failure = errno;
    if (failure != 0) {
        unlink(temporary);
        if (exists && zrRenameRefused(failure)) {
            return zrWriteInPlace(target, ZR_IN_PLACE_TRUNCATE, bytes, size, error);
        }
        *error = failure;
        return ZR_FILE_NOT_WRITTEN;
    }
    return ZR_FILE_WRITTEN;
}

int zrCheckFileWritable(const char* path) {
    char target[PATH_MAX];
    struct stat info;
    int exists = 0, descriptor = 0;
    const int resolved = zrFinalTarget(path, target, sizeof target, &exists, &descriptor, &info);
    if (resolved != 0) return resolved;
    if (exists && S_ISDIR(info.st_mode)) return EISDIR;
    // Opening a FIFO to try it would end its reader's input: the permission must do.
    if (exists && (descriptor || !S_ISREG(info.st_mode))) {
        return access(target, W_OK) == 0 ? 0 : errno;
    }
    if (exists && access(target, W_OK) != 0) return errno;
    char temporary[PATH_MAX];
    const int fd = zrOpenTemporary(target, temporary, sizeof temporary, 0, &info);
    if (fd < 0) return exists && zrRenameRefused(errno) ? 0 : errno;  // then written in place
    close(fd);
    unlink(temporary);
    return 0;
}

void zrIgnoreWriteSignals(void) {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}
