// The expectations file: reading and checking it, finding an entry, putting one in.
//
// {
//   "format": 1,
//   "scenarios": {
//     "fog-off": {
//       "llvmpipe": {
//         "blessed_on": {"renderer": "...", "gl_version": "...", "mesa": "22.3.6",
//                        "video_driver": "x11", "visual": "...", "program": "..."},
//         "workload": {"size": "320x200", "keys": "o", "track": "", "step_s": 0.0166...,
//                      "warmup": 10, "frames": 60},
//         "label": "flaky", "reason": "...",                      (optional)
//         "checkpoints": [
//           {"frame": 14, "hash": "0123456789abcdef", "picture": "fog-off/llvmpipe/frame-0014.png"},
//           {"frame": 59, "hash": "...", "picture": "...", "label": "broken", "reason": "..."}
//         ]}}}}
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "runner/files/zr_run_files.h"
#include "runner/pictures/zr_run_expectations.h"

using json = nlohmann::ordered_json;

namespace {

// This is the only "format" value accepted, and zrExpectationsWith writes it into every file it
// produces.
const int formatVersion = 1;

// Reads fields with their place in the file for the first problem: never throws.
struct FieldReader {
    std::string problem;  // "FIELD: what is wrong"
    // Only the first problem is kept, so later failures cannot replace its message. It returns
    // false, which lets callers write return r->fail(...).
    bool fail(const std::string& field, const std::string& what) {
        if (problem.empty()) problem = field + ": " + what;
        return false;
    }
    // A null result means the key is absent. It is recorded as a problem only when required.
    const json* member(const json& object, const std::string& at, const char* key, bool required) {
        const auto found = object.find(key);
        if (found == object.end()) {
            if (required) fail(at + "." + key, "missing");
            return nullptr;
        }
        return &*found;
    }
    // A missing optional key returns true and leaves *out unchanged, so the field keeps its
    // default.
    bool text(const json& object, const std::string& at, const char* key, std::string* out,
              bool required = true) {
        const json* v = member(object, at, key, required);
        if (!v) return !required;
        if (!v->is_string()) return fail(at + "." + key, "wants a text");
        *out = v->get<std::string>();
        return true;
    }
    // Only JSON integers pass, so 10.0 is rejected. The bounds are compared as long long before
    // the cast to int.
    bool count(const json& object, const std::string& at, const char* key, long low, long high,
               int* out) {
        const json* v = member(object, at, key, true);
        if (!v) return false;
        if (!v->is_number_integer() || v->get<long long>() < low || v->get<long long>() > high) {
            return fail(at + "." + key, "wants a whole number from " + std::to_string(low) +
                                            " to " + std::to_string(high));
        }
        *out = (int)v->get<long long>();
        return true;
    }
};

// Exactly 16 hexadecimal digits fit 64 bits, so strtoull cannot exceed its range. Either letter
// case is accepted.
bool parseHash(const std::string& text, uint64_t* hash) {
    if (text.size() != 16) return false;
    for (char c : text) {
        if (!isxdigit((unsigned char)c)) return false;
    }
    *hash = strtoull(text.c_str(), nullptr, 16);
    return true;
}

bool knownLabel(const std::string& label) {
    return label == "skip" || label == "flaky" || label == "broken";
}

// A relative path of safe names ending in ".png": it cannot leave the file's folder.
bool safePicturePath(const std::string& path) {
    if (path.size() < 5 || path.compare(path.size() - 4, 4, ".png") != 0) return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        if (!zrSafeName(path.substr(start, slash == std::string::npos ? std::string::npos
                                                                       : slash - start))) {
            return false;
        }
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// WIDTHxHEIGHT, each 1 to 16384 as --size takes them; digits only, so nothing overflows.
bool parseSize(const std::string& text, int* width, int* height) {
    const size_t cross = text.find('x');
    if (cross == std::string::npos) return false;
    const std::string parts[] = {text.substr(0, cross), text.substr(cross + 1)};
    int* out[] = {width, height};
    for (int i = 0; i < 2; ++i) {
        if (parts[i].empty() || parts[i].size() > 5) return false;
        long value = 0;
        for (char c : parts[i]) {
            if (!isdigit((unsigned char)c)) return false;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 16384) return false;
        *out[i] = (int)value;
    }
    return true;
}

// The label is optional, and an empty string counts as absent. A present label must be skip, flaky
// or broken, and must have a non-empty reason.
bool readLabel(FieldReader* r, const json& object, const std::string& at, std::string* label,
               std::string* reason) {
    if (!r->text(object, at, "label", label, false)) return false;
    if (label->empty()) return true;
    if (!knownLabel(*label)) return r->fail(at + ".label", "wants skip, flaky or broken");
    if (!r->text(object, at, "reason", reason)) return false;
    if (reason->empty()) return r->fail(at + ".reason", "wants the reason for the label");
    return true;
}

bool readEntry(FieldReader* r, const json& value, const std::string& at, ExpectedEntry* entry) {
    if (!value.is_object()) return r->fail(at, "wants an object");
    // blessed_on and each of its fields may be missing, and missing fields stay empty.
    const json* blessed = r->member(value, at, "blessed_on", false);
    if (blessed) {
        const std::string b = at + ".blessed_on";
        if (!blessed->is_object()) return r->fail(b, "wants an object");
        BlessedOn* o = &entry->blessedOn;
        if (!r->text(*blessed, b, "renderer", &o->renderer, false) ||
            !r->text(*blessed, b, "gl_version", &o->glVersion, false) ||
            !r->text(*blessed, b, "mesa", &o->mesaVersion, false) ||
            !r->text(*blessed, b, "video_driver", &o->videoDriver, false) ||
            !r->text(*blessed, b, "visual", &o->visual, false) ||
            !r->text(*blessed, b, "program", &o->program, false)) {
            return false;
        }
    }
    const json* work = r->member(value, at, "workload", true);
    if (!work) return false;
    const std::string w = at + ".workload";
    if (!work->is_object()) return r->fail(w, "wants an object");
    PictureWorkload* load = &entry->workload;
    std::string size;
    if (!r->text(*work, w, "size", &size)) return false;
    if (!parseSize(size, &load->width, &load->height)) {
        return r->fail(w + ".size", "wants WIDTHxHEIGHT, each 1 to 16384");
    }
    if (!r->text(*work, w, "keys", &load->keys) || !r->text(*work, w, "track", &load->track)) {
        return false;
    }
    const json* step = r->member(*work, w, "step_s", true);
    if (!step) return false;
    // As --step: the ride keeps it as a float, where it must stay finite and above 0.
    const double seconds = step->is_number() ? step->get<double>() : 0;
    if (!step->is_number() || !std::isfinite(seconds) || !std::isfinite((float)seconds) ||
        !((float)seconds > 0.0f)) {
        return r->fail(w + ".step_s", "wants a positive number of seconds, finite as a float");
    }
    load->step = step->get<double>();
    if (!r->count(*work, w, "warmup", 0, 10000000, &load->warmup) ||
        !r->count(*work, w, "frames", 1, 10000000, &load->frames)) {
        return false;
    }
    if (!readLabel(r, value, at, &entry->label, &entry->reason)) return false;
    const json* list = r->member(value, at, "checkpoints", true);
    if (!list) return false;
    const std::string c = at + ".checkpoints";
    if (!list->is_array()) return r->fail(c, "wants a list");
    // An entry may have no checkpoints only when it is labelled skip.
    if (list->empty() && entry->label != "skip") {
        return r->fail(c, "is empty: bless the scenario, or label it skip");
    }
    for (size_t i = 0; i < list->size(); ++i) {
        const json& item = (*list)[i];
        const std::string p = c + "[" + std::to_string(i) + "]";
        if (!item.is_object()) return r->fail(p, "wants an object");
        ExpectedCheckpoint point;
        // The upper bound uses frames, which was read just above, so a checkpoint cannot name a
        // frame beyond the workload. Comparing with the last frame kept enforces strictly
        // ascending frames.
        if (!r->count(item, p, "frame", 0, load->frames - 1, &point.frame)) return false;
        if (!load->checkpoints.empty() && point.frame <= load->checkpoints.back()) {
            return r->fail(p + ".frame", "wants frames in ascending order, each once");
        }
        std::string hash;
        // A present hash that is not a text fails here. The member test that follows tells an
        // absent hash from a present one, and picture is read only when there is a hash.
        if (!r->text(item, p, "hash", &hash, false)) return false;
        if (r->member(item, p, "hash", false)) {
            if (!parseHash(hash, &point.hash)) return r->fail(p + ".hash", "wants 16 hexadecimal digits");
            point.hasHash = true;
            if (!r->text(item, p, "picture", &point.picture)) return false;
            if (!safePicturePath(point.picture)) {
                return r->fail(p + ".picture", "wants a .png path inside the file's folder");
            }
        }
        if (!readLabel(r, item, p, &point.label, &point.reason)) return false;
        // A checkpoint needs a hash, its own label, or a label on its entry.
        if (!point.hasHash && point.label.empty() && entry->label.empty()) {
            return r->fail(p, "wants a hash or a label");
        }
        // The workload keeps the checkpoint frames too, so zrWorkloadDifference can compare them
        // with this run's frames.
        load->checkpoints.push_back(point.frame);
        entry->checkpoints.push_back(point);
    }
    return true;
}

// ordered_json keeps insertion order, so keys are written in the order readEntry reads them.
// blessed_on is always written in full, even with empty texts. Label and reason, and hash and
// picture, appear only when set, matching what the reader accepts.
json entryJson(const ExpectedEntry& entry) {
    const BlessedOn& b = entry.blessedOn;
    const PictureWorkload& w = entry.workload;
    json value = {
        {"blessed_on", {{"renderer", b.renderer}, {"gl_version", b.glVersion},
                        {"mesa", b.mesaVersion}, {"video_driver", b.videoDriver},
                        {"visual", b.visual}, {"program", b.program}}},
        {"workload", {{"size", std::to_string(w.width) + "x" + std::to_string(w.height)},
                      {"keys", w.keys}, {"track", w.track}, {"step_s", w.step},
                      {"warmup", w.warmup}, {"frames", w.frames}}},
    };
    if (!entry.label.empty()) {
        value["label"] = entry.label;
        value["reason"] = entry.reason;
    }
    json list = json::array();
    for (const ExpectedCheckpoint& point : entry.checkpoints) {
        json item = {{"frame", point.frame}};
        if (point.hasHash) {
            item["hash"] = zrHashText(point.hash);
            item["picture"] = point.picture;
        }
        if (!point.label.empty()) {
            item["label"] = point.label;
            item["reason"] = point.reason;
        }
        list.push_back(item);
    }
    value["checkpoints"] = list;
    return value;
}

}  // namespace

// A name is 1 to 64 characters, does not start with '.', and contains only letters, digits and . _
// - @. So it holds no '/', and neither "." nor ".." passes.
int zrSafeName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') return 0;
    for (char c : name) {
        if (!isalnum((unsigned char)c) && c != '.' && c != '_' && c != '-' && c != '@') return 0;
    }
    return 1;
}

// exists and the raw text are kept so zrExpectationsWith can rewrite the file from its text.
int zrParseExpectations(const std::string& path, const std::string& text,
                        Expectations* expectations, std::string* error) {
    *expectations = Expectations();
    expectations->path = path;
    expectations->exists = true;
    expectations->text = text;
    // A key twice in one object would keep only its last value and hide the other entry:
    // the parser's callback sees every key, by the path of keys above it.
    std::vector<std::vector<std::string>> seen;
    std::vector<std::string> at;
    std::string twice;
    const json::parser_callback_t noteKeys = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            seen.emplace_back();
            at.resize(seen.size());
        } else if (event == json::parse_event_t::object_end && !seen.empty()) {
            seen.pop_back();
        } else if (event == json::parse_event_t::key && !seen.empty() && parsed.is_string()) {
            const std::string key = parsed.get<std::string>();
            std::vector<std::string>& keys = seen.back();
            at[seen.size() - 1] = key;
            if (twice.empty() && std::find(keys.begin(), keys.end(), key) != keys.end()) {
                for (size_t i = 0; i < seen.size(); ++i) twice += (i ? "." : "") + at[i];
            }
            keys.push_back(key);
        }
        return true;
    };
    // With exceptions off, malformed text yields a discarded value instead of throwing.
    const json document = json::parse(text, noteKeys, false);
    if (document.is_discarded()) {
        *error = path + ": not JSON";
        return 0;
    }
    if (!twice.empty()) {
        *error = path + ": " + twice + ": named twice in one object";
        return 0;
    }
    FieldReader r;
    // Each step runs only if every earlier one passed. `|| r.fail(...)` records the problem and
    // yields false.
    bool ok = document.is_object() || r.fail("(top)", "wants an object");
    const json* format = ok ? r.member(document, "", "format", true) : nullptr;
    ok = ok && format &&
         ((format->is_number_integer() && format->get<long long>() == formatVersion) ||
          r.fail(".format", "wants " + std::to_string(formatVersion) +
                                ", the format this program reads and writes"));
    const json* scenarios = ok ? r.member(document, "", "scenarios", true) : nullptr;
    ok = ok && scenarios && (scenarios->is_object() || r.fail(".scenarios", "wants an object"));
    if (ok) {
        // ordered_json keeps the file's order, so entries follow it. The first bad scenario or
        // family stops both loops.
        for (const auto& scenario : scenarios->items()) {
            const std::string at = ".scenarios." + scenario.key();
            if (!zrSafeName(scenario.key())) {
                ok = r.fail(at, "is not a scenario name (letters, digits, . _ - @)");
                break;
            }
            if (!scenario.value().is_object()) {
                ok = r.fail(at, "wants an object with one entry per renderer family");
                break;
            }
            for (const auto& family : scenario.value().items()) {
                ExpectedEntry entry;
                entry.scenario = scenario.key();
                entry.family = family.key();
                if (!zrSafeName(family.key())) {
                    ok = r.fail(at + "." + family.key(), "is not a renderer family name");
                    break;
                }
                if (!readEntry(&r, family.value(), at + "." + family.key(), &entry)) {
                    ok = false;
                    break;
                }
                expectations->entries.push_back(entry);
            }
            if (!ok) break;
        }
    }
    if (!ok) {
        // Field paths are written without the leading dot.
        std::string problem = r.problem;
        if (!problem.empty() && problem[0] == '.') problem.erase(0, 1);
        *error = path + ": " + problem;
        return 0;
    }
    return 1;
}

int zrLoadExpectations(const std::string& path, bool mayBeMissing, Expectations* expectations,
                       std::string* error) {
    std::string text;
    // The probe only tells a missing file (ENOENT) apart from other cases. Any other failure to
    // open is left for zrReadFile to report.
    FILE* probe = fopen(path.c_str(), "rb");
    if (!probe && errno == ENOENT && mayBeMissing) {
        *expectations = Expectations();
        expectations->path = path;
        return 1;
    }
    if (probe) fclose(probe);
    if (!zrReadFile(path, &text, error)) return 0;
    return zrParseExpectations(path, text, expectations, error);
}

// The first match is returned. zrParseExpectations rejects a repeated key, so a file it accepted
// has at most one entry per scenario and family.
const ExpectedEntry* zrFindExpectation(const Expectations* expectations,
                                       const std::string& scenario, const std::string& family) {
    for (const ExpectedEntry& entry : expectations->entries) {
        if (entry.scenario == scenario && entry.family == family) return &entry;
    }
    return nullptr;
}

// The stored text is parsed again rather than the entries, so other scenarios and any unknown keys
// are kept in their written order. Only this scenario and family's object is replaced. Text that
// is not an object is replaced by a new one.
std::string zrExpectationsWith(const Expectations* expectations, const ExpectedEntry& entry) {
    json document = expectations->exists ? json::parse(expectations->text, nullptr, false)
                                          : json::object();
    if (!document.is_object()) document = json::object();
    document["format"] = formatVersion;
    if (!document.contains("scenarios") || !document["scenarios"].is_object()) {
        document["scenarios"] = json::object();
    }
    document["scenarios"][entry.scenario][entry.family] = entryJson(entry);
    // The output uses an indent of 2. Invalid UTF-8 in a text is replaced instead of throwing.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Pictures resolve beside the expectations file: "tests/exp.json" with "a/b.png" gives
// "tests/a/b.png". A path with no slash returns the picture as it stands.
std::string zrExpectationsPicturePath(const Expectations* expectations, const std::string& picture) {
    const size_t slash = expectations->path.rfind('/');
    return slash == std::string::npos ? picture : expectations->path.substr(0, slash + 1) + picture;
}

std::string zrReferencePictureName(const std::string& scenario, const std::string& family,
                                   int frame) {
    char name[32];
    // %04d pads to four digits, so frame 14 gives "frame-0014.png". Frames up to 10^7 still fit in
    // the buffer.
    snprintf(name, sizeof name, "frame-%04d.png", frame);
    return scenario + "/" + family + "/" + name;
}

// Only the first differing field is reported, in the order listed, and an empty result means every
// field matches. The comparison is on text, so a size change reads "size 320x200, this run
// 640x480".
std::string zrWorkloadDifference(const PictureWorkload& blessed, const PictureWorkload& now) {
    auto size = [](const PictureWorkload& w) {
        return std::to_string(w.width) + "x" + std::to_string(w.height);
    };
    auto list = [](const std::vector<int>& frames) {
        std::string text;
        for (size_t i = 0; i < frames.size(); ++i) text += (i ? "," : "") + std::to_string(frames[i]);
        return text;
    };
    char step[2][40];
    // %.17g prints enough digits that any two different doubles give different text.
    snprintf(step[0], sizeof step[0], "%.17g s", blessed.step);
    snprintf(step[1], sizeof step[1], "%.17g s", now.step);
    const struct {
        const char* name;
        std::string a, b;
    } fields[] = {
        {"size", size(blessed), size(now)},
        {"keys", "\"" + blessed.keys + "\"", "\"" + now.keys + "\""},
        {"track", "\"" + blessed.track + "\"", "\"" + now.track + "\""},
        {"step", step[0], step[1]},
        {"warm-up", std::to_string(blessed.warmup), std::to_string(now.warmup)},
        {"frames", std::to_string(blessed.frames), std::to_string(now.frames)},
        {"checkpoint frames", list(blessed.checkpoints), list(now.checkpoints)},
    };
    for (const auto& f : fields) {
        if (f.a != f.b) return std::string(f.name) + " " + f.a + ", this run " + f.b;
    }
    return "";
}
