// The pseudo-random generator and the terrain grid it fills.
#include <gtest/gtest.h>
#include <string.h>

#include "core/zr_random.h"
#include "data/zr_data.h"
#include "scenery/zr_scenery.h"

namespace {

const int N = ZR_TERRAIN_SIZE;
const float* vertex(int i, int j) { return terrainGrid[N * i + j]; }
const float* colour(int i, int j) { return terrainColours[N * i + j]; }

}  // namespace

TEST(Random, SequencesFromKnownSeeds) {
    struct Case {
        unsigned int seed;
        int first[4];
    };
    const Case cases[] = {
        {1311847, {24138, 5385, 29971, 7891}},  // the terrain's seed
        {1, {41, 18467, 6334, 26500}},          // the start state the truss generator draws from
    };
    for (const Case& c : cases) {
        zrSeedRandom(c.seed);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(zrRandom(), c.first[k]) << "seed " << c.seed << " draw " << k;
    }
}

TEST(Random, ResultsKeepFifteenBits) {
    zrSeedRandom(0xFFFFFFFFu);
    int largest = 0;
    for (int k = 0; k < 10000; ++k) {
        const int r = zrRandom();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        if (r > largest) largest = r;
    }
    EXPECT_GT(largest, 32000);  // the whole range is used, not a narrower one
}

class Terrain : public testing::Test {
protected:
    void SetUp() override {
        // Draws before the preparation must not matter: it seeds its own start.
        zrSeedRandom(77);
        for (int k = 0; k < 5; ++k) zrRandom();
        zrPrepareScenery();
    }
};

TEST_F(Terrain, RandomHeightsAreTheDescribedSingles) {
    // Exact: the heights are worked in double and rounded once.
    EXPECT_EQ(vertex(1, 1)[2], 0.15133089f);
    EXPECT_EQ(vertex(1, 2)[2], 0.20896214f);
    EXPECT_EQ(vertex(2, 1)[2], 0.019365080f);
}

TEST_F(Terrain, FirstColourMixesThreeRows) {
    // Also shows that the heights used exactly 289 draws before the colours began.
    EXPECT_EQ(colour(0, 0)[0], terrainColourTable[31][0]);
    EXPECT_EQ(colour(0, 0)[1], terrainColourTable[29][1]);
    EXPECT_EQ(colour(0, 0)[2], terrainColourTable[22][2]);
    EXPECT_FLOAT_EQ(colour(0, 0)[0], 0.219608f);
    EXPECT_FLOAT_EQ(colour(0, 0)[1], 0.290196f);
    EXPECT_FLOAT_EQ(colour(0, 0)[2], 0.058824f);
}

// The whole grid against the recipe worked here on its own: the generator stepped by hand in
// 64-bit arithmetic, each height in double and rounded once, the flat border and centre, and
// three colour rows per vertex. 867 colour draws reach every row of the colour table and the
// 289 height draws the whole 12-bit range, so a fault in any row, vertex or bit shows.
TEST_F(Terrain, EveryHeightAndColourFollowsTheRecipe) {
    unsigned long long state = 1311847;
    auto next = [&state]() {
        state = (state * 214013ull + 2531011ull) % 4294967296ull;
        return (int)((state >> 16) & 32767ull);
    };
    float heights[N][N];
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            heights[i][j] = (float)((double)(next() & 4095) * 0.0002442002442002442 * 0.4 - 0.1);
        }
    }
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            const bool flat = i == 0 || i == 16 || j == 0 || j == 16 ||
                              (i >= 3 && i <= 13 && j >= 3 && j <= 13);
            if (flat) heights[i][j] = -0.1f;
            EXPECT_EQ(vertex(i, j)[2], heights[i][j]) << i << "," << j;
        }
    }
    bool rowUsed[32] = {};
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            for (int c = 0; c < 3; ++c) {
                const int row = next() & 31;
                rowUsed[row] = true;
                EXPECT_EQ(colour(i, j)[c], terrainColourTable[row][c]) << i << "," << j << " " << c;
            }
        }
    }
    for (int row = 0; row < 32; ++row) EXPECT_TRUE(rowUsed[row]) << "the fixture misses row " << row;
}

TEST_F(Terrain, GridPositionsRunFromMinusEightToEight) {
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            EXPECT_EQ(vertex(i, j)[0], (float)(i - 8)) << i << "," << j;
            EXPECT_EQ(vertex(i, j)[1], (float)(j - 8)) << i << "," << j;
        }
    }
}

TEST_F(Terrain, FlatBorderAndCentreWithAHillyRingBetween) {
    int randomHeights = 0;
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            const float h = vertex(i, j)[2];
            const bool border = i == 0 || i == 16 || j == 0 || j == 16;
            const bool centre = i >= 3 && i <= 13 && j >= 3 && j <= 13;
            if (border || centre) {
                EXPECT_EQ(h, -0.1f) << i << "," << j;
            } else {
                if (h != -0.1f) ++randomHeights;
            }
            EXPECT_GE(h, -0.1f) << i << "," << j;
            EXPECT_LE(h, 0.3f) << i << "," << j;
        }
    }
    EXPECT_EQ(randomHeights, 104);
}

TEST_F(Terrain, SameEveryTime) {
    float grid[N * N][3];
    float colours[N * N][3];
    memcpy(grid, terrainGrid, sizeof grid);
    memcpy(colours, terrainColours, sizeof colours);
    zrRandom();
    zrPrepareScenery();
    EXPECT_EQ(memcmp(grid, terrainGrid, sizeof grid), 0);
    EXPECT_EQ(memcmp(colours, terrainColours, sizeof colours), 0);
}
