// The frame-time plot as SVG.
#pragma once

#include <string>
#include <vector>

#include "runner/record/zr_run_record.h"

// The frame-time plot: one panel per series, frame time in ms against frame index, with the
// median and p99 marked.
struct PlotSeries {
    std::string title;
    const RunResult* run;
};
std::string zrPlotSvg(const std::vector<PlotSeries>& series);
// Text for SVG or HTML, its markup characters as entities (&, <, >, ").
std::string zrEscapeXml(const std::string& text);
