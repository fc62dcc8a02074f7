// The variables of --ab, parsed strictly: they go to a child's environment as they are, never
// through a shell.
#include <ctype.h>
#include <string.h>

#include "runner/results/zr_run_messages.h"
#include "runner/sessions/zr_run_variables.h"

namespace {

// The first character must be a letter or underscore, and later ones may also be digits; the cast
// keeps isalpha and isdigit defined for bytes above 127.
bool nameCharacter(char c, bool first) {
    return c == '_' || isalpha((unsigned char)c) || (!first && isdigit((unsigned char)c));
}

// The text before the first '=', or the whole string when it has none.
std::string nameOf(const std::string& pair) { return pair.substr(0, pair.find('=')); }

}  // namespace

// Each token is checked in a fixed order: control characters, '=', name, value, then repeats. The
// first bad token ends parsing with *variables untouched, since it is set only once every token
// has passed. "A=1  B=" gives {"A=1", "B="}.
int zrParseAbVariables(const char* text, std::vector<std::string>* variables, std::string* error) {
    std::vector<std::string> parsed;
    const char* at = text;
    while (*at) {
        if (*at == ' ' || *at == '\t') {
            ++at;
            continue;
        }
        const char* end = at;
        while (*end && *end != ' ' && *end != '\t') ++end;
        const std::string pair(at, (size_t)(end - at));
        at = end;
        // A newline or another control character would make one variable of what reads
        // as two, or a value the child's environment does not show as typed.
        for (char c : pair) {
            if ((unsigned char)c < 0x20 || c == 0x7f) {
                *error = "--ab: \"" + zrPrintable(nameOf(pair)) + "\" holds a control character (such as a "
                         "newline); names and values are printable text";
                return 0;
            }
        }
        const size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            *error = "--ab wants VAR=VALUE pairs, not \"" + pair + "\"";
            return 0;
        }
        const std::string name = pair.substr(0, equals);
        bool good = !name.empty();
        for (size_t i = 0; i < name.size() && good; ++i) good = nameCharacter(name[i], i == 0);
        if (!good) {
            *error = "--ab: \"" + name + "\" is not a variable name (letters, digits and _, not "
                     "starting with a digit)";
            return 0;
        }
        // The search starts at the '=', so only the value is checked; the name has already passed.
        if (pair.find_first_of("\"'\\", equals) != std::string::npos) {
            *error = "--ab: the value of " + name + " holds a quote or backslash; values are taken "
                     "as they stand and cannot hold spaces";
            return 0;
        }
        // A later pair with an earlier name fails, as "A=1 A=2" does, even when the values are
        // equal.
        for (const std::string& earlier : parsed) {
            if (nameOf(earlier) == name) {
                *error = "--ab names " + name + " twice";
                return 0;
            }
        }
        parsed.push_back(pair);
    }
    *variables = parsed;
    return 1;
}

// Base entries whose name matches any variable are dropped, then all variables are appended, so a
// replaced one moves to the end: base {"X=0", "Y=1"} with {"X=2"} gives {"Y=1", "X=2"}. A null
// base gives just the variables.
std::vector<std::string> zrEnvironmentWith(const char* const* base, const std::vector<std::string>& variables) {
    std::vector<std::string> environment;
    for (const char* const* e = base; e && *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& v : variables) replaced = replaced || nameOf(entry) == nameOf(v);
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    return environment;
}
