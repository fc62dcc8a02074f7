// The benchmark runner: repeatable timed runs of the demo's own frame cycle.
#pragma once

// The runner's entry: returns the exit status.
int zrRunnerMain(int argc, char** argv);
