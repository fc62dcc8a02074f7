// Window layout: the full-screen switch and the banner layout.
#include "app/zr_layout.h"

#include <GL/glu.h>
#include <math.h>

#include "app/zr_app.h"
#include "core/zr_diag.h"
#include "render/zr_render.h"
#include "track/zr_track.h"
#include "view/zr_view.h"

int fullScreen = 0;
TkRect savedWindowRect = {0, 0, 0, 0};
TkRect fullScreenRect = {0, 0, 0, 0};
GLuint bottomBannerList = 0;
GLuint topBannerList = 0;

void zrBannerBands(int height, BannerBands* bands) {
    // Products in double precision; the casts to int cut toward zero.
    const double h = height;
    bands->bottomBannerTop = (float)(0.2 * h);
    bands->viewY = (int)(0.2 * h);
    bands->viewHeight = (int)(0.6 * h);
    bands->topBannerBottom = (float)(0.8 * h);
}

void zrBannerPictures(float x0, float y0, float x1, float y1, BannerPictures* pictures) {
    const float q = 0.25f * (x1 - x0);
    const float d = y1 - y0;
    pictures->leftX0 = (float)(x0 + 0.1 * q);
    pictures->leftX1 = (float)(x0 + 0.9 * q);
    pictures->rightX0 = (float)(x1 - 0.9 * q);
    pictures->rightX1 = (float)(x1 - 0.1 * q);
    pictures->y0 = (float)(y0 + 0.1 * d);
    pictures->y1 = (float)(y0 + 0.9 * d);
}

static int zrHasArea(const TkRect* rect) {
    return rect->right > rect->left && rect->bottom > rect->top;
}

void zrToggleFullScreen() {
    if (fullScreen) {
        tkSetWindowCaption(mainWindow, 1);
        tkRestoreWindow(mainWindow);
        // A layout still waiting for the next frame belongs to the full screen being left.
        relayoutPending = 0;
        // A window maximised by the user was never saved: it keeps its place and size rather
        // than shrinking to nothing. Otherwise the toolkit reshapes it to the plain layout.
        if (zrHasArea(&savedWindowRect)) tkSetWindowRect(mainWindow, &savedWindowRect);
        tkRaiseWindow(mainWindow);
    } else if (!tkWindowMaximized(mainWindow)) {
        tkGetWindowRect(mainWindow, &savedWindowRect);
        tkSetWindowCaption(mainWindow, 0);
        tkMaximizeWindow(mainWindow);
        // Without its caption the window has no frame, so this is also its client area.
        tkGetWindowRect(mainWindow, &fullScreenRect);
        relayoutPending = 1;
        zrLayout(fullScreenRect.right - fullScreenRect.left,
                 fullScreenRect.bottom - fullScreenRect.top);
    }
    fullScreen = fullScreen ? 0 : 1;
}

void zrLayout(int width, int height) {
    Track* track = &raceTrack;
    BannerBands bands;
    zrBannerBands(height, &bands);
    track->windowWidth = width;
    track->windowHeight = bands.viewHeight;
    // A band without height keeps the last finite aspect, as a reshape to no height does.
    const float aspect = (float)width / (float)bands.viewHeight;
    if (isfinite(aspect) && aspect > 0.0f) track->viewer.aspect = aspect;
    viewOriginY = bands.viewY;

    glViewport(0, 0, width, height);
    glDrawBuffer(GL_FRONT_AND_BACK);
    // The band's top edge is cut down to a whole row while the top banner starts at 0.8 h, so
    // up to two rows between them belong to neither; they would keep the last plain picture.
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, width, 0, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    zrDisable(GL_DEPTH_TEST);
    zrShadeModel(GL_SMOOTH);
    // Both buffers get the banners, whichever of them a swap shows; the frame cycle then
    // draws only into the band between them, so they stay on screen without being redrawn.
    for (int pass = 0; pass < 2; ++pass) {
        zrDrawBottomBanner(0, 0, (float)width, bands.bottomBannerTop);
        zrDrawTopBanner(0, bands.topBannerBottom, (float)width, (float)height);
        tkSwapBuffers();
    }
    glDrawBuffer(GL_BACK);
    glClearColor(0, 0, 0, 0);

    glViewport(0, bands.viewY, width, bands.viewHeight);
    zrViewerProjection(&track->viewer);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(track->viewer.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScissor(0, bands.viewY, width, bands.viewHeight);
    glEnable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    zrCheckGlError();
}

// The banner pictures: 256 x 128 RGBA, shown where their alpha is 1 and in the current colour
// where it is 0.
static const TextureListRecipe bottomBannerRecipe = {"tex1.raw", GL_RGBA, 256, 128, 0,
                                                     GL_DECAL, GL_REPEAT, GL_REPEAT};
static const TextureListRecipe topBannerRecipe = {"tex2.raw", GL_RGBA, 256, 128, 0,
                                                  GL_DECAL, GL_CLAMP, GL_CLAMP};

// The top banner's list ends by making black the current colour.
static void zrBlackColour() { glColor3f(0, 0, 0); }

// The whole picture over x0..x1, ya..yb, its first row at the top.
static void zrPictureQuad(float x0, float x1, float ya, float yb) {
    glTexCoord2f(0, 1);
    glVertex2f(x0, ya);
    glTexCoord2f(1, 1);
    glVertex2f(x1, ya);
    glTexCoord2f(1, 0);
    glVertex2f(x1, yb);
    glTexCoord2f(0, 0);
    glVertex2f(x0, yb);
}

// Texturing is switched directly: the state cache does not track it.
void zrDrawBottomBanner(float x0, float y0, float x1, float y1) {
    if (bottomBannerList == 0) bottomBannerList = zrMakeTextureList(&bottomBannerRecipe, nullptr);
    glCallList(bottomBannerList);
    glColor3f(0, 0, 0);
    glRectf(x0, y0, x1, y1);
    BannerPictures pictures;
    zrBannerPictures(x0, y0, x1, y1, &pictures);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    zrPictureQuad(pictures.leftX0, pictures.leftX1, pictures.y0, pictures.y1);
    glColor3f(0, 0, 0);
    zrPictureQuad(pictures.rightX0, pictures.rightX1, pictures.y0, pictures.y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void zrDrawTopBanner(float x0, float y0, float x1, float y1) {
    if (topBannerList == 0) topBannerList = zrMakeTextureList(&topBannerRecipe, zrBlackColour);
    glCallList(topBannerList);
    glEnable(GL_TEXTURE_2D);
    glCallList(topBannerList);
    // The picture covers the middle half; the clamped outer columns stretch over the rest.
    glBegin(GL_QUADS);
    glTexCoord2f(-0.5f, 0);
    glVertex2f(x0, y1);
    glTexCoord2f(-0.5f, 1);
    glVertex2f(x0, y0);
    glTexCoord2f(1.5f, 1);
    glVertex2f(x1, y0);
    glTexCoord2f(1.5f, 0);
    glVertex2f(x1, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}
