// GL tests run in one real window with a legacy context on the X display.
#include <gtest/gtest.h>
#include <stdio.h>

#include "app/zr_tk.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Discovery lists tests without running them: no window needed.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--gtest_list_tests") return RUN_ALL_TESTS();
    }
    tkInitDisplayMode(162);
    tkInitPosition(0, 0, 320, 200);
    if (!tkInitWindow("Tarnwheel GL tests")) {
        fprintf(stderr, "gl_tests: no GL window (is DISPLAY set?)\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
