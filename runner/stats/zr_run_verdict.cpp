// The verdict on B against A.
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include <boost/math/distributions/students_t.hpp>

#include "runner/stats/zr_run_verdict.h"

const double zrNearConstantSpread = 0.01;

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

namespace {

// Errors give NaN (and so no decision), never an exception.
namespace bmp = boost::math::policies;
typedef bmp::policy<bmp::domain_error<bmp::errno_on_error>, bmp::overflow_error<bmp::errno_on_error>,
                    bmp::evaluation_error<bmp::errno_on_error>>
    QuietErrors;

// The quantile of Student's t with `freedom` degrees of freedom.
double tQuantile(int freedom, double p) {
    const boost::math::students_t_distribution<double, QuietErrors> distribution(freedom);
    return boost::math::quantile(distribution, p);
}

}  // namespace

Verdict zrVerdict(const std::vector<double>& ratios, double wanted, int rule) {
    Verdict verdict;
    verdict.ratio.wanted = wanted;
    verdict.ratio.count = (int)ratios.size();
    // A zero ratio would count as -100 %, a NaN would break the sort: neither is a measurement.
    for (double r : ratios) verdict.invalid += std::isfinite(r) && r > 0 ? 0 : 1;
    if (verdict.invalid > 0 || ratios.empty()) return verdict;
    const int n = (int)ratios.size();
    double mean = 0, squares = 0;
    for (double r : ratios) mean += log(r) / n;
    for (double r : ratios) squares += (log(r) - mean) * (log(r) - mean);
    verdict.logSpread = n > 1 ? sqrt(squares / (n - 1)) : 0.0;
    if (rule == ZR_RULE_COUNTED && n >= 3 && verdict.logSpread <= zrNearConstantSpread) {
        // Mean of the logs +- t s / sqrt(n): exact at the wanted level when the log ratios
        // are independent and normal, which near-constant counts are.
        const double half = tQuantile(n - 1, 1.0 - (1.0 - wanted) / 2) * verdict.logSpread / sqrt((double)n);
        verdict.interval = ZR_INTERVAL_T;
        verdict.ratio.median = exp(mean);
        verdict.ratio.low = exp(mean - half);
        verdict.ratio.high = exp(mean + half);
        verdict.ratio.level = wanted;
        verdict.ratio.rank = 0;
    } else {
        verdict.interval = ZR_INTERVAL_ORDER;
        verdict.ratio = zrMedianInterval(ratios, wanted);
    }
    verdict.changePct = (verdict.ratio.median - 1.0) * 100.0;
    verdict.lowPct = (verdict.ratio.low - 1.0) * 100.0;
    verdict.highPct = (verdict.ratio.high - 1.0) * 100.0;
    return verdict;
}

std::string zrVerdictLine(const Verdict* v) {
    if (v->ratio.count == 0) return "no verdict: no measurement";
    if (v->invalid > 0) {
        return "no verdict: " + std::to_string(v->invalid) + " of " + std::to_string(v->ratio.count) +
               " ratios are zero or not a number (a median of 0 in a result?)";
    }
    if (v->ratio.level <= 0) {
        return "no verdict: one pair of measurements gives no interval (B is " +
               signedPercent(v->changePct) + " % against A)";
    }
    const std::string ci = zrLevelText(v->ratio.level, v->ratio.wanted) + " CI ";
    const std::string rule = v->interval == ZR_INTERVAL_T ? ", t interval" : "";
    const char* dash = "\xe2\x80\x93";
    if (v->lowPct > 0) {
        return "B is slower by " + percent(v->changePct) + " % (" + ci + percent(v->lowPct) + dash +
               percent(v->highPct) + " %" + rule + ")";
    }
    if (v->highPct < 0) {
        return "B is faster by " + percent(-v->changePct) + " % (" + ci + percent(-v->highPct) +
               dash + percent(-v->lowPct) + " %" + rule + ")";
    }
    return "no difference detected (" + ci + signedPercent(v->lowPct) + " to " +
           signedPercent(v->highPct) + " %" + rule + ")";
}

int zrDecide(const Verdict* v, double thresholdPct) {
    if (v->invalid > 0 || v->ratio.count == 0 || !zrReachesWanted(&v->ratio)) return ZR_DECISION_OPEN;
    const double limit = 1.0 + thresholdPct / 100.0;
    if (v->ratio.low > limit) return ZR_DECISION_SLOWER;
    if (v->ratio.high < limit) return ZR_DECISION_NOT_SLOWER;
    return ZR_DECISION_OPEN;
}

double zrLookLevel(int looks, double errorRate) { return 1.0 - errorRate / (looks < 1 ? 1 : looks); }

namespace {

// The coverage of each rank of each block count a plan may look at, worked out once: for n
// values, cover[offset[n] + k - 1] = 1 - 2 P(Bin(n, 1/2) <= k - 1) for k = 1 to (n + 1) / 2,
// the tail grown one term at a time and summed as zrBinomialHalfCdf sums it, so that ranks and
// levels are those of zrMedianRank and zrMedianLevel, bit for bit. The coverage falls as k
// grows, so a rank is then a binary search: the whole plan takes time of about n^2 for the
// table and n log n per level tried, where asking zrMedianRank anew took about n^4.
struct CoverageTable {
    int first = 0;
    std::vector<size_t> offset;  // by n - first
    std::vector<double> cover;

    void build(int firstN, int lastN) {
        first = firstN;
        std::vector<double> logFactorial((size_t)lastN + 1);
        for (int i = 0; i <= lastN; ++i) logFactorial[(size_t)i] = lgamma(i + 1.0);
        const double log2 = log(2.0);
        for (int n = firstN; n <= lastN; ++n) {
            offset.push_back(cover.size());
            double tail = 0;
            for (int k = 1; k <= (n + 1) / 2; ++k) {
                const int i = k - 1;
                tail += exp(logFactorial[(size_t)n] - logFactorial[(size_t)i] - logFactorial[(size_t)(n - i)] -
                            n * log2);
                cover.push_back(1.0 - 2.0 * std::min(tail, 1.0));
            }
        }
    }
    // zrMedianRank(n, level): [min, max] at least, and every larger rank whose coverage holds.
    int rank(int n, double level) const {
        const double* begin = cover.data() + offset[(size_t)(n - first)];
        const double* end = begin + (n + 1) / 2;
        if (end - begin <= 1) return 1;
        return 1 + (int)(std::partition_point(begin + 1, end, [level](double c) { return c >= level; }) -
                         (begin + 1));
    }
    // zrMedianLevel(n, k).
    double level(int n, int k) const {
        return std::max(0.0, cover[offset[(size_t)(n - first)] + (size_t)(k - 1)]);
    }
};

// The block counts at which an order-statistic interval at `level` can decide.
std::vector<int> orderLooks(const CoverageTable* table, int firstBlock, int lastBlock, double level) {
    std::vector<int> looks;
    for (int n = firstBlock; n <= lastBlock; ++n) {
        const int k = table->rank(n, level);
        if (table->level(n, k) < level) continue;
        const bool before = n > firstBlock && table->level(n - 1, table->rank(n - 1, level)) >= level;
        if (!before || k > table->rank(n - 1, level)) looks.push_back(n);
    }
    return looks;
}

}  // namespace

LookPlan zrLookPlan(int firstBlock, int lastBlock, int rule, double errorRate) {
    LookPlan plan;
    if (firstBlock < 1) firstBlock = 1;
    if (rule == ZR_RULE_COUNTED) {
        // The t interval can narrow with every block from 3 on, and the order-statistic one it
        // falls back to decides only at some of those.
        for (int n = firstBlock < 3 ? 3 : firstBlock; n <= lastBlock; ++n) plan.looks.push_back(n);
        plan.level = zrLookLevel((int)plan.looks.size(), errorRate);
        return plan;
    }
    CoverageTable table;
    if (lastBlock >= firstBlock) table.build(firstBlock > 1 ? firstBlock - 1 : 1, lastBlock);
    // The smallest m whose level leaves at most m looks that can decide; m = every block count
    // always does.
    for (int m = 1; m <= lastBlock - firstBlock + 1; ++m) {
        plan.level = zrLookLevel(m, errorRate);
        plan.looks = orderLooks(&table, firstBlock, lastBlock, plan.level);
        if ((int)plan.looks.size() <= m) return plan;
    }
    plan.level = zrLookLevel(lastBlock - firstBlock + 1, errorRate);
    plan.looks = orderLooks(&table, firstBlock, lastBlock, plan.level);
    return plan;
}

int zrIsLook(const LookPlan* plan, int blocks) {
    for (int n : plan->looks) {
        if (n == blocks) return 1;
    }
    return 0;
}
