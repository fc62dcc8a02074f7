/*
 * Finds steps in a series' level by binary segmentation. search takes the split with the largest
 * statistic and tests it against seeded shuffles of the same segment. When the test passes, it
 * records the split and searches both halves. One splitmix64 state passes through every test in
 * recursion order, so the result depends only on the seed and that order. zrFindChanges then sorts
 * the points and measures each level between its neighbours.
 */
#include "runner/stats/zr_run_changes.h"

#include <math.h>

#include <algorithm>

namespace {

// splitmix64: a small generator whose sequence is the same on every machine and library.
uint64_t nextRandom(uint64_t* state) {
    uint64_t z = (*state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double mean(const std::vector<double>& values, int begin, int end) {
    double sum = 0;
    for (int i = begin; i < end; ++i) sum += values[(size_t)i];
    return end > begin ? sum / (end - begin) : 0;
}

// Searches values[begin, end) and, where it finds a change, both sides of it.
void search(const std::vector<double>& values, int begin, int end, const ChangeRule* rule,
            uint64_t* state, std::vector<ChangePoint>* found) {
    const int n = end - begin;
    int where = -1;
    const double observed = zrChangeStatistic(values.data() + begin, n, rule->minSegment, &where);
    // No split exists when the segment holds fewer than 2 x minSegment values (9 values with
    // minSegment 5), and a statistic of 0 means equal means, so neither case is tested.
    if (where < 0 || observed <= 0) return;
    const std::vector<double> segment(values.begin() + begin, values.begin() + end);
    // The shuffles are measured over the same splits as the observed statistic, minSegment to n -
    // minSegment.
    const double pValue = zrSplitPValue(segment, rule->minSegment, n - rule->minSegment, observed,
                                        rule->permutations, state);
    if (pValue > rule->alpha) return;
    ChangePoint change;
    change.index = begin + where;
    change.pValue = pValue;
    change.statistic = observed;
    found->push_back(change);
    // The left half is searched first, so its tests draw from the shared state before the right
    // half's do.
    search(values, begin, begin + where, rule, state, found);
    search(values, begin + where, end, rule, state, found);
}

}  // namespace

// k is the number of values left of the split, so where = k is the first value on the right, and
// ties keep the earliest k. Values {1, 1, 3, 3} over k = 1 to 3 give T = 1.15, 2, 1.15, so k = 2
// and T = 2.
double zrSplitStatistic(const double* values, int count, int first, int last, int* where) {
    *where = -1;
    double total = 0;
    for (int i = 0; i < count; ++i) total += values[i];
    double best = -1, left = 0;
    for (int k = 1; k <= last && k < count; ++k) {
        left += values[k - 1];
        if (k < first) continue;
        const double difference = left / k - (total - left) / (count - k);
        const double t = sqrt((double)k * (count - k) / count) * fabs(difference);
        if (t > best) {
            best = t;
            *where = k;
        }
    }
    return best < 0 ? 0 : best;
}

double zrChangeStatistic(const double* values, int count, int minSegment, int* where) {
    if (minSegment < 1) minSegment = 1;
    return zrSplitStatistic(values, count, minSegment, count - minSegment, where);
}

double zrSplitPValue(const std::vector<double>& values, int first, int last, double observed, int permutations,
                     uint64_t* state) {
    std::vector<double> shuffled(values);
    const int count = (int)values.size();
    int atLeast = 0;
    for (int p = 0; p < permutations; ++p) {
        // Each permutation shuffles the previous order in place, Fisher-Yates from the end, taking
        // each index as a 64-bit draw modulo the range.
        for (size_t i = shuffled.size(); i > 1; --i) {
            const size_t j = (size_t)(nextRandom(state) % i);
            std::swap(shuffled[i - 1], shuffled[j]);
        }
        int ignored = 0;
        // A tiny tolerance, so that a shuffle giving the same statistic by rounding counts.
        if (zrSplitStatistic(shuffled.data(), count, first, last, &ignored) >= observed * (1 - 1e-12)) ++atLeast;
    }
    // The observed order counts as one of the orders, so p is never 0: with 499 permutations the
    // least is 1 / 500 = 0.002.
    return (1.0 + atLeast) / (permutations + 1.0);
}

std::vector<ChangePoint> zrFindChanges(const std::vector<double>& values, const ChangeRule* rule) {
    std::vector<ChangePoint> found;
    uint64_t state = rule->seed;
    search(values, 0, (int)values.size(), rule, &state, &found);
    std::sort(found.begin(), found.end(),
              [](const ChangePoint& a, const ChangePoint& b) { return a.index < b.index; });
    // Each level is measured between its neighbouring change points, not over the whole half
    // that was searched.
    for (size_t i = 0; i < found.size(); ++i) {
        const int from = i == 0 ? 0 : found[i - 1].index;
        const int to = i + 1 == found.size() ? (int)values.size() : found[i + 1].index;
        found[i].before = mean(values, from, found[i].index);
        found[i].after = mean(values, found[i].index, to);
        // A before of 10 and an after of 12 give 20; a before of 0 gives 0.
        found[i].changePct = found[i].before != 0 ? (found[i].after / found[i].before - 1) * 100 : 0;
    }
    return found;
}
