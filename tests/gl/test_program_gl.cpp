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
#include "core/zr_diag.h"
#include "core/zr_options.h"
#include "core/zr_timer.h"
#include "tests/gl/gl_program_support.h"
#include "tests/gl/gl_recorder.h"
#include "tests/unit/unit_support.h"
#include "track/zr_track.h"

using namespace programtest;

namespace {

int fakeNow = 0;
int fakeClock() { return fakeNow; }

double blackShare(const Picture& picture) {
    int black = 0;
    for (size_t i = 0; i < picture.rgb.size(); i += 3) {
        if (picture.rgb[i] == 0 && picture.rgb[i + 1] == 0 && picture.rgb[i + 2] == 0) ++black;
    }
    return black / (320.0 * 200.0);
}

// The masks of the glClear calls after the frame cycle's glFinish, that is after its swap.
std::vector<double> clearsAfterTheSwap() {
    std::vector<double> masks;
    for (const GlCall& call : zrRecordedCalls()) {
        if (call.name == "glFinish") masks.clear();
        if (call.name == "glClear") masks.push_back(call.args[0]);
    }
    return masks;
}

// A camera as a loaded view matrix (column order) holds it: rows side, up and -forward, and
// the translation that takes the eye to the origin.
struct Pose {
    V3 side, up, forward, eye;
};

Pose poseOf(const std::vector<double>& m) {
    Pose pose;
    pose.side = {m[0], m[4], m[8]};
    pose.up = {m[1], m[5], m[9]};
    pose.forward = {-m[2], -m[6], -m[10]};
    pose.eye = add(combine(-m[12], pose.side, -m[13], pose.up), m[14], pose.forward);
    return pose;
}

V3 toEye(const std::vector<double>& m, const V3& p) {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
            m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// The track point at a parameter, taken round the loop when it lies past either end.
V3 loopPoint(double t) {
    const double span = (double)raceTrack.paramEnd - raceTrack.paramStart;
    if (t < raceTrack.paramStart) t += span;
    if (t > raceTrack.paramEnd) t -= span;
    Vec3 p;
    zrTrackPosition(&raceTrack, (float)t, &p);
    return v(p);
}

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
    const std::string& initOutput = zrTestStartProgram();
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
    const double filled = blackShare(drawFrame());
    wireframe = 1;
    const Picture lines = drawFrame();
    const double wire = blackShare(lines);
    EXPECT_LT(filled, 0.02);
    EXPECT_GT(wire, 0.5);  // only the edges of the polygons are drawn
    EXPECT_LT(wire, 0.995);
}

// Filled frames cover the whole window and leave the colour buffer alone; a wireframe frame
// draws only edges, so the cycle clears the colour buffer after every swap: nothing of a
// filled picture may show between the lines.
TEST_F(Program, WireframeCycleClearsThePreviousPictureAway) {
    zrSetClock(fakeClock);
    fakeNow = 1000;
    stopped = 1;  // one camera for every frame

    // The first cycle after start-up finds a depth buffer that nothing has cleared yet.
    zrFrame();
    zrRecordStart();
    zrFrame();
    zrRecordStop();
    EXPECT_EQ(clearsAfterTheSwap(), (std::vector<double>{GL_DEPTH_BUFFER_BIT}));
    // llvmpipe under Xvfb keeps the back buffer through the swap: the filled picture is still there.
    ASSERT_LT(blackShare(readBack()), 0.02) << "the picture checks below would prove nothing";

    wireframe = 1;
    fakeNow += 40;
    zrRecordStart();
    zrFrame();
    zrRecordStop();
    EXPECT_EQ(clearsAfterTheSwap(),
              (std::vector<double>{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}));
    EXPECT_EQ(blackShare(readBack()), 1.0);
    zrDisplay();
    const double wire = blackShare(readBack());
    EXPECT_GT(wire, 0.5);  // lines over black, as in a window that never showed a filled frame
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
    stopped = 0;
    feedbackStats = 1;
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

// The rear view turns the riding camera round on the spot: it looks back along the track the car
// has come by, 10 degrees down from the reversed look-ahead line.
TEST_F(Program, InsetLooksBackAlongTheTrackAndSlightlyDown) {
    showInset = 1;
    const double tanHalfFov = tan(15.0 * 0.017453292), aspect = 320.0 / 200.0;
    const float leads[] = {3.1f, 9.0f, 12.0f, 12.95f};
    for (float lead : leads) {
        raceTrack.param = lead;
        zrTrackFrame(&raceTrack, lead, &raceTrack.frame);
        zrUpdateView(&raceTrack, lead, &raceTrack.viewer, 1);
        zrRecordStart();
        zrDisplay();
        zrRecordStop();
        const std::vector<GlCall> loads = zrCallsNamed("glLoadMatrixf");
        ASSERT_EQ(loads.size(), 2u) << lead;
        const std::vector<double>& rear = loads[1].args;
        const Pose riding = poseOf(loads[0].args), inset = poseOf(rear);
        EXPECT_LT(length(add(inset.eye, -1.0, riding.eye)), 1e-5) << lead;
        EXPECT_NEAR(dot(inset.side, inset.up), 0.0, 1e-6) << lead;
        EXPECT_NEAR(length(inset.forward), 1.0, 1e-6) << lead;

        // The track behind the car lies in the rear view; the track ahead behind its eye.
        for (double behind : {-0.1, -0.2}) {
            const V3 p = toEye(rear, loopPoint(lead + behind));
            const std::string what = std::to_string(lead) + " " + std::to_string(behind);
            ASSERT_LT(p.z, 0.0) << what;
            EXPECT_LT(fabs(p.x / p.z), tanHalfFov * aspect) << what;
            EXPECT_LT(fabs(p.y / p.z), tanHalfFov) << what;
        }
        for (double ahead : {0.1, 0.2}) {
            EXPECT_GT(toEye(rear, loopPoint(lead + ahead)).z, 0.0) << lead << " + " << ahead;
        }

        // 10 degrees off the line from the eye back through the look-ahead point, downwards.
        const V3 toLookAhead = add(loopPoint(lead + 0.1), -1.0, riding.eye);
        const V3 back = combine(-1.0 / length(toLookAhead), toLookAhead, 0.0, toLookAhead);
        const double angle = atan2(length(cross(inset.forward, back)), dot(inset.forward, back));
        EXPECT_NEAR(angle / 0.017453292, 10.0, 0.01) << lead;
        EXPECT_LT(dot(add(inset.forward, -1.0, back), v(raceTrack.frame.up)), 0.0) << lead;
    }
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

// Timed runs from outside: a fixed step replaces the measured frame time (feedback statistics
// or not), the hooks run around the swap after glFinish and before the ride step, and with
// none of them set the frame cycle is the demo's again.
namespace {
int finishesBeforeSwap = -1;
float paramAfterSwap = 0.0f;
int hookOrder = 0;
void noteBeforeSwap() {
    finishesBeforeSwap = (int)zrCallsNamed("glFinish").size();
    hookOrder = hookOrder * 10 + 1;
}
void noteAfterSwap() {
    paramAfterSwap = raceTrack.param;
    hookOrder = hookOrder * 10 + 2;
}
}  // namespace

TEST_F(Program, FixedStepAndSwapHooksForTimedRuns) {
    zrSetClock(fakeClock);
    fakeNow = 5000;
    zrFrame();
    fixedTimeStep = 0.01f;
    beforeSwapHook = noteBeforeSwap;
    afterSwapHook = noteAfterSwap;
    hookOrder = 0;
    const float before = raceTrack.param;
    fakeNow += 40;
    zrRecordStart();
    zrFrame();
    zrRecordStop();
    EXPECT_EQ(raceTrack.timeStep, 0.01f);
    EXPECT_EQ(finishesBeforeSwap, 1) << "the picture is finished when the hook runs";
    EXPECT_EQ(hookOrder, 12);
    EXPECT_EQ(paramAfterSwap, before) << "the ride steps after the swap hook";
    EXPECT_GT(raceTrack.param, before);
    feedbackStats = 1;
    fakeNow += 40;
    zrFrame();
    EXPECT_EQ(raceTrack.timeStep, 0.01f);

    fixedTimeStep = 0.0f;
    beforeSwapHook = nullptr;
    afterSwapHook = nullptr;
    feedbackStats = 0;
    fakeNow += 30;
    zrFrame();
    EXPECT_NEAR(raceTrack.timeStep, 0.07f, 1e-6) << "measured again, since the last measurement";
}
