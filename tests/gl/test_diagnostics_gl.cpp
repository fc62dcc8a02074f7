#include <GL/gl.h>
#include <gtest/gtest.h>

#include "app/zr_diag.h"

TEST(CheckGlError, ReportsOneRealErrorPerCall) {
    while (glGetError() != GL_NO_ERROR) {}
    glEnable(0x7FFF);  // not a capability: GL_INVALID_ENUM
    glEndList();       // no list open: GL_INVALID_OPERATION
    testing::internal::CaptureStderr();
    zrCheckGlError();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZR:OpenGL Error:GL_INVALID_ENUM\n");
    testing::internal::CaptureStderr();
    zrCheckGlError();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZR:OpenGL Error:GL_INVALID_OPERATION\n");
    testing::internal::CaptureStderr();
    zrCheckGlError();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
