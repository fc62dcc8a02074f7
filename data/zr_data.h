// Built-in constant tables.
#pragma once

extern const float builtInControlPoints[10][4];
extern const float builtInAnglePoints[10][4];
extern const int builtInSectionTypes[9];

// Car model tables: polygon count, then per polygon: last vertex index n, r, g, b, and n + 1
// vertices of x, y, z, nx, ny, nz. Model y is height, z width, x length; the nose is at -x.
extern const float carBodyTable[];
extern const float carWindowsTable[];
extern const float carLowDetailTable[];  // the low-detail car drawn with key x

extern const float terrainColourTable[32][3];

// Stroke font: one record of 769 values per glyph, the character code and then up to 256
// commands of operation, x, y in font units; a record whose code is 256 ends the table.
extern const short strokeFontTable[125][769];

// The help overlay's rows (key h), top to bottom.
enum { ZR_HELP_ROWS = 21 };
extern const char* const helpRows[ZR_HELP_ROWS];
