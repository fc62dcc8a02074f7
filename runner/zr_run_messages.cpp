// The runner's messages on standard error.
#include <stdio.h>

#include "runner/zr_run_messages.h"

void zrRunFail(const std::string& problem) {
    fprintf(stderr, "tarnwheel-bench: %s\n", problem.c_str());
    fflush(stderr);
}
