// Differences between the environments of two runs.
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <map>

#include "runner/results/zr_run_explain.h"
#include "runner/results/zr_run_table.h"

namespace {

// A negative load means it was not read and shows as unknown; any other is printed to two
// decimals, e.g. 1.5 as 1.50.
std::string loadText(double load) {
    char text[32];
    snprintf(text, sizeof text, "%.2f", load);
    return load < 0 ? "unknown" : text;
}

// Whether the runner gave the run this variable itself. A result written before runs named
// them (schema 6) shows it only by its value: a counted session's private shader cache, in the
// session's own temporary folder.
bool setByRunner(const RunResult* run, const std::string& name, const std::string& value) {
    // A name the run lists among its runner variables settles the question whatever the schema.
    const std::vector<std::string>& named = run->environment.runnerVariables;
    if (std::find(named.begin(), named.end(), name) != named.end()) return true;
    // From schema 6 on, an unlisted name was not set by the runner. Before that, only
    // MESA_SHADER_CACHE_DIR is recognised, and only by its value.
    if (run->schemaVersion >= 6 || name != "MESA_SHADER_CACHE_DIR") return false;
    const std::string cache = "/shader-cache";
    // The value must end in /shader-cache with something before it:
    // /tmp/tarnwheel-bench-x1/shader-cache leaves the folder /tmp/tarnwheel-bench-x1.
    if (value.size() <= cache.size() || value.compare(value.size() - cache.size(), cache.size(), cache) != 0) return false;
    const std::string folder = value.substr(0, value.size() - cache.size());
    // The folder's last component must begin with the 16-character prefix. With no slash, rfind
    // gives npos, and npos + 1 wraps to 0, so the whole folder is checked from its start.
    return folder.compare(folder.rfind('/') + 1, 16, "tarnwheel-bench-") == 0;
}

}  // namespace

// Pairs each label with A's and B's text and keeps only pairs whose texts differ, each as "name (A
// x, B y)". Host fields and variables join only where both runs recorded an environment.
std::vector<std::string> zrEnvironmentDifferences(const RunResult* a, const RunResult* b) {
    struct Field {
        std::string name, left, right;
    };
    std::vector<Field> fields = {
        {"renderer", a->renderer, b->renderer},
        {"GL vendor", a->vendor, b->vendor},
        {"GL version", a->glVersion, b->glVersion},
        {"video driver", a->videoDriver, b->videoDriver},
        {"visual", zrVisualText(&a->visual), zrVisualText(&b->visual)},
        {"swap interval 0", a->swapIntervalZero ? "obtained" : "refused",
         b->swapIntervalZero ? "obtained" : "refused"},
    };
    if (a->environmentKnown && b->environmentKnown) {
        const RunEnvironment& x = a->environment;
        const RunEnvironment& y = b->environment;
        const std::vector<Field> more = {
            {"kernel", x.kernel, y.kernel},
            {"CPU", x.cpuModel, y.cpuModel},
            {"logical cores", std::to_string(x.logicalCores), std::to_string(y.logicalCores)},
            {"governor", x.cpuGovernor.empty() ? "unreadable" : x.cpuGovernor,
             y.cpuGovernor.empty() ? "unreadable" : y.cpuGovernor},
            {"build type", x.buildType, y.buildType},
            {"sanitizer", x.sanitized ? "on" : "off", y.sanitized ? "on" : "off"},
            {"compiler", x.compiler, y.compiler},
            {"revision", x.revision, y.revision},
        };
        fields.insert(fields.end(), more.begin(), more.end());
        // The map sorts variables by name and holds each once, with an empty side where a run
        // lacks it.
        std::map<std::string, std::pair<std::string, std::string>> variables;
        for (const auto& v : x.variables) variables[v.first].first = v.second;
        for (const auto& v : y.variables) variables[v.first].second = v.second;
        for (const auto& v : variables) {
            // An empty value cannot tell unset from set to empty, so the run's own list decides: a
            // variable set to empty stays empty, and an absent one reads unset.
            auto shown = [&](const RunEnvironment& e, const std::string& value) {
                for (const auto& set : e.variables) {
                    if (set.first == v.first) return value;
                }
                return std::string("unset");
            };
            // The runner's own choice on both sides (its private cache folder differs in every
            // session) is no difference between them.
            if (setByRunner(a, v.first, v.second.first) && setByRunner(b, v.first, v.second.second)) continue;
            fields.push_back({v.first, shown(x, v.second.first), shown(y, v.second.second)});
        }
        // Load is compared only when both sides know it (not negative), and a gap of at most 0.5
        // is not reported.
        if (x.loadStart >= 0 && y.loadStart >= 0 && fabs(x.loadStart - y.loadStart) > 0.5) {
            fields.push_back({"load average at the start", loadText(x.loadStart), loadText(y.loadStart)});
        }
    }
    std::vector<std::string> differences;
    for (const Field& f : fields) {
        // Texts are compared as shown, so two unreadable governors or two unset variables count as
        // equal.
        if (f.left != f.right) differences.push_back(f.name + " (A " + f.left + ", B " + f.right + ")");
    }
    return differences;
}

std::string zrEnvironmentDifferenceLine(const RunResult* a, const RunResult* b) {
    const std::vector<std::string> differences = zrEnvironmentDifferences(a, b);
    // When nothing differs, the result is an empty string with no newline.
    if (differences.empty()) return "";
    std::string line = "environment differs, possible explanations: ";
    // Differences are joined with "; " and the line ends in a newline.
    for (size_t i = 0; i < differences.size(); ++i) line += (i ? "; " : "") + differences[i];
    return line + "\n";
}
