// The instruction expectations file: {"renderers": {RENDERER: {SCENARIO: {
// "instructions_per_frame": N, "workload": HASH, "meter": M}}}}.
#include <stdio.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "runner/record/zr_run_metric.h"
#include "runner/record/zr_run_request.h"
#include "runner/results/zr_run_efficiency.h"
#include "runner/results/zr_run_where.h"
#include "runner/stats/zr_run_interval.h"
#include "runner/stats/zr_run_verdict.h"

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
    // Every renderer holds an object of scenarios, each an object: bless writes into them.
    for (const auto& renderer : (*parsed)["renderers"].items()) {
        bool scenariosAreObjects = renderer.value().is_object();
        for (const auto& scenario : renderer.value().items()) {
            if (!scenario.value().is_object()) scenariosAreObjects = false;
        }
        if (!scenariosAreObjects) {
            *error = "not an instruction expectations file (renderer \"" + renderer.key() +
                     "\" does not hold an object of scenario objects)";
            return false;
        }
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

bool byName(const ArmFunction& x, const ArmFunction& y) {
    return x.library != y.library ? x.library < y.library : x.function < y.function;
}

// The blessed profile as an arm of one run, whole: the functions it lists, and the rest of the
// blessed count (the functions under the cut) as one entry, so that A's whole is the count the
// check compares. None where the entry has none.
ArmProfile expectedProfile(const json& entry, double count) {
    ArmProfile profile;
    const auto found = entry.find("profile");
    if (found == entry.end() || !found->is_array()) return profile;
    double listed = 0;
    for (const json& f : *found) {
        if (!f.is_object() || !f.contains("library") || !f["library"].is_string() || !f.contains("function") ||
            !f["function"].is_string() || !f.contains("per_frame") || !f["per_frame"].is_number()) {
            return ArmProfile();
        }
        profile.functions.push_back({f["library"].get<std::string>(), f["function"].get<std::string>(),
                                     f["per_frame"].get<double>(), 0});
        listed += profile.functions.back().perFrame;
    }
    if (profile.functions.empty()) return ArmProfile();
    profile.functions.push_back({"", ZR_PROFILE_REST_FUNCTION, count - listed, 0});
    profile.perFrame = count;
    std::sort(profile.functions.begin(), profile.functions.end(), byName);
    profile.runs = 1;
    return profile;
}

// B's profile cut as a bless cuts it, so that both sides hold the same kind of entries: the
// functions A lists, those of at least the blessed share of B's count, and the rest of B's
// count as one entry.
ArmProfile cutLikeBlessed(const ArmProfile* measured, const ArmProfile* blessed, double count) {
    ArmProfile cut;
    if (measured->runs <= 0) return cut;
    cut.runs = measured->runs;
    double listed = 0;
    for (const ArmFunction& f : measured->functions) {
        const bool inA = std::binary_search(blessed->functions.begin(), blessed->functions.end(), f, byName);
        if (!inA && f.perFrame < profileShare * count) continue;
        cut.functions.push_back(f);
        listed += f.perFrame;
    }
    cut.functions.push_back({"", ZR_PROFILE_REST_FUNCTION, count - listed, 0});
    cut.perFrame = count;
    std::sort(cut.functions.begin(), cut.functions.end(), byName);
    return cut;
}

std::string count(double value) {
    char text[40];
    snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// A scenario's count: the median over its runs of the instructions per timed frame, and the
// meter that counted them ("" where none did, "mixed" where the runs' meters differ).
struct Counted {
    double perFrame = -1;
    int runs = 0;
    std::string meter;
};

Counted countedOf(const ScenarioResult* r) {
    Counted c;
    std::vector<double> figures;
    for (const RunResult& run : r->runs) {
        const double figure = zrRunFigure(ZR_METRIC_INSTRUCTIONS, &run);
        if (figure < 0) continue;
        figures.push_back(figure);
        if (!c.meter.empty() && c.meter != run.meter) c.meter = "mixed";
        if (c.meter.empty()) c.meter = run.meter;
    }
    c.runs = (int)figures.size();
    if (!figures.empty()) c.perFrame = zrMedianInterval(figures).median;
    return c;
}

std::string ofRuns(int runs) { return runs > 1 ? "; median of " + std::to_string(runs) + " runs" : ""; }

}  // namespace

int zrReadEfficiencyExpectations(const std::string& text, std::string* error) {
    json parsed;
    return parseExpectations(text, &parsed, error) ? 1 : 0;
}

int zrCheckEfficiency(const std::string& expected, const std::vector<ScenarioResult>& results,
                      double tolerancePct, std::string* report, std::string* error) {
    json parsed;
    if (!parseExpectations(expected, &parsed, error)) return ZR_EXIT_REFUSED;
    const json& renderers = parsed["renderers"];
    int risen = 0, compared = 0, misfits = 0, notHere = 0, failed = 0;
    std::string firstNotHere, firstFailure;
    for (const ScenarioResult& r : results) {
        const std::string prefix = "efficiency " + r.name + ": not compared, ";
        // A scenario whose run failed has no count: nothing is known of it, which is no pass.
        if (r.outcome == ZR_SCENARIO_FAILED) {
            std::string why = r.note.empty() ? std::string("its run failed") : r.note;
            if (!r.failures.empty()) {
                const RunFailure& f = r.failures.back();
                why = "run " + std::to_string(f.run) + " failed: " + (f.reason.empty() ? std::string("no output") : f.reason);
            }
            *report += prefix + why + "\n";
            if (failed++ == 0) firstFailure = r.name + ", " + why;
            continue;
        }
        if (r.outcome != ZR_SCENARIO_RAN || r.runs.empty()) continue;
        const Counted now = countedOf(&r);
        const auto renderer = renderers.find(r.run.renderer);
        // Counts of another renderer or meter are not wrong, only not of this machine.
        if (renderer == renderers.end() || !renderer->is_object()) {
            *report += prefix + "no expected count for renderer \"" + r.run.renderer + "\" (--bless records one)\n";
            ++notHere;
            if (firstNotHere.empty()) firstNotHere = "no expected counts for renderer \"" + r.run.renderer + "\"";
            continue;
        }
        if (now.perFrame < 0 || now.meter == "mixed") {
            *report += prefix + (now.perFrame < 0 ? "the runs hold no count\n" : "the runs were counted by different meters\n");
            ++notHere;
            if (firstNotHere.empty()) firstNotHere = "no count of " + r.name + " to compare";
            continue;
        }
        // Counts the file should hold for this renderer and does not: expectations to bless again.
        if (!renderer->contains(r.name)) {
            *report += prefix + "no expected count of this scenario for renderer \"" + r.run.renderer +
                       "\" (--bless records one)\n";
            ++misfits;
            continue;
        }
        const json& entry = (*renderer)[r.name];
        if (!entry.is_object() || !entry.contains("instructions_per_frame") ||
            !entry["instructions_per_frame"].is_number() || !entry.contains("meter") || !entry["meter"].is_string()) {
            *report += prefix + "its expected entry has no count or no meter (--bless records both)\n";
            ++misfits;
            continue;
        }
        if (entry.contains("workload") && entry["workload"].is_string() &&
            entry["workload"].get<std::string>() != r.run.workloadHash) {
            *report += prefix + "the expected count is of another workload (size, keys, step, warm-up or frames; "
                       "--bless records this one)\n";
            ++misfits;
            continue;
        }
        // perf counts only inside the timed frames, callgrind between them too.
        const std::string meterWas = entry["meter"].get<std::string>();
        if (meterWas != now.meter) {
            *report += prefix + "counted by " + now.meter + " and the expected count by " + meterWas +
                       ": counts of different meters are not comparable\n";
            ++notHere;
            if (firstNotHere.empty()) firstNotHere = "counted by " + now.meter + ", expected by " + meterWas;
            continue;
        }
        ++compared;
        const double was = entry["instructions_per_frame"].get<double>();
        const double changePct = was > 0 ? (now.perFrame / was - 1.0) * 100.0 : 0.0;
        char change[32], tolerance[32];
        snprintf(change, sizeof change, "%+.2f %%", changePct);
        snprintf(tolerance, sizeof tolerance, "%g", tolerancePct);
        // The ratio itself against 1 + tolerance: no rounding of the per cent decides.
        const bool rose = was > 0 && now.perFrame > was * (1.0 + tolerancePct / 100.0);
        if (rose) ++risen;
        *report += "efficiency " + r.name + ": " + (rose ? "ROSE" : "passed") + ", " + count(was) + " -> " +
                   count(now.perFrame) + " instructions per frame (" + change + "; tolerance " + tolerance + " %" +
                   ofRuns(now.runs) + ")\n";
        // Where a rise went, against the profile blessed with the count: each side whole, its
        // count on the line above.
        if (rose) {
            const ArmProfile blessed = expectedProfile(entry, was);
            const ArmProfile measured = cutLikeBlessed(&r.profile, &blessed, now.perFrame);
            const Attribution where = zrAttribute(&blessed, &measured);
            *report += zrWhereLines(&where, r.run.meter);
            if (!where.lines.empty()) {
                *report += "          (A is the blessed profile: the functions of at least 0.01 % of its count, the "
                           "rest as " ZR_PROFILE_REST_FUNCTION ", and B the same; a function marked added is "
                           "not among A's)\n";
            }
        }
    }
    if (risen > 0) return ZR_EXIT_FAILED;
    if (misfits > 0) {
        *error = std::to_string(misfits) + (misfits == 1 ? " scenario has" : " scenarios have") +
                 " no fitting expected count: --bless records them; review and commit the file";
        return ZR_EXIT_REFUSED;
    }
    if (failed > 0) {
        *error = std::to_string(failed) + (failed == 1 ? " scenario" : " scenarios") + " not compared: " +
                 firstFailure + "; a check whose run failed decides nothing (exit 125)";
        return ZR_EXIT_UNDECIDED;
    }
    if (notHere > 0 || compared == 0) {
        *error = "nothing compared" + (notHere > 0 ? " for " + std::to_string(notHere) + " scenario(s): " + firstNotHere
                                                   : std::string(": no scenario was counted")) +
                 "; the check cannot be judged on this machine (exit 125)";
        return ZR_EXIT_UNDECIDED;
    }
    return ZR_EXIT_OK;
}

int zrBlessEfficiency(const std::string& expected, const std::vector<ScenarioResult>& results,
                      std::string* updated, std::string* report, std::string* error) {
    json parsed;
    if (!parseExpectations(expected, &parsed, error)) return 0;
    for (const ScenarioResult& r : results) {
        if (r.outcome != ZR_SCENARIO_RAN || r.runs.empty()) continue;
        const Counted now = countedOf(&r);
        if (now.perFrame < 0 || now.meter == "mixed") continue;
        json& renderer = parsed["renderers"][r.run.renderer];
        renderer[r.name] = {{"instructions_per_frame", now.perFrame},
                            {"workload", r.run.workloadHash},
                            {"meter", now.meter}};
        if (r.profile.runs > 0) renderer[r.name]["profile"] = blessedProfile(&r.profile);
        *report += "efficiency " + r.name + ": blessed " + count(now.perFrame) + " instructions per frame for \"" +
                   r.run.renderer + "\", counted by " + now.meter + (now.runs > 1 ? " (median of " + std::to_string(now.runs) + " runs)" : "") + "\n";
    }
    *updated = parsed.dump(2) + "\n";
    return 1;
}
