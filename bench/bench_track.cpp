// Track path costs: the frame evaluated per car, per camera and per tessellation sample, and
// the start-up sampling of all sections.
#include <benchmark/benchmark.h>

#include "track/zr_track.h"

static Track benchTrack() {
    Track track{};
    zrLoadTrack(&track, "track.rg");
    return track;
}

// One frame at parameters spread over the loop (banked and unbanked stretches alike).
static void BM_TrackFrame(benchmark::State& state) {
    const Track track = benchTrack();
    TrackFrame frame;
    float t = track.paramStart;
    for (auto _ : state) {
        zrTrackFrame(&track, t, &frame);
        benchmark::DoNotOptimize(frame);
        t += 0.0137f;
        if (t > track.paramEnd) t -= track.paramEnd - track.paramStart;
    }
}
BENCHMARK(BM_TrackFrame);

// All nine sections sampled as the section build does, lists freed again.
static void BM_SampleAllSections(benchmark::State& state) {
    const Track track = benchTrack();
    const float span = (track.paramEnd - track.paramStart) / (float)track.sectionCount;
    int64_t samples = 0;
    for (auto _ : state) {
        for (int s = 0; s < track.sectionCount; ++s) {
            const float p0 = track.paramStart + (float)s * span;
            const float p1 = p0 + span;
            ParamList list = {p0, p1, nullptr};
            benchmark::DoNotOptimize(zrSampleByLength(&track, &list, p0, p1));
            zrParamListAppend(&list, p1);
            for (ParamNode* node = list.head; node != nullptr; node = node->next) ++samples;
            zrParamListFree(&list);
        }
    }
    state.counters["samples/loop"] =
        benchmark::Counter((double)samples / (double)state.iterations());
}
BENCHMARK(BM_SampleAllSections);

// The whole-loop length of the ride initialisation.
static void BM_ArcLengthWholeLoop(benchmark::State& state) {
    const Track track = benchTrack();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zrArcLength(&track, track.paramStart, track.paramEnd));
    }
}
BENCHMARK(BM_ArcLengthWholeLoop);
