// What the fuzz targets share: a broken promise of the code under test ends the process with
// a line naming it, which libFuzzer reports as a crash and keeps the input that broke it.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#define ZR_FUZZ_REQUIRE(condition) \
    ((condition) ? (void)0 : zrFuzzFail(#condition, __FILE__, __LINE__))

[[noreturn]] inline void zrFuzzFail(const char* condition, const char* file, int line) {
    fprintf(stderr, "%s:%d: broken: %s\n", file, line, condition);
    abort();
}
