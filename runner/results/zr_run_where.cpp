// The attribution's lines and the arms' merged profiles.
#include <stdio.h>

#include "runner/results/zr_run_table.h"
#include "runner/results/zr_run_where.h"

namespace {

// "%+.0f" always prints a sign and no decimals, e.g. 1234.6 gives "+1235" and -12 gives "-12".
std::string signedCount(double value) {
    char text[48];
    snprintf(text, sizeof text, "%+.0f", value);
    return text;
}

// Long C++ names are cut in the text; the JSON keeps them whole.
std::string shortName(const std::string& name) {
    // A name longer than 72 characters keeps its first 69 and gets "..." appended, so a cut name
    // is exactly 72 long.
    const size_t most = 72;
    return name.size() <= most ? name : name.substr(0, most - 3) + "...";
}

std::string functions(int count) { return std::to_string(count) + (count == 1 ? " function" : " functions"); }

}  // namespace

// For each scenario, collects the profiles of the runs that have one, paired with each run's timed
// frame count, and passes both lists to zrMergeProfiles. A scenario whose runs have no profile
// gets an empty ArmProfile instead.
void zrMergeArmProfiles(std::vector<ScenarioResult>* results) {
    for (ScenarioResult& r : *results) {
        std::vector<const RunProfile*> profiles;
        std::vector<int> frames;
        for (const RunResult& run : r.runs) {
            if (run.profile.functions.empty()) continue;
            profiles.push_back(&run.profile);
            frames.push_back(run.stats.frames);
        }
        r.profile = profiles.empty() ? ArmProfile() : zrMergeProfiles(profiles, frames);
    }
}

// Reads the merged profile of each side, so zrMergeArmProfiles must have run on both first.
Attribution zrAttributeArms(const ScenarioResult* a, const ScenarioResult* b) {
    return zrAttribute(&a->profile, &b->profile);
}

// Three cases in order: nothing is known, with a reason that depends on the meter; it is known but
// no function moved above its noise; or the net change followed by a table of the functions that
// changed most.
std::string zrWhereLines(const Attribution* attribution, const std::string& meter) {
    if (!attribution->known) {
        if (meter == "perf") {
            return "where     not known: the hardware counter counts the whole process, not its functions "
                   "(callgrind, the meter where there are no counters, names them)\n";
        }
        return "where     not known: the results hold no profile of the counted frames (only runs "
               "counted by callgrind have one)\n";
    }
    const FunctionChange& largest = attribution->largest;
    if (attribution->lines.empty()) {
        std::string out = "where     no function changed by more than the noise";
        // Notes that nothing changed at all when there is no largest function or its change is
        // exactly 0. Otherwise it names that function and shows its change within its noise.
        if (largest.function.empty() || largest.change == 0) {
            out += " (none changed at all)";
        } else {
            out += " (the largest change: " + largest.library + " " + shortName(largest.function) + ", " +
                   signedCount(largest.change) + " per frame, within +-" + zrFixed(largest.noise, 0) + ")";
        }
        return out + "\n";
    }
    // The net change, then what changed above the noise each way: a share is of the gross
    // change, so that work moved from one function to another shows whatever the net.
    const Attribution& w = *attribution;
    std::vector<std::string> ways;
    // Each direction appears only when some function moved that way. The gross total is added as a
    // third part only when both directions are present, since with one direction it would repeat
    // that figure.
    if (w.rising > 0) ways.push_back("+" + zrFixed(w.rise, 0) + " in " + functions(w.rising));
    if (w.falling > 0) ways.push_back("-" + zrFixed(w.fall, 0) + " in " + functions(w.falling));
    if (ways.size() == 2) ways.push_back(zrFixed(w.gross, 0) + " in all");
    std::string out = "where     " + signedCount(w.change) + " instructions per frame (A " + zrFixed(w.a, 0) + ", B " +
                      zrFixed(w.b, 0) + ")";
    if (!ways.empty()) out += "; above their noise:";
    for (size_t i = 0; i < ways.size(); ++i) out += (i ? ", " : " ") + ways[i];
    out += w.lines.size() == 1 ? std::string("; the function that changed most makes ")
                               : "; the " + std::to_string(w.lines.size()) + " functions that changed most make ";
    // A list kept without the totals (a history keeps the functions named) says what its
    // share is of.
    out += zrFixed(w.explainedPct, 1) + (ways.empty() ? " % of the changes above their noise:\n" : " % of that:\n");
    std::vector<std::vector<std::string>> rows = {{"library and function", "A", "B", "change", "share", ""}};
    for (const FunctionChange& c : attribution->lines) {
        // The library name and a space are left out when the library is empty, so the function
        // name starts the cell.
        rows.push_back({(c.library.empty() ? "" : c.library + " ") + shortName(c.function), zrFixed(c.a, 0), zrFixed(c.b, 0),
                        signedCount(c.change), zrFixed(c.sharePct, 1) + " %",
                        c.presence == ZR_PRESENT_ADDED ? "added" : c.presence == ZR_PRESENT_REMOVED ? "removed" : ""});
    }
    // Indents every line of the table by ten spaces, so it sits under the "where     " label. The
    // loop keeps each newline and also handles a last line that has none.
    const std::string table = zrAlignedTable(rows);
    size_t start = 0;
    while (start < table.size()) {
        const size_t end = table.find('\n', start);
        out += "          " + table.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}
