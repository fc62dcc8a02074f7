// Window layout: the full-screen switch and the banner layout, a picture banner along the
// bottom fifth and the top fifth of the window with the 3D view between them.
#pragma once

#include <GL/gl.h>

#include "platform/zr_tk.h"

extern int fullScreen;             // full-screen mode on
extern TkRect savedWindowRect;     // outer rectangle just before full screen was entered
extern TkRect fullScreenRect;      // outer rectangle just after maximising: the layout's size
extern GLuint bottomBannerList;    // texture list of "tex1.raw", 0 until the first layout
extern GLuint topBannerList;       // texture list of "tex2.raw", 0 until the first layout

// Where the bands of the banner layout lie in a window of the given height, y upwards; each
// band spans the window's whole width.
struct BannerBands {
    float bottomBannerTop;  // 0.2 h: the bottom banner spans 0 to here
    int viewY;              // trunc(0.2 h): bottom edge of the 3D band
    int viewHeight;         // trunc(0.6 h): height of the 3D band
    float topBannerBottom;  // 0.8 h: the top banner spans here to h
};

// The two pictures of the bottom banner over the band x0..x1, y0..y1: one fifth of the
// band's width each, near its left and right ends, 80 % of its height.
struct BannerPictures {
    float leftX0, leftX1;
    float rightX0, rightX1;
    float y0, y1;
};

// GL-free arithmetic of the layout.
void zrBannerBands(int height, BannerBands* bands);
void zrBannerPictures(float x0, float y0, float x1, float y1, BannerPictures* pictures);

// Key F: enters full screen (no caption, maximised, banner layout) or leaves it.
void zrToggleFullScreen();
// Draws both banners into both colour buffers and sets the 3D band's viewport and
// projection; windowWidth and windowHeight become the band's size.
void zrLayout(int width, int height);
void zrDrawBottomBanner(float x0, float y0, float x1, float y1);
void zrDrawTopBanner(float x0, float y0, float x1, float y1);
