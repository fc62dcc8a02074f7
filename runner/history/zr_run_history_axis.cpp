#include "runner/history/zr_run_history_axis.h"

#include <float.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>

namespace {

// d x 10^e, exact where a double can hold it: a negative power divides by the exact 10^-e,
// so that 3 x 10^-1 is 0.3 and not 0.30000000000000004.
double times10(double d, int e) { return e >= 0 ? d * pow(10.0, e) : d / pow(10.0, -e); }

}  // namespace

AxisTicks zrAxisTicks(double low, double high, int most) {
    AxisTicks axis;
    if (!isfinite(low) || !isfinite(high)) {
        low = 0;
        high = 1;
    }
    if (high <= low) {
        const double pad = low != 0 ? fabs(low) * 0.01 : 1;
        low -= pad;
        high += pad;
    }
    most = std::max(most, 2);
    // Halves, so that no difference of two finite values overflows.
    const double half = high / 2 - low / 2;
    const double magnitude = std::max(fabs(low), fabs(high));
    // A step no finer than a double tells apart at these values.
    const double rough = std::max(half / (most - 1) * 2, magnitude * 1e-12);
    const int first = rough > 0 && isfinite(rough) ? (int)floor(log10(rough)) : 0;
    int power = first;
    double multiple = 1, qLow = 0, qHigh = 0;
    bool found = false;
    for (int e = first; rough > 0 && isfinite(rough) && e <= first + 2 && !found; ++e) {
        for (double d : {1.0, 2.0, 5.0}) {
            const double step = times10(d, e);
            if (!isfinite(step) || step < rough * (1 - 1e-9)) continue;
            qLow = floor(low / step);
            qHigh = ceil(high / step);
            if (qHigh - qLow + 1 <= most) {
                power = e;
                multiple = d;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        // Only at the ends of what a double holds (a step past the largest number, or finer
        // than the smallest): the range's two ends.
        axis.low = low;
        axis.high = high;
        axis.step = half * 2;
        axis.values = {low, high};
    } else {
        axis.step = times10(multiple, power);
        const double lowTick = times10(qLow * multiple, power), highTick = times10(qHigh * multiple, power);
        axis.low = isfinite(lowTick) ? lowTick : low;
        axis.high = isfinite(highTick) ? highTick : high;
        for (double q = qLow; q <= qHigh; ++q) {
            double value = times10(q * multiple, power);
            if (value == 0) value = 0;  // never "-0"
            if (isfinite(value) && value >= axis.low && value <= axis.high) axis.values.push_back(value);
        }
        if (axis.values.size() < 2) axis.values = {axis.low, axis.high};
    }
    // One format for all labels: a unit of k, M or G for large values, and the decimals the step
    // needs in it; past what that reads well, significant digits enough to tell the ticks apart.
    const double largest = std::max(fabs(axis.values.front()), fabs(axis.values.back()));
    const double unit = largest >= 1e9 ? 1e9 : largest >= 1e6 ? 1e6 : largest >= 1e4 ? 1e3 : 1;
    const char* suffix = unit == 1e9 ? "G" : unit == 1e6 ? "M" : unit == 1e3 ? "k" : "";
    const bool stepped = axis.step > 0 && isfinite(axis.step);
    const int decimals = stepped ? std::max(0, -(int)floor(log10(axis.step / unit) + 1e-9)) : 99;
    for (double value : axis.values) {
        char text[64];
        if (largest < 1e12 && decimals <= 9) {
            snprintf(text, sizeof text, "%.*f%s", decimals, value / unit, suffix);
        } else {
            const int digits = largest > 0 && stepped ? (int)floor(log10(largest)) - (int)floor(log10(axis.step)) + 1 : 6;
            snprintf(text, sizeof text, "%.*g", std::min(std::max(digits, 1), 17), value);
        }
        axis.labels.push_back(text);
    }
    return axis;
}
