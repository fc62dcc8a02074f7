// Two profiles compared function by function.
#include <math.h>

#include <algorithm>

#include "runner/profiles/zr_run_attribution.h"

namespace {

// The function's entry in a sorted profile, or null.
const ArmFunction* find(const ArmProfile* profile, const std::string& library, const std::string& function) {
    const auto at = std::lower_bound(profile->functions.begin(), profile->functions.end(),
                                     std::make_pair(library, function),
                                     [](const ArmFunction& f, const std::pair<std::string, std::string>& key) {
                                         return f.library < key.first || (f.library == key.first && f.function < key.second);
                                     });
    if (at == profile->functions.end() || at->library != library || at->function != function) return nullptr;
    return &*at;
}

bool byName(const ArmFunction& x, const ArmFunction& y) {
    return x.library != y.library ? x.library < y.library : x.function < y.function;
}

}  // namespace

Attribution zrAttribute(const ArmProfile* unsortedA, const ArmProfile* unsortedB) {
    Attribution out;
    if (unsortedA->runs <= 0 || unsortedB->runs <= 0) return out;
    // Looked up by name: sorted, whatever order they came in.
    ArmProfile sortedA = *unsortedA, sortedB = *unsortedB;
    std::sort(sortedA.functions.begin(), sortedA.functions.end(), byName);
    std::sort(sortedB.functions.begin(), sortedB.functions.end(), byName);
    const ArmProfile* a = &sortedA;
    const ArmProfile* b = &sortedB;
    out.known = true;
    out.runsA = a->runs;
    out.runsB = b->runs;
    out.a = a->perFrame;
    out.b = b->perFrame;
    out.change = b->perFrame - a->perFrame;
    const double floorPct = a->runs > 1 && b->runs > 1 ? ZR_ATTRIBUTION_FLOOR_PCT : ZR_ATTRIBUTION_SINGLE_RUN_FLOOR_PCT;
    const double floor = floorPct / 100.0 * (a->perFrame + b->perFrame) / 2.0;
    std::vector<FunctionChange> changes;
    auto consider = [&](const ArmFunction* inA, const ArmFunction* inB) {
        const ArmFunction* named = inA ? inA : inB;
        FunctionChange c;
        c.library = named->library;
        c.function = named->function;
        c.a = inA ? inA->perFrame : 0;
        c.b = inB ? inB->perFrame : 0;
        c.change = c.b - c.a;
        c.presence = !inA ? ZR_PRESENT_ADDED : !inB ? ZR_PRESENT_REMOVED : ZR_PRESENT_BOTH;
        const double sa = inA ? inA->spread : 0, sb = inB ? inB->spread : 0;
        const double error = sqrt(sa * sa / a->runs + sb * sb / b->runs);
        c.noise = std::max(ZR_ATTRIBUTION_SIGMAS * error, floor);
        if (fabs(c.change) > fabs(out.largest.change) || out.largest.function.empty()) out.largest = c;
        if (fabs(c.change) > c.noise) changes.push_back(c);
    };
    for (const ArmFunction& f : a->functions) consider(&f, find(b, f.library, f.function));
    for (const ArmFunction& f : b->functions) {
        if (!find(a, f.library, f.function)) consider(nullptr, &f);
    }
    out.aboveNoise = (int)changes.size();
    std::sort(changes.begin(), changes.end(), [](const FunctionChange& x, const FunctionChange& y) {
        if (fabs(x.change) != fabs(y.change)) return fabs(x.change) > fabs(y.change);
        return x.library != y.library ? x.library < y.library : x.function < y.function;
    });
    double explained = 0;
    for (FunctionChange& c : changes) {
        if ((int)out.lines.size() >= ZR_ATTRIBUTION_LINES) break;
        if (out.change != 0 && explained >= ZR_ATTRIBUTION_EXPLAINED_PCT) break;
        c.sharePct = out.change != 0 ? c.change / out.change * 100.0 : 0;
        explained += c.sharePct;
        out.lines.push_back(c);
    }
    out.explainedPct = explained;
    return out;
}
