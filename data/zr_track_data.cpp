#include "data/zr_data.h"

const float builtInControlPoints[10][4] = {
    {-5.0f, 3.0f, 0.0f, 0.0f},  {-3.0f, 5.0f, 0.0f, 0.0f},  {3.0f, -1.0f, 0.05f, 0.0f},
    {5.0f, 1.0f, 0.1f, 0.0f},   {4.0f, 3.0f, 0.3f, 0.0f},   {2.5f, 5.0f, 0.5f, 0.0f},
    {1.0f, 4.0f, 0.5f, 0.0f},   {-1.5f, -4.0f, 0.5f, 0.0f}, {-3.0f, -5.0f, 0.5f, 0.0f},
    {-4.0f, -4.0f, 0.2f, 0.0f},
};

// Roll only: the track banks in its two curves.
const float builtInAnglePoints[10][4] = {
    {0.0f, 0.0f, 0.0f, 0.0f},   {0.0f, 0.0f, 0.0f, 0.0f},  {0.0f, 0.0f, 0.0f, 0.0f},
    {-10.0f, 0.0f, 0.0f, 0.0f}, {-10.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},   {10.0f, 0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},
};

// Trees, trees, road, road, viaduct, banner, road, trees, trees.
const int builtInSectionTypes[9] = {5, 5, 0, 0, 2, 4, 0, 5, 5};
