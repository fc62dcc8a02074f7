// A value axis of the report's plots with round ticks: a step of 1, 2 or 5 times a power of
// ten, so that a reader reads 0, 1, 2, 3 rather than 0.825, 2.79, 4.76. Free of drawing.
#pragma once

#include <string>
#include <vector>

struct AxisTicks {
    double low = 0, high = 1;         // the axis' range: from the tick at or below the lowest
                                      // value to the one at or above the highest
    double step = 1;
    std::vector<double> values;       // the ticks, lowest first
    std::vector<std::string> labels;  // each as printed: the decimals its step needs, the same
                                      // for all; from 10,000 on in k, M or G
};

// The ticks of the values from low to high: the smallest step of 1, 2 or 5 x 10^k whose
// multiples around the values number at most `most` (at least 2). A range with no width is
// taken 1 % either side of its value (0 to 1 where not finite); a tick past the largest finite
// number is left out, the range's own end taking its place.
AxisTicks zrAxisTicks(double low, double high, int most);
