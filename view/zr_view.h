// Camera and views, culling and level of detail, cars.
#pragma once

#include "geometry/zr_geometry.h"
#include "track/zr_track.h"
#include "track/zr_viewer.h"

// Camera.
void zrViewerDefaults(Track* track);
void zrUpdateView(Track* track, float t, Viewer* viewer, int ride);
void zrViewerProjection(Viewer* viewer);
void zrViewerFrustum(Viewer* viewer, float tanHalf, float aspect, ViewFrustum* frustum);
void zrViewerMatrix(Viewer* viewer);

// Visibility.
void zrDrawSections(Track* track);
int zrSectionVisible(const SectionObject* object, const Viewer* viewer);
int zrSphereInView(const SectionObject* object, const Viewer* viewer);
int zrBoxInView(const SectionObject* object, const Viewer* viewer);
int zrChooseLod(const SectionObject* object, const Viewer* viewer);

// Cars.
SectionObject zrBuildCarModel();
int zrDrawModelTable(const float* table, SectionObject* record);
void zrDrawCars(Track* track, SectionObject* leadModel, SectionObject* otherModel);

// The scene pass: option flags into GL state, then cars, track, terrain and sky.
void zrDrawObject(const SectionObject* object);
void zrDrawSky(const SectionObject* object);
void zrDrawScene(Track* track, SectionObject* sky, SectionObject* terrain,
                 SectionObject* leadModel, SectionObject* otherModel);
