// `tarnwheel-bench history ...`: reading the history, importing result files into it, and the
// report page.
#pragma once

// argv[0] is "history"; returns the exit status.
int zrHistoryMain(int argc, char** argv);
// The usage text of the history commands.
const char* zrHistoryUsage();
