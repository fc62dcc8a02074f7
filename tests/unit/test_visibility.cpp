#include <gtest/gtest.h>
#include <math.h>

#include "core/zr_options.h"
#include "view/zr_view.h"

namespace {

// A box with its eight corners, centre and half-diagonal radius, as the section build
// leaves a finished object.
SectionObject makeBox(float x0, float y0, float z0, float x1, float y1, float z1) {
    SectionObject object{};
    object.boxMin = {x0, y0, z0};
    object.boxMax = {x1, y1, z1};
    for (int i = 0; i < 8; ++i) {
        object.corners[i] = {(i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0};
    }
    object.centre = {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f, (z0 + z1) * 0.5f};
    const float dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
    object.radius = 0.5f * sqrtf(dx * dx + dy * dy + dz * dz);
    return object;
}

SectionObject makeCube(float x, float y, float z, float half) {
    return makeBox(x - half, y - half, z - half, x + half, y + half, z + half);
}

// A camera at `eye` looking along +x with z up (side is -y), the default 30-degree view.
class Visibility : public testing::Test {
protected:
    void SetUp() override {
        zrResetOptions();
        placeCamera(0.0f, 0.0f, 0.0f);
    }
    void TearDown() override { zrResetOptions(); }
    void placeCamera(float x, float y, float z) {
        viewer = Viewer{};
        viewer.eye = {x, y, z, 1.0f};
        viewer.forward = {1.0f, 0.0f, 0.0f, 0.0f};
        viewer.up = {0.0f, 0.0f, 1.0f, 0.0f};
        viewer.side = {0.0f, -1.0f, 0.0f, 0.0f};
        viewer.tanHalfFovY = 0.26794919f;
        viewer.aspect = 1.6f;
        zrViewerFrustum(&viewer, viewer.tanHalfFovY, viewer.aspect, &viewer.frustum);
    }
    Viewer viewer;
};

TEST_F(Visibility, SectionsInsideAndOutsideThePyramid) {
    struct Case {
        const char* name;
        SectionObject object;
        int sphere, box, visible;
    };
    const Case cases[] = {
        {"ahead", makeCube(5, 0, 0, 0.5f), 1, 1, 1},
        {"far ahead: no far plane", makeCube(5000, 0, 0, 0.5f), 1, 1, 1},
        {"just ahead: no near plane", makeCube(0.002f, 0, 0, 0.001f), 1, 1, 1},
        {"around the eye", makeCube(0, 0, 0, 1.0f), 1, 1, 1},
        {"behind", makeCube(-5, 0, 0, 0.5f), 0, 0, 0},
        {"far left", makeCube(5, 10, 0, 0.5f), 0, 0, 0},
        {"far right", makeCube(5, -10, 0, 0.5f), 0, 0, 0},
        {"far above", makeCube(5, 0, 10, 0.5f), 0, 0, 0},
        {"far below", makeCube(5, 0, -10, 0.5f), 0, 0, 0},
        {"straddling the left edge", makeCube(5, 2.3f, 0, 0.5f), 1, 1, 1},
        // The sphere of a flat wide box reaches up into view; no corner is above the
        // bottom plane.
        {"below, sphere reaches in", makeBox(4, -6, -3.0f, 6, 6, -2.0f), 1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zrSphereInView(&c.object, &viewer), c.sphere) << c.name;
        EXPECT_EQ(zrBoxInView(&c.object, &viewer), c.box) << c.name;
        EXPECT_EQ(zrSectionVisible(&c.object, &viewer), c.visible) << c.name;
    }
}

// A box wholly behind the eye is culled although its sphere reaches in front of it.
TEST_F(Visibility, BoxBehindTheEyeRejectedWhenItsSphereReachesAhead) {
    const SectionObject behind = makeBox(-1.0f, -1.0f, -1.0f, -0.01f, 1.0f, 1.0f);
    ASSERT_GT(behind.radius, -behind.centre.x);  // the sphere crosses the eye's plane
    EXPECT_EQ(zrSphereInView(&behind, &viewer), 1);
    EXPECT_EQ(zrBoxInView(&behind, &viewer), 0);
    EXPECT_EQ(zrSectionVisible(&behind, &viewer), 0);
}

// Both tests must pass: a sphere behind the eye rejects even a box in view (the volumes are
// inconsistent on purpose, to tell the two tests apart).
TEST_F(Visibility, SphereRejectionIsFinal) {
    SectionObject object = makeCube(5, 0, 0, 0.5f);
    object.centre = {-100.0f, 0.0f, 0.0f};
    object.radius = 1.0f;
    EXPECT_EQ(zrBoxInView(&object, &viewer), 1);
    EXPECT_EQ(zrSphereInView(&object, &viewer), 0);
    EXPECT_EQ(zrSectionVisible(&object, &viewer), 0);
}

// Against the eye's own plane (normal +x) the signed distance is exactly centre.x - eye.x.
TEST_F(Visibility, SphereBoundIsStrict) {
    placeCamera(1.0f, 2.0f, 0.5f);
    struct Case {
        float centreX, radius;
        int visible;
    };
    const Case cases[] = {
        {-1.0f, 2.0f, 0},    // exactly -radius: out
        {-0.999f, 2.0f, 1},  // a little in front of that: in
        {0.5f, 0.5f, 0},
        {1.0f, 0.0f, 0},     // a point on the plane
    };
    for (const Case& c : cases) {
        SectionObject object = makeCube(c.centreX, 2.0f, 0.5f, 0.1f);
        object.radius = c.radius;
        EXPECT_EQ(zrSphereInView(&object, &viewer), c.visible) << c.centreX << " " << c.radius;
    }
    // A corner exactly on the plane does not count as in front.
    SectionObject touching = makeBox(0.0f, 1.0f, 0.0f, 1.0f, 3.0f, 1.0f);
    EXPECT_EQ(zrBoxInView(&touching, &viewer), 0);
    touching.corners[5].x = nextafterf(1.0f, 2.0f);
    EXPECT_EQ(zrBoxInView(&touching, &viewer), 1);
}

TEST_F(Visibility, LevelOfDetailByDistanceFromTheEye) {
    placeCamera(1.0f, 2.0f, 3.0f);
    struct Case {
        float dx, dy, dz;
        int level;
    };
    const Case cases[] = {
        {0, 0, 0, 0},          {3.999f, 0, 0, 0}, {0, 0, 4.0f, 1},   // d^2 = 16: level 1
        {0, -4.0f, 0, 1},      {7.99f, 0, 0, 1},  {0, 0, 8.0f, 2},   // d^2 = 64: level 2
        {-8.0f, 0, 0, 2},      {100, 0, 0, 2},    {2.4f, 2.4f, 2.4f, 1},
    };
    for (const Case& c : cases) {
        // The corners are far away on purpose: only the centre counts.
        SectionObject object = makeCube(50, 50, 50, 1);
        object.centre = {1.0f + c.dx, 2.0f + c.dy, 3.0f + c.dz};
        lodEnabled = 1;
        EXPECT_EQ(zrChooseLod(&object, &viewer), c.level) << c.dx << " " << c.dy << " " << c.dz;
        lodEnabled = 0;
        EXPECT_EQ(zrChooseLod(&object, &viewer), 0) << c.dx << " " << c.dy << " " << c.dz;
    }
}

// On a real camera over the built-in track: the section under the car is visible and the
// results agree with the two tests.
TEST(VisibilityOnTrack, CameraOnTheTrackSeesWhatIsAhead) {
    zrResetOptions();
    Track track{};
    zrLoadTrack(&track, "track.rg");
    track.windowWidth = 320;
    track.windowHeight = 200;
    zrViewerDefaults(&track);
    track.param = 5.0f;
    zrRideInit(&track);
    Vec3 ahead, behind;
    zrTrackPosition(&track, 5.3f, &ahead);
    zrTrackPosition(&track, 4.6f, &behind);
    const SectionObject front = makeCube(ahead.x, ahead.y, ahead.z, 0.05f);
    const SectionObject back = makeCube(behind.x, behind.y, behind.z, 0.05f);
    EXPECT_EQ(zrSectionVisible(&front, &track.viewer), 1);
    EXPECT_EQ(zrSectionVisible(&back, &track.viewer), 0);
    zrResetOptions();
}

}  // namespace
