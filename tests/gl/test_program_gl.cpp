// The whole program in this process: start-up, the frame cycle and the first pictures.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "app/zr_app.h"
#include "app/zr_diag.h"
#include "app/zr_options.h"
#include "app/zr_timer.h"
#include "tests/gl/gl_recorder.h"
#include "tests/gl/program_support.h"
#include "track/zr_track.h"

using namespace programtest;

namespace {

int fakeNow = 0;
int fakeClock() { return fakeNow; }

// Window position of a world point through the viewer's matrices (column order).
bool project(const Viewer* viewer, Vec3 p, float* wx, float* wy) {
    const float in[4] = {p.x, p.y, p.z, 1.0f};
    float eye[4], clip[4];
    for (int r = 0; r < 4; ++r) {
        eye[r] = 0;
        for (int c = 0; c < 4; ++c) eye[r] += viewer->view[4 * c + r] * in[c];
    }
    for (int r = 0; r < 4; ++r) {
        clip[r] = 0;
        for (int c = 0; c < 4; ++c) clip[r] += viewer->projection[4 * c + r] * eye[c];
    }
    if (clip[3] <= 0) return false;
    *wx = (clip[0] / clip[3] * 0.5f + 0.5f) * 320.0f;
    *wy = (clip[1] / clip[3] * 0.5f + 0.5f) * 200.0f;
    return true;
}

std::set<unsigned int> roadTexels() {
    std::set<unsigned int> texels;
    FILE* file = fopen("road.raw", "rb");
    if (!file) return texels;
    std::vector<unsigned char> bytes(256 * 256 * 3);
    const size_t got = fread(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    for (size_t i = 0; i + 2 < got; i += 3) {
        texels.insert(bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
    }
    return texels;
}

}  // namespace

TEST_F(Program, StartUpBuildsEverythingAndSaysSoWithDebugOn) {
    EXPECT_NE(initOutput.find("\nVantrel Stats\n"), std::string::npos) << initOutput;
    const std::string last = "ZR:Initialised\n";
    ASSERT_GE(initOutput.size(), last.size());
    EXPECT_EQ(initOutput.substr(initOutput.size() - last.size()), last);
    EXPECT_EQ(raceTrack.param, raceTrack.startParam);
    EXPECT_NEAR(raceTrack.trackLength, 34.5f, 0.5f);
    EXPECT_NE(raceTrack.sections, nullptr);
    EXPECT_NE(skyObject.displayList, 0u);
    EXPECT_NE(terrainObject.displayList, 0u);
    EXPECT_NE(leadCarModel.displayList, 0u);
    EXPECT_NE(otherCarModel.displayList, 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Program, FirstFrameShowsTheTexturedRoadAheadInTheLowerHalf) {
    const std::set<unsigned int> texels = roadTexels();
    ASSERT_FALSE(texels.empty()) << "road.raw must be in the working directory";
    const Picture picture = drawFrame();
    const float offsets[] = {0.06f, 0.08f, 0.1f, 0.15f};
    for (float ahead : offsets) {
        Vec3 point;
        zrTrackPosition(&raceTrack, raceTrack.param + ahead, &point);
        float wx, wy;
        ASSERT_TRUE(project(&raceTrack.viewer, point, &wx, &wy)) << ahead;
        ASSERT_GE(wx, 0.0f);
        ASSERT_LT(wx, 320.0f);
        EXPECT_LT(wy, 100.0f) << "road point " << ahead << " ahead is not in the lower half";
        ASSERT_GE(wy, 0.0f);
        const unsigned char* p = picture.at((int)wx, (int)wy);
        const unsigned int colour = p[0] << 16 | p[1] << 8 | p[2];
        EXPECT_TRUE(texels.count(colour))
            << "pixel at " << (int)wx << "," << (int)wy << " is " << (int)p[0] << " " << (int)p[1]
            << " " << (int)p[2] << ", not a road texel";
    }
}

TEST_F(Program, FilledFrameCoversTheWindowAndWireframeDrawsLines) {
    auto blackShare = [](const Picture& picture) {
        int black = 0;
        for (size_t i = 0; i < picture.rgb.size(); i += 3) {
            if (picture.rgb[i] == 0 && picture.rgb[i + 1] == 0 && picture.rgb[i + 2] == 0) ++black;
        }
        return black / (320.0 * 200.0);
    };
    const double filled = blackShare(drawFrame());
    wireframe = 1;
    const Picture lines = drawFrame();
    const double wire = blackShare(lines);
    EXPECT_LT(filled, 0.02);
    EXPECT_GT(wire, 0.5);  // only the edges of the polygons are drawn
    EXPECT_LT(wire, 0.995);
}

TEST_F(Program, FrameCycleStepsTheRideUnlessStopped) {
    zrSetClock(fakeClock);
    fakeNow = 1000;
    zrFrame();  // may be the timer's first reading: time step 0
    fakeNow += 40;
    zrFrame();
    EXPECT_EQ(firstFrame, 0);
    EXPECT_NEAR(raceTrack.timeStep, 0.04f, 1e-6);

    const float before = raceTrack.param;
    stopped = 1;
    fakeNow += 40;
    zrFrame();
    EXPECT_EQ(raceTrack.param, before);

    singleStep = 1;
    fakeNow += 40;
    zrFrame();
    EXPECT_GT(raceTrack.param, before);
    EXPECT_EQ(singleStep, 0);
    const float afterStep = raceTrack.param;
    fakeNow += 40;
    zrFrame();
    EXPECT_EQ(raceTrack.param, afterStep);  // one step per request

    // While feedback statistics run, the frame time is not measured and keeps its value.
    // The sections stay out of that pass: some GL implementations cannot play them back in
    // feedback mode (see test_feedback_gl.cpp).
    stopped = 0;
    feedbackStats = 1;
    raceTrack.sectionCount = 0;
    fakeNow += 500;
    testing::internal::CaptureStderr();
    zrFrame();
    EXPECT_EQ(testing::internal::GetCapturedStderr().substr(0, 6), "Depth=");
    EXPECT_NEAR(raceTrack.timeStep, 0.04f, 1e-6);
    EXPECT_GT(raceTrack.param, afterStep);
}

TEST_F(Program, InsetDrawsInTheUpperMiddleOnlyWhileRiding) {
    const Viewer before = raceTrack.viewer;
    showInset = 1;
    zrRecordStart();
    drawFrame();
    zrRecordStop();
    const std::vector<GlCall> viewports = zrCallsNamed("glViewport");
    ASSERT_EQ(viewports.size(), 2u);
    EXPECT_EQ(viewports[0].args, (std::vector<double>{80, 150, 160, 50}));
    EXPECT_EQ(viewports[1].args, (std::vector<double>{0, 0, 320, 200}));
    ASSERT_EQ(zrCallsNamed("glScissor").size(), 1u);
    EXPECT_EQ(zrCallsNamed("glScissor")[0].args, (std::vector<double>{80, 150, 160, 50}));
    EXPECT_EQ(memcmp(&before, &raceTrack.viewer, sizeof before), 0) << "viewer not restored";
    EXPECT_EQ(viewYaw, 0.0f);
    EXPECT_EQ(viewPitch, 10.0f);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    rideView = 0;
    zrRecordStart();
    drawFrame();
    zrRecordStop();
    EXPECT_TRUE(zrCallsNamed("glViewport").empty());
}

TEST_F(Program, ReshapeToZeroHeightKeepsAFiniteAspect) {
    zrReshape(320, 200);
    EXPECT_FLOAT_EQ(raceTrack.viewer.aspect, 1.6f);
    zrReshape(320, 0);
    EXPECT_FLOAT_EQ(raceTrack.viewer.aspect, 1.6f);
    for (float element : raceTrack.viewer.projection) EXPECT_TRUE(isfinite(element));
    zrReshape(400, 200);
    EXPECT_FLOAT_EQ(raceTrack.viewer.aspect, 2.0f);
}
