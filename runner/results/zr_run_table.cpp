// The printed report: the aligned table of results and the lines above and below it.
#include <stdio.h>

#include <algorithm>

#include "runner/files/zr_run_files.h"
#include "runner/results/zr_run_table.h"

// "%.*f" takes the decimal count from the argument, e.g. zrFixed(16.6667, 3) gives "16.667" and
// zrFixed(59.96, 0) gives "60".
std::string zrFixed(double value, int decimals) {
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

namespace {

// Converts kilobytes to MiB with one decimal, e.g. 1536 gives "1.5".
std::string mib(long kb) { return zrFixed((double)kb / 1024.0, 1); }

}  // namespace

// Works in two passes. The first finds each column's widest cell, counting only rows of two or
// more cells. The second pads the first column on the right and the others on the left, with two
// spaces between columns. Single-cell rows, such as a note on a scenario that did not run, neither
// count toward the widths nor get padded, so a long note never widens the table.
std::string zrAlignedTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        if (row.size() < 2) continue;
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            const size_t width = row.size() < 2 ? 0 : widths[c];
            const std::string pad(width > row[c].size() ? width - row[c].size() : 0, ' ');
            if (c > 0) line += "  ";
            line += c == 0 ? row[c] + pad : pad + row[c];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

// Each scenario that ran is shown by its single r.run. The header and every row must keep the same
// columns in the same order, including the optional hash.
std::string zrResultTable(const std::vector<ScenarioResult>& results, bool withHash) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header = {"scenario", "frames", "total s", "fps",    "min ms",
                                       "mean ms",  "median ms", "p95 ms", "p99 ms", "max ms",
                                       "sd ms",    "peak MiB"};
    // The hash column is added to the header here and to every data row below, so the widths line
    // up.
    if (withHash) header.push_back("hash");
    rows.push_back(header);
    for (const ScenarioResult& r : results) {
        if (r.outcome != ZR_SCENARIO_RAN) {
            rows.push_back({r.name + "  " + zrOutcomeName(r.outcome) + ": " + r.note});
            continue;
        }
        const FrameStats& s = r.run.stats;
        std::vector<std::string> row = {
            r.name,           std::to_string(s.frames), zrFixed(s.totalSeconds, 3),
            zrFixed(s.framesPerSecond, 1), zrFixed(s.minMs, 3), zrFixed(s.meanMs, 3),
            zrFixed(s.medianMs, 3), zrFixed(s.p95Ms, 3), zrFixed(s.p99Ms, 3), zrFixed(s.maxMs, 3),
            zrFixed(s.stddevMs, 3), mib(r.run.peakRssEndKb)};
        if (withHash) row.push_back(zrHashText(r.run.hash));
        rows.push_back(row);
    }
    return zrAlignedTable(rows);
}

std::string zrVisualText(const VisualInfo* v) {
    char text[160];
    snprintf(text, sizeof text, "RGBA %d/%d/%d/%d, depth %d, accumulation %d, %s", v->redBits,
             v->greenBits, v->blueBits, v->alphaBits, v->depthBits, v->accumBits,
             v->doubleBuffer ? "double-buffered" : "single-buffered");
    return text;
}

// snprintf cuts both lines to the 1024-byte buffer when the driver strings are longer.
std::string zrDriverLines(const RunResult* run) {
    char text[1024];
    snprintf(text, sizeof text,
             "renderer  %s; vendor %s; OpenGL %s\n"
             "visual    %s, %s; swap interval 0 %s\n",
             run->renderer.c_str(), run->vendor.c_str(), run->glVersion.c_str(),
             run->videoDriver.c_str(), zrVisualText(&run->visual).c_str(),
             run->swapIntervalZero ? "obtained" : "refused (rates may be capped by the display)");
    return text;
}

// Memory is reported at two points, after the warm-up and at the end, so any growth during the
// timed frames shows as their difference.
std::string zrRunLines(const RunResult* run, bool withHash) {
    char text[512];
    snprintf(text, sizeof text,
             "run       %dx%d, keys \"%s\", step %g s, warm-up %d, %d frames timed\n"
             "memory    peak resident %s MiB after the warm-up, %s MiB at the end\n",
             run->width, run->height, run->keys.c_str(), run->step, run->warmup,
             run->stats.frames, mib(run->peakRssWarmupKb).c_str(), mib(run->peakRssEndKb).c_str());
    std::string out = text;
    if (withHash) out += "hash      " + zrHashText(run->hash) + "\n";
    return out;
}
