// The frame meter over the counters and callgrind.
#include <stdlib.h>

#include "runner/meters/zr_run_callgrind.h"
#include "runner/meters/zr_run_meter.h"

const char* zrMeterName(int kind) {
    // Any kind other than the two meters gives an empty name.
    return kind == ZR_METER_PERF ? "perf" : kind == ZR_METER_CALLGRIND ? "callgrind" : "";
}

int zrMeterOpenCounter(FrameMeter* meter, uint32_t type, uint64_t config, std::string* why) {
    // On failure kind is left as it was. On success any perf event, not only instructions, feeds
    // the frame meter.
    if (!zrCounterOpen(&meter->counter, type, config, why)) return 0;
    meter->kind = ZR_METER_PERF;
    return 1;
}

int zrMeterOpen(FrameMeter* meter, std::string* why) {
    // Under valgrind the hardware counter is never tried. The dump base must come from the
    // variable the session sets when it starts the child.
    if (zrOnValgrind()) {
        const char* base = getenv(ZR_CALLGRIND_OUT_VARIABLE);
        if (!base || !*base) {
            *why = "under valgrind, instructions are counted only in runs the runner starts "
                   "itself (with --runs 2 or more, --ab or --suite)";
            return 0;
        }
        meter->kind = ZR_METER_CALLGRIND;
        meter->dumpBase = base;
        return 1;
    }
    std::string refusal;
    if (zrInstructionCounterOpen(&meter->counter, &refusal)) {
        meter->kind = ZR_METER_PERF;
        return 1;
    }
    *why = "no hardware instruction counter: " + refusal;
    return 0;
}

void zrMeterStart(FrameMeter* meter, int frames) {
    if (meter->kind == ZR_METER_PERF) {
        // unreadFrame -1 means every frame so far has a count, and leastFraction starts at 1 so
        // counted frames can only lower it. zrCounterEnable also resets the count to 0.
        meter->frames.assign((size_t)frames, 0.0);  // nothing is allocated between frames
        meter->unreadFrame = -1;
        meter->leastFraction = 1;
        zrCounterEnable(&meter->counter);
    }
    // Under callgrind no per-frame state is kept: zrMeterFrameStart and zrMeterFrameEnd do nothing
    // for it.
    if (meter->kind == ZR_METER_CALLGRIND) zrCallgrindStart();
}

void zrMeterFrameStart(FrameMeter* meter) {
    // startRead records whether this reading worked, so zrMeterFrameEnd never takes a difference
    // from a stale start.
    if (meter->kind == ZR_METER_PERF) meter->startRead = zrCounterRead(&meter->counter, &meter->counter.start) != 0;
}

// A frame whose count cannot be known (a reading failed, or the counter never ran) is marked,
// never given a number: the run then fails rather than rank by a made-up count.
void zrMeterFrameEnd(FrameMeter* meter, int index) {
    // Indexes outside the slots sized by zrMeterStart are ignored, as is every kind but perf.
    if (meter->kind != ZR_METER_PERF || index < 0 || (size_t)index >= meter->frames.size()) return;
    CounterReading end;
    double fraction = 0;
    const double count = meter->startRead && zrCounterRead(&meter->counter, &end)
                             ? zrCounterDelta(&meter->counter.start, &end, &fraction)
                             : -1;
    meter->frames[(size_t)index] = count;
    // Only the first uncounted frame is kept, for the error message. leastFraction is the smallest
    // share over the frames that did get a count.
    if (count < 0 && meter->unreadFrame < 0) meter->unreadFrame = index;
    if (count >= 0 && fraction < meter->leastFraction) meter->leastFraction = fraction;
}

void zrMeterStop(FrameMeter* meter) {
    if (meter->kind == ZR_METER_PERF) zrCounterDisable(&meter->counter);
    // One dump for all the timed frames: a dump per frame writes the whole profile each time,
    // which cost about 0.5 s a frame here, several times the frame itself.
    if (meter->kind == ZR_METER_CALLGRIND) {
        // The dump comes before instrumentation goes off, so it covers every timed frame. It is
        // the one file, dumpBase.1, that zrMeterFinish reads.
        zrCallgrindFrameEnd();
        zrCallgrindStop();
    }
}

int zrMeterFinish(FrameMeter* meter, int frames, RunResult* run, std::string* error) {
    std::vector<double> counts;
    if (meter->kind == ZR_METER_CALLGRIND) {
        std::vector<double> dump;
        // The frames argument plays no part here, since callgrind gives one total for all the
        // timed frames.
        if (!zrCallgrindReadDumps(meter->dumpBase, 1, &dump, error)) return 0;
        run->meter = zrMeterName(meter->kind);
        run->instructions = dump[0];
        run->frameInstructions.clear();  // the total only
        return 1;
    } else if (meter->kind == ZR_METER_PERF) {
        // The counter is closed before the checks, so it is closed on the error return too.
        zrCounterClose(&meter->counter);
        // Only the first min(frames, slots) counts are summed: with 100 slots and frames 40, only
        // the first 40 count. An uncounted frame beyond n does not fail the run.
        const size_t n = (size_t)frames < meter->frames.size() ? (size_t)frames : meter->frames.size();
        if (meter->unreadFrame >= 0 && (size_t)meter->unreadFrame < n) {
            *error = "the instruction counter could not be read around timed frame " +
                     std::to_string(meter->unreadFrame) + " (a failed read, or the kernel never "
                     "scheduled the counter in that frame): the run has no count";
            return 0;
        }
        run->counterFraction = meter->leastFraction;
        counts.assign(meter->frames.begin(), meter->frames.begin() + (long)n);
    } else {
        *error = "no meter";
        return 0;
    }
    double total = 0;
    for (double c : counts) total += c;
    run->meter = zrMeterName(meter->kind);
    run->instructions = total;
    run->frameInstructions = counts;
    return 1;
}

int zrChooseSessionMeter(std::string* valgrind, std::string* why) {
    // The probe is closed at once. It only tests whether this machine gives a hardware instruction
    // counter before valgrind is looked for.
    EventCounter probe;
    std::string refusal;
    if (zrInstructionCounterOpen(&probe, &refusal)) {
        zrCounterClose(&probe);
        return ZR_METER_PERF;
    }
    *valgrind = zrFindValgrind();
    if (!valgrind->empty()) return ZR_METER_CALLGRIND;
    *why = "--metric instructions: no hardware instruction counter here (" + refusal +
           "), and valgrind, which counts without one, is not installed: install the Debian "
           "package valgrind (apt-get install valgrind)";
    return ZR_METER_NONE;
}
