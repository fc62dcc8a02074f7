// The windowing toolkit over SDL2. Nothing else in the program includes SDL.
#include "platform/zr_tk.h"

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <vector>

namespace {

struct Binding {
    int keyCode;
    TkCallback callback;
};

struct Toolkit {
    int modeBits = TK_DOUBLE | TK_DEPTH;
    int x = 0, y = 0, width = 320, height = 200;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::vector<Binding> bindings;
    TkReshapeCallback reshape = nullptr;
    TkCallback idle = nullptr;
    TkCallback display = nullptr;
    TkKeySink keySink = nullptr;  // null: the bindings
    bool repaintPending = false;
    int reportedWidth = -1, reportedHeight = -1;  // client size last given to the reshape callback
    bool reshapeDue = false;  // the frame changed: reshape once the messages are delivered
    // Widths of the frame around the client area while the window has its caption, as last
    // reported by the window system.
    TkRect frame = {0, 0, 0, 0};
    bool offscreen = false;         // SDL's offscreen driver instead of a display server
    bool swapIntervalZero = false;  // the driver accepted an unsynchronised swap
    bool errorBoxes = true;         // failures to open the window show the "Error" box
};

// How long a maximise waits for the window manager to give the window its new size.
const Uint32 maximizeWaitMs = 250;

Toolkit tk;

void tkEscape() {
    tkCloseWindow();
    exit(0);
}

// Tells the program the client size and asks for a repaint, as a size change does.
void reportSize(int width, int height) {
    tk.reportedWidth = width;
    tk.reportedHeight = height;
    if (tk.reshape) tk.reshape(width, height);
    tk.repaintPending = true;
}

void tkFailBecause(const char* what, const char* why) {
    char text[512];
    snprintf(text, sizeof text, "%s: %s", what, why);
    fprintf(stderr, "tk: %s\n", text);
    fflush(stderr);
    if (tk.errorBoxes) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", text, nullptr);
}

void tkFail(const char* what) { tkFailBecause(what, SDL_GetError()); }

// X errors while the window and its context are made. A GL driver that cannot make a context
// (one that needs a Vulkan driver the machine lacks, say) gets an error from the X server,
// and Xlib's default handler then ends the process at once, before the program can say
// anything. While the window is made, the first error is noted instead and the toolkit
// reports the failure as its own; at any other time errors go to the handler found before.
struct XErrorNote {
    bool noting = false;       // the window and its context are being made
    int count = 0;             // errors noted since
    char text[192] = "";       // the first of them
    XErrorHandler previous = nullptr;
};
XErrorNote xErrors;

int noteXError(Display* display, XErrorEvent* event) {
    if (!xErrors.noting) return xErrors.previous ? xErrors.previous(display, event) : 0;
    if (xErrors.count++ == 0) {
        char name[96] = "";
        XGetErrorText(display, event->error_code, name, sizeof name);
        snprintf(xErrors.text, sizeof xErrors.text,
                 "the X server answered request %d.%d with %s", event->request_code,
                 event->minor_code, name);
    }
    return 0;
}

// Before SDL opens its connection, so that SDL's own handler passes errors on to this one.
void startNotingXErrors() {
    if (!xErrors.previous) xErrors.previous = XSetErrorHandler(noteXError);
    xErrors.noting = true;
    xErrors.count = 0;
    xErrors.text[0] = '\0';
}

// Waits for the X server's answers to everything sent so far, so that an error about the
// window or its context arrives now, while it is noted.
void syncX() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (tk.window && SDL_GetWindowWMInfo(tk.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XSync(info.info.x11.display, False);
    }
}

void setPixelFormat(int depthBits, int accumBits) {
    bool alpha = (tk.modeBits & TK_ALPHA) != 0;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, (tk.modeBits & TK_DOUBLE) ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, (tk.modeBits & TK_STENCIL) ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accumBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accumBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accumBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accumBits);
}

// Makes the window and its context with one pixel format; keeps them when both succeed.
int tryFormat(const TkPixelFormat* format, void* context) {
    const char* title = (const char*)context;
    setPixelFormat(format->depthBits, format->accumBits);
    tk.window = SDL_CreateWindow(title, tk.x, tk.y, tk.width, tk.height,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (!tk.window) return 0;
    tk.context = SDL_GL_CreateContext(tk.window);
    if (tk.context) return 1;
    SDL_DestroyWindow(tk.window);
    tk.window = nullptr;
    return 0;
}

// A termination request ends the program at once, with the status a closed window gives,
// even while a modal box keeps the main loop from reading its queue.
void onTerminationRequest(int) { _exit(0); }

pid_t programPid = 0;

// The window system's message box runs in a child process of ours; it must end with the
// program rather than stay on screen for ever.
void onForkInChild() {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != programPid) _exit(0);  // the program ended before the line above
}

void installTerminationHandlers() {
    struct sigaction action = {};
    action.sa_handler = onTerminationRequest;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    if (programPid == 0) {
        programPid = getpid();
        pthread_atfork(nullptr, nullptr, onForkInChild);
    }
}

int keyCodeOf(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return TK_RETURN;
    case SDLK_ESCAPE: return TK_ESCAPE;
    case SDLK_SPACE: return TK_SPACE;
    case SDLK_LEFT: return TK_LEFT;
    case SDLK_UP: return TK_UP;
    case SDLK_RIGHT: return TK_RIGHT;
    case SDLK_DOWN: return TK_DOWN;
    default: return 0;
    }
}

void deliverKey(int code) {
    if (tk.keySink) {
        tk.keySink(code);
    } else {
        tkDispatchKey(code);
    }
}

bool isTypedKey(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Returns false when the window was closed.
bool handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        return false;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) return false;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) tk.repaintPending = true;
        // A size already reported (a maximise reports its size at once) is no change.
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
            (event.window.data1 != tk.reportedWidth || event.window.data2 != tk.reportedHeight)) {
            reportSize(event.window.data1, event.window.data2);
        }
        return true;
    case SDL_KEYDOWN: {
        // Letters and digits arrive as text, so Shift and Caps Lock decide their case.
        int code = keyCodeOf(event.key.keysym.sym);
        if (code) deliverKey(code);
        return true;
    }
    case SDL_TEXTINPUT:
        for (const char* c = event.text.text; *c; ++c) {
            if (isTypedKey(*c)) deliverKey(*c);
        }
        return true;
    default:
        return true;
    }
}

}  // namespace

void tkInitDisplayMode(int modeBits) { tk.modeBits = modeBits; }

void tkInitPosition(int x, int y, int width, int height) {
    tk.x = x;
    tk.y = y;
    tk.width = width;
    tk.height = height;
}

void tkBindKey(int keyCode, TkCallback callback) { tk.bindings.push_back({keyCode, callback}); }

int tkDispatchKey(int keyCode) {
    bool matched = false;
    // Index loop: a callback may bind keys, which would move the vector.
    for (size_t i = 0; i < tk.bindings.size(); ++i) {
        if (tk.bindings[i].keyCode == keyCode) {
            matched = true;
            tk.bindings[i].callback();
        }
    }
    if (matched) tk.repaintPending = true;
    return matched ? 1 : 0;
}

int tkFormatCandidates(int modeBits, TkPixelFormat* formats, int maxFormats) {
    int depths[3] = {32, 24, 16};
    int depthCount = 3;
    if (!(modeBits & TK_DEPTH)) {
        depths[0] = 0;
        depthCount = 1;
    } else if (modeBits & TK_DEPTH16) {
        depths[0] = 16;
        depthCount = 1;
    }
    // Depth first: a deep depth buffer without accumulation beats a shallow one with it,
    // since the whole track would show depth fighting for the sake of anti-aliasing.
    int count = 0;
    for (int i = 0; i < depthCount; ++i) {
        const int accums[2] = {16, 0};
        for (int accum : accums) {
            if (count < maxFormats) formats[count++] = {depths[i], accum};
        }
    }
    return count;
}

int tkSearchPixelFormat(int modeBits, TkFormatOffered offered, void* context,
                        TkPixelFormat* chosen) {
    TkPixelFormat candidates[TK_MAX_FORMATS];
    const int count = tkFormatCandidates(modeBits, candidates, TK_MAX_FORMATS);
    for (int i = 0; i < count; ++i) {
        if (offered(&candidates[i], context)) {
            *chosen = candidates[i];
            return i;
        }
    }
    return -1;
}

int tkInitWindow(const char* title) {
    // A window on a real display only, unless asked otherwise: never SDL's invisible
    // offscreen or dummy drivers by accident.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, tk.offscreen ? "offscreen" : "x11,wayland");
    // SDL would turn these signals into a quit event that nobody reads while a modal box
    // is up; ours end the program at once instead.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    installTerminationHandlers();
    startNotingXErrors();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        tkFail("cannot open the display");
        return 0;
    }
    TkPixelFormat chosen;
    const char* failure = nullptr;
    if (tkSearchPixelFormat(tk.modeBits, tryFormat, (void*)title, &chosen) < 0) {
        failure = "cannot make the window with an OpenGL pixel format and context";
    } else if (SDL_GL_MakeCurrent(tk.window, tk.context) != 0) {
        failure = "cannot make the OpenGL context current";
    }
    if (!failure) syncX();
    if (failure || xErrors.count > 0) {
        // An X error means the window system failed us, whatever SDL made of it.
        if (xErrors.count > 0) {
            tkFailBecause(failure ? failure : "cannot make the window with an OpenGL context",
                          xErrors.text);
        } else {
            tkFail(failure);
        }
        // Errors about what was half made may still arrive while the connection closes.
        tkCloseWindow();
        return 0;
    }
    xErrors.noting = false;
    // An uncapped frame rate where the driver allows it: a benchmark must not wait for sync.
    tk.swapIntervalZero = SDL_GL_SetSwapInterval(0) == 0;
    SDL_StartTextInput();
    glClearColor(0, 0, 0, 1);
    glLoadIdentity();
    tk.bindings.push_back({TK_ESCAPE, tkEscape});
    return 1;
}

void tkChooseOffscreenDriver() { tk.offscreen = true; }

void tkSetErrorBoxes(int shown) { tk.errorBoxes = shown != 0; }

int tkSwapIntervalZero() { return tk.swapIntervalZero ? 1 : 0; }

void* tkGetGlProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

const char* tkVideoDriver() {
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

void* tkGetWindowHandle() { return tk.window; }

// X11 windows carry no class icon unless one is set, so there is nothing to remove.
void tkRemoveWindowIcon() {}

void tkReshapeFunc(TkReshapeCallback callback) { tk.reshape = callback; }

void tkIdleFunc(TkCallback callback) { tk.idle = callback; }

int tkPollEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (!handleEvent(event)) {
            tkCloseWindow();
            return 0;
        }
    }
    if (tk.reshapeDue) {
        tk.reshapeDue = false;
        int width = 0, height = 0;
        SDL_GetWindowSize(tk.window, &width, &height);
        reportSize(width, height);
    }
    // A repaint waits until the queue is empty, so keys handled together share one.
    if (tk.repaintPending) {
        tk.repaintPending = false;
        if (tk.display) tk.display();
    }
    return 1;
}

void tkSetKeySink(TkKeySink sink) { tk.keySink = sink; }

int tkExec(TkCallback display) {
    tk.display = display;
    int width = 0, height = 0;
    SDL_GetWindowSize(tk.window, &width, &height);
    reportSize(width, height);
    for (;;) {
        if (!tkPollEvents()) return 0;
        if (tk.idle) tk.idle();
    }
}

void tkSwapBuffers() { SDL_GL_SwapWindow(tk.window); }

int tkWindowHasCaption(void* window) {
    if (!window) return 0;
    return (SDL_GetWindowFlags((SDL_Window*)window) & SDL_WINDOW_BORDERLESS) ? 0 : 1;
}

void tkSetWindowCaption(void* window, int caption) {
    if (window) SDL_SetWindowBordered((SDL_Window*)window, caption ? SDL_TRUE : SDL_FALSE);
}

int tkWindowMaximized(void* window) {
    if (!window) return 0;
    return (SDL_GetWindowFlags((SDL_Window*)window) & SDL_WINDOW_MAXIMIZED) ? 1 : 0;
}

void tkMaximizeWindow(void* window) {
    if (!window) return;
    SDL_Window* sdlWindow = (SDL_Window*)window;
    int width0 = 0, height0 = 0;
    SDL_GetWindowSize(sdlWindow, &width0, &height0);
    SDL_MaximizeWindow(sdlWindow);
    // The window manager answers in its own time; the caller lays the window out next and
    // needs the new size for it.
    int width = width0, height = height0;
    const Uint32 start = SDL_GetTicks();
    while (width == width0 && height == height0 && SDL_GetTicks() - start < maximizeWaitMs) {
        SDL_Delay(10);
        SDL_PumpEvents();
        SDL_GetWindowSize(sdlWindow, &width, &height);
    }
    if (width != width0 || height != height0) reportSize(width, height);
}

void tkRestoreWindow(void* window) {
    if (window) SDL_RestoreWindow((SDL_Window*)window);
}

// The frame's widths on each side: none without the caption.
static TkRect frameOf(void* window) {
    return tkWindowHasCaption(window) ? tk.frame : TkRect{0, 0, 0, 0};
}

void tkGetWindowRect(void* window, TkRect* rect) {
    *rect = TkRect{0, 0, 0, 0};
    if (!window) return;
    SDL_Window* sdlWindow = (SDL_Window*)window;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(sdlWindow, &x, &y);
    SDL_GetWindowSize(sdlWindow, &width, &height);
    // Just after the caption comes back the window system may report no frame yet; the frame
    // it reported before is the one the window gets again.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (tkWindowHasCaption(window) &&
        SDL_GetWindowBordersSize(sdlWindow, &top, &left, &bottom, &right) == 0 &&
        (top || left || bottom || right)) {
        tk.frame = TkRect{left, top, right, bottom};
    }
    const TkRect frame = frameOf(window);
    *rect = TkRect{x - frame.left, y - frame.top, x + width + frame.right,
                   y + height + frame.bottom};
}

void tkSetWindowRect(void* window, const TkRect* rect) {
    if (!window) return;
    SDL_Window* sdlWindow = (SDL_Window*)window;
    const TkRect frame = frameOf(window);
    const int width = rect->right - rect->left - frame.left - frame.right;
    const int height = rect->bottom - rect->top - frame.top - frame.bottom;
    SDL_SetWindowPosition(sdlWindow, rect->left + frame.left, rect->top + frame.top);
    SDL_SetWindowSize(sdlWindow, width > 1 ? width : 1, height > 1 ? height : 1);
    tk.reshapeDue = true;
}

void tkRaiseWindow(void* window) {
    if (!window) return;
    SDL_ShowWindow((SDL_Window*)window);
    SDL_RaiseWindow((SDL_Window*)window);
}

void tkWarningBox(const char* caption, const char* text) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption, text, tk.window) == 0) return;
    // No box could be shown: the warning must not be lost. One write, so it stays one block.
    fprintf(stderr, "%s\n%s\n", caption, text);
    fflush(stderr);
}

void tkClientSize(int* width, int* height) {
    *width = *height = 0;
    if (tk.window) SDL_GL_GetDrawableSize(tk.window, width, height);
}

int tkAccumBits() {
    int bits = 0;
    SDL_GL_GetAttribute(SDL_GL_ACCUM_RED_SIZE, &bits);
    return bits;
}

void tkCloseWindow() {
    if (tk.context) SDL_GL_DeleteContext(tk.context);
    if (tk.window) SDL_DestroyWindow(tk.window);
    tk.context = nullptr;
    tk.window = nullptr;
    SDL_Quit();
}
