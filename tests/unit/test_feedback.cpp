// The feedback buffer walk and the statistics line, without GL.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/zr_diag.h"
#include "core/zr_timer.h"
#include "render/zr_render.h"

namespace {

// Feedback records as GL writes them for GL_3D: window x, y, depth per vertex.
struct Stream {
    std::vector<float> values;
    Stream& polygon(std::vector<std::vector<float>> xy, float depth = 0.5f) {
        values.push_back(GL_POLYGON_TOKEN);
        values.push_back((float)xy.size());
        for (const std::vector<float>& p : xy) values.insert(values.end(), {p[0], p[1], depth});
        return *this;
    }
    Stream& raw(std::vector<float> more) {
        values.insert(values.end(), more.begin(), more.end());
        return *this;
    }
};

// The right triangle with legs 10 and 20: area 100.
const std::vector<std::vector<float>> rightTriangle = {{5, 5}, {15, 5}, {5, 25}};

class Feedback : public testing::Test {
protected:
    void SetUp() override {
        debugEnabled = 0;
        savedRate = frameRate;
    }
    void TearDown() override {
        debugEnabled = 0;
        frameRate = savedRate;
    }
    // Parses and returns what was printed.
    std::string parse(const Stream& stream) {
        testing::internal::CaptureStderr();
        zrParseFeedback(stream.values.data(), (int)stream.values.size());
        return testing::internal::GetCapturedStderr();
    }
    float savedRate = 0.0f;
};

TEST_F(Feedback, PolygonsCountAsTheTrianglesOfTheirFan) {
    struct Case {
        const char* what;
        std::vector<std::vector<float>> vertices;
        int triangles;
        float area;  // worked by hand (shoelace)
    };
    const Case cases[] = {
        {"right triangle, legs 10 and 20", rightTriangle, 1, 100.0f},
        {"quadrilateral", {{0, 0}, {10, 0}, {10, 10}, {0, 20}}, 2, 150.0f},
        {"pentagon", {{0, 0}, {10, 0}, {10, 10}, {5, 15}, {0, 10}}, 3, 125.0f},
    };
    for (const Case& c : cases) {
        Stream stream;
        stream.polygon(c.vertices);
        EXPECT_EQ(parse(stream), "") << c.what;
        EXPECT_EQ(triangleCount, c.triangles) << c.what;
        EXPECT_FLOAT_EQ(totalArea, c.area) << c.what;
    }
}

TEST_F(Feedback, EachParseStartsFromZero) {
    Stream two;
    two.polygon(rightTriangle).polygon(rightTriangle);
    parse(two);
    EXPECT_EQ(triangleCount, 2);
    EXPECT_FLOAT_EQ(totalArea, 200.0f);
    Stream one;
    one.polygon(rightTriangle);
    parse(one);
    EXPECT_EQ(triangleCount, 1);
    EXPECT_FLOAT_EQ(totalArea, 100.0f);
}

TEST_F(Feedback, TriangleAreaIncludesTheDepthSlope) {
    // Legs 3 and 4 in x and y, the depth rising by 12 along the x leg: the cross product of
    // (3, 0, 12) and (0, 4, 0) is (-48, 0, 12), of length 12 * sqrt(17).
    const float p[] = {3, 0, 12}, q[] = {0, 4, 0}, r[] = {0, 0, 0};
    EXPECT_FLOAT_EQ(zrTriangleArea(p, q, r), 6.0f * sqrtf(17.0f));
    EXPECT_FLOAT_EQ(zrTriangleArea(r, p, q), 6.0f * sqrtf(17.0f));
}

// Every other record is skipped by its own length. The skipped values are zeros, which would
// each read as an unknown token (one debug line) if a record were skipped short; a record
// skipped long would swallow the triangle behind it.
TEST_F(Feedback, OtherRecordsAreSkippedByTheirLength) {
    struct Case {
        const char* what;
        GLenum token;
        int following;  // values after the token
        const char* debugLines;
    };
    const Case cases[] = {
        {"pass-through", GL_PASS_THROUGH_TOKEN, 1, "zr:Feedback (PASS_THROUGH)\n"},
        {"point", GL_POINT_TOKEN, 3, ""},
        {"line", GL_LINE_TOKEN, 6, ""},
        {"line reset", GL_LINE_RESET_TOKEN, 6, ""},
        {"draw pixel", GL_DRAW_PIXEL_TOKEN, 3, ""},
        {"copy pixel", GL_COPY_PIXEL_TOKEN, 3, ""},
        {"bitmap", GL_BITMAP_TOKEN, 0, "zr:Feedback (ERROR)\n"},
        {"unknown", 42, 0, "zr:Feedback (ERROR)\n"},
    };
    for (const Case& c : cases) {
        Stream stream;
        stream.raw({(float)c.token}).raw(std::vector<float>(c.following, 0.0f)).polygon(rightTriangle);
        debugEnabled = 1;
        EXPECT_EQ(parse(stream), c.debugLines) << c.what;
        EXPECT_EQ(triangleCount, 1) << c.what;
        EXPECT_FLOAT_EQ(totalArea, 100.0f) << c.what;
        debugEnabled = 0;
        EXPECT_EQ(parse(stream), "") << c.what << ": debug lines without ZR_DEBUG";
        EXPECT_EQ(triangleCount, 1) << c.what;
    }
}

TEST_F(Feedback, StatisticsLineFromWorkedNumbers) {
    Track track{};
    track.windowWidth = 320;
    track.windowHeight = 200;
    frameRate = 50.0f;
    zrResetStats();
    // 2000 triangles covering the 320 x 200 view exactly once.
    for (int i = 0; i < 2000; ++i) zrAddTriangle(32.0f);
    testing::internal::CaptureStderr();
    zrPrintStats(&track);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Depth=1.00 (2000 Tris) (100000.00 Tris/s) (0.06 MPixel) (3.20 MPixels/s)\n");
}

TEST_F(Feedback, ResultOfAPassPrintsOneLineOrNothing) {
    Track track{};
    track.windowWidth = 20;
    track.windowHeight = 10;
    frameRate = 4.0f;
    Stream stream;
    stream.polygon(rightTriangle);
    ASSERT_LE(stream.values.size(), (size_t)feedbackBufferSize);
    std::copy(stream.values.begin(), stream.values.end(), feedbackBuffer);

    testing::internal::CaptureStderr();
    zrFeedbackResult(&track, (int)stream.values.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Depth=0.50 (1 Tris) (4.00 Tris/s) (0.00 MPixel) (0.00 MPixels/s)\n");

    testing::internal::CaptureStderr();
    zrFeedbackResult(&track, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(triangleCount, 1);  // an empty pass leaves the last statistics alone
}

TEST_F(Feedback, OverflowSaysSoAndGrowsTheBuffer) {
    Track track{};
    track.windowWidth = 320;
    track.windowHeight = 200;
    const int before = feedbackBufferSize;
    ASSERT_GE(before, 120000);
    testing::internal::CaptureStderr();
    zrFeedbackResult(&track, -1);
    const std::string printed = testing::internal::GetCapturedStderr();
    const int after = feedbackBufferSize;
    EXPECT_GT(after, before);
    EXPECT_EQ(printed, "zr:Feedback buffer overflow: statistics of this pass lost; buffer grown to " +
                           std::to_string(after) + " values\n");
    EXPECT_EQ(printed.find("Depth="), std::string::npos);
    feedbackBuffer[after - 1] = 1.0f;  // the whole new size is usable (checked under ASan)

    // The next overflow grows again; nothing else allocates.
    testing::internal::CaptureStderr();
    zrFeedbackResult(&track, -1);
    testing::internal::GetCapturedStderr();
    EXPECT_GT(feedbackBufferSize, after);
    feedbackBuffer[feedbackBufferSize - 1] = 1.0f;
}

// A record that cannot be a polygon ends the program with status 0, and nothing is read past
// the values GL wrote (the death tests run under ASan as well).
TEST(FeedbackDeathTest, RecordThatCannotBeAPolygonEndsTheProgram) {
    struct Case {
        const char* what;
        std::vector<float> values;
    };
    const Case cases[] = {
        {"two vertices", {GL_POLYGON_TOKEN, 2, 0, 0, 0, 10, 0, 0}},
        {"no vertices", {GL_POLYGON_TOKEN, 0}},
        {"vertices run past the data", {GL_POLYGON_TOKEN, 3, 0, 0, 0, 10, 0, 0, 0, 10}},
        {"count runs past the data", {GL_POLYGON_TOKEN}},
        {"count not a number", {GL_POLYGON_TOKEN, NAN, 0, 0, 0, 10, 0, 0, 0, 10, 0}},
        {"huge count", {GL_POLYGON_TOKEN, 1e20f, 0, 0, 0, 10, 0, 0, 0, 10, 0}},
    };
    for (const Case& c : cases) {
        // Exact-size heap copy, so that ASan sees any read past the end.
        std::vector<float> exact(c.values);
        exact.shrink_to_fit();
        EXPECT_EXIT(zrParseFeedback(exact.data(), (int)exact.size()), testing::ExitedWithCode(0),
                    "^zr: Feedback Error Polygon VCount != 3\n$")
            << c.what;
    }
}

}  // namespace
