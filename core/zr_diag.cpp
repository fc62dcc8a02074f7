/*
 * Diagnostics on stderr: a debug switch read from the environment, flushed formatted printing, and
 * the pending GL error reported by name. zrReadDebugFlag must run before debugEnabled means
 * anything, and an unrecognised error code ends the process with status 1.
 */
#include "core/zr_diag.h"

#include <GL/gl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

int debugEnabled = 0;

void zrReadDebugFlag() { debugEnabled = getenv("ZR_DEBUG") != nullptr; }

void zrPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    // Flushed after each message, so it is out before any later exit.
    fflush(stderr);
}

void zrReportGlError(unsigned int code) {
    switch (code) {
    case GL_NO_ERROR: return;
    case GL_INVALID_ENUM: zrPrint("ZR:OpenGL Error:GL_INVALID_ENUM\n"); return;
    case GL_INVALID_VALUE: zrPrint("ZR:OpenGL Error:GL_INVALID_VALUE\n"); return;
    case GL_INVALID_OPERATION: zrPrint("ZR:OpenGL Error:GL_INVALID_OPERATION\n"); return;
    case GL_STACK_OVERFLOW: zrPrint("ZR:OpenGL Error:GL_STACK_OVERFLOW\n"); return;
    case GL_STACK_UNDERFLOW: zrPrint("ZR:OpenGL Error:GL_STACK_UNDERFLOW\n"); return;
    case GL_OUT_OF_MEMORY: zrPrint("ZR:OpenGL Error:GL_OUT_OF_MEMORY\n"); return;
    default:
        zrPrint("ZR: Unknown OpenGL Error\n");
        exit(1);
    }
}

// One error per call: any further recorded errors wait for the next check.
void zrCheckGlError() { zrReportGlError(glGetError()); }
