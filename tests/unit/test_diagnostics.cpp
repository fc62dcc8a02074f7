/*
 * Checks the diagnostics: zrReportGlError writes one named line to stderr for each known GL error
 * and nothing for GL_NO_ERROR, and ends the process on an unknown code; zrPrint writes its
 * formatted text with nothing added; zrReadDebugFlag sets debugEnabled by whether ZR_DEBUG is
 * present.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/zr_diag.h"

TEST(Diagnostics, NamesEveryKnownGlError) {
    struct Case {
        unsigned int code;
        const char* line;
    };
    const Case cases[] = {
        {GL_NO_ERROR, ""},
        {GL_INVALID_ENUM, "ZR:OpenGL Error:GL_INVALID_ENUM\n"},
        {GL_INVALID_VALUE, "ZR:OpenGL Error:GL_INVALID_VALUE\n"},
        {GL_INVALID_OPERATION, "ZR:OpenGL Error:GL_INVALID_OPERATION\n"},
        {GL_STACK_OVERFLOW, "ZR:OpenGL Error:GL_STACK_OVERFLOW\n"},
        {GL_STACK_UNDERFLOW, "ZR:OpenGL Error:GL_STACK_UNDERFLOW\n"},
        {GL_OUT_OF_MEMORY, "ZR:OpenGL Error:GL_OUT_OF_MEMORY\n"},
    };
    for (const Case& c : cases) {
        // Capturing anew for each case compares each code's output on its own.
        testing::internal::CaptureStderr();
        zrReportGlError(c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.code;
    }
}

TEST(DiagnosticsDeathTest, UnknownGlErrorEndsWithStatusOne) {
    // Runs in a child process, since a code outside the table must exit with status 1 after its
    // message.
    EXPECT_EXIT(zrReportGlError(0x8031), testing::ExitedWithCode(1), "ZR: Unknown OpenGL Error\n");
}

TEST(Diagnostics, PrintAddsNothing) {
    testing::internal::CaptureStderr();
    zrPrint("ZR:%s %05i", "x", 42);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZR:x 00042");
}

TEST(Diagnostics, DebugFlagFollowsPresenceOfVariable) {
    unsetenv("ZR_DEBUG");
    zrReadDebugFlag();
    EXPECT_EQ(debugEnabled, 0);
    setenv("ZR_DEBUG", "", 1);  // the empty value counts
    zrReadDebugFlag();
    EXPECT_NE(debugEnabled, 0);
    // Presence alone decides, so even "0" turns the flag on.
    setenv("ZR_DEBUG", "0", 1);
    zrReadDebugFlag();
    EXPECT_NE(debugEnabled, 0);
    // Unset again so later tests start with the flag off.
    unsetenv("ZR_DEBUG");
    zrReadDebugFlag();
    EXPECT_EQ(debugEnabled, 0);
}
