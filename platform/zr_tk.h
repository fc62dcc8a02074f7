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

// A window rectangle in screen pixels: left and top inclusive, right and bottom exclusive.
struct TkRect {
    int left, top, right, bottom;
};

typedef void (*TkCallback)();
typedef void (*TkReshapeCallback)(int width, int height);
typedef void (*TkKeySink)(int keyCode);

// One candidate pixel format: depth and accumulation bits per component (0: none).
struct TkPixelFormat {
    int depthBits;
    int accumBits;
};
// Answers whether the window system can make a window with this format.
typedef int (*TkFormatOffered)(const TkPixelFormat* format, void* context);

enum { TK_MAX_FORMATS = 8 };

void tkInitDisplayMode(int modeBits);
void tkInitPosition(int x, int y, int width, int height);
void tkBindKey(int keyCode, TkCallback callback);
// Opens the window and makes its GL context current. On failure shows the "Error" box,
// prints what failed on stderr and returns 0. An error the X server reports while the window
// and its context are made is such a failure too, never the end of the process.
int tkInitWindow(const char* title);
// Before tkInitWindow: with 0, a failure to open the window is only printed, with no box to
// wait for (for runs nobody watches).
void tkSetErrorBoxes(int shown);
// The pixel formats tried for the mode bits, best first: the deepest depth buffer first,
// each with and then without an accumulation buffer. Returns how many were written.
int tkFormatCandidates(int modeBits, TkPixelFormat* formats, int maxFormats);
// The first candidate the window system offers, or -1 when it offers none. Pure: the
// window system is asked only through `offered`.
int tkSearchPixelFormat(int modeBits, TkFormatOffered offered, void* context,
                        TkPixelFormat* chosen);
// Before tkInitWindow: open the window through SDL's offscreen driver, with no display
// server at all (EGL pbuffers; no accumulation buffer there).
void tkChooseOffscreenDriver();
// 1 when the driver accepted swap interval 0 (no wait for the display's refresh).
int tkSwapIntervalZero();
// The address of a GL function of the current context (an extension's entry point, say), or
// null where the driver has none.
void* tkGetGlProcAddress(const char* name);
// Name of the video driver in use ("x11", "offscreen", ...), empty before the window opens.
const char* tkVideoDriver();
void* tkGetWindowHandle();
void tkRemoveWindowIcon();
void tkReshapeFunc(TkReshapeCallback callback);
void tkIdleFunc(TkCallback callback);
// Runs until the window is closed; returns 0 then.
int tkExec(TkCallback display);
// Delivers every waiting window message as the main loop does, including the repaint they
// ask for; returns 0 once the window has been closed, 1 otherwise.
int tkPollEvents();
// Replaces where translated key codes go (default, and with null: the bindings). The key
// translation tests read the codes here.
void tkSetKeySink(TkKeySink sink);
void tkSwapBuffers();

// Operations on the window whose handle tkGetWindowHandle gave (a null handle does nothing).
// Whether it has its caption: the title bar and the border around it.
int tkWindowHasCaption(void* window);
void tkSetWindowCaption(void* window, int caption);
int tkWindowMaximized(void* window);
// Shows the window maximised. When the window system changes its size, the reshape callback
// runs with the new client size before this returns; the window system is given a moment to
// answer (without a window manager the size never changes).
void tkMaximizeWindow(void* window);
// Shows the window not maximised.
void tkRestoreWindow(void* window);
// The outer rectangle: the client area and the frame the window system draws around it
// while the window has its caption.
void tkGetWindowRect(void* window, TkRect* rect);
// Moves and sizes the window so that its outer rectangle is rect (the frame it had when its
// rectangle was last read with a caption). Its frame has changed, so the reshape callback
// follows with the client size once the waiting messages are delivered, even when the size
// stayed the same.
void tkSetWindowRect(void* window, const TkRect* rect);
// Shows the window and puts it on top of the others.
void tkRaiseWindow(void* window);
// Modal message box owned by the window; returns when dismissed. When no box can be shown
// (no fonts, no display that can show one) the caption and text go to stderr instead.
void tkWarningBox(const char* caption, const char* text);
// Delivers one key code as a key press would (bindings in order, then a repaint request).
// Returns 1 when at least one binding matched.
int tkDispatchKey(int keyCode);
// The size of the window's drawable in pixels: the whole client area, banners included.
void tkClientSize(int* width, int* height);
// Bits of the window's pixel format as GL reports them.
int tkAccumBits();
void tkCloseWindow();
