// The verdict on B against A.
#include <stdio.h>

#include "runner/stats/zr_run_verdict.h"

namespace {

std::string percent(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A signed per cent with a true minus sign: "−1.2", "+1.4".
std::string signedPercent(double value) {
    const std::string digits = percent(value < 0 ? -value : value);
    if (digits == "0.0") return "0.0";
    return (value < 0 ? "\xe2\x88\x92" : "+") + digits;
}

}  // namespace

Verdict zrVerdict(const std::vector<double>& ratios, double wanted) {
    Verdict verdict;
    verdict.ratio = zrMedianInterval(ratios, wanted);
    verdict.changePct = (verdict.ratio.median - 1.0) * 100.0;
    verdict.lowPct = (verdict.ratio.low - 1.0) * 100.0;
    verdict.highPct = (verdict.ratio.high - 1.0) * 100.0;
    return verdict;
}

std::string zrVerdictLine(const Verdict* v) {
    if (v->ratio.count == 0) return "no verdict: no measurement";
    if (v->ratio.level <= 0) {
        return "no verdict: one pair of measurements gives no interval (B is " +
               signedPercent(v->changePct) + " % against A)";
    }
    const std::string ci = zrLevelText(v->ratio.level, v->ratio.wanted) + " CI ";
    const char* dash = "\xe2\x80\x93";
    if (v->lowPct > 0) {
        return "B is slower by " + percent(v->changePct) + " % (" + ci + percent(v->lowPct) + dash +
               percent(v->highPct) + " %)";
    }
    if (v->highPct < 0) {
        return "B is faster by " + percent(-v->changePct) + " % (" + ci + percent(-v->highPct) +
               dash + percent(-v->lowPct) + " %)";
    }
    return "no difference detected (" + ci + signedPercent(v->lowPct) + " to " +
           signedPercent(v->highPct) + " %)";
}

int zrDecide(const Verdict* v, double thresholdPct) {
    if (!zrReachesWanted(&v->ratio)) return ZR_DECISION_OPEN;
    if (v->lowPct > thresholdPct) return ZR_DECISION_SLOWER;
    if (v->highPct < thresholdPct) return ZR_DECISION_NOT_SLOWER;
    return ZR_DECISION_OPEN;
}

double zrLookLevel(int looks) { return 1.0 - 0.05 / (looks < 1 ? 1 : looks); }
