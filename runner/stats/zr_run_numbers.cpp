// Numbers on the runner's command line.
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

#include "runner/stats/zr_run_numbers.h"

// A whole non-negative decimal number in [low, high], nothing else around it.
bool zrParseCount(const char* text, long low, long high, long* value) {
    if (!isdigit((unsigned char)text[0])) return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

// A decimal number (no sign, no hex, no inf or nan spelled out).
bool zrParseDecimal(const char* text, const char** end, double* value) {
    if (!isdigit((unsigned char)text[0]) && text[0] != '.') return false;
    for (const char* c = text; *c && *c != '/'; ++c) {
        if (*c == 'x' || *c == 'X' || *c == 'p' || *c == 'P') return false;
    }
    errno = 0;
    char* stop = nullptr;
    *value = strtod(text, &stop);
    if (errno != 0 || stop == text) return false;
    *end = stop;
    return true;
}
