// Result files: a run or a suite as JSON, the frame times as CSV, and both read back.
#include <stdio.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "runner/zr_run_files.h"
#include "runner/zr_run_picture_json.h"
#include "runner/zr_run_results.h"

// Fields in the order they are written, so the file reads top down.
using json = nlohmann::ordered_json;

namespace {

// Written into every result file and required by readRun, which refuses a file whose "program"
// field is missing or different.
const char* const programName = "tarnwheel-bench";

// The keys here must match the ones readRun reads under "stats", or written files cannot be read
// back.
json statsJson(const FrameStats* s) {
    return json{{"frames", s->frames},   {"total_s", s->totalSeconds}, {"fps", s->framesPerSecond},
                {"min_ms", s->minMs},    {"mean_ms", s->meanMs},       {"median_ms", s->medianMs},
                {"p95_ms", s->p95Ms},    {"p99_ms", s->p99Ms},         {"max_ms", s->maxMs},
                {"stddev_ms", s->stddevMs}};
}

// Groups the GL strings, the visual, the sizes and the memory figures under nested objects.
// readRun reads the same layout, and it parses the hash text back as hexadecimal.
json runJson(const RunResult* run) {
    const VisualInfo* v = &run->visual;
    return json{
        {"program", programName},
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
}

// Indents by 2 spaces and ends with a newline. The replace handler keeps serialisation from
// throwing on bad bytes.
std::string dump(const json& value) {
    // Driver strings are not ours: bytes that are not UTF-8 are replaced, never a failure.
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Field access that never throws: each returns false when the field is missing or of
// another type, and names it.
const json* member(const json& object, const char* key) {
    // A value that is not an object gives null, just like a missing key, so callers can pass any
    // JSON value.
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Keeps the name of the first field that failed and lets later reads go on. This way one pass
// reports the first problem, and fields that did read are still filled. A failed read leaves its
// output untouched.
struct Reader {
    std::string missing;  // first field that was missing or of another type
    bool fail(const char* key) {
        if (missing.empty()) missing = key;
        return false;
    }
    bool number(const json& object, const char* key, double* out) {
        const json* v = member(object, key);
        if (!v || !v->is_number()) return fail(key);
        *out = v->get<double>();
        return true;
    }
    bool integer(const json& object, const char* key, long* out) {
        const json* v = member(object, key);
        // Requires an integer in the JSON, so 3.0 is refused for integer fields.
        if (!v || !v->is_number_integer()) return fail(key);
        *out = v->get<long>();
        return true;
    }
    bool integer(const json& object, const char* key, int* out) {
        long value = 0;
        if (!integer(object, key, &value)) return false;
        *out = (int)value;
        return true;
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
    // A missing child gives a shared, static empty object, so the reads of its fields fail quietly
    // without changing the name already recorded, which is the child's own.
    const json& child(const json& object, const char* key) {
        static const json empty = json::object();
        const json* v = member(object, key);
        if (!v || !v->is_object()) {
            fail(key);
            return empty;
        }
        return *v;
    }
};

bool readRun(const json& object, RunResult* run, std::string* error) {
    Reader r;
    std::string program;
    // This is the only check that stops the read at once. Every other field is read and its
    // failure only noted.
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
    // The hash is parsed only when its text is present. strtoull with base 16 ignores anything
    // after the hexadecimal digits.
    if (r.text(object, "hash", &hash)) run->hash = strtoull(hash.c_str(), nullptr, 16);
    // The driver and pictures groups are optional. A missing group is not an error, and what their
    // readers return is not checked.
    if (const json* driver = member(object, "driver")) zrReadDriverJson(*driver, &run->driver);
    if (const json* pictures = member(object, "pictures")) zrReadPicturesJson(*pictures, &run->pictures);
    if (!r.missing.empty()) {
        *error = "the field \"" + r.missing + "\" is missing or of the wrong type";
        return false;
    }
    return true;
}

}  // namespace

std::string zrRunJson(const RunResult* run) { return dump(runJson(run)); }

std::string zrSuiteJson(const std::vector<ScenarioResult>& scenarios, const std::string& version) {
    json list = json::array();
    for (const ScenarioResult& s : scenarios) {
        // A scenario that ran carries its full result; any other outcome carries only its note.
        json entry = {{"scenario", s.name}, {"outcome", zrOutcomeName(s.outcome)}};
        if (s.outcome == ZR_SCENARIO_RAN) {
            entry["result"] = runJson(&s.run);
        } else {
            entry["note"] = s.note;
        }
        list.push_back(entry);
    }
    return dump(json{{"program", programName}, {"version", version}, {"suite", list}});
}

int zrReadRunJson(const std::string& text, RunResult* run, std::string* error) {
    // With exceptions turned off, the parser returns a discarded value on a syntax error instead
    // of throwing.
    const json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        *error = "not JSON";
        return 0;
    }
    return readRun(parsed, run, error) ? 1 : 0;
}

int zrReadResults(const std::string& text, std::vector<ScenarioResult>* results, bool* isSuite,
                  std::string* error) {
    results->clear();
    const json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        *error = "not JSON";
        return 0;
    }
    const json* suite = member(parsed, "suite");
    *isSuite = suite != nullptr;
    if (!suite) {
        ScenarioResult single;
        single.name = "run";
        if (!readRun(parsed, &single.run, error)) return 0;
        results->push_back(single);
        return 1;
    }
    if (!suite->is_array()) {
        *error = "\"suite\" is not a list";
        return 0;
    }
    // Stops at the first bad entry and returns 0, with the entries before it already in results.
    for (const json& entry : *suite) {
        ScenarioResult s;
        Reader r;
        std::string outcome;
        if (!r.text(entry, "scenario", &s.name) || !r.text(entry, "outcome", &outcome)) {
            *error = "a suite entry has no \"" + r.missing + "\"";
            return 0;
        }
        if (outcome == "ran") {
            const json* result = member(entry, "result");
            if (!result || !readRun(*result, &s.run, error)) {
                *error = "scenario " + s.name + ": " + (result ? *error : "no result");
                return 0;
            }
        } else {
            // Any outcome other than "ran" or "skipped" counts as failed. The note is optional,
            // and a missing note is not reported.
            s.outcome = outcome == "skipped" ? ZR_SCENARIO_SKIPPED : ZR_SCENARIO_FAILED;
            r.text(entry, "note", &s.note);
        }
        results->push_back(s);
    }
    return 1;
}

// Each row has the form index,ms,param with six decimals, for example "0,16.666667,0.250000".
// zrReadRunCsv skips the header and reads rows in this form.
std::string zrRunCsv(const RunResult* run) {
    std::string out = "frame,frame_ms,param\n";
    char row[96];
    for (size_t i = 0; i < run->frameMs.size(); ++i) {
        snprintf(row, sizeof row, "%zu,%.6f,%.6f\n", i, run->frameMs[i], (double)run->params[i]);
        out += row;
    }
    return out;
}

std::string zrSuiteCsv(const std::vector<ScenarioResult>& scenarios) {
    std::string out = "scenario,frame,frame_ms,param\n";
    char row[96];
    for (const ScenarioResult& s : scenarios) {
        for (size_t i = 0; i < s.run.frameMs.size(); ++i) {
            // The row text starts with a comma, so that the scenario name can be put in front of
            // it. These rows have one more column than zrReadRunCsv reads.
            snprintf(row, sizeof row, ",%zu,%.6f,%.6f\n", i, s.run.frameMs[i],
                     (double)s.run.params[i]);
            out += s.name + row;
        }
    }
    return out;
}

int zrReadRunCsv(const std::string& text, RunResult* run, std::string* error) {
    run->frameMs.clear();
    run->params.clear();
    // Skips the header line. The loop stops when no newline remains or the last newline ends the
    // text, so a final newline adds no row. For "h\n0,16.5,0.25\n1,17,0.5\n", two rows are read.
    size_t line = text.find('\n');  // past the header
    int row = 0;
    while (line != std::string::npos && line + 1 < text.size()) {
        const char* start = text.c_str() + line + 1;
        unsigned long index = 0;
        double ms = 0, param = 0;
        // Each row's index must equal its position, so rows must run 0, 1, 2 and so on without
        // gaps. Text that has no newline at all gives zero rows and success.
        if (sscanf(start, "%lu,%lf,%lf", &index, &ms, &param) != 3 || index != (unsigned long)row) {
            *error = "frame row " + std::to_string(row) + " is malformed";
            return 0;
        }
        run->frameMs.push_back(ms);
        run->params.push_back((float)param);
        ++row;
        line = text.find('\n', line + 1);
    }
    return 1;
}
