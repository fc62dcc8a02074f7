// GL tests run in one real window with a legacy context on the X display.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/zr_tk.h"

// The GL driver and the window system keep allocations until the process ends; leak
// reports from them would drown our own. A failed allocation returns null as it does without
// the sanitizer (the picture save handles that). Read only by sanitizer builds.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0:allocator_may_return_null=1";
}

int main(int argc, char** argv) {
    // Discovery lists tests without running them: no window needed.
    bool listOnly = false;
    for (int i = 1; i < argc; ++i) listOnly = listOnly || std::string(argv[i]) == "--gtest_list_tests";
    testing::InitGoogleTest(&argc, argv);
    // The tests expect the built-in track, whatever the environment they are started in.
    unsetenv("ZR_TRACK");
    if (listOnly) return RUN_ALL_TESTS();
    // Nobody is there to dismiss an "Error" box: a display that refuses a window (a busy
    // virtual display now and then) must fail the test, not wait for a person.
    tkSetErrorBoxes(0);
    tkInitDisplayMode(162);
    tkInitPosition(0, 0, 320, 200);
    if (!tkInitWindow("Tarnwheel GL tests")) {
        fprintf(stderr, "gl_tests: no GL window (is DISPLAY set?)\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
