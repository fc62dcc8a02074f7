// Scenery: banner and tree sections, the generated terrain and the sky.
#pragma once

#include <GL/gl.h>

#include "geometry/zr_geometry.h"
#include "track/zr_track.h"

enum { ZR_TERRAIN_SIZE = 17 };

extern float terrainGrid[ZR_TERRAIN_SIZE * ZR_TERRAIN_SIZE][3];     // x, y, height per vertex
extern float terrainColours[ZR_TERRAIN_SIZE * ZR_TERRAIN_SIZE][3];  // r, g, b per vertex

void zrBannerSection(Track* track, ParamList* list, SectionObject* object, float scale, int lod,
                     GLuint logoList, GLuint roadList);
void zrTreeSection(Track* track, ParamList* list, SectionObject* object, float scale, int lod,
                   GLuint treeList, GLuint roadList);
void zrTree(Vec3 base, SectionObject* object);

void zrPrepareScenery();
SectionObject zrMakeSkyObject();
SectionObject zrMakeTerrainObject();
void zrEmitTerrain(SectionObject* object);
void zrEmitSky();
