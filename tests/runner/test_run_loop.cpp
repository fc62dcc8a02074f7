// The timed loop on a fake frame cycle and a fake clock: what a frame's time covers, what is
// recorded, nothing allocated, and the progress line.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "runner/measure/zr_run_loop.h"

// Counts allocations made through operator new while counting is on.
static bool countingAllocations = false;
static long allocations = 0;

void* operator new(size_t size) {
    if (countingAllocations) ++allocations;
    void* block = malloc(size ? size : 1);
    if (!block) abort();
    return block;
}
void operator delete(void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }

namespace {

// The fake frame: 3 ms of drawing up to the swap, 2 ms after it (ride step, clear), and the
// ride moves by 0.5 per frame.
int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow; }
FrameLoop* activeLoop = nullptr;
float fakeParam = 3.0f;
int frameCalls = 0;
int pollCalls = 0;
int closeAfterPolls = -1;
int64_t leaveOutNs = 0;

void fakeFrame() {
    ++frameCalls;
    fakeNow += 3000000;
    activeLoop->excludedNs += leaveOutNs;
    fakeNow += leaveOutNs;
    zrMarkSwapReturn(activeLoop);
    fakeNow += 2000000;
    fakeParam += 0.5f;
}

int fakePoll() {
    ++pollCalls;
    fakeNow += 1000000;  // window messages between frames are not part of any frame
    return closeAfterPolls < 0 || pollCalls < closeAfterPolls;
}

class TimedLoop : public testing::Test {
protected:
    void SetUp() override {
        fakeNow = 1000;
        fakeParam = 3.0f;
        frameCalls = pollCalls = 0;
        closeAfterPolls = -1;
        leaveOutNs = 0;
        times.assign(8, -1.0);
        params.assign(8, -1.0f);
        loop.frame = fakeFrame;
        loop.poll = fakePoll;
        loop.clock = fakeClock;
        loop.param = &fakeParam;
        loop.frameMs = times.data();
        loop.params = params.data();
        loop.capacity = 8;
        activeLoop = &loop;
    }
    FrameLoop loop;
    std::vector<double> times;
    std::vector<float> params;
};

std::string readAll(FILE* file) {
    fflush(file);
    rewind(file);
    std::string text;
    int c;
    while ((c = fgetc(file)) != EOF) text += (char)c;
    return text;
}

}  // namespace

TEST_F(TimedLoop, FrameTimeRunsFromCycleStartToSwapReturn) {
    ASSERT_EQ(zrRunFrames(&loop, 5, 0, "warm-up"), 1);
    EXPECT_EQ(loop.recorded, 0) << "warm-up frames are not recorded";
    ASSERT_EQ(zrRunFrames(&loop, 8, 1, "frames"), 1);
    ASSERT_EQ(loop.recorded, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(times[i], 3.0) << "frame " << i;
        // The parameter the frame drew: before its own ride step, after the warm-up's five.
        EXPECT_FLOAT_EQ(params[i], 3.0f + 0.5f * (float)(5 + i)) << "frame " << i;
    }
    EXPECT_EQ(frameCalls, 13);
    EXPECT_EQ(pollCalls, 13) << "messages delivered after every frame";
}

TEST_F(TimedLoop, TimeTheCycleAsksToLeaveOutIsNotCounted) {
    leaveOutNs = 40000000;  // a 40 ms read-back of the picture
    ASSERT_EQ(zrRunFrames(&loop, 2, 1, "frames"), 1);
    EXPECT_DOUBLE_EQ(times[0], 3.0);
    EXPECT_DOUBLE_EQ(times[1], 3.0);
}

TEST_F(TimedLoop, ClosedWindowEndsTheRun) {
    closeAfterPolls = 3;
    EXPECT_EQ(zrRunFrames(&loop, 8, 1, "frames"), 0);
    EXPECT_EQ(frameCalls, 3);
    EXPECT_EQ(loop.recorded, 3);
    EXPECT_EQ(loop.recording, 0);
}

TEST_F(TimedLoop, NeverRecordsPastItsRoom) {
    ASSERT_EQ(zrRunFrames(&loop, 12, 1, "frames"), 1);
    EXPECT_EQ(loop.recorded, 8);
}

TEST_F(TimedLoop, AllocatesNothingWhileTiming) {
    FILE* sink = tmpfile();
    ASSERT_NE(sink, nullptr);
    loop.progress.fd = fileno(sink);  // the progress line included
    allocations = 0;
    countingAllocations = true;
    const int open = zrRunFrames(&loop, 8, 1, "frames");
    countingAllocations = false;
    EXPECT_EQ(open, 1);
    EXPECT_EQ(allocations, 0);
    fclose(sink);
}

TEST_F(TimedLoop, ProgressAtMostFourTimesASecondThenCleared) {
    FILE* sink = tmpfile();
    ASSERT_NE(sink, nullptr);
    ProgressLine progress;
    progress.fd = fileno(sink);
    // 3 s of frames, one every millisecond.
    int64_t now = 5000000000;
    for (int done = 1; done <= 3000; ++done) {
        now += 1000000;
        zrProgressUpdate(&progress, now, "frames", done, 3000);
    }
    zrProgressClear(&progress);
    const std::string text = readAll(sink);
    int updates = 0;
    for (size_t at = text.find("frames "); at != std::string::npos; at = text.find("frames ", at + 1)) ++updates;
    EXPECT_GE(updates, 11);
    EXPECT_LE(updates, 13);
    EXPECT_NE(text.find("frames 251/3000  1000.0 frames/s"), std::string::npos) << text;
    const std::string clear = "\r\033[K";
    ASSERT_GE(text.size(), clear.size());
    EXPECT_EQ(text.substr(text.size() - clear.size()), clear) << "the line is cleared at the end";
    fclose(sink);
}

TEST_F(TimedLoop, NoProgressWithoutATerminal) {
    loop.progress.fd = -1;
    ASSERT_EQ(zrRunFrames(&loop, 8, 1, "frames"), 1);
    zrProgressClear(&loop.progress);
    EXPECT_FALSE(loop.progress.shown);
}
