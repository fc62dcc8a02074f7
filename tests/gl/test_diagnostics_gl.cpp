/*
 * Checks that zrCheckGlError prints one stderr line naming a pending GL error, prints nothing when
 * none is pending, and calls glGetError exactly once each time.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "core/zr_diag.h"
#include "tests/gl/gl_recorder.h"

TEST(CheckGlError, ReportsARealErrorAndReadsOnlyOnePerCall) {
    // Errors pending from earlier code are drained first, so each case sees only the one error it
    // provokes.
    while (glGetError() != GL_NO_ERROR) {}
    struct Case {
        void (*provoke)();
        const char* line;
    };
    const Case cases[] = {
        {[] { glEnable(0x7FFF); }, "ZR:OpenGL Error:GL_INVALID_ENUM\n"},  // not a capability
        {[] { glLineWidth(-1.0f); }, "ZR:OpenGL Error:GL_INVALID_VALUE\n"},
        {[] { glPopMatrix(); }, "ZR:OpenGL Error:GL_STACK_UNDERFLOW\n"},  // nothing pushed
        {[] {}, ""},
    };
    for (const Case& c : cases) {
        c.provoke();
        zrRecordStart();
        testing::internal::CaptureStderr();
        zrCheckGlError();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        zrRecordStop();
        EXPECT_EQ(zrCallsNamed("glGetError").size(), 1u);
    }
    // Each case left at most one error, so one read per check leaves nothing pending.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
