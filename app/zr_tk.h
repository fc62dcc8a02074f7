// The windowing toolkit: one window with its GL context, key and reshape callbacks, the
// idle callback and the main loop. The only code that knows the window system.
#pragma once

// Display-mode bits.
enum {
    TK_INDEX = 1,          // colour index (unsupported: RGBA is always used)
    TK_DOUBLE = 2,         // double buffer
    TK_ACCUM = 8,          // accumulation buffer
    TK_ALPHA = 16,         // alpha channel
    TK_DEPTH = 32,         // depth buffer of 32 bits, 16 with TK_DEPTH16
    TK_STENCIL = 64,       // stencil buffer
    TK_DEPTH16 = 256,
};

// Key codes beside the characters '0'-'9', 'A'-'Z', 'a'-'z'.
enum {
    TK_RETURN = 13,
    TK_ESCAPE = 27,
    TK_SPACE = 32,
    TK_LEFT = 37,
    TK_UP = 38,
    TK_RIGHT = 39,
    TK_DOWN = 40,
};

typedef void (*TkCallback)();
typedef void (*TkReshapeCallback)(int width, int height);

void tkInitDisplayMode(int modeBits);
void tkInitPosition(int x, int y, int width, int height);
void tkBindKey(int keyCode, TkCallback callback);
// Opens the window and makes its GL context current. On failure shows the "Error" box,
// prints what failed on stderr and returns 0.
int tkInitWindow(const char* title);
void* tkGetWindowHandle();
void tkRemoveWindowIcon();
void tkReshapeFunc(TkReshapeCallback callback);
void tkIdleFunc(TkCallback callback);
// Runs until the window is closed; returns 0 then.
int tkExec(TkCallback display);
void tkSwapBuffers();
// Modal message box owned by the window; returns when dismissed.
void tkWarningBox(const char* caption, const char* text);
// Delivers one key code as a key press would (bindings in order, then a repaint request).
// Returns 1 when at least one binding matched.
int tkDispatchKey(int keyCode);
// Bits of the window's pixel format as GL reports them.
int tkAccumBits();
void tkCloseWindow();
