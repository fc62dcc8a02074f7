// The benchmark runner: repeatable timed runs of the demo's own frame cycle. This header
// holds the records and the routines that need no window (options, keys, statistics, result
// files, the plot, the comparison), so tests call them directly.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum {
    ZR_RUN_MAX_SIZE = 16384,        // pixels, each side
    ZR_RUN_MAX_FRAMES = 10000000,   // timed frames, and warm-up frames
    ZR_RUN_MAX_CARS = 10000,        // --cars
    ZR_RUN_MAX_REPEAT = 100000,     // <key*N> in a key string
};

// Exit statuses of the runner.
enum {
    ZR_EXIT_OK = 0,
    ZR_EXIT_FAILED = 1,   // the run could not be carried out (no window, window closed, I/O)
    ZR_EXIT_REFUSED = 2,  // bad input, or a run that would measure something else than asked
};

enum RunMode {
    ZR_MODE_RUN,      // one run
    ZR_MODE_SUITE,    // every scenario of the suite table
    ZR_MODE_COMPARE,  // two result files side by side
    ZR_MODE_HELP,     // usage on stdout
};

// What the command line asks for.
struct RunOptions {
    int mode = ZR_MODE_RUN;
    int width = 320;               // window client size, pixels
    int height = 200;
    std::vector<int> keyCodes;     // key presses before the warm-up: --cars' t first, then --keys
    bool keysGiven = false;        // --keys or --cars given (not with --suite)
    double step = 1.0 / 60.0;      // seconds of ride per frame
    int warmup = 120;              // frames drawn and not counted
    int frames = 1800;             // frames timed
    std::string jsonPath;          // result files; empty: not written
    std::string csvPath;
    std::string pngPath;
    std::string plotPath;
    bool printHash = false;        // --hash
    bool headless = false;         // SDL's offscreen driver, no display server
    std::string compareA;          // --compare A B
    std::string compareB;
};

// Returns 1 and fills options, or 0 with a one-line description of the first problem.
int zrParseRunOptions(int argc, const char* const* argv, RunOptions* options, std::string* error);
// The usage text (several lines, ending in a line feed).
const char* zrRunUsage();
// 0 and the problem when one of the result files cannot be written, so that a run is
// refused before it is measured.
int zrCheckResultPaths(const RunOptions* options, std::string* error);

// Key strings: each letter or digit is that key as typed; <ENTER>, <SPACE>, <LEFT>, <RIGHT>,
// <UP> and <DOWN> name the other keys (any letter case); <K*N> presses key K (a name or one
// character) N times. Every key must be bound in the demo's key table; ESC is refused since
// it ends the program. Returns 1 and appends the key codes, or 0 with the problem.
int zrParseKeyString(const char* text, std::vector<int>* codes, std::string* error);
// The canonical spelling of key codes: characters as themselves, named keys in brackets, runs
// of four or more equal keys as <K*N>. Two runs with equal strings press the same keys.
std::string zrKeyString(const std::vector<int>& codes);

// Frame-time statistics. Percentiles by nearest rank: the p-th percentile of n sorted times
// is the one at rank ceil(p / 100 * n) (1-based), a time that really occurred. The median is
// the middle time, or the mean of the two middle ones for an even count. The standard
// deviation is the population one (divided by n): the frames are the whole run.
struct FrameStats {
    int frames = 0;
    double totalSeconds = 0;     // sum of the frame times
    double framesPerSecond = 0;  // frames / totalSeconds
    double minMs = 0;
    double meanMs = 0;
    double medianMs = 0;
    double p95Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
    double stddevMs = 0;
};

FrameStats zrFrameStats(const double* frameMs, int count);
// The nearest-rank percentile of an ascending list; percent in (0, 100].
double zrNearestRank(const std::vector<double>& sorted, double percent);

// The GL visual the window was given.
struct VisualInfo {
    int redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0;
    int depthBits = 0;
    int accumBits = 0;  // red component of the accumulation buffer
    bool doubleBuffer = false;
};

// One run's result: what was asked, what the driver gave, and what was measured.
struct RunResult {
    std::string version;          // the runner's version
    std::string vendor, renderer, glVersion;
    std::string videoDriver;      // "x11", "offscreen", ...
    VisualInfo visual;
    bool swapIntervalZero = false;
    int width = 0, height = 0;    // window client size asked for
    int windowWidth = 0, windowHeight = 0;  // as the last reshape left it
    std::string keys;             // canonical key string
    double step = 0;
    int warmup = 0;
    long peakRssWarmupKb = 0;     // peak resident memory at the end of the warm-up
    long peakRssEndKb = 0;        // and at the end of the run
    long rssWarmupKb = 0;         // resident memory at those two moments
    long rssEndKb = 0;
    uint64_t hash = 0;            // of the last timed frame's RGB bytes
    std::vector<std::string> glErrors;  // GL errors pending after the run
    FrameStats stats;
    std::vector<double> frameMs;  // per timed frame (CSV and plot; not in the JSON)
    std::vector<float> params;    // ride parameter drawn by each timed frame
};

// A scenario of the suite in its result: measured, skipped (not available here) or failed.
enum { ZR_SCENARIO_RAN, ZR_SCENARIO_SKIPPED, ZR_SCENARIO_FAILED };
struct ScenarioResult {
    std::string name;
    int outcome = ZR_SCENARIO_RAN;
    std::string note;  // why it was skipped or failed
    RunResult run;
};

// The suite: one named scenario per row.
struct Scenario {
    const char* name;
    int width, height;
    const char* keys;   // key string as for --keys
    bool needsAccum;    // skipped where the visual has no accumulation buffer
};
extern const Scenario suiteScenarios[];
extern const int suiteScenarioCount;
// The runner's own command line for one scenario, writing its JSON and CSV to the given
// files; common options (--headless, --step, --warmup, --frames, --png) come from options.
std::vector<std::string> zrScenarioArguments(const Scenario* scenario, const RunOptions* options,
                                             const std::string& jsonPath,
                                             const std::string& csvPath);

// The picture file of one scenario beside the given name: shot.png -> shot-default.png.
std::string zrScenarioPngPath(const std::string& path, const char* name);
// Runs every scenario in a process of its own and reads back its results. Returns 0 when a
// scenario failed (skipped ones, where the visual lacks what they need, do not count).
int zrRunSuite(const RunOptions* options, std::vector<ScenarioResult>* results);

// Result files.
std::string zrRunJson(const RunResult* run);
std::string zrSuiteJson(const std::vector<ScenarioResult>& scenarios, const std::string& version);
std::string zrRunCsv(const RunResult* run);
std::string zrSuiteCsv(const std::vector<ScenarioResult>& scenarios);
// Reads a run's JSON text back (everything but the per-frame lists). 0 and the problem when
// it is not a run written by this program.
int zrReadRunJson(const std::string& text, RunResult* run, std::string* error);
// Reads a result file of either kind: a run (one entry, named "run") or a suite.
int zrReadResults(const std::string& text, std::vector<ScenarioResult>* results, bool* isSuite,
                  std::string* error);
// Reads the per-frame rows of a run's CSV back.
int zrReadRunCsv(const std::string& text, RunResult* run, std::string* error);
// The aligned table of the text report: a header and one row per result.
std::string zrResultTable(const std::vector<ScenarioResult>& rows, bool withHash);
// Rows of cells as aligned text: the first column left-aligned, the others right-aligned; a
// row of a single cell is written as it is.
std::string zrAlignedTable(const std::vector<std::vector<std::string>>& rows);
// Lines above the table: renderer, visual, swap interval.
std::string zrDriverLines(const RunResult* run);
// Lines of one run below its table: what was asked, memory, hash.
std::string zrRunLines(const RunResult* run, bool withHash);

// The frame-time plot: one panel per series, frame time in ms against frame index, with the
// median and p99 marked.
struct PlotSeries {
    std::string title;
    const RunResult* run;
};
std::string zrPlotSvg(const std::vector<PlotSeries>& series);

// Two result files (two runs, or two suites scenario by scenario) side by side with the
// ratio B / A of every statistic. Warnings name what makes the numbers incomparable.
int zrCompareResults(const std::string& textA, const std::string& textB, std::string* report,
                     std::string* warnings, std::string* error);

// Files: written beside the target and renamed over it, so a file is complete or absent.
int zrWriteFileAtomic(const std::string& path, const std::string& content, std::string* error);
// 1 when path can be written that way: not a folder, and its folder takes a new file.
int zrCheckWritable(const std::string& path, std::string* error);
int zrReadFile(const std::string& path, std::string* content, std::string* error);
// RGB bytes, bottom row first (as GL reads them), as a PNG with the top row first.
int zrWritePng(const std::string& path, const unsigned char* rgb, int width, int height,
               std::string* error);
// FNV-1a, 64 bits.
uint64_t zrHashBytes(const unsigned char* bytes, size_t count);
std::string zrHashText(uint64_t hash);
// Resident memory of this process from /proc: the peak so far and the current, in KiB.
long zrPeakRssKb();
long zrRssKb();

// The timed loop, free of GL: each frame's time runs from the start of its cycle to the
// return of its swap (reported through zrMarkSwapReturn), less any time the cycle asked to
// leave out (the read-back of the last picture). Nothing is allocated or printed in a frame;
// the progress line is written between frames.
typedef int64_t (*RunClock)();  // nanoseconds, monotonic
struct ProgressLine {
    int fd = -1;                  // where it goes; -1: no progress line
    int64_t nextUpdateNs = 0;     // not before this time
    int64_t lastNs = 0;           // time of the last update
    int lastDone = 0;             // frames done at the last update
    bool shown = false;           // something is on the line to clear
};
struct FrameLoop {
    void (*frame)() = nullptr;   // one frame cycle
    int (*poll)() = nullptr;     // window messages between frames; 0 once the window closed
    RunClock clock = nullptr;
    const float* param = nullptr;  // ride parameter the next frame draws
    double* frameMs = nullptr;   // room for the timed frames
    float* params = nullptr;
    int capacity = 0;
    int recorded = 0;            // timed frames so far
    int recording = 0;           // 1 while the timed frames run
    int64_t cycleStartNs = 0;
    int64_t swapReturnNs = 0;
    int64_t excludedNs = 0;      // left out of the current frame
    ProgressLine progress;
};
// Runs count frame cycles; with record, times and records each one. Returns 0 when the window
// was closed.
int zrRunFrames(FrameLoop* loop, int count, int record, const char* phase);
void zrMarkSwapReturn(FrameLoop* loop);
int64_t zrSteadyClockNs();
// At most four updates a second: "PHASE done/total  rate fps".
void zrProgressUpdate(ProgressLine* progress, int64_t nowNs, const char* phase, int done,
                      int total);
void zrProgressClear(ProgressLine* progress);

// The runner's entry: returns the exit status.
int zrRunnerMain(int argc, char** argv);
