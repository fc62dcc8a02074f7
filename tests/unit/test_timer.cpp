#include <gtest/gtest.h>

#include <vector>

#include "core/zr_timer.h"

namespace {

int fakeNow = 0;
int fakeClock() { return fakeNow; }

// A fresh timer on a clock the test sets by hand.
class FrameTimer : public testing::Test {
protected:
    void SetUp() override {
        frameCount = 0;
        markedTime = 0;
        frameTimeSum = 0.0f;
        frameRate = 0.0f;
        averageFrameRate = 0.0f;
        fakeNow = 1000;
        zrSetClock(fakeClock);
    }
    void TearDown() override {
        zrSetClock(nullptr);
        frameCount = 0;
        markedTime = 0;
        frameTimeSum = 0.0f;
        frameRate = 0.0f;
        averageFrameRate = 0.0f;
    }
    // One frame cycle that took ms milliseconds.
    float frame(int ms) {
        fakeNow += ms;
        return zrFrameTime();
    }
};

TEST_F(FrameTimer, FirstCallMarksAndReturnsZero) {
    fakeNow = 12345;
    EXPECT_EQ(zrFrameTime(), 0.0f);
    EXPECT_EQ(frameCount, 1);
    EXPECT_EQ(markedTime, 12345);
    EXPECT_EQ(frameRate, 0.0f);
    EXPECT_EQ(averageFrameRate, 0.0f);
    EXPECT_EQ(zrGetFrameRate(), 0.0f);
}

// Millisecond counts become seconds to float precision; the rate is that of the last frame
// that took any time at all.
TEST_F(FrameTimer, FrameTimesAndRates) {
    zrFrameTime();
    struct Case {
        int ms;
        float dt;
        double rate;  // frameRate afterwards
    };
    const Case cases[] = {
        {20, 0.02f, 50.0},
        {0, 0.0f, 50.0},  // two frames in one tick: dt 0, the last real rate stays
        {1, 0.001f, 1000.0},
        {250, 0.25f, 4.0},
        {0, 0.0f, 4.0},
        {3, 0.003f, 1000.0 / 3.0},
    };
    for (const Case& c : cases) {
        const float dt = frame(c.ms);
        EXPECT_FLOAT_EQ(dt, c.dt) << c.ms;
        if (c.ms == 0) {
            EXPECT_EQ(dt, 0.0f);
        }
        EXPECT_NEAR(frameRate, c.rate, c.rate * 1e-6) << c.ms;
        EXPECT_EQ(zrGetFrameRate(), frameRate) << c.ms;
        EXPECT_EQ(markedTime, fakeNow) << c.ms;  // marked after each measurement
    }
    EXPECT_EQ(frameCount, 7);
}

TEST_F(FrameTimer, ElapsedTimeLeavesTheMark) {
    zrMarkTime();
    fakeNow += 40;
    EXPECT_FLOAT_EQ(zrElapsedTime(), 0.04f);
    fakeNow += 2;
    EXPECT_FLOAT_EQ(zrElapsedTime(), 0.042f);
    EXPECT_EQ(markedTime, 1000);
}

// Blocks of 50 calls: the first average is taken at the 51st call (frameCount 50) over the
// frame times of calls 2 to 51.
TEST_F(FrameTimer, BlockAveragesOverFiftyFrames) {
    zrFrameTime();
    for (int i = 0; i < 49; ++i) frame(20);
    EXPECT_EQ(averageFrameRate, 0.0f);
    frame(20);
    EXPECT_NEAR(averageFrameRate, 50.0, 1e-3);
    EXPECT_EQ(frameTimeSum, 0.0f);

    // Next block: 25 frames of 10 ms and 25 of 50 ms average 30 ms, then a block of 1 ms.
    for (int i = 0; i < 25; ++i) frame(10);
    for (int i = 0; i < 24; ++i) frame(50);
    EXPECT_NEAR(averageFrameRate, 50.0, 1e-3);
    frame(50);
    EXPECT_NEAR(averageFrameRate, 100.0 / 3.0, 1e-3);
    for (int i = 0; i < 50; ++i) frame(1);
    EXPECT_NEAR(averageFrameRate, 1000.0, 0.1);
    EXPECT_NEAR(frameRate, 1000.0, 1e-3);
}

TEST_F(FrameTimer, AllZeroBlockKeepsTheAverage) {
    zrFrameTime();
    for (int i = 0; i < 50; ++i) frame(10);
    const float average = averageFrameRate;
    EXPECT_NEAR(average, 100.0, 1e-2);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(frame(0), 0.0f);
    EXPECT_EQ(averageFrameRate, average);
    EXPECT_EQ(frameTimeSum, 0.0f);
    EXPECT_NEAR(frameRate, 100.0, 1e-4);
    // A zero counts as a frame of the block: 49 zeros and one 50 ms frame average 1000.
    for (int i = 0; i < 49; ++i) frame(0);
    frame(50);
    EXPECT_NEAR(averageFrameRate, 1000.0, 1e-3);
}

TEST(Clock, RealClockCountsFromProgramStartAndNeverRunsBack) {
    zrSetClock(nullptr);
    const int first = zrClockMs();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 10 * 60 * 1000);  // a unit test run is young
    int previous = first;
    for (int i = 0; i < 1000; ++i) {
        const int now = zrClockMs();
        EXPECT_GE(now, previous);
        previous = now;
    }
    fakeNow = -7;
    zrSetClock(fakeClock);
    EXPECT_EQ(zrClockMs(), -7);
    zrSetClock(nullptr);
    EXPECT_GE(zrClockMs(), previous);
}

}  // namespace
