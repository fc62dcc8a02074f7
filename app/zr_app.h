// Start-up, frame cycle and shutdown.
#pragma once

#include "geometry/zr_geometry.h"

extern int firstFrame;       // 1 until the end of the first frame cycle
extern int relayoutPending;  // the full-screen switch asks for a new layout
extern void* mainWindow;     // toolkit window handle

extern SectionObject skyObject;
extern SectionObject terrainObject;
extern SectionObject leadCarModel;
extern SectionObject otherCarModel;

extern const char* const windowTitle;
extern const char* const vendorWarningCaption;
extern const char* const vendorWarningText;

int zrMain();
void zrInit();
void zrFrame();
void zrDisplay();
void zrDrawView();
void zrReshape(int width, int height);
[[noreturn]] void zrQuit();
// 1 when the vendor string is exactly the maker's name.
int zrVendorMatches(const char* vendor);
