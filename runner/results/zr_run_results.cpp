// Result files: a run or a suite as JSON, the frame times as CSV, and both read back.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "runner/files/zr_run_files.h"
#include "runner/profiles/zr_run_attribution.h"
#include "runner/record/zr_run_ab_record.h"
#include "runner/record/zr_run_metric.h"
#include "runner/results/zr_run_messages.h"
#include "runner/results/zr_run_picture_json.h"
#include "runner/results/zr_run_results.h"
#include "runner/results/zr_run_summary.h"

// Fields in the order they are written, so the file reads top down.
using json = nlohmann::ordered_json;

namespace {

// Written as every file's "program". A reader refuses a file whose "program" is not exactly this.
const char* const programName = "tarnwheel-bench";
// Raised when a field is added; a field is never renamed or given another meaning. 5: a
// result file names its scenario and metric, a run's environment its host name and memory. 6:
// a run's environment names the variables the runner set itself ("set_by_runner"), and a
// counted A/B session's "where" its changes up and down and the gross change.
const int schemaVersion = 6;

json statsJson(const FrameStats* s) {
    return json{{"frames", s->frames},   {"total_s", s->totalSeconds}, {"fps", s->framesPerSecond},
                {"min_ms", s->minMs},    {"mean_ms", s->meanMs},       {"median_ms", s->medianMs},
                {"p95_ms", s->p95Ms},    {"p99_ms", s->p99Ms},         {"max_ms", s->maxMs},
                {"stddev_ms", s->stddevMs}};
}

// Variables become an object keyed by name, so a name recorded twice keeps its last value. An
// unknown governor is written as null; on reading, null is not text, so the governor field keeps
// whatever the record held.
json environmentJson(const RunEnvironment* e) {
    json variables = json::object();
    for (const auto& v : e->variables) variables[v.first] = v.second;
    return json{{"kernel", e->kernel},
                {"host_name", e->hostName},
                {"cpu_model", e->cpuModel},
                {"logical_cores", e->logicalCores},
                {"memory_kb", e->memoryKb},
                {"cpu_governor", e->cpuGovernor.empty() ? json(nullptr) : json(e->cpuGovernor)},
                {"load_average_start", e->loadStart},
                {"load_average_end", e->loadEnd},
                {"load_average_session_start", e->loadSessionStart},
                {"variables", variables},
                {"set_by_runner", e->runnerVariables},
                {"build_type", e->buildType},
                {"sanitized", e->sanitized},
                {"compiler", e->compiler},
                {"revision", e->revision},
                {"date_utc", e->dateUtc},
                {"process_id", e->processId},
                {"start_monotonic_ns", e->startMonotonicNs}};
}

json gpuTimeJson(const RunResult* run) {
    // With no per-frame GPU times, only the note is written, and readLaterFields reads back only
    // that note.
    if (run->gpuMs.empty()) return json{{"note", run->gpuTimeNote}};
    // The maximum starts at 0, and the mean divides by the number of recorded frames, which is
    // never zero on this path.
    double sum = 0, max = 0;
    for (double ms : run->gpuMs) {
        sum += ms;
        if (ms > max) max = ms;
    }
    return json{{"frames", run->gpuMs.size()},
                {"mean_ms", sum / (double)run->gpuMs.size()},
                {"median_ms", zrGpuMedianMs(run)},
                {"max_ms", max}};
}

json runJson(const RunResult* run) {
    const VisualInfo* v = &run->visual;
    json out = {
        {"program", programName},
        {"schema_version", schemaVersion},
        {"version", run->version},
        {"gl", {{"vendor", run->vendor}, {"renderer", run->renderer}, {"version", run->glVersion}}},
        {"video_driver", run->videoDriver},
        {"visual",
         {{"red_bits", v->redBits}, {"green_bits", v->greenBits}, {"blue_bits", v->blueBits},
          {"alpha_bits", v->alphaBits}, {"depth_bits", v->depthBits},
          {"accum_bits", v->accumBits}, {"double_buffer", v->doubleBuffer}}},
        {"swap_interval_0", run->swapIntervalZero},
        {"size", {{"width", run->width}, {"height", run->height}}},
        {"window", {{"width", run->windowWidth}, {"height", run->windowHeight}}},
        {"keys", run->keys},
        {"step_s", run->step},
        {"warmup", run->warmup},
        {"stats", statsJson(&run->stats)},
        {"memory_kb",
         {{"peak_after_warmup", run->peakRssWarmupKb}, {"peak_at_end", run->peakRssEndKb},
          {"resident_after_warmup", run->rssWarmupKb}, {"resident_at_end", run->rssEndKb}}},
        {"hash", zrHashText(run->hash)},
        {"gl_errors", run->glErrors},
        {"driver", zrDriverJson(&run->driver)},
        {"pictures", zrPicturesJson(&run->pictures)},
    };
    // The pacing figures are added to "stats" after its FrameStats fields. The JSON keeps
    // insertion order, so they follow those fields in the file.
    json& stats = out["stats"];
    stats["low_1pct_fps"] = run->pacing.low1PercentFps;
    stats["low_0_1pct_fps"] = run->pacing.low01PercentFps;
    stats["stutter_frames"] = run->pacing.stutterFrames;
    stats["refresh_period_ms"] = run->pacing.refreshPeriodMs;
    out["cpu_time"] = {{"user_s", run->cpuUserSeconds},
                       {"system_s", run->cpuSystemSeconds},
                       {"per_frame_ms", zrCpuMsPerFrame(run)}};
    // Written only when there are GPU times or a note saying why there are none, so a run without
    // either has no "gpu_time" at all.
    if (!run->gpuMs.empty() || !run->gpuTimeNote.empty()) out["gpu_time"] = gpuTimeJson(run);
    // Only a counted run, one with a meter, gets "instructions". Readers take a missing meter to
    // mean the run was timed, not counted.
    if (!run->meter.empty()) {
        out["instructions"] = {{"meter", run->meter},
                               {"total", run->instructions},
                               {"per_frame", zrRunFigure(ZR_METRIC_INSTRUCTIONS, run)},
                               {"frames", run->frameInstructions},
                               {"counter_running_fraction", run->counterFraction}};
    }
    out["workload"] = {{"hash", run->workloadHash},
                       {"track_hash", zrHashText(run->trackHash)},
                       {"textures_hash", zrHashText(run->texturesHash)}};
    out["environment"] = environmentJson(&run->environment);
    // Each flag is written with the current table's text and advice. On reading, only the id is
    // kept, and the text is looked up again when the file is written anew.
    json validity = json::array();
    for (const std::string& id : run->validity) {
        const ValidityFlag* flag = zrFindValidityFlag(id);
        validity.push_back({{"flag", id},
                            {"text", flag ? flag->text : ""},
                            {"advice", flag ? flag->advice : ""}});
    }
    out["validity"] = validity;
    return out;
}

// An arm's profile: every function's instructions per timed frame over its runs.
json profileJson(const ArmProfile* profile) {
    // Each function's library, name, per-frame mean and spread, in the profile's stored order.
    json functions = json::array();
    for (const ArmFunction& f : profile->functions) {
        functions.push_back({{"library", f.library}, {"function", f.function}, {"per_frame", f.perFrame},
                             {"spread", f.spread}});
    }
    return json{{"runs", profile->runs},
                {"instructions_per_frame", profile->perFrame},
                {"note", "each function's own instructions per timed frame (callees not included), the mean "
                         "over the runs, and their standard deviation over the runs"},
                {"functions", functions}};
}

json changeJson(const FunctionChange& c) {
    return json{{"library", c.library},
                {"function", c.function},
                {"a_per_frame", c.a},
                {"b_per_frame", c.b},
                {"change_per_frame", c.change},
                {"noise_per_frame", c.noise},
                {"share_pct", c.sharePct},
                {"presence", c.presence == ZR_PRESENT_ADDED ? "added" : c.presence == ZR_PRESENT_REMOVED ? "removed" : "both"}};
}

json attributionJson(const Attribution* a) {
    // An unknown attribution is written as {"known": false} alone, without any figures.
    if (!a->known) return json{{"known", false}};
    json lines = json::array();
    for (const FunctionChange& c : a->lines) lines.push_back(changeJson(c));
    return json{{"known", true},
                {"runs_a", a->runsA},
                {"runs_b", a->runsB},
                {"a_per_frame", a->a},
                {"b_per_frame", a->b},
                {"change_per_frame", a->change},
                {"rise_per_frame", a->rise},
                {"fall_per_frame", a->fall},
                {"gross_change_per_frame", a->gross},
                {"share_note", "a function's share_pct is the size of its change in per cent of "
                               "gross_change_per_frame: the sizes of the changes above their noise, up "
                               "(rise_per_frame) and down (fall_per_frame), added together; explained_pct "
                               "is the named functions' shares together"},
                {"explained_pct", a->explainedPct},
                {"functions_above_noise", a->aboveNoise},
                {"functions", lines},
                {"largest", a->largest.function.empty() ? json(nullptr) : changeJson(a->largest)}};
}

// Reads an arm's profile back; a missing or malformed one leaves the arm without.
void readProfile(const json& object, ArmProfile* profile) {
    *profile = ArmProfile();
    const auto found = object.find("profile");
    if (found == object.end() || !found->is_object()) return;
    const json& p = *found;
    const auto functions = p.find("functions");
    // "runs" must be an integer and "functions" a list, or the profile is left empty.
    if (!p.contains("runs") || !p["runs"].is_number_integer() || functions == p.end() || !functions->is_array()) return;
    for (const json& f : *functions) {
        // One malformed function entry empties the whole profile, so a profile is read all or
        // nothing. "spread" alone is optional.
        if (!f.is_object() || !f.contains("library") || !f["library"].is_string() || !f.contains("function") ||
            !f["function"].is_string() || !f.contains("per_frame") || !f["per_frame"].is_number()) {
            *profile = ArmProfile();
            return;
        }
        ArmFunction entry;
        entry.library = f["library"].get<std::string>();
        entry.function = f["function"].get<std::string>();
        entry.perFrame = f["per_frame"].get<double>();
        if (f.contains("spread") && f["spread"].is_number()) entry.spread = f["spread"].get<double>();
        // The total per frame is rebuilt as the sum of the functions' values, not read from
        // "instructions_per_frame".
        profile->perFrame += entry.perFrame;
        profile->functions.push_back(entry);
    }
    // Sorted by library and then by function name, whatever the order in the file.
    std::sort(profile->functions.begin(), profile->functions.end(), [](const ArmFunction& x, const ArmFunction& y) {
        return x.library != y.library ? x.library < y.library : x.function < y.function;
    });
    const long runs = p["runs"].get<long>();
    // The run count is clamped to 1 to 1000000 and set to 0 when there are no functions. A profile
    // with 0 runs is one the writers leave out, because they check profile.runs > 0.
    profile->runs = profile->functions.empty() || runs < 1 ? 0 : (int)std::min(runs, 1000000L);
}

// Every run of a scenario; a result made with its first run alone counts as one run.
std::vector<RunResult> runsOf(const ScenarioResult& s) {
    return s.runs.empty() ? std::vector<RunResult>{s.run} : s.runs;
}

// A scenario that failed holds only the runs it measured, maybe none.
std::vector<RunResult> measuredRuns(const ScenarioResult& s) {
    // A failed scenario yields only its runs list, which may be empty; its single run field is not
    // used in place of the list.
    return s.outcome == ZR_SCENARIO_FAILED ? s.runs : runsOf(s);
}

json summaryJson(const std::vector<RunResult>& runs) {
    // Called on n zeros only for the rank k and the level that an interval over n values has; its
    // median and bounds are not used.
    const MedianInterval shape = zrMedianInterval(std::vector<double>(runs.size(), 0.0));
    json statistics = json::object();
    for (int i = 0; i < runStatisticCount; ++i) {
        const MedianInterval interval = zrStatisticInterval(runs, &runStatistics[i]);
        // A statistic for which no run has a value is left out of "statistics" entirely.
        if (interval.count == 0) continue;
        statistics[runStatistics[i].key] = {
            {"median", interval.median}, {"low", interval.low}, {"high", interval.high}};
    }
    // Records the interval's rank and level beside the figures so that a reader can judge how wide
    // an interval to expect for that number of runs.
    return json{{"runs", runs.size()},
                {"interval", "exact order statistics [x(k), x(n+1-k)] of the runs' values"},
                {"interval_rank_k", shape.rank},
                {"interval_level", shape.level},
                {"statistics", statistics}};
}

json runsJson(const std::vector<RunResult>& runs) {
    json list = json::array();
    for (const RunResult& run : runs) list.push_back(runJson(&run));
    return list;
}

std::string dump(const json& value) {
    // Driver strings are not ours: bytes that are not UTF-8 are replaced, never a failure.
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Field access that never throws: each returns false when the field is missing or of
// another type, and names it.
const json* member(const json& object, const char* key) {
    // A value that is not an object, such as the static empty object a failed child read returns,
    // yields nullptr for any key.
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

struct Reader {
    // Only the first failure is kept, so the error names the first bad field in reading order and
    // not the last.
    std::string missing;  // first field that was missing or of another type
    std::string outOfRange;  // first field that held a number its record cannot hold
    bool fail(const char* key) {
        if (missing.empty()) missing = key;
        return false;
    }
    bool failRange(const char* key) {
        if (outOfRange.empty()) outOfRange = key;
        // An out-of-range value also sets missing, so any read that fails on range also counts as
        // a failure.
        return fail(key);
    }
    bool number(const json& object, const char* key, double* out) {
        const json* v = member(object, key);
        if (!v || !v->is_number()) return fail(key);
        *out = v->get<double>();
        return true;
    }
    // A whole number too large for the record is refused, never wrapped.
    bool integer(const json& object, const char* key, long* out) {
        const json* v = member(object, key);
        if (!v || !v->is_number_integer()) return fail(key);
        // A positive value above LONG_MAX is refused here before it can wrap in the conversion to
        // long. Negative integers are not unsigned and pass on to get<long>.
        if (v->is_number_unsigned() && v->get<uint64_t>() > (uint64_t)LONG_MAX) return failRange(key);
        *out = v->get<long>();
        return true;
    }
    bool integer(const json& object, const char* key, int* out) {
        long value = 0;
        if (!integer(object, key, &value)) return false;
        // Example: 3000000000 fits a long on a 64-bit platform but not an int, so it is refused as
        // out of range.
        if (value < INT_MIN || value > INT_MAX) return failRange(key);
        *out = (int)value;
        return true;
    }
    std::string problem() const {
        // Out-of-range values are reported before missing ones, because an out-of-range value also
        // set missing.
        return outOfRange.empty() ? "the field \"" + missing + "\" is missing or of the wrong type"
                                  : "the field \"" + outOfRange + "\" holds a number out of range";
    }
    bool text(const json& object, const char* key, std::string* out) {
        const json* v = member(object, key);
        if (!v || !v->is_string()) return fail(key);
        *out = v->get<std::string>();
        return true;
    }
    bool flag(const json& object, const char* key, bool* out) {
        const json* v = member(object, key);
        if (!v || !v->is_boolean()) return fail(key);
        *out = v->get<bool>();
        return true;
    }
    const json& child(const json& object, const char* key) {
        // On failure it returns an empty object, so every read inside that child fails too. The
        // first failure recorded is then the parent's key.
        static const json empty = json::object();
        const json* v = member(object, key);
        if (!v || !v->is_object()) {
            fail(key);
            return empty;
        }
        return *v;
    }
};

// Fields added with schema version 2: read where present, marked unknown where not (a file
// without "schema_version" is version 1).
bool readLaterFields(const json& object, RunResult* run, std::string* error) {
    // A Reader of its own: a missing optional field marks only its own record unknown. Only an
    // out-of-range number fails the run.
    Reader r;
    run->schemaVersion = 1;
    // Without "schema_version", the file counts as version 1.
    r.integer(object, "schema_version", &run->schemaVersion);
    const json& stats = r.child(object, "stats");
    PacingStats* p = &run->pacing;
    // Pacing counts as known only if all three fields read, and the && stops at the first one
    // missing. The refresh period is read on its own.
    run->pacingKnown = r.number(stats, "low_1pct_fps", &p->low1PercentFps) &&
                       r.number(stats, "low_0_1pct_fps", &p->low01PercentFps) &&
                       r.integer(stats, "stutter_frames", &p->stutterFrames);
    r.number(stats, "refresh_period_ms", &p->refreshPeriodMs);
    const json& cpu = r.child(object, "cpu_time");
    // Either both CPU times are read, or both become -1, meaning unknown.
    if (!r.number(cpu, "user_s", &run->cpuUserSeconds) || !r.number(cpu, "system_s", &run->cpuSystemSeconds)) {
        run->cpuUserSeconds = run->cpuSystemSeconds = -1;
    }
    const json& gpu = r.child(object, "gpu_time");
    r.text(gpu, "note", &run->gpuTimeNote);
    const json& counted = r.child(object, "instructions");
    run->frameInstructions.clear();
    // A meter without a total, or a total without a meter, counts as not counted: the meter is
    // cleared and the total becomes -1.
    if (!r.text(counted, "meter", &run->meter) || !r.number(counted, "total", &run->instructions)) {
        run->meter.clear();
        run->instructions = -1;
    }
    // Defaults to 1 so that a file without the field never raises counter_multiplexed.
    run->counterFraction = 1;
    r.number(counted, "counter_running_fraction", &run->counterFraction);
    const json* frames = member(counted, "frames");
    // Entries that are not numbers are skipped, so the list may be shorter than the frame count.
    if (frames && frames->is_array()) {
        for (const json& count : *frames) {
            if (count.is_number()) run->frameInstructions.push_back(count.get<double>());
        }
    }
    const json& workload = r.child(object, "workload");
    std::string track, textures;
    // All three workload hashes must be present. Otherwise workloadHash is cleared and the two
    // numeric hashes keep the record's earlier values.
    if (r.text(workload, "hash", &run->workloadHash) && r.text(workload, "track_hash", &track) &&
        r.text(workload, "textures_hash", &textures)) {
        run->trackHash = strtoull(track.c_str(), nullptr, 16);
        run->texturesHash = strtoull(textures.c_str(), nullptr, 16);
    } else {
        run->workloadHash.clear();
    }
    const json* environment = member(object, "environment");
    // The environment counts as known when its object exists, even if some of its fields are
    // missing. Each field read on its own, so a missing one leaves the record's value.
    run->environmentKnown = environment && environment->is_object();
    if (run->environmentKnown) {
        RunEnvironment* e = &run->environment;
        r.text(*environment, "kernel", &e->kernel);
        r.text(*environment, "host_name", &e->hostName);
        r.integer(*environment, "memory_kb", &e->memoryKb);
        r.text(*environment, "cpu_model", &e->cpuModel);
        r.integer(*environment, "logical_cores", &e->logicalCores);
        r.text(*environment, "cpu_governor", &e->cpuGovernor);
        r.number(*environment, "load_average_start", &e->loadStart);
        r.number(*environment, "load_average_end", &e->loadEnd);
        r.number(*environment, "load_average_session_start", &e->loadSessionStart);
        r.text(*environment, "build_type", &e->buildType);
        r.flag(*environment, "sanitized", &e->sanitized);
        r.text(*environment, "compiler", &e->compiler);
        r.text(*environment, "revision", &e->revision);
        r.text(*environment, "date_utc", &e->dateUtc);
        r.integer(*environment, "process_id", &e->processId);
        const json* start = member(*environment, "start_monotonic_ns");
        // Read outside the Reader: a missing or non-integer value is neither an error nor a change
        // to the record.
        if (start && start->is_number_integer()) e->startMonotonicNs = start->get<int64_t>();
        e->variables.clear();
        const json* variables = member(*environment, "variables");
        if (variables && variables->is_object()) {
            // The JSON keeps the order the variables were written in. A variable whose value is
            // not a string is skipped.
            for (auto v = variables->begin(); v != variables->end(); ++v) {
                if (v.value().is_string()) e->variables.push_back({v.key(), v.value().get<std::string>()});
            }
        }
        e->runnerVariables.clear();
        const json* runnerVariables = member(*environment, "set_by_runner");
        if (runnerVariables && runnerVariables->is_array()) {
            for (const json& name : *runnerVariables) {
                if (name.is_string()) e->runnerVariables.push_back(name.get<std::string>());
            }
        }
    }
    // Only the flag ids are kept. An entry without a string "flag" is skipped, and that is
    // recorded as a failure in the Reader, which does not fail the run.
    run->validity.clear();
    const json* validity = member(object, "validity");
    if (validity && validity->is_array()) {
        for (const json& entry : *validity) {
            std::string id;
            if (r.text(entry, "flag", &id)) run->validity.push_back(id);
        }
    }
    // These fields are optional; one that is there must still fit its record.
    if (!r.outOfRange.empty()) {
        *error = r.problem();
        return false;
    }
    return true;
}

bool readRun(const json& object, RunResult* run, std::string* error) {
    Reader r;
    std::string program;
    // Checked first, so that a JSON file from another program is refused with that reason and not
    // with a missing field.
    if (!r.text(object, "program", &program) || program != programName) {
        *error = std::string("not a result of ") + programName;
        return false;
    }
    r.text(object, "version", &run->version);
    const json& gl = r.child(object, "gl");
    r.text(gl, "vendor", &run->vendor);
    r.text(gl, "renderer", &run->renderer);
    r.text(gl, "version", &run->glVersion);
    r.text(object, "video_driver", &run->videoDriver);
    const json& visual = r.child(object, "visual");
    VisualInfo* v = &run->visual;
    r.integer(visual, "red_bits", &v->redBits);
    r.integer(visual, "green_bits", &v->greenBits);
    r.integer(visual, "blue_bits", &v->blueBits);
    r.integer(visual, "alpha_bits", &v->alphaBits);
    r.integer(visual, "depth_bits", &v->depthBits);
    r.integer(visual, "accum_bits", &v->accumBits);
    r.flag(visual, "double_buffer", &v->doubleBuffer);
    r.flag(object, "swap_interval_0", &run->swapIntervalZero);
    const json& size = r.child(object, "size");
    r.integer(size, "width", &run->width);
    r.integer(size, "height", &run->height);
    const json& window = r.child(object, "window");
    r.integer(window, "width", &run->windowWidth);
    r.integer(window, "height", &run->windowHeight);
    r.text(object, "keys", &run->keys);
    r.number(object, "step_s", &run->step);
    r.integer(object, "warmup", &run->warmup);
    const json& stats = r.child(object, "stats");
    FrameStats* s = &run->stats;
    r.integer(stats, "frames", &s->frames);
    r.number(stats, "total_s", &s->totalSeconds);
    r.number(stats, "fps", &s->framesPerSecond);
    r.number(stats, "min_ms", &s->minMs);
    r.number(stats, "mean_ms", &s->meanMs);
    r.number(stats, "median_ms", &s->medianMs);
    r.number(stats, "p95_ms", &s->p95Ms);
    r.number(stats, "p99_ms", &s->p99Ms);
    r.number(stats, "max_ms", &s->maxMs);
    r.number(stats, "stddev_ms", &s->stddevMs);
    const json& memory = r.child(object, "memory_kb");
    r.integer(memory, "peak_after_warmup", &run->peakRssWarmupKb);
    r.integer(memory, "peak_at_end", &run->peakRssEndKb);
    r.integer(memory, "resident_after_warmup", &run->rssWarmupKb);
    r.integer(memory, "resident_at_end", &run->rssEndKb);
    std::string hash;
    // The hash is required, like the other Reader fields, and is written as hexadecimal.
    if (r.text(object, "hash", &hash)) run->hash = strtoull(hash.c_str(), nullptr, 16);
    // Driver and pictures are optional. When present, they are read by their own readers, which
    // never fail.
    if (const json* driver = member(object, "driver")) zrReadDriverJson(*driver, &run->driver);
    if (const json* pictures = member(object, "pictures")) zrReadPicturesJson(*pictures, &run->pictures);
    // Every required field is tried before this check, so the error names the first one missing.
    if (!r.missing.empty()) {
        *error = r.problem();
        return false;
    }
    // The later schema fields are read only once the core fields have all succeeded.
    return readLaterFields(object, run, error);
}

// The runs that failed, as failuresJson writes them; entries it cannot read are kept with what
// they hold, so that a failure is never lost to a missing field.
void readFailures(const json& object, std::vector<RunFailure>* failures) {
    // Every entry is kept, even one with missing fields, which stay at RunFailure's defaults. An
    // exit status written as null, meaning none, is not an integer and leaves the default.
    const json* list = member(object, "failed_runs");
    if (!list || !list->is_array()) return;
    for (const json& entry : *list) {
        RunFailure f;
        Reader r;
        r.text(entry, "arm", &f.arm);
        r.integer(entry, "run", &f.run);
        r.integer(entry, "block", &f.block);
        r.integer(entry, "exit_status", &f.status);
        r.text(entry, "reason", &f.reason);
        r.flag(entry, "repeated", &f.repeated);
        r.text(entry, "output", &f.output);
        failures->push_back(f);
    }
}

bool readRunList(const json& list, ScenarioResult* result, std::string* error) {
    // An empty list is refused here. Callers that accept a session that measured nothing test for
    // emptiness before calling.
    if (!list.is_array() || list.empty()) {
        *error = "\"runs\" is not a list of runs";
        return false;
    }
    for (const json& entry : list) {
        RunResult run;
        // The first unreadable run fails the whole list, with readRun's error. Runs read before it
        // remain in result->runs.
        if (!readRun(entry, &run, error)) return false;
        result->runs.push_back(run);
    }
    // The first run doubles as the scenario's single run, for readers that look at only one.
    result->run = result->runs.front();
    return true;
}

}  // namespace

std::string zrRunJson(const RunResult* run) { return dump(runJson(run)); }

std::string zrRunFileJson(const RunResult* run, const std::string& scenario, int metric) {
    // What the file measured, beside the run's own fields, near the top where a reader looks.
    const json fields = runJson(run);
    json out = {{"program", programName}, {"schema_version", schemaVersion}, {"version", run->version},
                {"scenario", scenario}, {"metric", zrMetricRow(metric)->name}};
    // The header fields come first, then every run field not already there. program,
    // schema_version and version are therefore not written twice, and scenario and metric stay
    // near the top.
    for (auto field = fields.begin(); field != fields.end(); ++field) {
        if (!out.contains(field.key())) out[field.key()] = field.value();
    }
    return dump(out);
}

// Every failed run, whether it was measured again or not: a crash is a finding.
json failuresJson(const std::vector<RunFailure>& failures) {
    json list = json::array();
    for (const RunFailure& f : failures) {
        json entry = {{"arm", f.arm}, {"run", f.run}};
        // A block of 0, meaning not an A/B run, is left out. A negative status is written as null,
        // meaning there was no exit status.
        if (f.block) entry["block"] = f.block;
        entry["exit_status"] = f.status < 0 ? json(nullptr) : json(f.status);
        entry["reason"] = f.reason;
        entry["repeated"] = f.repeated;
        entry["output"] = f.output;
        list.push_back(entry);
    }
    return list;
}

std::string zrSuiteJson(const std::vector<ScenarioResult>& scenarios, const std::string& version, int metric) {
    json list = json::array();
    for (const ScenarioResult& s : scenarios) {
        json entry = {{"scenario", s.name}, {"outcome", zrOutcomeName(s.outcome)}};
        // A scenario that ran gets its runs, their summary and a profile when one has runs. A
        // skipped or failed scenario gets its note, and also its runs if it measured any.
        if (s.outcome == ZR_SCENARIO_RAN) {
            entry["runs"] = runsJson(runsOf(s));
            entry["summary"] = summaryJson(runsOf(s));
            if (s.profile.runs > 0) entry["profile"] = profileJson(&s.profile);
        } else {
            entry["note"] = s.note;
            // A scenario that failed past the retries keeps the runs it measured before.
            if (!s.runs.empty()) entry["runs"] = runsJson(s.runs);
        }
        // Written for every scenario, even if empty, so that no failure goes unrecorded.
        entry["failed_runs"] = failuresJson(s.failures);
        list.push_back(entry);
    }
    return dump(json{{"program", programName}, {"schema_version", schemaVersion}, {"version", version},
                     {"metric", zrMetricRow(metric)->name}, {"suite", list}});
}

std::string zrRepeatedJson(const ScenarioResult* result, const std::string& version, int metric) {
    json out = {{"program", programName},
                {"schema_version", schemaVersion},
                {"version", version},
                {"scenario", result->name},
                {"metric", zrMetricRow(metric)->name},
                {"runs", runsJson(measuredRuns(*result))},
                {"summary", summaryJson(measuredRuns(*result))},
                {"failed_runs", failuresJson(result->failures)}};
    if (result->profile.runs > 0) out["profile"] = profileJson(&result->profile);
    return dump(out);
}

std::string zrAttributionJson(const Attribution* attribution) { return dump(attributionJson(attribution)); }

std::string zrAbJson(const AbOutcome* outcome, const RunOptions* options, const std::string& version) {
    json variables = json::object();
    for (const std::string& v : options->abVariables) {
        const size_t equals = v.find('=');
        // Each NAME=VALUE is split at its first '=', so the value keeps any later ones: A=b=c
        // gives A: "b=c".
        variables[v.substr(0, equals)] = v.substr(equals + 1);
    }
    json blocks = json::array();
    for (const AbBlock& b : outcome->blocks) {
        blocks.push_back({{"a1_median_ms", b.a1Ms}, {"b1_median_ms", b.b1Ms}, {"b2_median_ms", b.b2Ms},
                          {"a2_median_ms", b.a2Ms}, {"frame_time_ratio", b.ratio}, {"fps_ratio", b.fpsRatio}});
    }
    auto ratioJson = [](const Verdict* v) {
        // "t" and "order" name the kind of interval; anything else is written as "none".
        return json{{"median", v->ratio.median}, {"low", v->ratio.low}, {"high", v->ratio.high},
                    {"level", v->ratio.level}, {"wanted_level", v->ratio.wanted},
                    {"interval", v->interval == ZR_INTERVAL_T ? "t" : v->interval == ZR_INTERVAL_ORDER ? "order" : "none"}};
    };
    json sides = json::array();
    for (const ScenarioResult& s : outcome->sides) {
        json side = {{"side", s.name}, {"runs", runsJson(s.runs)}};
        if (s.profile.runs > 0) side["profile"] = profileJson(&s.profile);
        sides.push_back(side);
    }
    // The verdict is empty when no block was measured. "where" holds the attribution only when the
    // metric is instructions, and is null otherwise.
    return dump(json{{"program", programName},
                     {"schema_version", schemaVersion},
                     {"version", version},
                     {"ab",
                      {{"order", "A B B A"},
                       {"metric", zrMetricRow(options->metric)->name},
                       {"metric_unit", zrMetricRow(options->metric)->unit},
                       {"b_variables", variables},
                       {"threshold_pct", options->thresholdPct},
                       {"looks", outcome->plan.looks.size()},
                       {"look_blocks", outcome->plan.looks},
                       {"look_level", outcome->plan.level},
                       {"blocks", blocks},
                       {"frame_time_ratio", ratioJson(&outcome->frameTime)},
                       {"fps_ratio", ratioJson(&outcome->fps)},
                       {"verdict", outcome->blocks.empty() ? "" : zrVerdictLine(&outcome->frameTime)},
                       {"exit_status", outcome->exitStatus},
                       {"stopped", outcome->stopped},
                       {"workload_differences", outcome->workloadDifferences},
                       {"where", options->metric == ZR_METRIC_INSTRUCTIONS ? attributionJson(&outcome->where) : json(nullptr)},
                       {"failed_runs", failuresJson(outcome->failures)}}},
                     {"sides", sides}});
}

int zrReadRunJson(const std::string& text, RunResult* run, std::string* error) {
    // Parses without exceptions: a parse error yields a discarded value, which is reported as "not
    // JSON".
    const json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        *error = "not JSON";
        return 0;
    }
    // Reads a file that holds one run. A suite or a list of runs has no top-level "program" field
    // of its own, or fails on its first missing field.
    return readRun(parsed, run, error) ? 1 : 0;
}

int zrReadResults(const std::string& text, std::vector<ScenarioResult>* results, bool* isSuite,
                  std::string* error) {
    ResultFile file;
    if (!zrReadResultFile(text, &file, error)) return 0;
    *results = file.results;
    *isSuite = file.isSuite;
    return 1;
}

int zrReadResultFile(const std::string& text, ResultFile* file, std::string* error) {
    *file = ResultFile();
    std::vector<ScenarioResult>* results = &file->results;
    const json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        *error = "not JSON";
        return 0;
    }
    // An A/B file is refused before anything else, because its runs are not comparable results of
    // their own.
    if (member(parsed, "ab")) {
        *error = "an --ab result holds its own verdict; --compare reads run and suite results";
        return 0;
    }
    const json* suite = member(parsed, "suite");
    file->isSuite = suite != nullptr;
    if (!suite) {
        ScenarioResult single;
        // A file written before results named their scenario is of the scenario "run".
        single.name = "run";
        const json* name = member(parsed, "scenario");
        if (name && name->is_string() && !name->get<std::string>().empty()) single.name = name->get<std::string>();
        const json* runs = member(parsed, "runs");
        if (runs) {
            std::string program;
            // Checked here because an empty runs list is never passed to readRun, which would
            // otherwise check the program name.
            if (!Reader().text(parsed, "program", &program) || program != programName) {
                *error = std::string("not a result of ") + programName;
                return 0;
            }
            if (runs->is_array() && runs->empty()) {
                // Every run failed: a session that measured nothing, not a malformed file.
                single.outcome = ZR_SCENARIO_FAILED;
                single.note = "no run was measured";
            } else if (!readRunList(*runs, &single, error)) {
                return 0;
            }
            readProfile(parsed, &single.profile);
        } else {
            // A file that holds a single run: its run also becomes the scenario's one-element runs
            // list.
            if (!readRun(parsed, &single.run, error)) return 0;
            single.runs.push_back(single.run);
        }
        readFailures(parsed, &single.failures);
        results->push_back(single);
    } else if (!suite->is_array()) {
        *error = "\"suite\" is not a list";
        return 0;
    } else {
        for (const json& entry : *suite) {
            ScenarioResult s;
            Reader r;
            std::string outcome;
            // Every suite entry needs a name and an outcome; the error names the first one
            // missing.
            if (!r.text(entry, "scenario", &s.name) || !r.text(entry, "outcome", &outcome)) {
                *error = "a suite entry has no \"" + r.missing + "\"";
                return 0;
            }
            if (outcome == "ran") {
                // Version 1 held one run as "result"; later versions every run as "runs".
                const json* result = member(entry, "result");
                const json* runs = member(entry, "runs");
                // "runs" is preferred when both it and the version 1 "result" are present.
                if (runs) {
                    if (!readRunList(*runs, &s, error)) {
                        *error = "scenario " + s.name + ": " + *error;
                        return 0;
                    }
                } else if (!result || !readRun(*result, &s.run, error)) {
                    *error = "scenario " + s.name + ": " + (result ? *error : "no result");
                    return 0;
                } else {
                    s.runs.push_back(s.run);
                }
            } else {
                // Any outcome other than "ran" or "skipped" is read as a failure.
                s.outcome = outcome == "skipped" ? ZR_SCENARIO_SKIPPED : ZR_SCENARIO_FAILED;
                r.text(entry, "note", &s.note);
                // A scenario that failed keeps the runs it measured before.
                const json* runs = member(entry, "runs");
                // A failed entry with an empty list is accepted as having measured nothing,
                // because readRunList refuses empty lists.
                if (runs && runs->is_array() && !runs->empty() && !readRunList(*runs, &s, error)) {
                    *error = "scenario " + s.name + ": " + *error;
                    return 0;
                }
            }
            readProfile(entry, &s.profile);
            readFailures(entry, &s.failures);
            results->push_back(s);
        }
    }
    // What each run's figure is of. A file written before results named their metric: counted
    // runs carry their meter.
    const json* metric = member(parsed, "metric");
    if (metric) {
        // A metric that is present must be a name this program knows. Otherwise the whole file is
        // refused.
        if (!metric->is_string() || zrMetricByName(metric->get<std::string>()) < 0) {
            *error = "the field \"metric\" names no metric of this program (" + zrMetricNames() + ")";
            return 0;
        }
        file->metric = metric->get<std::string>();
    } else {
        // Without a "metric" field, one run with a meter anywhere in the file makes it a file of
        // counted runs, and otherwise it is a file of timed runs.
        bool counted = false;
        for (const ScenarioResult& s : *results) {
            for (const RunResult& run : s.runs) counted = counted || !run.meter.empty();
        }
        file->metric = zrMetricRow(counted ? ZR_METRIC_INSTRUCTIONS : ZR_METRIC_TIME)->name;
    }
    return 1;
}

namespace {

bool anyGpuTime(const std::vector<RunResult>& runs) {
    for (const RunResult& run : runs) {
        if (!run.gpuMs.empty()) return true;
    }
    return false;
}

// The rows of the runs, each begun with prefix: "run,frame,frame_ms,param[,gpu_ms]".
void csvRows(const std::string& prefix, const std::vector<RunResult>& runs, bool gpu, std::string* out) {
    // Runs are numbered from 1 and frames from 0. Each frame's param comes from the same index in
    // params.
    char row[128];
    for (size_t r = 0; r < runs.size(); ++r) {
        const RunResult& run = runs[r];
        for (size_t i = 0; i < run.frameMs.size(); ++i) {
            int length = snprintf(row, sizeof row, "%zu,%zu,%.6f,%.6f", r + 1, i, run.frameMs[i],
                                  (double)run.params[i]);
            if (gpu) {
                // A run without GPU times, or a frame with a negative GPU time, gets an empty
                // gpu_ms field so that the columns stay aligned.
                if (i < run.gpuMs.size() && run.gpuMs[i] >= 0) {
                    snprintf(row + length, sizeof row - (size_t)length, ",%.6f", run.gpuMs[i]);
                } else {
                    snprintf(row + length, sizeof row - (size_t)length, ",");
                }
            }
            *out += prefix + row + "\n";
        }
    }
}

}  // namespace

std::string zrRunCsv(const RunResult* run) { return zrRunsCsv(std::vector<RunResult>{*run}); }

std::string zrRunsCsv(const std::vector<RunResult>& runs) {
    // The gpu_ms column is written for every run as soon as one run has GPU times.
    const bool gpu = anyGpuTime(runs);
    std::string out = gpu ? "run,frame,frame_ms,param,gpu_ms\n" : "run,frame,frame_ms,param\n";
    csvRows("", runs, gpu, &out);
    return out;
}

std::string zrSuiteCsv(const std::vector<ScenarioResult>& scenarios) {
    bool gpu = false;
    // The column is decided over every scenario first, so that every row of the file has the same
    // number of columns.
    for (const ScenarioResult& s : scenarios) gpu = gpu || anyGpuTime(runsOf(s));
    std::string out = gpu ? "scenario,run,frame,frame_ms,param,gpu_ms\n" : "scenario,run,frame,frame_ms,param\n";
    for (const ScenarioResult& s : scenarios) {
        // Only scenarios that ran get rows; skipped and failed ones have no frames here.
        if (s.outcome == ZR_SCENARIO_RAN) csvRows(s.name + ",", runsOf(s), gpu, &out);
    }
    return out;
}

int zrReadRunCsv(const std::string& text, RunResult* run, std::string* error) {
    run->frameMs.clear();
    run->params.clear();
    run->gpuMs.clear();
    // The format is told from the header alone: a leading "run," means a run column, and a
    // trailing ",gpu_ms" means a GPU column.
    const std::string header = text.substr(0, text.find('\n'));
    // This runner writes a run column; one before it did not.
    const bool runColumn = header.compare(0, 4, "run,") == 0;
    const bool gpuColumn = header.size() >= 7 && header.compare(header.size() - 7, 7, ",gpu_ms") == 0;
    size_t line = text.find('\n');  // past the header
    int row = 0;
    // Stops at the end of the text or at a final newline with nothing after it.
    while (line != std::string::npos && line + 1 < text.size()) {
        const char* start = text.c_str() + line + 1;
        unsigned long runNumber = 1, index = 0;
        double ms = 0, param = 0;
        int consumed = 0;
        const bool parsed =
            runColumn ? sscanf(start, "%lu,%lu,%lf,%lf%n", &runNumber, &index, &ms, &param, &consumed) == 4
                      : sscanf(start, "%lu,%lf,%lf%n", &index, &ms, &param, &consumed) == 3;
        // Frame indices must count up from 0 without gaps. A file holding a second run, whose
        // frames start again at 0, is refused at that run's first row.
        if (!parsed || index != (unsigned long)row) {
            *error = "frame row " + std::to_string(row) + " is malformed";
            return 0;
        }
        if (gpuColumn) {
            double gpu = -1;
            // After the parsed fields there must be a comma. A comma followed directly by a
            // newline is an empty field and stores -1, the same value the writer turns into an
            // empty field.
            if (start[consumed] != ',' ||
                (start[consumed + 1] != '\n' && sscanf(start + consumed + 1, "%lf", &gpu) != 1)) {
                *error = "frame row " + std::to_string(row) + " has no gpu_ms field";
                return 0;
            }
            run->gpuMs.push_back(gpu);
        }
        run->frameMs.push_back(ms);
        // Params are held as float, so the six decimals written may not all come back.
        run->params.push_back((float)param);
        ++row;
        line = text.find('\n', line + 1);
    }
    return 1;
}
