// Camera and views, culling and level of detail, cars.
#pragma once

#include "geometry/zr_geometry.h"
#include "track/zr_track.h"
#include "view/zr_viewer.h"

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
