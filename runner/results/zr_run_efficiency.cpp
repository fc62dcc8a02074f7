// The instruction expectations file: {"renderers": {RENDERER: {SCENARIO: {
// "instructions_per_frame": N, "workload": HASH, "meter": M}}}}.
#include <stdio.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "runner/record/zr_run_metric.h"
#include "runner/results/zr_run_efficiency.h"
#include "runner/results/zr_run_where.h"

using json = nlohmann::ordered_json;

namespace {

bool parseExpectations(const std::string& text, json* parsed, std::string* error) {
    if (text.empty()) {
        *parsed = json{{"renderers", json::object()}};
        return true;
    }
    *parsed = json::parse(text, nullptr, false);
    if (parsed->is_discarded() || !parsed->is_object() || !parsed->contains("renderers") ||
        !(*parsed)["renderers"].is_object()) {
        *error = "not an instruction expectations file (no \"renderers\" object)";
        return false;
    }
    return true;
}

// A blessed scenario keeps where its count went, so that a rise can be attributed: the
// functions of at least 0.01 % of its instructions per frame (a hundred of the rest together
// would not make the 1 % tolerance).
const double profileShare = 1e-4;

json blessedProfile(const ArmProfile* profile) {
    json functions = json::array();
    for (const ArmFunction& f : profile->functions) {
        if (f.perFrame < profileShare * profile->perFrame) continue;
        functions.push_back({{"library", f.library}, {"function", f.function}, {"per_frame", f.perFrame}});
    }
    return functions;
}

// The blessed profile as an arm of one run; none where the entry has none.
ArmProfile expectedProfile(const json& entry) {
    ArmProfile profile;
    const auto found = entry.find("profile");
    if (found == entry.end() || !found->is_array()) return profile;
    for (const json& f : *found) {
        if (!f.is_object() || !f.contains("library") || !f["library"].is_string() || !f.contains("function") ||
            !f["function"].is_string() || !f.contains("per_frame") || !f["per_frame"].is_number()) {
            return ArmProfile();
        }
        profile.functions.push_back({f["library"].get<std::string>(), f["function"].get<std::string>(),
                                     f["per_frame"].get<double>(), 0});
        profile.perFrame += profile.functions.back().perFrame;
    }
    std::sort(profile.functions.begin(), profile.functions.end(), [](const ArmFunction& x, const ArmFunction& y) {
        return x.library != y.library ? x.library < y.library : x.function < y.function;
    });
    profile.runs = profile.functions.empty() ? 0 : 1;
    return profile;
}

std::string count(double value) {
    char text[40];
    snprintf(text, sizeof text, "%.0f", value);
    return text;
}

}  // namespace

int zrCheckEfficiency(const std::string& expected, const std::vector<ScenarioResult>& results,
                      double tolerancePct, std::string* report, std::string* error) {
    json parsed;
    if (!parseExpectations(expected, &parsed, error)) return -1;
    int risen = 0;
    for (const ScenarioResult& r : results) {
        if (r.outcome != ZR_SCENARIO_RAN || r.runs.empty()) continue;
        const double now = zrRunFigure(ZR_METRIC_INSTRUCTIONS, &r.run);
        const json& renderers = parsed["renderers"];
        const auto renderer = renderers.find(r.run.renderer);
        if (renderer == renderers.end() || !renderer->is_object() || !renderer->contains(r.name)) {
            *report += "efficiency " + r.name + ": skipped, no expected count for renderer \"" +
                       r.run.renderer + "\" (--bless records one)\n";
            continue;
        }
        const json& entry = (*renderer)[r.name];
        if (!entry.is_object() || !entry.contains("instructions_per_frame") ||
            !entry["instructions_per_frame"].is_number() || now < 0) {
            *report += "efficiency " + r.name + ": skipped, no count to compare\n";
            continue;
        }
        if (entry.contains("workload") && entry["workload"].is_string() &&
            entry["workload"].get<std::string>() != r.run.workloadHash) {
            *report += "efficiency " + r.name + ": skipped, the expected count is of another workload "
                       "(size, keys, step, warm-up or frames)\n";
            continue;
        }
        const double was = entry["instructions_per_frame"].get<double>();
        const double changePct = was > 0 ? (now / was - 1.0) * 100.0 : 0.0;
        char change[32], tolerance[32];
        snprintf(change, sizeof change, "%+.2f %%", changePct);
        snprintf(tolerance, sizeof tolerance, "%g", tolerancePct);
        // The ratio itself against 1 + tolerance: no rounding of the per cent decides.
        const bool rose = was > 0 && now > was * (1.0 + tolerancePct / 100.0);
        if (rose) ++risen;
        *report += "efficiency " + r.name + ": " + (rose ? "ROSE" : "passed") + ", " + count(was) +
                   " -> " + count(now) + " instructions per frame (" + change + "; tolerance " +
                   tolerance + " %)\n";
        // Where a rise went, against the profile blessed with the count.
        if (rose) {
            const ArmProfile blessed = expectedProfile(entry);
            const Attribution where = zrAttribute(&blessed, &r.profile);
            *report += zrWhereLines(&where, r.run.meter);
        }
    }
    return risen;
}

int zrBlessEfficiency(const std::string& expected, const std::vector<ScenarioResult>& results,
                      std::string* updated, std::string* report, std::string* error) {
    json parsed;
    if (!parseExpectations(expected, &parsed, error)) return 0;
    for (const ScenarioResult& r : results) {
        if (r.outcome != ZR_SCENARIO_RAN || r.runs.empty()) continue;
        const double now = zrRunFigure(ZR_METRIC_INSTRUCTIONS, &r.run);
        if (now < 0) continue;
        json& renderer = parsed["renderers"][r.run.renderer];
        renderer[r.name] = {{"instructions_per_frame", now},
                            {"workload", r.run.workloadHash},
                            {"meter", r.run.meter}};
        if (r.profile.runs > 0) renderer[r.name]["profile"] = blessedProfile(&r.profile);
        *report += "efficiency " + r.name + ": blessed " + count(now) + " instructions per frame for \"" +
                   r.run.renderer + "\"\n";
    }
    *updated = parsed.dump(2) + "\n";
    return 1;
}
