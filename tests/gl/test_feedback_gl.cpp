// Feedback statistics over the real scene: one line per scene pass, nothing drawn, and a
// buffer that grows after an overflow.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "render/zr_render.h"
#include "tests/gl/gl_program_support.h"

using namespace programtest;

namespace {

struct StatsLine {
    float depth, trisPerSecond, megaPixels, megaPixelsPerSecond;
    int tris;
};

// The statistics lines among the printed text; fails the test on any other line.
std::vector<StatsLine> statsLines(const std::string& printed) {
    std::vector<StatsLine> lines;
    std::istringstream in(printed);
    std::string line;
    while (std::getline(in, line)) {
        StatsLine s;
        char end = 0;
        const int got = sscanf(line.c_str(),
                               "Depth=%f (%i Tris) (%f Tris/s) (%f MPixel) (%f MPixels/s%c",
                               &s.depth, &s.tris, &s.trisPerSecond, &s.megaPixels,
                               &s.megaPixelsPerSecond, &end);
        EXPECT_TRUE(got == 6 && end == ')') << "not a statistics line: " << line;
        if (got == 6) lines.push_back(s);
    }
    return lines;
}

class FeedbackPass : public Program {
protected:
    void SetUp() override {
        Program::SetUp();
        savedRate = frameRate;
    }
    void TearDown() override {
        frameRate = savedRate;
        glClearColor(0, 0, 0, 0);
        Program::TearDown();
    }
    // One frame's picture with feedback statistics on; returns what it printed.
    std::string statsFrame() {
        feedbackStats = 1;
        testing::internal::CaptureStderr();
        zrDisplay();
        std::string printed = testing::internal::GetCapturedStderr();
        feedbackStats = 0;
        return printed;
    }
    float savedRate = 0.0f;
};

TEST_F(FeedbackPass, OneLinePerScenePassAndNothingDrawn) {
    frameRate = 25.0f;
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Picture cleared = readBackBuffer(320, 200);
    const std::vector<StatsLine> main = statsLines(statsFrame());
    ASSERT_EQ(main.size(), 1u);
    // Terrain and sky cover the whole view at least once; the road and cars add to it.
    EXPECT_GT(main[0].depth, 1.0f);
    EXPECT_LT(main[0].depth, 20.0f);
    EXPECT_GT(main[0].tris, 100);
    EXPECT_NEAR(main[0].trisPerSecond, 25.0f * main[0].tris, 0.01f * 25 * main[0].tris);
    EXPECT_NEAR(main[0].megaPixels, main[0].depth * 0.064f, 0.01f);
    EXPECT_EQ(readBackBuffer(320, 200).rgb, cleared.rgb) << "feedback mode drew into the picture";

    showInset = 1;
    const std::vector<StatsLine> withInset = statsLines(statsFrame());
    ASSERT_EQ(withInset.size(), 2u);
    // The inset covers a quarter-height, half-width rectangle: an eighth of the window.
    EXPECT_NEAR(withInset[1].depth, withInset[0].depth / 8.0f, withInset[0].depth / 16.0f);

    showInset = 0;
    accumulate = 1;
    EXPECT_EQ(statsLines(statsFrame()).size(), 8u);
}

TEST_F(FeedbackPass, OverflowedPassIsReportedAndTheNextOneMeasured) {
    // Add cars until a pass overflows the buffer (about a dozen with the built-in track).
    std::string printed;
    const std::string overflow = "zr:Feedback buffer overflow: statistics of this pass lost; ";
    const int carCounts[] = {12, 24, 48, 96, 128, 192, 256};
    for (int cars : carCounts) {
        extraCars = cars;
        printed = statsFrame();
        if (printed.find(overflow) != std::string::npos) break;
    }
    ASSERT_NE(printed.find(overflow), std::string::npos) << "no overflow with 256 cars";
    EXPECT_EQ(printed, overflow + "buffer grown to " + std::to_string(feedbackBufferSize) +
                           " values\n");
    const int grownSize = feedbackBufferSize;

    const std::vector<StatsLine> next = statsLines(statsFrame());
    ASSERT_EQ(next.size(), 1u);
    EXPECT_GT(next[0].tris * 11, grownSize / 2) << "the pass did not need the larger buffer";
    EXPECT_GT(next[0].depth, 1.0f);
    EXPECT_EQ(feedbackBufferSize, grownSize);
}

TEST_F(FeedbackPass, WholeSceneWithTheSections) {
    const std::vector<StatsLine> whole = statsLines(statsFrame());
    raceTrack.sectionCount = 0;
    const std::vector<StatsLine> withoutSections = statsLines(statsFrame());
    ASSERT_EQ(withoutSections.size(), 1u);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_GT(whole[0].tris, withoutSections[0].tris);
    EXPECT_GT(whole[0].depth, withoutSections[0].depth);
}

}  // namespace
