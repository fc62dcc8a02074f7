// The manual pages are made from the reference in docs/ at build time. These tests fail when the
// reference, and so the pages, no longer name what the programs offer: every option of the
// runner's usage text in tarnwheel-bench(1), every help row of the demo in tarnwheel(1).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string.h>
#include <string>
#include <vector>

#include "data/zr_data.h"
#include "runner/cli/zr_run_options.h"

namespace {

std::string readPage(const char* name) {
    std::ifstream file(std::string(ZR_MAN_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The page's source lines with the escapes the pages use undone, so that a line reads as
// the reader sees it.
std::vector<std::string> readableLines(const std::string& roff) {
    const std::pair<const char*, const char*> escapes[] = {
        {"\\-", "-"}, {"\\e", "\\"}, {"\\(aq", "'"}, {"\\(ga", "`"}, {"\\(ha", "^"},
        {"\\(ti", "~"}, {"\\&", ""}, {"\\%", ""}, {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""},
    };
    std::vector<std::string> lines;
    std::istringstream in(roff);
    for (std::string line; std::getline(in, line);) {
        for (const auto& escape : escapes) {
            for (size_t at; (at = line.find(escape.first)) != std::string::npos;) {
                line.replace(at, strlen(escape.first), escape.second);
            }
        }
        lines.push_back(line);
    }
    return lines;
}

std::set<std::string> optionsIn(const std::string& text) {
    std::set<std::string> options;
    const std::regex option("(^|[\\s\\[])(--[a-z][a-z-]*)");
    for (std::sregex_iterator i(text.begin(), text.end(), option), end; i != end; ++i) {
        options.insert((*i)[2]);
    }
    return options;
}

// The options the page lists in its OPTIONS section: the first word of each tag line.
std::set<std::string> optionsListed(const std::vector<std::string>& lines) {
    std::set<std::string> options;
    bool inOptions = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(".SH", 0) == 0) inOptions = lines[i] == ".SH \"OPTIONS\"";
        if (inOptions && lines[i] == ".TP" && i + 1 < lines.size()) {
            options.insert(lines[i + 1].substr(0, lines[i + 1].find(' ')));
        }
    }
    return options;
}

}  // namespace

TEST(ManualPages, RunnerPageListsExactlyTheOptionsOfTheUsage) {
    const std::string page = readPage("tarnwheel-bench.1");
    ASSERT_FALSE(page.empty()) << "no tarnwheel-bench.1 in " << ZR_MAN_DIR;
    const std::set<std::string> usage = optionsIn(zrRunUsage());
    // A usage text without options would make the comparison empty.
    ASSERT_GE(usage.size(), 16u);
    EXPECT_EQ(optionsListed(readableLines(page)), usage)
        << "the option table of docs/runner.md (## Options) and zrRunUsage() name other options";
}

TEST(ManualPages, DemoPageShowsEveryHelpRowAsTheProgramDrawsIt) {
    const std::string page = readPage("tarnwheel.1");
    ASSERT_FALSE(page.empty()) << "no tarnwheel.1 in " << ZR_MAN_DIR;
    const std::vector<std::string> lines = readableLines(page);
    int shown = 0;
    for (const char* row : helpRows) {
        if (row[0] == '\0') continue;
        bool found = false;
        for (const std::string& line : lines) found = found || line == row;
        EXPECT_TRUE(found) << "help row \"" << row << "\" is not a line of tarnwheel.1";
        ++shown;
    }
    EXPECT_EQ(shown, ZR_HELP_ROWS - 1);
}
