// Rendering services: GL state cache, lights and fog, raw textures, the stroke font and its
// overlays, feedback statistics, the accumulation jitter and picture saving.
#pragma once

#include <GL/gl.h>

#include "track/zr_track.h"

enum { ZR_TRACKED_CAPABILITIES = 9 };

// Every switch of a tracked capability, the shade model and the polygon mode goes through
// this cache, which passes on only what differs from what it believes. Display lists that
// switch state directly (banner, trees) are not seen by it.
struct GlStateCache {
    int shadeModel;                           // last glShadeModel mode, -1 for none yet
    int polygonFace;                          // face of the last glPolygonMode, -1 for none yet
    int polygonMode;                          // mode of the last glPolygonMode, -1 for none yet
    bool enabled[ZR_TRACKED_CAPABILITIES];    // believed state, in zrTrackedCapabilities order
};

extern GlStateCache glStateCache;
// The tracked capabilities, in the order zrReadGlState reads them.
extern const GLenum zrTrackedCapabilities[ZR_TRACKED_CAPABILITIES];

void zrReadGlState();
void zrEnable(GLenum capability);
void zrDisable(GLenum capability);
void zrShadeModel(GLenum mode);
void zrPolygonMode(GLenum face, GLenum mode);
void zrLightsOn();
void zrLightsOff();
// glEnd for the geometry compiled into display lists, and the colour set between its
// primitives; see render/zr_state.cpp.
void zrEndPrimitive();
void zrListColour(float red, float green, float blue);

// Lights, material, fog and stipple.
void zrSetupLights();
void zrSetupMaterial();
void zrSetupFog(int style);
void zrSetupStipple();

// Raw images. Both return 1 when the image was uploaded as the current 2D texture. A bare
// name is looked for in the working directory, then in the data folders (zr_data_path.h).
int zrLoadTexture(const char* fileName, GLenum format, GLenum type, int width, int height);
int zrLoadTextureKeyed(const char* fileName, GLenum format, int width, int height,
                       int keyRed, int keyGreen, int keyBlue);
// How a texture list is made: the picture file, its layout and size, and the environment mode
// and parameters recorded with it.
struct TextureListRecipe {
    const char* fileName;
    GLenum format;   // layout of the file: GL_RGB or GL_RGBA
    int width;       // pixels
    int height;      // pixels
    int keyed;       // black becomes transparent (uploaded as RGBA)
    GLenum envMode;  // GL_DECAL or GL_MODULATE
    GLenum wrapS;
    GLenum wrapT;
};
// Compiles a texture list: the image upload, the environment mode, the wrap modes and nearest
// filtering, then `finish` (null for nothing) just before the list ends. Calling the list
// makes the picture the current texture.
GLuint zrMakeTextureList(const TextureListRecipe* recipe, void (*finish)());
// GL-free byte handling of the keyed loader: RGBA from RGB(A) source pixels, alpha 0 where the
// colour equals the key. Writes width * height * 4 bytes into rgba.
void zrKeyImage(const unsigned char* source, int sourceComponents, int width, int height,
                int keyRed, int keyGreen, int keyBlue, unsigned char* rgba);

// Stroke font and text overlays.
extern GLuint fontBase;  // first of the 256 font lists (list of code c: fontBase + c); 0 while none
extern const char* const versionCaption;
// Compiles one display list per glyph record of table (records of 769 values, at most
// `records` of them, up to the end marker) at base + code. Returns 1.
int zrCompileStrokeFont(const short (*table)[769], int records, GLuint base);
int tkCreateStrokeFont(GLuint base);  // the built-in font, strokeFontTable
void zrMakeCharacterFont();
void zrDrawString(const char* text);
// Both rates as "%03.0f %03.0f"; a text of ZR_FRAME_RATE_TEXT bytes holds any two floats.
enum { ZR_FRAME_RATE_TEXT = 96 };
void zrFormatFrameRate(char* text, int size, float rate, float average);
void zrDrawFrameRate(Track* track);
void zrDrawHelp(Track* track);

// Feedback statistics.
// With feedbackStats on, each scene pass runs in feedback mode and prints one line of its
// triangle count and covered area. The buffer starts with room for 120000 values and is
// grown only after a pass overflowed it.
extern float* feedbackBuffer;
extern int feedbackBufferSize;  // values feedbackBuffer holds
extern int triangleCount;       // triangles of the last parsed pass
extern float totalArea;         // their summed area, square pixels

void zrFeedbackBegin();
void zrFeedbackEnd(Track* track);
void zrResetStats();
// Vertices are window x, y and depth.
float zrTriangleArea(const float* p, const float* q, const float* r);
void zrAddTriangle(float area);
void zrPrintStats(Track* track);
// GL-free halves of zrFeedbackEnd. zrParseFeedback walks count values of GL_3D feedback into
// the statistics; zrFeedbackResult acts on glRenderMode's result (0: nothing, negative: the
// buffer overflowed) after the data was written to feedbackBuffer.
void zrParseFeedback(const float* values, int count);
void zrFeedbackResult(Track* track, int valueCount);

// Bottom edge of the 3D view in the window, pixels: 0 in the plain layout, above the bottom
// banner in the banner layout; the Track's windowWidth and windowHeight are the 3D view's
// size. The layout sets it; the inset, the picture save and the runner's read-back use it.
extern int viewOriginY;

// Accumulation and picture saving.
extern const float jitterTable[8][2];  // sub-pixel offsets (x, y) of the eight passes

void zrJitterFrustum(double left, double right, double bottom, double top, double nearPlane,
                     double farPlane, double pixelDx, double pixelDy, double eyeDx, double eyeDy,
                     double focus);
void zrJitterPerspective(double fovY, double aspect, double nearPlane, double farPlane,
                         double pixelDx, double pixelDy, double eyeDx, double eyeDy, double focus);
// Writes the finished back-buffer picture (the 3D view from viewOriginY, width x height) to
// the file named by ZR_IMG_FILE: headerless RGB, bottom row first, rows tightly packed,
// through zrWriteFile (core/zr_file.h): a link is followed, a regular file replaced whole
// keeping its permissions, a device or FIFO written in place.
void zrSaveImg(int width, int height);
