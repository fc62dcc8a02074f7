// The table of the suite on several drivers, scenario by driver.
#include "runner/results/zr_run_summary.h"
#include "runner/results/zr_run_table.h"
#include "runner/sessions/zr_run_driver_table.h"
#include "runner/sessions/zr_run_suite.h"

namespace {

// ZR_CHECK_DIFFER shows the first frame that differed, e.g. "frame 12"; ZR_CHECK_NONE and any
// other outcome give "-".
std::string pictureCell(const PictureCheck* check) {
    switch (check->outcome) {
    case ZR_CHECK_MATCH: return "match";
    case ZR_CHECK_DIFFER: return "frame " + std::to_string(check->firstFrame);
    case ZR_CHECK_SKIPPED: return "skipped";
    case ZR_CHECK_BLESSED: return "blessed";
    default: return "-";
    }
}

}  // namespace

// Scenario rows follow the suite's order, not the order of results; each driver's result is found
// by the name SCENARIO@DRIVER, the last match winning when two share a name, and a scenario with
// no result on any driver gets no row.
std::string zrDriverTable(const std::vector<ScenarioResult>& results,
                          const std::vector<std::string>& drivers) {
    // The picture columns appear for every driver as soon as any result was checked, so every row
    // keeps the same number of cells as the header.
    bool checked = false;
    for (const ScenarioResult& r : results) checked = checked || r.run.pictures.check.outcome != ZR_CHECK_NONE;
    std::vector<std::vector<std::string>> rows(1, {"scenario"});
    for (const std::string& d : drivers) {
        rows[0].push_back(d + " fps");
        rows[0].push_back(d + " median ms");
        if (checked) rows[0].push_back(d + " pictures");
    }
    for (int i = 0; i < suiteScenarioCount; ++i) {
        std::vector<std::string> row = {suiteScenarios[i].name};
        bool any = false;
        for (const std::string& d : drivers) {
            const ScenarioResult* found = nullptr;
            for (const ScenarioResult& r : results) {
                if (r.name == std::string(suiteScenarios[i].name) + "@" + d) found = &r;
            }
            any = any || found;
            if (found && found->outcome == ZR_SCENARIO_RAN) {
                // The medians over the runs, as the repeated tables give them.
                const MedianInterval fps = zrStatisticInterval(found->runs, zrFindRunStatistic("fps"));
                const MedianInterval median =
                    zrStatisticInterval(found->runs, zrFindRunStatistic("median_ms"));
                row.push_back(zrFixed(fps.median, 1));
                row.push_back(zrFixed(median.median, 3));
                if (checked) row.push_back(pictureCell(&found->run.pictures.check));
            } else {
                // A result that did not run puts its outcome name in the fps cell and "-" in the
                // median cell; a driver with no result gets "-" in both, so the columns stay
                // aligned either way.
                const std::string what = found ? zrOutcomeName(found->outcome) : "-";
                row.insert(row.end(), {what, "-"});
                if (checked) row.push_back("-");
            }
        }
        if (any) rows.push_back(row);
    }
    return zrAlignedTable(rows);
}
