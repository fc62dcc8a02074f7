// Finding the data files: the working directory, then the data folders beside the executable.
#include "core/zr_data_path.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int zrIsRegularFile(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// Copies text into path when it fits; returns 1 then.
static int zrCopyPath(char* path, size_t size, const char* text) {
    // snprintf returns the length it wanted, so a result of size or more means the text was cut:
    // 10 characters into 10 bytes leaves 9 and fails.
    const int written = snprintf(path, size, "%s", text);
    return written >= 0 && (size_t)written < size;
}

int zrFindDataFileFor(const char* executable, const char* name, const char* subfolder,
                      char* path, size_t size) {
    if (size == 0) return 0;
    // Every early return leaves path as an empty string.
    path[0] = '\0';
    if (name == nullptr || name[0] == '\0') return 0;
    // The name goes in first, so a failed search leaves it in path for messages.
    if (!zrCopyPath(path, size, name)) {
        path[0] = '\0';
        return 0;
    }
    if (zrIsRegularFile(name)) return 1;
    // A name with a slash is used as given; without an executable path there are no data folders.
    if (strchr(name, '/') != nullptr || executable == nullptr) return 0;

    const char* slash = strrchr(executable, '/');
    if (slash == nullptr) return 0;
    // The folder stops before the last slash: for /opt/x/bin/tw it is 10 characters, giving
    // /opt/x/bin/../share/tarnwheel/tracks/name for subfolder tracks.
    const int folderLength = (int)(slash - executable);
    const char* const dataFolders[] = {"/../share/tarnwheel", ""};
    const char* separator = subfolder != nullptr && subfolder[0] != '\0' ? "/" : "";
    for (const char* dataFolder : dataFolders) {
        char candidate[PATH_MAX];
        const int length = snprintf(candidate, sizeof candidate, "%.*s%s/%s%s%s", folderLength,
                                    executable, dataFolder, subfolder ? subfolder : "",
                                    separator, name);
        // A candidate longer than PATH_MAX is skipped.
        if (length < 0 || (size_t)length >= sizeof candidate) continue;
        if (zrIsRegularFile(candidate) && zrCopyPath(path, size, candidate)) return 1;
    }
    zrCopyPath(path, size, name);  // a candidate too long for path may have been cut into it
    return 0;
}

int zrFindDataFile(const char* name, const char* subfolder, char* path, size_t size) {
    char executable[PATH_MAX];
    // readlink does not end its output with a NUL; on failure the text is cut to empty, and
    // zrFindDataFileFor then finds no slash and no data folders.
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    executable[length > 0 ? length : 0] = '\0';
    return zrFindDataFileFor(executable, name, subfolder, path, size);
}
