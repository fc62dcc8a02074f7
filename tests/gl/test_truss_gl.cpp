// Truss section (type 3): surface, kerbs with their random greys, underside and the red
// lattice per level of detail; the bars, the post heights and the stations.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "core/zr_random.h"
#include "geometry/zr_geometry.h"
#include "scenery/zr_scenery.h"
#include "tests/gl/test_section_support.h"

using namespace sectiontest;

namespace {

const GLuint roadList = 4245;
const float d = 0.25f;
// The seed the kerb fixtures start from. Chosen so that their six draws select every entry of
// the grey table (entries 1, 3, 2, 0, 1, 0), so that a fault that never reaches an entry, or
// confuses two of them, shows; KerbFixtureReachesEveryGrey keeps it so.
const unsigned int seed = 1u;
const float greyTable[4] = {0.25f, 0.27f, 0.22f, 0.28f};

// The program's generator worked by hand from the seed: the next count draws.
std::vector<unsigned int> draws(unsigned int state, int count) {
    std::vector<unsigned int> result;
    for (int k = 0; k < count; ++k) {
        const unsigned long long next = (unsigned long long)state * 214013ull + 2531011ull;
        state = (unsigned int)(next % 4294967296ull);
        result.push_back((state >> 16) & 32767u);
    }
    return result;
}

std::vector<float> greysFrom(unsigned int state, int count) {
    std::vector<float> result;
    for (unsigned int r : draws(state, count)) result.push_back(greyTable[r % 4]);
    return result;
}

// Station i of 19 over 99% of the section; the step is taken in single precision.
float stationParam(const SampleList& samples, int i) {
    const float step = (samples.list.end - samples.list.start) * 0.055555556f * 0.99f;
    return samples.list.start + (float)i * step;
}

Stream expectedLattice(const SampleList& samples) {
    Stream e;
    e.listColour(0.85f, 0.1f, 0.1f);
    Vec3 previousLeft{}, previousRight{};
    for (int i = 0; i < 19; ++i) {
        const TrackFrame f = frameAt(stationParam(samples, i));
        const float h = 0.2f + 0.95f * fabsf(sinf(i * 20.0f * 3.14159265f / 180.0f));
        const Vec3 leftFoot = offset(f, d, 0.1f * d), rightFoot = offset(f, -d, 0.1f * d);
        const Vec3 leftHead = add(leftFoot, mul(v3(f.up), h));
        const Vec3 rightHead = add(rightFoot, mul(v3(f.up), h));
        e.append(expectedThinTube(leftFoot, leftHead));
        e.append(expectedThinTube(rightFoot, rightHead));
        e.append(expectedThinTube(leftHead, rightHead));
        if (i > 0) {
            e.append(expectedThinTube(previousLeft, leftHead));
            e.append(expectedThinTube(previousRight, rightHead));
        }
        previousLeft = leftHead;
        previousRight = rightHead;
    }
    return e;
}

Recording recordTruss(SampleList& samples, SectionObject* object, int lod) {
    return recordCompiled(
        [&] { zrTrussSection(&builtInTrack(), &samples.list, object, d, lod, roadList); });
}

// The lattice bars in drawing order, each as its two end points (the middles of its end
// squares, which hold its four corners each).
struct Bar {
    Vec3 from, to;
};

std::vector<Bar> latticeBars(const std::vector<GlCall>& calls) {
    const auto strips = primitives(calls, GL_QUAD_STRIP);
    // A bar is four strips of four vertices; the deck strips before them have six.
    std::vector<Bar> bars;
    size_t first = 0;
    while (first < strips.size() && verticesOf(strips[first]).size() != 4u) ++first;
    for (size_t s = first; s + 4 <= strips.size(); s += 4) {
        Vec3 from{0, 0, 0}, to{0, 0, 0};
        for (size_t k = 0; k < 4; ++k) {
            const std::vector<Vec3> v = verticesOf(strips[s + k]);
            from = add(from, mul(add(v[0], v[1]), 0.125f));
            to = add(to, mul(add(v[2], v[3]), 0.125f));
        }
        bars.push_back({from, to});
    }
    return bars;
}

// Bar index of station i's left post: three bars at station 0, five at every later one.
size_t leftPost(int station) { return station == 0 ? 0 : 3 + 5 * (size_t)(station - 1); }

}  // namespace

TEST(TrussSection, EmitsDeckAndLatticeByLevel) {
    SampleList samples({7.6f, 8.0f, 8.4f});
    const int n = samples.count();
    const int polygons[4] = {8 * n + 372, 8 * n + 372, 2 * n + 372, n + 372};
    for (int lod = 0; lod < 4; ++lod) {
        SCOPED_TRACE(lod);
        const std::vector<float> greys = greysFrom(seed, n);
        Stream expected = expectedSurface(samples, roadList, d);
        if (lod <= 1) {
            expected.listColour(0.3f, 0.3f, 0.3f);
            expected.append(expectedStrip(samples, kerbRows[0], d, &greys));
            for (int k = 1; k < 6; ++k) expected.append(expectedStrip(samples, kerbRows[k], d));
        }
        if (lod <= 2) {
            expected.listColour(0.4f, 0.4f, 0.4f).append(expectedStrip(samples, undersideRow, d));
        }
        expected.append(expectedLattice(samples));

        zrSeedRandom(seed);
        SectionObject object = emptyObject();
        const Recording r = recordTruss(samples, &object, lod);
        EXPECT_TRUE(sameCalls(r.calls, expected.calls));
        EXPECT_EQ(r.polygons, polygons[lod]);
        EXPECT_TRUE(sameBox(object, boxOf(verticesOf(r.calls))));
        // The lattice stands over the deck: its crossbars at least 0.2 above the kerb tops.
        EXPECT_GT(object.boxMax.z, (float)frameAt(8.0f).position.z + 0.2f);
    }
}

TEST(TrussSection, KerbFixtureReachesEveryGrey) {
    const std::vector<float> greys = greysFrom(seed, 6);
    for (float grey : greyTable) {
        EXPECT_NE(std::find(greys.begin(), greys.end(), grey), greys.end()) << grey;
    }
}

TEST(TrussSection, KerbGreysAreDrawnFromTheGeneratorOncePerSampleBeforeItsVertices) {
    SampleList samples({7.6f, 8.0f, 8.4f, 8.8f, 9.2f, 9.6f});
    const int n = samples.count();
    for (int lod = 0; lod < 4; ++lod) {
        SCOPED_TRACE(lod);
        const bool kerbs = lod <= 1;
        zrSeedRandom(seed);
        SectionObject object = emptyObject();
        const Recording r = recordTruss(samples, &object, lod);

        // The greys, in sample order, from the generator's next n values.
        const std::vector<float> greys = greysFrom(seed, n);
        std::vector<GlCall> set;
        for (const GlCall& call : r.calls) {
            if (call.name == "glColor3fv") set.push_back(call);
        }
        ASSERT_EQ(set.size(), kerbs ? (size_t)n : 0u);
        for (int k = 0; k < (int)set.size(); ++k) {
            EXPECT_TRUE(sameCalls({set[k]}, Stream().colour(greys[k], greys[k], greys[k]).calls,
                                  0.0))
                << "sample " << k;
        }
        // Exactly one draw per sample: the generator goes on with draw n + 1.
        const std::vector<unsigned int> expectedDraws = draws(seed, n + 1);
        EXPECT_EQ((unsigned int)zrRandom(), expectedDraws[kerbs ? n : 0]);
        if (!kerbs) continue;

        // Only the left inner face carries them, each grey ahead of its sample's normal and
        // vertex pair; the other five kerb strips set no colour.
        const auto strips = primitives(r.calls, GL_QUAD_STRIP);
        ASSERT_GE(strips.size(), 7u);
        const std::vector<GlCall>& inner = strips[1];
        ASSERT_EQ(inner.size(), 4u * n);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(inner[4 * k].name, "glColor3fv") << k;
            EXPECT_EQ(baseName(inner[4 * k + 1].name), "glNormal3f") << k;
        }
        for (int s = 2; s <= 6; ++s) {
            for (const GlCall& call : strips[s]) EXPECT_NE(baseName(call.name), "glColor3f") << s;
        }
    }
}

TEST(TrussSection, LatticeHas93BarsWithTwoArchesOfPostsOver99PercentOfTheSection) {
    SampleList samples({7.6f, 8.0f, 8.4f});
    SectionObject object = emptyObject();
    const Recording r = recordTruss(samples, &object, 3);
    const std::vector<Bar> bars = latticeBars(r.calls);
    ASSERT_EQ(bars.size(), 93u);

    struct Height {
        int station;
        float height;
        float tolerance;
    };
    const Height heights[] = {{0, 0.2f, 1e-5f},    {9, 0.2f, 1e-5f},    {18, 0.2f, 1e-5f},
                              {4, 1.136f, 1e-3f},  {5, 1.136f, 1e-3f},  {13, 1.136f, 1e-3f},
                              {14, 1.136f, 1e-3f}, {2, 0.8107f, 1e-3f}, {11, 0.8107f, 1e-3f}};
    for (const Height& h : heights) {
        SCOPED_TRACE(h.station);
        const Bar& left = bars[leftPost(h.station)];
        const Bar& right = bars[leftPost(h.station) + 1];
        EXPECT_NEAR(length(sub(left.to, left.from)), h.height, h.tolerance);
        EXPECT_NEAR(length(sub(right.to, right.from)), h.height, h.tolerance);
    }
    // The arches rise and fall: the posts of the first arch grow to station 4 and shrink
    // after station 5; the second repeats the first.
    for (int i = 0; i < 19; ++i) {
        SCOPED_TRACE(i);
        const Bar& post = bars[leftPost(i)];
        const float height = length(sub(post.to, post.from));
        if (i < 4) {
            EXPECT_LT(height, length(sub(bars[leftPost(i + 1)].to, bars[leftPost(i + 1)].from)));
        }
        if (i >= 9) {
            const Bar& twin = bars[leftPost(i - 9)];
            EXPECT_NEAR(height, length(sub(twin.to, twin.from)), 1e-4f);
        }
    }

    // Each station: posts from the inner kerb tops straight up, a crossbar between the heads,
    // and from station 1 on the top rails from the previous heads.
    const float range = samples.list.end - samples.list.start;
    for (int i = 0; i < 19; ++i) {
        SCOPED_TRACE(i);
        const size_t b = leftPost(i);
        // Stations from the start to 99% of the section, evenly apart.
        const TrackFrame f = frameAt(samples.list.start + range * 0.99f * (float)i / 18.0f);
        EXPECT_NEAR(length(sub(bars[b].from, offset(f, d, 0.1f * d))), 0.0f, 1e-5f);
        EXPECT_NEAR(length(sub(bars[b + 1].from, offset(f, -d, 0.1f * d))), 0.0f, 1e-5f);
        EXPECT_GT(dot(unit(sub(bars[b].to, bars[b].from)), v3(f.up)), 0.99999f);
        EXPECT_NEAR(length(sub(bars[b + 2].from, bars[b].to)), 0.0f, 1e-6f);
        EXPECT_NEAR(length(sub(bars[b + 2].to, bars[b + 1].to)), 0.0f, 1e-6f);
        if (i == 0) continue;
        const size_t p = leftPost(i - 1);
        EXPECT_NEAR(length(sub(bars[b + 3].from, bars[p].to)), 0.0f, 1e-6f);
        EXPECT_NEAR(length(sub(bars[b + 3].to, bars[b].to)), 0.0f, 1e-6f);
        EXPECT_NEAR(length(sub(bars[b + 4].from, bars[p + 1].to)), 0.0f, 1e-6f);
        EXPECT_NEAR(length(sub(bars[b + 4].to, bars[b + 1].to)), 0.0f, 1e-6f);
    }
    // The last station stands short of the section end.
    const TrackFrame end = frameAt(samples.list.end);
    EXPECT_GT(length(sub(bars[leftPost(18)].from, offset(end, d, 0.1f * d))), 0.001f);
}
