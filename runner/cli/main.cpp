/*
 * Passes the command line to zrRunnerMain and exits with its status.
 */
#include "runner/cli/zr_runner.h"

int main(int argc, char** argv) { return zrRunnerMain(argc, argv); }
