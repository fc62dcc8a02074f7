// The initial values of the option flags and view values, as a freshly started program holds
// them, for the tests that check a start.
#pragma once

#include <string>

#include "core/zr_options.h"

// The option and view values that differ from their initial values, each as "name=value ".
inline std::string valuesOffTheirInitialValues() {
    struct Case {
        const char* name;
        int value;
        int initial;
    };
    const Case cases[] = {
        {"rideView", rideView, 1},         {"flushAfterDraw", flushAfterDraw, 1},
        {"showInset", showInset, 0},       {"stopped", stopped, 0},
        {"smoothShading", smoothShading, 1}, {"wireframe", wireframe, 0},
        {"dither", dither, 1},             {"appCulling", appCulling, 1},
        {"fogEnabled", fogEnabled, 1},     {"backfaceCulling", backfaceCulling, 1},
        {"showFrameRate", showFrameRate, 0}, {"showHelp", showHelp, 0},
        {"lowDetailCars", lowDetailCars, 0}, {"showCars", showCars, 1},
        {"saveImageRequest", saveImageRequest, 0}, {"accumulate", accumulate, 0},
        {"fogMode", fogMode, 0},           {"lodEnabled", lodEnabled, 1},
        {"feedbackStats", feedbackStats, 0}, {"singleStep", singleStep, 0},
        {"extraCars", extraCars, 0},       {"selectedCar", selectedCar, 0},
    };
    std::string off;
    for (const Case& c : cases) {
        if (c.value != c.initial) off += std::string(c.name) + "=" + std::to_string(c.value) + " ";
    }
    if (viewYaw != 0.0f) off += "viewYaw=" + std::to_string(viewYaw) + " ";
    if (viewPitch != 10.0f) off += "viewPitch=" + std::to_string(viewPitch) + " ";
    return off;
}
