// callgrind's client requests and its dump files.
#include <stdlib.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include "runner/files/zr_run_files.h"
#include "runner/meters/zr_run_callgrind.h"

// Outside valgrind the client-request macros in this file do nothing, and this returns 0.
int zrOnValgrind() { return RUNNING_ON_VALGRIND ? 1 : 0; }

void zrCallgrindStart() {
    // Instrumentation goes on first and the counts are zeroed after, so the dump holds only what
    // ran after this call.
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
}

void zrCallgrindFrameStart() { CALLGRIND_ZERO_STATS; }

void zrCallgrindFrameEnd() { CALLGRIND_DUMP_STATS; }

void zrCallgrindStop() { CALLGRIND_STOP_INSTRUMENTATION; }

double zrCallgrindDumpInstructions(const std::string& text) {
    // Each key starts with a newline, so it matches only at the start of a line. strtod skips the
    // blank after the colon, so "\nsummary: 1234" gives 1234. A key with no number after it falls
    // through to the next key.
    const char* keys[] = {"\nsummary:", "\ntotals:"};
    for (const char* key : keys) {
        const size_t at = text.find(key);
        if (at == std::string::npos) continue;
        const char* start = text.c_str() + at + std::string(key).size();
        char* end = nullptr;
        const double value = strtod(start, &end);
        if (end != start) return value;
    }
    return -1;
}

int zrCallgrindReadDumps(const std::string& base, int count, std::vector<double>* frames,
                         std::string* error) {
    // On failure, frames keeps the counts of the dumps read before the failing one.
    frames->clear();
    for (int i = 1; i <= count; ++i) {
        const std::string path = base + "." + std::to_string(i);
        std::string text;
        if (!zrReadFile(path, &text, error)) return 0;
        const double value = zrCallgrindDumpInstructions(text);
        if (value < 0) {
            *error = "callgrind's dump " + path + " has no summary line";
            return 0;
        }
        frames->push_back(value);
    }
    return 1;
}

std::string zrCallgrindOutFileOption(const std::string& path) {
    std::string option = "--callgrind-out-file=";
    // "/tmp/r%p" becomes "--callgrind-out-file=/tmp/r%%p", which callgrind takes as that exact
    // file name.
    for (char c : path) {
        option += c;
        if (c == '%') option += '%';
    }
    return option;
}

std::string zrFindValgrind() {
    const char* path = getenv("PATH");
    std::string folders = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        // An empty PATH entry, as in "a::b" or a trailing colon, stands for the current folder.
        // The <= in the loop lets the entry after a trailing colon be tried once.
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/valgrind";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}
