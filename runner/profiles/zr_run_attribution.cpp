// Two profiles compared function by function.
#include <math.h>

#include <algorithm>

#include "runner/profiles/zr_run_attribution.h"

namespace {

// The function's entry in a sorted profile, or null.
const ArmFunction* find(const ArmProfile* profile, const std::string& library, const std::string& function) {
    // Binary search with the same library-then-function order as byName, so the profile must
    // already be sorted by byName; zrAttribute sorts its copies before any lookup.
    const auto at = std::lower_bound(profile->functions.begin(), profile->functions.end(),
                                     std::make_pair(library, function),
                                     [](const ArmFunction& f, const std::pair<std::string, std::string>& key) {
                                         return f.library < key.first || (f.library == key.first && f.function < key.second);
                                     });
    // Null unless the entry found matches both names exactly; lower_bound alone gives only the
    // first entry not below the key.
    if (at == profile->functions.end() || at->library != library || at->function != function) return nullptr;
    return &*at;
}

bool byName(const ArmFunction& x, const ArmFunction& y) {
    return x.library != y.library ? x.library < y.library : x.function < y.function;
}

}  // namespace

Attribution zrAttribute(const ArmProfile* unsortedA, const ArmProfile* unsortedB) {
    Attribution out;
    // Where either arm has no runs, known stays false and every figure stays 0.
    if (unsortedA->runs <= 0 || unsortedB->runs <= 0) return out;
    // Looked up by name: sorted, whatever order they came in.
    ArmProfile sortedA = *unsortedA, sortedB = *unsortedB;
    // The copies are sorted so that find can search them, and the callers' profiles keep their
    // order.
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
    // The floor in instructions per frame, taken from the mean of the two wholes. Example: a at
    // 1,000,000 and b at 1,200,000 per frame, both with two runs or more, give 0.001 / 100 ×
    // 1,100,000 = 11 instructions.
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
        // The standard error of the difference of the two means. A side missing the function, or
        // having one run, has spread 0 and adds nothing.
        const double error = sqrt(sa * sa / a->runs + sb * sb / b->runs);
        c.noise = std::max(ZR_ATTRIBUTION_SIGMAS * error, floor);
        // The largest is tracked over every function, above its noise or not. An empty name means
        // nothing has been stored yet.
        if (fabs(c.change) > fabs(out.largest.change) || out.largest.function.empty()) out.largest = c;
        if (fabs(c.change) > c.noise) changes.push_back(c);
    };
    // A function in both arms is considered once, from A's side. B's second pass adds only the
    // functions A lacks.
    for (const ArmFunction& f : a->functions) consider(&f, find(b, f.library, f.function));
    for (const ArmFunction& f : b->functions) {
        if (!find(a, f.library, f.function)) consider(nullptr, &f);
    }
    out.aboveNoise = (int)changes.size();
    for (const FunctionChange& c : changes) {
        if (c.change > 0) {
            out.rise += c.change;
            ++out.rising;
        } else {
            out.fall -= c.change;
            ++out.falling;
        }
    }
    out.gross = out.rise + out.fall;
    std::sort(changes.begin(), changes.end(), [](const FunctionChange& x, const FunctionChange& y) {
        if (fabs(x.change) != fabs(y.change)) return fabs(x.change) > fabs(y.change);
        // Equal sizes are ordered by name, so the ranking does not depend on the input order.
        return x.library != y.library ? x.library < y.library : x.function < y.function;
    });
    // With nothing above the noise, gross is 0; returning here avoids dividing by it below.
    if (changes.empty()) return out;
    // Ranked and stopped on the gross change: a share of the net change exceeds 100 % wherever
    // changes go both ways, and one that offsets another would never be reached.
    for (FunctionChange& c : changes) c.sharePct = fabs(c.change) / out.gross * 100.0;
    // The largest gets a share only when it is above its noise, as a FunctionChange within the
    // noise keeps 0.
    if (fabs(out.largest.change) > out.largest.noise) out.largest.sharePct = fabs(out.largest.change) / out.gross * 100.0;
    const bool firstRose = changes[0].change > 0;
    size_t counterpart = 0;
    while (counterpart < changes.size() && (changes[counterpart].change > 0) == firstRose) ++counterpart;
    double explained = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
        // The test runs before each line is added. Example: shares of 60, 25 and 10 give three
        // lines, since explained reaches 95 only after the third.
        if ((int)out.lines.size() >= ZR_ATTRIBUTION_LINES || explained >= ZR_ATTRIBUTION_EXPLAINED_PCT) break;
        explained += changes[i].sharePct;
        out.lines.push_back(changes[i]);
    }
    // Where work moved, the function it moved to or from is named too.
    if (counterpart < changes.size() && counterpart >= out.lines.size()) {
        if ((int)out.lines.size() >= ZR_ATTRIBUTION_LINES) {
            explained -= out.lines.back().sharePct;
            out.lines.pop_back();
        }
        explained += changes[counterpart].sharePct;
        out.lines.push_back(changes[counterpart]);
    }
    // The clamp holds explainedPct at 100 even where summed floating shares come out slightly
    // above it.
    out.explainedPct = std::min(explained, 100.0);
    return out;
}
