// Small X11 helper for the end-to-end tests, since Xvfb runs no window manager:
//   zr_xprobe close WINDOW         send WM_DELETE_WINDOW as a window manager's close button does
//   zr_xprobe size WINDOW          print the window's width and height
//   zr_xprobe pixel WINDOW X Y     print the red, green and blue bytes at (X, Y), y from the top
//   zr_xprobe shot WINDOW FILE     write the window's picture as a binary PPM
//   zr_xprobe frames WINDOW N S    wait until the program has drawn into the window N more times
//                                  (DAMAGE extension); status 1 when S seconds pass first
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// Counts the times something is drawn into the window from now on: each notice of new damage,
// which is then cleared. Frames drawn faster than the notices are read count once, so the count
// never runs ahead of the frames drawn. 1 when `frames` were counted before the deadline.
static int waitFrames(Display* display, Window window, int frames, double seconds) {
    int eventBase = 0, errorBase = 0;
    if (!XDamageQueryExtension(display, &eventBase, &errorBase)) {
        fprintf(stderr, "zr_xprobe: the display has no DAMAGE extension\n");
        return 2;
    }
    // A new damage object starts with the whole window damaged and says so: that notice, and
    // anything drawn before the region is cleared, is not counted. A notice is only sent when the
    // region turns from empty to damaged, so every notice read is answered by clearing the
    // region, here too: a frame drawn between the first clearing and the sync would otherwise
    // leave it damaged, and no further notice would ever come.
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    // The tests widen the moment a busy machine may take here, so that a frame lands in it.
    if (const char* delay = getenv("ZR_XPROBE_SYNC_DELAY_US")) usleep((useconds_t)atoi(delay));
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == eventBase + XDamageNotify) XDamageSubtract(display, damage, None, None);
    }
    XFlush(display);
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int counted = 0;
    while (counted < frames) {
        while (counted < frames && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != eventBase + XDamageNotify) continue;
            ++counted;
            XDamageSubtract(display, damage, None, None);
            XFlush(display);
        }
        if (counted >= frames) break;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double left = seconds - (double)(now.tv_sec - start.tv_sec) - (double)(now.tv_nsec - start.tv_nsec) * 1e-9;
        if (left <= 0) break;
        struct pollfd wait = {ConnectionNumber(display), POLLIN, 0};
        poll(&wait, 1, (int)(left * 1000) + 1);
    }
    XDamageDestroy(display, damage);
    XSync(display, False);
    return counted >= frames ? 0 : 1;
}

static void rgbOf(XImage* image, unsigned long pixel, int* r, int* g, int* b) {
    auto component = [pixel](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        unsigned long value = (pixel >> shift) & mask;
        return mask ? (int)(value * 255 / mask) : 0;
    };
    *r = component(image->red_mask);
    *g = component(image->green_mask);
    *b = component(image->blue_mask);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: zr_xprobe close|size|pixel|shot|frames WINDOW [...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "zr_xprobe: cannot open display\n");
        return 2;
    }
    Window window = (Window)strtoul(argv[2], nullptr, 0);
    const char* command = argv[1];
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        fprintf(stderr, "zr_xprobe: no window %s\n", argv[2]);
        return 2;
    }
    if (strcmp(command, "close") == 0) {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    } else if (strcmp(command, "size") == 0) {
        printf("%d %d\n", attributes.width, attributes.height);
    } else if (strcmp(command, "pixel") == 0 && argc == 5) {
        XImage* image = XGetImage(display, window, atoi(argv[3]), atoi(argv[4]), 1, 1, AllPlanes, ZPixmap);
        if (!image) return 2;
        int r, g, b;
        rgbOf(image, XGetPixel(image, 0, 0), &r, &g, &b);
        printf("%d %d %d\n", r, g, b);
        XDestroyImage(image);
    } else if (strcmp(command, "shot") == 0 && argc == 4) {
        XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image) return 2;
        FILE* out = fopen(argv[3], "wb");
        if (!out) return 2;
        fprintf(out, "P6\n%d %d\n255\n", attributes.width, attributes.height);
        for (int y = 0; y < attributes.height; ++y) {
            for (int x = 0; x < attributes.width; ++x) {
                int r, g, b;
                rgbOf(image, XGetPixel(image, x, y), &r, &g, &b);
                fputc(r, out);
                fputc(g, out);
                fputc(b, out);
            }
        }
        fclose(out);
        XDestroyImage(image);
    } else if (strcmp(command, "frames") == 0 && argc == 5) {
        const int status = waitFrames(display, window, atoi(argv[3]), atof(argv[4]));
        XCloseDisplay(display);
        return status;
    } else {
        fprintf(stderr, "zr_xprobe: unknown command\n");
        return 2;
    }
    XCloseDisplay(display);
    return 0;
}
