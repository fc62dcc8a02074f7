// The accumulation frame: eight jittered passes over the whole track, averaged.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/zr_tk.h"
#include "render/zr_render.h"
#include "tests/gl/gl_program_support.h"
#include "tests/gl/gl_recorder.h"

using namespace programtest;

namespace {

// Counts, in the current record, the glCallList calls whose argument is this list name.
int callsOf(GLuint list) { return zrCountCalls("glCallList", list); }

// A failed ASSERT in SetUp skips the test body. TearDown stops recording before restoring state,
// so a test that fails mid-recording does not leave recording on for the next test.
class Accumulation : public Program {
protected:
    void SetUp() override {
        Program::SetUp();
        ASSERT_GE(tkAccumBits(), 16) << "the window has no accumulation buffer";
    }
    void TearDown() override {
        zrRecordStop();
        Program::TearDown();
    }
};

TEST_F(Accumulation, EverySectionAtItsFinestLevelInEachPassAndCullingKept) {
    // A normal frame culls: some sections are not drawn at all from the start position.
    zrRecordStart();
    drawFrame();
    zrRecordStop();
    // A section counts as culled when none of its four lists, stored at 4*k + lod, was called.
    int culled = 0;
    for (int k = 0; k < raceTrack.sectionCount; ++k) {
        int drawn = 0;
        for (int lod = 0; lod < 4; ++lod) drawn += callsOf(raceTrack.sections[4 * k + lod].displayList);
        if (drawn == 0) ++culled;
    }
    ASSERT_GT(culled, 0) << "nothing culled: the check below would prove nothing";

    accumulate = 1;
    // With culling on or off, each section's finest list (lod 0) must be called exactly 8 times,
    // once per pass, and no coarser level at all. appCulling must also come out unchanged.
    for (int culling : {1, 0}) {
        appCulling = culling;
        zrRecordStart();
        drawFrame();
        zrRecordStop();
        EXPECT_EQ(appCulling, culling);
        for (int k = 0; k < raceTrack.sectionCount; ++k) {
            EXPECT_EQ(callsOf(raceTrack.sections[4 * k].displayList), 8) << "section " << k;
            for (int lod = 1; lod < 4; ++lod) {
                EXPECT_EQ(callsOf(raceTrack.sections[4 * k + lod].displayList), 0)
                    << "section " << k << " level " << lod;
            }
        }
    }
}

TEST_F(Accumulation, EightPassesSummedThenReturned) {
    accumulate = 1;
    showInset = 1;  // no inset in an accumulation frame
    zrRecordStart();
    zrDisplay();
    zrRecordStop();

    // The accumulation calls and the clears, in order.
    std::vector<std::string> order;
    // Builds strings such as "glAccum <op> <value>". std::to_string of a double prints six
    // decimals, so the expected strings are built the same way (0.125 becomes "0.125000").
    for (const GlCall& call : zrRecordedCalls()) {
        if (call.name == "glAccum" || call.name == "glClear") {
            order.push_back(call.name + " " + std::to_string((int)call.args[0]) +
                            (call.name == "glAccum" ? " " + std::to_string(call.args[1]) : ""));
        }
    }
    // The expected order is one accumulation-buffer clear, then 8 pairs of (colour and depth
    // clear, accumulate 0.125), then a single return at 1.0. Since 8 × 0.125 = 1, the return gives
    // the plain average.
    std::vector<std::string> expected = {"glClear " + std::to_string(GL_ACCUM_BUFFER_BIT)};
    for (int pass = 0; pass < 8; ++pass) {
        expected.push_back("glClear " + std::to_string(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
        expected.push_back("glAccum " + std::to_string(GL_ACCUM) + " " + std::to_string(0.125));
    }
    expected.push_back("glAccum " + std::to_string(GL_RETURN) + " " + std::to_string(1.0));
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(zrCallsNamed("glViewport").empty()) << "an inset was drawn";
    // The sky is drawn once per pass, so its list is called 8 times.
    EXPECT_EQ(zrCountCalls("glCallList", skyObject.displayList), 8);

    // Each pass's frustum is the viewer's, shifted by the pass's sub-pixel offset.
    const std::vector<GlCall> frusta = zrCallsNamed("glFrustum");
    ASSERT_EQ(frusta.size(), 8u);
    // With a half-angle of 15°, top = 0.01 × tan 15° ≈ 0.002679, and right = top × 320/200 ≈
    // 0.004287. Every pass must keep these widths, near 0.01 and far 50.
    const double nearPlane = 0.01, top = nearPlane * tan(15.0 * M_PI / 180.0);
    const double right = top * 320.0 / 200.0;
    for (int pass = 0; pass < 8; ++pass) {
        const std::vector<double>& f = frusta[pass].args;
        EXPECT_NEAR(f[1] - f[0], 2 * right, 1e-9) << pass;
        EXPECT_NEAR(f[3] - f[2], 2 * top, 1e-9) << pass;
        EXPECT_NEAR(f[4], nearPlane, 1e-9);
        EXPECT_NEAR(f[5], 50.0, 1e-6);
        // Centre shift in pixels: the frustum moves against the picture.
        EXPECT_NEAR((f[0] + f[1]) / 2 / (f[1] - f[0]) * 320.0, -jitterTable[pass][0], 1e-6) << pass;
        EXPECT_NEAR((f[2] + f[3]) / 2 / (f[3] - f[2]) * 200.0, -jitterTable[pass][1], 1e-6) << pass;
    }

    // Later frames draw with the viewer's own projection again.
    GLfloat projection[16];
    // After the frame, GL's projection matrix must match the viewer's stored projection entry by
    // entry.
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(projection[i], raceTrack.viewer.projection[i]) << i;
}

TEST_F(Accumulation, DebugLineWithOneDotPerPass) {
    accumulate = 1;
    debugEnabled = 1;
    testing::internal::CaptureStderr();
    zrDisplay();
    // The line holds eight dots, one per pass. With debug off the same frame must print nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zr:Accumulating:........ Finished\n");
    debugEnabled = 0;
    testing::internal::CaptureStderr();
    zrDisplay();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Share of pixels of a colour that differs from all four neighbours by more than a step:
// hard stair-step edges.
double hardEdgeShare(const Picture& picture) {
    // Only interior pixels are tested, so all four neighbours exist. d sums the absolute RGB
    // differences (0 to 765). For example, red (255,0,0) next to black gives d=255, which counts
    // as both an edge (over 60) and hard (over 200). The function returns 0 when no pixel is an
    // edge.
    int hard = 0, edges = 0;
    for (int y = 1; y + 1 < picture.height; ++y) {
        for (int x = 1; x + 1 < picture.width; ++x) {
            const unsigned char* p = picture.at(x, y);
            const unsigned char* n[4] = {picture.at(x - 1, y), picture.at(x + 1, y),
                                         picture.at(x, y - 1), picture.at(x, y + 1)};
            int largest = 0;
            for (const unsigned char* q : n) {
                int d = 0;
                for (int c = 0; c < 3; ++c) d += abs(p[c] - q[c]);
                if (d > largest) largest = d;
            }
            if (largest > 60) ++edges;
            if (largest > 200) ++hard;
        }
    }
    return edges ? (double)hard / edges : 0.0;
}

TEST_F(Accumulation, PictureIsTheSameSceneWithSofterEdges) {
    const Picture plain = drawFrame();
    accumulate = 1;
    const Picture smooth = drawFrame();
    // The same scene: on average each colour component moves little.
    double difference = 0;
    // This is the mean absolute difference per byte. It must lie above 0.5 (something changed) and
    // below 25 (not another scene).
    for (size_t i = 0; i < plain.rgb.size(); ++i) difference += abs(plain.rgb[i] - smooth.rgb[i]);
    difference /= plain.rgb.size();
    EXPECT_GT(difference, 0.5) << "the accumulation frame shows the plain picture";
    EXPECT_LT(difference, 25.0) << "the accumulation frame shows another picture";
    // Edges: fewer hard steps between neighbours.
    EXPECT_LT(hardEdgeShare(smooth), 0.8 * hardEdgeShare(plain));
}

}  // namespace
