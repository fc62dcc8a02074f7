// libFuzzer target of --ab's assignments: the bytes are the option's value (up to a NUL byte,
// which no argument holds). Accepted assignments go to B's environment as they are.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "runner/sessions/zr_run_variables.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string nameOf(const std::string& pair) { return pair.substr(0, pair.find('=')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text((const char*)data, size);
    std::vector<std::string> variables;
    std::string error;
    if (!zrParseAbVariables(text.c_str(), &variables, &error)) {
        // One line that says what is wrong.
        ZR_FUZZ_REQUIRE(!error.empty());
        for (char c : error) ZR_FUZZ_REQUIRE((unsigned char)c >= 0x20 && c != 0x7f);
        return 0;
    }
    for (size_t i = 0; i < variables.size(); ++i) {
        const std::string& v = variables[i];
        const std::string name = nameOf(v);
        ZR_FUZZ_REQUIRE(name.size() < v.size() && !name.empty() && !isdigit((unsigned char)name[0]));
        for (char c : name) ZR_FUZZ_REQUIRE(isalnum((unsigned char)c) || c == '_');
        for (char c : v) {
            ZR_FUZZ_REQUIRE((unsigned char)c > 0x20 && c != 0x7f && c != '"' && c != '\'' && c != '\\');
        }
        for (size_t j = 0; j < i; ++j) ZR_FUZZ_REQUIRE(nameOf(variables[j]) != name);
    }
    // B's environment: each assignment once, replacing the entry of its name.
    const char* const base[] = {"PATH=/usr/bin", "HOME=/root", "GALLIUM_DRIVER=llvmpipe",
                                "LP_NUM_THREADS=2", "EMPTY=", nullptr};
    const std::vector<std::string> environment = zrEnvironmentWith(base, variables);
    for (const std::string& v : variables) {
        size_t named = 0, same = 0;
        for (const std::string& e : environment) {
            named += nameOf(e) == nameOf(v);
            same += e == v;
        }
        ZR_FUZZ_REQUIRE(named == 1 && same == 1);
    }
    return 0;
}
