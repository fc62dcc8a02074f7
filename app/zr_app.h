// Start-up, frame cycle and shutdown.
#pragma once

#include "geometry/zr_geometry.h"

extern int firstFrame;       // 1 until the end of the first frame cycle
extern int relayoutPending;  // the full-screen switch asks for a new layout
extern void* mainWindow;     // toolkit window handle

// For runs that must be repeatable and timed from outside; the demo leaves them unset.
extern float fixedTimeStep;       // seconds per ride step; 0: the measured frame time
extern void (*beforeSwapHook)();  // in zrFrame after glFinish, before the swap
extern void (*afterSwapHook)();   // in zrFrame as soon as the swap has returned

extern SectionObject skyObject;
extern SectionObject terrainObject;
extern SectionObject leadCarModel;
extern SectionObject otherCarModel;

extern const char* const windowTitle;
extern const char* const vendorWarningCaption;
extern const char* const vendorWarningText;

// How the start-up reports a GL vendor other than the maker's: the modal warning box, or
// one line on stderr naming the vendor and renderer (for runs nobody watches).
enum { ZR_VENDOR_BOX = 0, ZR_VENDOR_LINE = 1 };

int zrMain();
// The start-up shared by the demo and the benchmark runner, everything before the main
// loop: the track definition, the window of width x height, the vendor check, the reshape
// and zrInit. Returns 0 when the scene is ready, otherwise the exit status to end with.
int zrStartUp(int width, int height, int vendorReport);
void zrInit();
void zrFrame();
void zrDisplay();
void zrDrawView();
// Eight jittered scene passes averaged in the accumulation buffer, into the back buffer.
void zrAccumulateFrame();
void zrReshape(int width, int height);
[[noreturn]] void zrQuit();
// 1 when the vendor string is exactly the maker's name.
int zrVendorMatches(const char* vendor);
