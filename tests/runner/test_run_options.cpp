// The runner's command line, its key strings and the suite table.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/zr_keys.h"
#include "core/zr_options.h"
#include "platform/zr_tk.h"
#include "runner/cli/zr_run_options.h"
#include "runner/files/zr_run_text.h"
#include "runner/record/zr_run_keys.h"
#include "runner/sessions/zr_run_suite.h"

namespace {

// The outcome of one parse. ok is what zrParseRunOptions returned (the tests expect 1 for an
// accepted line and 0 for a refused one), options is what it filled in, and error is the one-line
// message it wrote on refusal.
struct Parsed {
    int ok;
    RunOptions options;
    std::string error;
};

// Takes the arguments by value so the program name can be put in front of them without touching
// the caller's list. The strings stay alive in arguments for the whole call, so the c_str pointers
// gathered into argv stay valid until zrParseRunOptions returns.
Parsed parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "tarnwheel-bench");
    std::vector<const char*> argv;
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    Parsed p;
    // argc counts the program name as well: parse({"--frames", "5"}) passes argc 3, with argv[0]
    // "tarnwheel-bench".
    p.ok = zrParseRunOptions((int)argv.size(), argv.data(), &p.options, &p.error);
    return p;
}

// For key strings that must be accepted. A refusal fails the current test and reports the text and
// the error, but the function still returns whatever codes were filled, and the caller compares
// those.
std::vector<int> codesOf(const char* text) {
    std::vector<int> codes;
    std::string error;
    EXPECT_EQ(zrParseKeyString(text, &codes, &error), 1) << text << ": " << error;
    return codes;
}

}  // namespace

// An empty command line must give ZR_MODE_RUN. The step is compared with EXPECT_DOUBLE_EQ against
// 1.0 / 60.0, which allows 4 ULPs, so the default must be that quotient and not a rounded decimal
// typed in.
TEST(RunOptions, DefaultsDescribeTheStandardRun) {
    const Parsed p = parse({});
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.options.mode, ZR_MODE_RUN);
    EXPECT_EQ(p.options.width, 320);
    EXPECT_EQ(p.options.height, 200);
    EXPECT_DOUBLE_EQ(p.options.step, 1.0 / 60.0);
    EXPECT_EQ(p.options.warmup, 120);
    EXPECT_EQ(p.options.frames, 1800);
    EXPECT_TRUE(p.options.keyCodes.empty());
    EXPECT_FALSE(p.options.headless);
}

// Each accepted case is checked on all five fields, so a case changes only what it names and
// everything else keeps the defaults of the test above. The cases mark the edges: each side of the
// size from 1 to 16384, warmup down to 0, and frames up to 10000000.
TEST(RunOptions, AcceptedValuesAtTheirLimits) {
    struct Case {
        std::vector<std::string> arguments;
        int width, height, warmup, frames;
        double step;
    };
    // "--size=1024x768" shows that a value may be joined to its option with '='. "1/50" and "0.02"
    // must reach the same double, and ".5" shows that a decimal without a leading digit is taken.
    const Case cases[] = {
        {{"--size", "1x1"}, 1, 1, 120, 1800, 1.0 / 60.0},
        {{"--size", "16384x16384"}, 16384, 16384, 120, 1800, 1.0 / 60.0},
        {{"--size=1024x768", "--frames=1", "--warmup=0"}, 1024, 768, 0, 1, 1.0 / 60.0},
        {{"--frames", "10000000"}, 320, 200, 120, 10000000, 1.0 / 60.0},
        {{"--step", "0.02"}, 320, 200, 120, 1800, 0.02},
        {{"--step", "1/50"}, 320, 200, 120, 1800, 0.02},
        {{"--step", ".5"}, 320, 200, 120, 1800, 0.5},
        {{"--frames", "7", "--frames", "9"}, 320, 200, 120, 9, 1.0 / 60.0},  // the last one counts
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.arguments);
        // ASSERT ends this test at the first refused case. Only the first argument is printed to
        // say which case it was.
        ASSERT_EQ(p.ok, 1) << c.arguments[0] << " " << p.error;
        EXPECT_EQ(p.options.width, c.width) << c.arguments[0];
        EXPECT_EQ(p.options.height, c.height) << c.arguments[0];
        EXPECT_EQ(p.options.warmup, c.warmup) << c.arguments[0];
        EXPECT_EQ(p.options.frames, c.frames) << c.arguments[0];
        EXPECT_DOUBLE_EQ(p.options.step, c.step) << c.arguments[0];
    }
}

// Every case must be refused with ok 0, and its error must contain the named text. Every byte of
// the error must also be printable, with nothing below 0x20 and no DEL, so the message stays one
// line whatever was typed.
TEST(RunOptions, EachBadInputIsRefusedWithItsProblemNamed) {
    struct Case {
        std::vector<std::string> arguments;
        const char* named;  // the error line must contain this
    };
    // What the refusals show: a size needs exactly two sides joined by a lowercase x, each from 1
    // to 16384. A whole-number field refuses signs, fractions, trailing letters, empty text and
    // values too big for an int. A step must be positive and finite as the float used while
    // running. --version does not end the parse early. Under --ab, --runs is 9 unless given, so
    // "--max-runs 3" is below it.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-f"}, "unknown option -f"},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"--size", "0x200"}, "--size"},
        {{"--size", "320x0"}, "--size"},
        {{"--size", "16385x200"}, "--size"},
        {{"--size", "320"}, "--size"},
        {{"--size", "320x"}, "--size"},
        {{"--size", "x200"}, "--size"},
        {{"--size", "-320x200"}, "--size"},
        {{"--size", "320x200x3"}, "--size"},
        {{"--size", "320X200"}, "--size"},
        {{"--frames", "0"}, "--frames"},
        {{"--frames", "-5"}, "--frames"},
        {{"--frames", "1.5"}, "--frames"},
        {{"--frames", "12abc"}, "--frames"},
        {{"--frames", ""}, "--frames"},
        {{"--frames", "10000001"}, "--frames"},
        {{"--frames", "99999999999999999999"}, "--frames"},
        {{"--warmup", "-1"}, "--warmup"},
        {{"--step", "0"}, "--step"},
        {{"--step", "-0.01"}, "--step"},
        {{"--step", "nan"}, "--step"},
        {{"--step", "inf"}, "--step"},
        {{"--step", "1e999"}, "--step"},
        {{"--step", "1e-50"}, "--step"},  // zero once it is the ride's float
        {{"--step", "1/0"}, "--step"},
        {{"--step", "0x10"}, "--step"},
        {{"--step", "0.02s"}, "--step"},
        {{"--cars", "-1"}, "--cars"},
        {{"--cars", "10001"}, "--cars"},
        {{"--frames"}, "--frames wants a value"},
        {{"--json", ""}, "--json wants a file name"},
        {{"--hash=1"}, "--hash takes no value"},
        {{"--version=2"}, "--version takes no value"},
        {{"--version", "--frames", "0"}, "--frames"},  // bad input is refused all the same
        {{"--keys", "i"}, "'i' is not a key of the demo"},
        {{"--keys", "t t"}, "' ' is not a key"},
        {{"--keys", "%"}, "'%' is not a key"},  // Left's code, but not a typed key
        {{"--keys", "<(>"}, "<(> is not a key"},
        {{"--keys", "t\x01"}, "byte 0x01 is not a key"},
        {{"--keys", "<ESC>"}, "ESC ends the program"},
        {{"--keys", "p<escape>"}, "ESC ends the program"},
        {{"--keys", "<FOO>"}, "<FOO> is not a key"},
        {{"--keys", "<LEFT"}, "no closing '>'"},
        {{"--keys", "<LEFT*0>"}, "count from 1"},
        {{"--keys", "<t*x>"}, "count from 1"},
        {{"--keys", "<t*100001>"}, "count from 1"},
        {{"--keys", "<**2>"}, "<**2> is not a key"},
        {{"--suite", "--size", "640x480"}, "--suite sets the size and keys"},
        {{"--suite", "--cars", "3"}, "--suite sets the size and keys"},
        {{"--compare", "a.json"}, "--compare wants two files"},
        {{"--compare", "a.json", "b.json", "--frames", "3"}, "--compare takes its two files"},
        {{"--runs", "0"}, "--runs wants a whole number from 1 to 1000"},
        {{"--runs", "1001"}, "--runs wants a whole number from 1 to 1000"},
        {{"--runs", "-2"}, "--runs"},
        {{"--until", "0"}, "--until wants a precision in per cent above 0 and at most 100"},
        {{"--until", "100.5"}, "--until"},
        {{"--until", "-1"}, "--until"},
        {{"--until", "nan"}, "--until"},
        {{"--until", "2", "--runs", "8", "--max-runs", "7"}, "--max-runs 7 is below --runs 8"},
        {{"--max-runs", "9"}, "--max-runs goes with --until or --ab"},
        {{"--ab", "GALLIUM_DRIVER"}, "--ab wants VAR=VALUE pairs"},
        {{"--ab", "A=1 A=2"}, "--ab names A twice"},
        {{"--ab", "X=1", "--threshold", "-1"}, "--threshold wants a slowdown in per cent"},
        {{"--ab", "X=1", "--compare", "a.json", "b.json"}, "--ab and --compare exclude each other"},
        {{"--ab", "X=1", "--suite"}, "--ab measures one scenario"},
        {{"--ab", "X=1", "--until", "2"}, "--ab adds blocks by its own rule"},
        {{"--ab", "X=1", "--max-runs", "3"}, "--max-runs 3 is below --runs 9"},
        {{"--threshold", "3"}, "--threshold and --force go with --ab or --compare"},
        {{"--force"}, "--threshold and --force go with --ab or --compare"},
        // What was typed is quoted with its control characters spelled out: still one line.
        {{"stray\nline"}, "unexpected argument \"stray\\nline\""},
        {{"--bogus\r"}, "unknown option --bogus\\r"},
        {{"--size", "32\tx20"}, "not \"32\\tx20\""},
        {{"--keys", "<LEFT\n"}, "\"<LEFT\\n\" has no closing '>'"},
        {{"--tag", "a=b\x1b[2J"}, "not \"a=b\\x1b[2J\""},
        {{"--ab", "LP\nX=1"}, "\"LP\\nX\" holds a control character"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.arguments);
        std::string shown;
        // The arguments joined with spaces, used only in failure messages.
        for (const std::string& a : c.arguments) shown += a + " ";
        EXPECT_EQ(p.ok, 0) << shown;
        EXPECT_NE(p.error.find(c.named), std::string::npos) << shown << "-> " << p.error;
        // Each byte of the error is checked. The unsigned cast lets bytes from 0x80 up pass, so
        // UTF-8 may appear in an error while control bytes may not.
        for (char ch : p.error) {
            EXPECT_TRUE((unsigned char)ch >= 0x20 && ch != 0x7f) << "one line: " << p.error;
        }
    }
}

// A tag's value is text every kind of history keeps as it is: printable UTF-8. Anything else
// is refused with one line that spells its stray bytes as \xNN.
TEST(RunOptions, ATagValueIsPrintableUtf8) {
    struct Case {
        const char* value;
        // nullptr means the value must be accepted. Otherwise this is text the refusal must
        // contain: the escaped value followed by the closing quote, which shows the whole value is
        // echoed.
        const char* shown;  // in the refusal; nullptr: taken
    };
    // The first two are well-formed multi-byte UTF-8 and are taken. The others are a lone high
    // byte, alone or followed by text, and the malformed kinds the trailing comments name. Each of
    // their bytes outside valid UTF-8 is expected back as \xNN.
    const Case cases[] = {
        {"caf\xc3\xa9", nullptr},
        {"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", nullptr},
        {"caf\xe9", "branch=caf\\xe9\""},
        {"caf\xe9-main", "branch=caf\\xe9-main\""},
        {"\xc0\xaf", "branch=\\xc0\\xaf\""},                   // an overlong '/'
        {"\xed\xa0\x80", "branch=\\xed\\xa0\\x80\""},          // a surrogate
        {"\xf4\x90\x80\x80", "branch=\\xf4\\x90\\x80\\x80\""},  // above U+10FFFF
        {"\xe2\x82", "branch=\\xe2\\x82\""},                   // cut inside a character
        {"next\xc2\x85line", "branch=next\\xc2\\x85line\""},   // a C1 control
    };
    for (const Case& c : cases) {
        // The key is fixed as "branch=", so only the value varies from case to case. --history is
        // given together with --tag.
        const Parsed p = parse({"--history", "h.db", "--tag", std::string("branch=") + c.value});
        // ok is compared with a bool: 1 is expected exactly when shown is nullptr.
        EXPECT_EQ(p.ok, c.shown == nullptr) << c.value << ": " << p.error;
        if (!c.shown) {
            ASSERT_EQ(p.options.tags.size(), 1u);
            // An accepted value is stored as it was typed, byte for byte, as the second element of
            // the tag pair.
            EXPECT_EQ(p.options.tags[0].second, c.value);
            continue;
        }
        EXPECT_NE(p.error.find(c.shown), std::string::npos) << p.error;
        // The error must itself be valid UTF-8 and come back unchanged from zrUtf8Escaped(p.error,
        // 1). That means it already holds no byte that escaping would rewrite.
        EXPECT_TRUE(zrIsUtf8Text(p.error) && zrUtf8Escaped(p.error, 1) == p.error) << p.error;
    }
}

// The run counts: 5 runs by default; --until adds runs up to a cap of 30; --ab counts A B B A
// blocks, 9 at least and 15 at most (three looks that can decide, at 9, 11 and 14 blocks).
TEST(RunOptions, RunCountsAndTheirDefaults) {
    // The mode and the run counts a line yields. untilPct is 0 when --until is not given, and
    // thresholdPct is 2 unless --threshold sets it.
    struct Case {
        std::vector<std::string> arguments;
        int mode, runs, maxRuns;
        double untilPct, thresholdPct;
    };
    // Without --until the cap equals --runs. --until raises the cap to 30, or to --runs when that
    // is larger (40 gives 40), and --max-runs sets the cap outright. --ab takes an empty pair list
    // and defaults to 9 and 15, and its --runs 20 lifts the cap to 20 as well.
    const Case cases[] = {
        {{}, ZR_MODE_RUN, 5, 5, 0, 2},
        {{"--runs", "1"}, ZR_MODE_RUN, 1, 1, 0, 2},
        {{"--until", "2.5"}, ZR_MODE_RUN, 5, 30, 2.5, 2},
        {{"--until", "1", "--runs", "40"}, ZR_MODE_RUN, 40, 40, 1, 2},
        {{"--until", "100", "--max-runs", "1000"}, ZR_MODE_RUN, 5, 1000, 100, 2},
        {{"--suite", "--runs", "3"}, ZR_MODE_SUITE, 3, 3, 0, 2},
        {{"--ab", ""}, ZR_MODE_AB, 9, 15, 0, 2},
        {{"--ab", "LP_NUM_THREADS=1", "--runs", "2", "--max-runs", "4", "--threshold", "0"}, ZR_MODE_AB, 2, 4, 0, 0},
        {{"--ab", "X=1", "--runs", "20"}, ZR_MODE_AB, 20, 20, 0, 2},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.arguments);
        ASSERT_EQ(p.ok, 1) << p.error;
        EXPECT_EQ(p.options.mode, c.mode) << p.error;
        EXPECT_EQ(p.options.runs, c.runs);
        EXPECT_EQ(p.options.maxRuns, c.maxRuns);
        EXPECT_EQ(p.options.untilPct, c.untilPct);
        EXPECT_EQ(p.options.thresholdPct, c.thresholdPct);
    }
    // --threshold and --force are taken in compare mode as well as with --ab.
    const Parsed compare = parse({"--compare", "a.json", "b.json", "--threshold", "5", "--force"});
    ASSERT_EQ(compare.ok, 1) << compare.error;
    EXPECT_EQ(compare.options.thresholdPct, 5.0);
    EXPECT_TRUE(compare.options.force);
}

// --cars 4 becomes four presses of 't' placed before the codes of --keys, although --keys comes
// first on the line: "3p" with 4 cars gives t t t t 3 p.
TEST(RunOptions, CarsArePressesOfTBeforeTheKeys) {
    const Parsed p = parse({"--keys", "3p", "--cars", "4"});
    ASSERT_EQ(p.ok, 1) << p.error;
    const std::vector<int> expected = {'t', 't', 't', 't', '3', 'p'};
    EXPECT_EQ(p.options.keyCodes, expected);
}

TEST(RunOptions, ModesOfTheCommandLine) {
    // --frames and --headless do not change the mode that --suite chose.
    EXPECT_EQ(parse({"--suite", "--frames", "5", "--headless"}).options.mode, ZR_MODE_SUITE);
    const Parsed compare = parse({"--compare", "a.json", "b.json"});
    EXPECT_EQ(compare.options.mode, ZR_MODE_COMPARE);
    // The two files after --compare are kept as A and B in the order given.
    EXPECT_EQ(compare.options.compareA, "a.json");
    EXPECT_EQ(compare.options.compareB, "b.json");
    // --help answers in any order, so that a run or the suite never starts instead.
    EXPECT_EQ(parse({"--frames", "5", "--help"}).options.mode, ZR_MODE_HELP);
    EXPECT_EQ(parse({"--help", "--suite"}).options.mode, ZR_MODE_HELP);
    EXPECT_EQ(parse({"--help", "--ab", "X=1"}).options.mode, ZR_MODE_HELP);
    EXPECT_EQ(parse({"--help", "--compare", "a.json", "b.json"}).options.mode, ZR_MODE_HELP);
    // --version answers whatever else the line asks, in any order.
    EXPECT_EQ(parse({"--version"}).options.mode, ZR_MODE_VERSION);
    EXPECT_EQ(parse({"--suite", "--version"}).options.mode, ZR_MODE_VERSION);
    EXPECT_EQ(parse({"--version", "--help"}).options.mode, ZR_MODE_VERSION);
    EXPECT_EQ(parse({"--compare", "a.json", "b.json", "--version"}).options.mode, ZR_MODE_VERSION);
}

// The usage answers --help in a terminal of 80 columns and 40 rows: the common options in
// their groups, the others by name, the manual page for every rule. Each option it names is
// one the parser takes (the manual pages' test checks that it names all of them).
TEST(RunOptions, UsageFitsATerminalAndNamesOnlyOptionsOfTheParser) {
    // Besides its size, the usage must end with a newline, so the last line read by getline is the
    // final text line and not an empty one.
    const std::string usage = zrRunUsage();
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(usage.back(), '\n');
    std::vector<std::string> lines;
    std::istringstream in(usage);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_LE(lines.size(), 40u) << usage;
    // 79 characters at most, one short of the 80 columns.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
    size_t at = 0;
    // Each group heading must begin a line, and they must appear in this order. at holds the
    // position of the last heading found, so a missing heading is reported on its own and the
    // order check goes on with the rest.
    for (const char* group : {"\nWhat to run:", "\nHow often:", "\nWhat to write", "\nHow to compare:"}) {
        const size_t found = usage.find(group);
        EXPECT_NE(found, std::string::npos) << group;
        if (found != std::string::npos) {
            EXPECT_GT(found, at) << group << " comes after the group before it";
            at = found;
        }
    }
    // The last line must point to the manual page.
    EXPECT_NE(lines.back().find("man tarnwheel-bench"), std::string::npos) << lines.back();
    // Matches --name at the start of the text, after whitespace or after '[', and capture group 2
    // is the option. So "[--json FILE]" yields --json, while "a--b" matches nothing.
    const std::regex option("(^|[\\s\\[])(--[a-z][a-z-]*)");
    int named = 0;
    // Each option is parsed alone. It may still be refused for a missing value or a wrong
    // combination, but not as unknown.
    for (std::sregex_iterator i(usage.begin(), usage.end(), option), end; i != end; ++i, ++named) {
        const Parsed p = parse({(*i)[2]});
        // rfind with position 0 is a prefix test: it returns 0 only when the error starts with
        // "unknown option".
        EXPECT_NE(p.error.rfind("unknown option", 0), 0u) << (*i)[2] << ": " << p.error;
    }
    // At least 30 matches, so that the regex cannot pass by matching nothing.
    EXPECT_GE(named, 30);
}

TEST(KeyStrings, NamedKeysAndRepeats) {
    // Names between angle brackets are read in any letter case, and <RETURN> is another name for
    // TK_RETURN. <NAME*n> repeats a named key, and <t*2> shows the same form works on a plain
    // character.
    const std::vector<int> expected = {TK_RETURN, TK_SPACE, TK_LEFT, TK_RIGHT, TK_UP, TK_DOWN,
                                       TK_LEFT,   TK_LEFT,  TK_LEFT, 't',      't',   'p'};
    EXPECT_EQ(codesOf("<enter><Space><LEFT><right><up><DOWN><LEFT*3><t*2>p"), expected);
    EXPECT_EQ(codesOf("<RETURN>"), std::vector<int>{TK_RETURN});
}

// Every key of the demo but ESC can be written, and its canonical spelling reads back as the
// same key: every option the demo has is reachable from a key string.
TEST(KeyStrings, EveryBoundKeyButEscapeRoundTrips) {
    // keyTable comes from app/zr_keys.h. ESC is skipped because the parser refuses it ("ESC ends
    // the program" above).
    for (int i = 0; i < keyTableSize; ++i) {
        const int code = keyTable[i].keyCode;
        if (code == TK_ESCAPE) continue;
        // The counts lie on both sides of where the canonical form changes: per the next test,
        // three presses are written out and four become <k*4>. 25 checks a count of two digits.
        for (int count : {1, 3, 4, 25}) {
            const std::vector<int> codes((size_t)count, code);
            const std::string text = zrKeyString(codes);
            std::vector<int> back;
            std::string error;
            // The canonical text must parse back to exactly the codes it was made from.
            ASSERT_EQ(zrParseKeyString(text.c_str(), &back, &error), 1) << text << ": " << error;
            EXPECT_EQ(back, codes) << text;
        }
    }
}

TEST(KeyStrings, CanonicalSpellingMakesEqualRunsEqual) {
    // zrKeyString writes a run of four or more of one key as <k*n> and shorter runs in full, and
    // named keys in upper case. So "ttttp" and "<t*4>p" give one text, "<enter>" comes back as
    // "<ENTER>", and an empty list gives an empty string.
    EXPECT_EQ(zrKeyString(codesOf("ttttp")), "<t*4>p");
    EXPECT_EQ(zrKeyString(codesOf("<t*4>p")), "<t*4>p");
    EXPECT_EQ(zrKeyString(codesOf("tttp")), "tttp");
    EXPECT_EQ(zrKeyString(codesOf("<LEFT><LEFT>w")), "<LEFT><LEFT>w");
    EXPECT_EQ(zrKeyString(codesOf("<enter>")), "<ENTER>");
    EXPECT_EQ(zrKeyString({}), "");
}

TEST(Suite, TableHoldsTheNamedScenarios) {
    // What each named scenario must hold: its size, its keys (the table stores a key string, which
    // codesOf also checks parses), and its needsAccum flag.
    struct Wanted {
        const char* name;
        int width, height;
        std::vector<int> keys;
        bool needsAccum;
    };
    // Twenty 't' presses and then 'p', the same codes that --cars 20 --keys p yields.
    std::vector<int> watch20(20, 't');
    watch20.push_back('p');
    const Wanted wanted[] = {
        {"default", 320, 200, {}, false},      {"watch-20-cars", 320, 200, watch20, false},
        {"wireframe", 320, 200, {'w'}, false}, {"fog-off", 320, 200, {'o'}, false},
        {"culling-off", 320, 200, {'c'}, false}, {"accumulation", 320, 200, {'u'}, true},
        {"1024x768", 1024, 768, {}, false},
    };
    // Scenarios are found by name, so their order in suiteScenarios does not matter and extra
    // scenarios are allowed. If a name appeared twice, the later one would be the one checked.
    for (const Wanted& w : wanted) {
        const Scenario* found = nullptr;
        for (int i = 0; i < suiteScenarioCount; ++i) {
            if (std::string(suiteScenarios[i].name) == w.name) found = &suiteScenarios[i];
        }
        ASSERT_NE(found, nullptr) << w.name;
        EXPECT_EQ(found->width, w.width) << w.name;
        EXPECT_EQ(found->height, w.height) << w.name;
        EXPECT_EQ(codesOf(found->keys), w.keys) << w.name;
        EXPECT_EQ(found->needsAccum, w.needsAccum) << w.name;
    }
}

// A scenario's process is started with the runner's own options: they must read back as the
// scenario and the suite's common settings, the step to the last bit.
TEST(Suite, ScenarioArgumentsReadBackAsTheScenario) {
    // Every suite setting here differs from its default, so a setting that is dropped from a
    // scenario's arguments shows up as a failure.
    const Parsed suite = parse({"--suite", "--step", "1/60", "--warmup", "7", "--frames", "11",
                                "--headless", "--png", "out/shot.png"});
    ASSERT_EQ(suite.ok, 1) << suite.error;
    for (int i = 0; i < suiteScenarioCount; ++i) {
        const Scenario* s = &suiteScenarios[i];
        // zrScenarioArguments gives the list without a program name, which parse puts in front; an
        // extra leading word would be refused as a stray argument. The JSON and CSV paths are
        // passed per scenario.
        const Parsed p = parse(zrScenarioArguments(s, &suite.options, "/tmp/a.json", "/tmp/a.csv"));
        ASSERT_EQ(p.ok, 1) << s->name << ": " << p.error;
        EXPECT_EQ(p.options.mode, ZR_MODE_RUN);
        EXPECT_EQ(p.options.width, s->width);
        EXPECT_EQ(p.options.height, s->height);
        EXPECT_EQ(p.options.keyCodes, codesOf(s->keys));
        // EXPECT_EQ and not DOUBLE_EQ: the step written for the scenario must parse back to the
        // very same double as the suite's "1/60".
        EXPECT_EQ(p.options.step, 1.0 / 60.0) << s->name;
        EXPECT_EQ(p.options.warmup, 7);
        EXPECT_EQ(p.options.frames, 11);
        EXPECT_TRUE(p.options.headless);
        EXPECT_EQ(p.options.jsonPath, "/tmp/a.json");
        EXPECT_EQ(p.options.csvPath, "/tmp/a.csv");
        // The scenario's name goes into the suite's picture path before ".png", so each scenario
        // writes a picture of its own.
        EXPECT_EQ(p.options.pngPath, std::string("out/shot-") + s->name + ".png");
    }
}

TEST(Suite, PicturePathsOfScenarios) {
    // The suffix goes before the last extension of the file name only. A dot in a folder name is
    // not taken as an extension, and a name without an extension just gets the suffix at its end.
    EXPECT_EQ(zrScenarioPngPath("shot.png", "wireframe"), "shot-wireframe.png");
    EXPECT_EQ(zrScenarioPngPath("dir.v2/shot", "fog-off"), "dir.v2/shot-fog-off");
    EXPECT_EQ(zrScenarioPngPath("a/b.c/pic.png", "x"), "a/b.c/pic-x.png");
}
