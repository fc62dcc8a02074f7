// The generated terrain round the track and the pyramid sky above it.
#include <GL/gl.h>

#include "core/zr_random.h"
#include "data/zr_data.h"
#include "render/zr_render.h"
#include "scenery/zr_scenery.h"

float terrainGrid[ZR_TERRAIN_SIZE * ZR_TERRAIN_SIZE][3];
float terrainColours[ZR_TERRAIN_SIZE * ZR_TERRAIN_SIZE][3];

static const unsigned int terrainSeed = 1311847;
static const float flatHeight = -0.1f;

static float* zrTerrainVertex(int i, int j) { return terrainGrid[ZR_TERRAIN_SIZE * i + j]; }

void zrPrepareScenery() {
    const int n = ZR_TERRAIN_SIZE;
    const double scale = 1.0 / 4095.0;
    zrSeedRandom(terrainSeed);

    // Heights in [-0.1, 0.3], worked in double and rounded to single once.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            float* vertex = zrTerrainVertex(i, j);
            const int r = zrRandom();
            vertex[0] = (float)(i - 8);
            vertex[1] = (float)(j - 8);
            vertex[2] = (float)((r & 4095) * scale * 0.4 - 0.1);
        }
    }

    // Flat where the track runs and along the border that meets the sky; the hills are the
    // two-cell ring between.
    for (int i = 3; i <= 13; ++i) {
        for (int j = 3; j <= 13; ++j) zrTerrainVertex(i, j)[2] = flatHeight;
    }
    for (int j = 0; j < n; ++j) zrTerrainVertex(0, j)[2] = flatHeight;
    for (int j = 0; j < n; ++j) zrTerrainVertex(n - 1, j)[2] = flatHeight;
    for (int i = 0; i < n; ++i) zrTerrainVertex(i, 0)[2] = flatHeight;
    for (int i = 0; i < n; ++i) zrTerrainVertex(i, n - 1)[2] = flatHeight;

    // Each component from its own row, so the colours mix more than the table has rows.
    for (int k = 0; k < n * n; ++k) {
        terrainColours[k][0] = terrainColourTable[zrRandom() & 31][0];
        terrainColours[k][1] = terrainColourTable[zrRandom() & 31][1];
        terrainColours[k][2] = terrainColourTable[zrRandom() & 31][2];
    }
}

SectionObject zrMakeTerrainObject() {
    SectionObject object = {};
    zrBoxInit(&object);
    object.displayList = glGenLists(1);
    glNewList(object.displayList, GL_COMPILE);
    zrEmitTerrain(&object);
    glEndList();
    return object;
}

SectionObject zrMakeSkyObject() {
    SectionObject object = {};
    zrBoxInit(&object);
    object.displayList = glGenLists(1);
    glNewList(object.displayList, GL_COMPILE);
    zrEmitSky();
    glEndList();
    return object;
}

// One strip per row of cells, counter-clockwise seen from above. The scene pass draws it
// flat-shaded, so each triangle shows the colour of the vertex that completes it. The
// object's box stays empty: nothing culls the terrain.
void zrEmitTerrain(SectionObject* object) {
    (void)object;
    glNormal3d(0.0, 0.0, 1.0);
    for (int s = 0; s < ZR_TERRAIN_SIZE - 1; ++s) {
        glBegin(GL_TRIANGLE_STRIP);
        for (int k = 0; k < ZR_TERRAIN_SIZE; ++k) {
            const int lower = ZR_TERRAIN_SIZE * s + k;  // vertex (s, k)
            const int upper = lower + ZR_TERRAIN_SIZE;  // vertex (s + 1, k)
            glColor3fv(terrainColours[lower]);
            glVertex3fv(terrainGrid[lower]);
            glColor3fv(terrainColours[upper]);
            glVertex3fv(terrainGrid[upper]);
        }
        zrEndPrimitive();
    }
}

// A four-sided pyramid over the terrain, its base on the terrain's outline at the flat
// height; the fan closes on its first base corner.
void zrEmitSky() {
    static const float fan[6][6] = {
        // red, green, blue, x, y, z
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 8.0f},
        {0.1f, 0.2f, 1.0f, -8.0f, 8.0f, -0.1f},
        {0.3f, 0.2f, 1.0f, 8.0f, 8.0f, -0.1f},
        {0.2f, 0.2f, 1.0f, 8.0f, -8.0f, -0.1f},
        {0.3f, 0.3f, 1.0f, -8.0f, -8.0f, -0.1f},
        {0.1f, 0.2f, 1.0f, -8.0f, 8.0f, -0.1f},
    };
    glBegin(GL_TRIANGLE_FAN);
    for (const float* v : fan) {
        glColor3f(v[0], v[1], v[2]);
        glVertex3f(v[3], v[4], v[5]);
    }
    zrEndPrimitive();
}
