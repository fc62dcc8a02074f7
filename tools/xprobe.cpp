// Small X11 helper for the end-to-end tests, since Xvfb runs no window manager:
//   zr_xprobe close WINDOW         send WM_DELETE_WINDOW as a window manager's close button does
//   zr_xprobe size WINDOW          print the window's width and height
//   zr_xprobe pixel WINDOW X Y     print the red, green and blue bytes at (X, Y), y from the top
//   zr_xprobe shot WINDOW FILE     write the window's picture as a binary PPM
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
        fprintf(stderr, "usage: zr_xprobe close|size|pixel|shot WINDOW [...]\n");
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
    } else {
        fprintf(stderr, "zr_xprobe: unknown command\n");
        return 2;
    }
    XCloseDisplay(display);
    return 0;
}
