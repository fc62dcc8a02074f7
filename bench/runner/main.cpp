/*
 * Hands the command line to the runner's entry and exits with its status.
 */
#include "bench/runner/zr_run.h"

int main(int argc, char** argv) { return zrRunnerMain(argc, argv); }
