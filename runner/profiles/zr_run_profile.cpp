// callgrind's output format, read for each function's own instructions, and profiles merged.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <utility>

#include "runner/profiles/zr_run_profile.h"

namespace {

// As a std::map key, the pair orders by library and then function; that is how the read profile
// comes out sorted.
typedef std::pair<std::string, std::string> FunctionKey;  // library, function

// The kinds of compressed names: objects, files and functions each number their own.
enum { NAME_OBJECT, NAME_FILE, NAME_FUNCTION };

struct Specification {
    const char* key;
    int kind;
};
// Defining and calling keys share one table per kind, so a number that "fn" defines can be used by
// "cfn" and the other way round.
const Specification specifications[] = {
    {"ob", NAME_OBJECT}, {"cob", NAME_OBJECT}, {"fl", NAME_FILE}, {"fi", NAME_FILE},
    {"fe", NAME_FILE},   {"cfi", NAME_FILE},   {"cfl", NAME_FILE}, {"fn", NAME_FUNCTION},
    {"cfn", NAME_FUNCTION},
};

// "(12) name" defines 12 as name, "(12)" uses it, "name" is a name without a number.
std::string compressedName(const std::string& value, std::map<std::string, std::string>* names) {
    // A value without a leading '(' or without a ')' is returned unchanged as a plain name.
    if (value.empty() || value[0] != '(') return value;
    const size_t close = value.find(')');
    if (close == std::string::npos) return value;
    const std::string id = value.substr(1, close - 1);
    size_t start = close + 1;
    while (start < value.size() && value[start] == ' ') ++start;
    // A number with a name after it is recorded for later uses in this kind's table. A bare number
    // that was never defined gives an empty string.
    if (start < value.size()) {
        (*names)[id] = value.substr(start);
        return value.substr(start);
    }
    const auto known = names->find(id);
    return known == names->end() ? std::string() : known->second;
}

// In callgrind's format, cost lines begin with a position: a number, a relative offset (+ or -),
// or '*' for the same position again.
bool isCostLine(const std::string& line) {
    const char c = line.empty() ? '\0' : line[0];
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '*';
}

// The words of a line, split at spaces and tabs.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < line.size()) {
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
        size_t end = start;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (end > start) out.push_back(line.substr(start, end - start));
        start = end;
    }
    return out;
}

}  // namespace

std::string zrProfileLibrary(const std::string& object) {
    std::string path = object;
    const std::string deleted = " (deleted)";
    // The strict > keeps a path that is only " (deleted)" as it is. Example: "/opt/x/libfoo.so
    // (deleted)" gives "libfoo.so".
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.erase(path.size() - deleted.size());
    }
    if (path.empty() || path == "???") return ZR_PROFILE_GENERATED_LIBRARY;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string zrProfileFunction(const std::string& library, const std::string& name) {
    std::string function = name;
    // Recursion levels: "name'2" is name called from itself.
    size_t quote = function.rfind('\'');
    // The level is stripped only when at least one character follows the last quote and all of
    // them are digits. "f'2" becomes "f", while "f'x" and "f'" stay as they are.
    if (quote != std::string::npos && quote + 1 < function.size() &&
        strspn(function.c_str() + quote + 1, "0123456789") == function.size() - quote - 1) {
        function.erase(quote);
    }
    // In code without a library, any bare hexadecimal address collapses into the single
    // generated-code entry.
    if (library == ZR_PROFILE_GENERATED_LIBRARY && function.size() > 2 && function.compare(0, 2, "0x") == 0 &&
        strspn(function.c_str() + 2, "0123456789abcdefABCDEF") == function.size() - 2) {
        return ZR_PROFILE_GENERATED_FUNCTION;
    }
    return function;
}

int zrReadCallgrindProfile(const std::string& text, RunProfile* profile, std::string* error) {
    profile->functions.clear();
    profile->total = 0;
    // There is one table of compressed names per kind, indexed by NAME_OBJECT, NAME_FILE and
    // NAME_FUNCTION.
    std::map<std::string, std::string> names[3];
    std::map<FunctionKey, double> costs;
    // A cost line holds the position columns first and then the events, so Ir sits at index
    // positions + irColumn. Example: "positions: instr line" with "events: Dr Ir" puts Ir at 2 + 1
    // = 3.
    int positions = 1, irColumn = -1;
    bool eventsSeen = false, afterCalls = false;
    std::string object;
    FunctionKey current;
    bool inFunction = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (isCostLine(line)) {
            if (!eventsSeen) {
                *error = "a cost line comes before the events line";
                return 0;
            }
            // A call's line holds the callee's inclusive cost, not the caller's own.
            if (afterCalls) {
                afterCalls = false;
                continue;
            }
            const std::vector<std::string> fields = words(line);
            const size_t column = (size_t)(positions + irColumn);
            // Cost before any fn= is dropped. A line too short to reach the Ir column adds
            // nothing.
            if (!inFunction || column >= fields.size()) continue;
            char* stop = nullptr;
            const double cost = strtod(fields[column].c_str(), &stop);
            // Text after the number, negative values and NaN are all refused; NaN fails the cost
            // >= 0 test.
            if (!stop || *stop != '\0' || !(cost >= 0)) {
                *error = "the cost line \"" + line + "\" is not numbers";
                return 0;
            }
            costs[current] += cost;
            profile->total += cost;
            continue;
        }
        const size_t equals = line.find('=');
        const size_t colon = line.find(':');
        // A line is read as key=value when its '=' comes before any ':', so a name with "::" after
        // fn= still reads as a specification.
        if (equals != std::string::npos && (colon == std::string::npos || equals < colon)) {
            const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
            if (key == "calls") {
                afterCalls = true;
                continue;
            }
            for (const Specification& s : specifications) {
                if (key != s.key) continue;
                // Every key of the table records its compressed names. Only ob= changes the
                // current object, and only fn= changes the current function.
                const std::string name = compressedName(value, &names[s.kind]);
                if (key == "ob") object = name;
                if (key == "fn") {
                    const std::string library = zrProfileLibrary(object);
                    // Each fn= starts the function that the following cost lines count for, in the
                    // library of the latest ob=.
                    current = FunctionKey(library, zrProfileFunction(library, name));
                    inFunction = true;
                }
            }
            continue;  // jump=, jcnd= and others: no cost of their own here
        }
        if (colon != std::string::npos) {
            const std::string key = line.substr(0, colon);
            const std::vector<std::string> values = words(line.substr(colon + 1));
            if (key == "events") {
                eventsSeen = true;
                for (size_t i = 0; i < values.size(); ++i) {
                    if (values[i] == "Ir") irColumn = (int)i;
                }
                if (irColumn < 0) {
                    *error = "callgrind's output counts no instructions (no Ir among its events)";
                    return 0;
                }
            } else if (key == "positions") {
                // An empty positions line counts as one column, the same as the default.
                positions = values.empty() ? 1 : (int)values.size();
            }
        }
    }
    if (!eventsSeen) {
        *error = "not callgrind's output (no events line)";
        return 0;
    }
    // The map is iterated in key order, so functions is sorted by library and then function.
    for (const auto& c : costs) profile->functions.push_back({c.first.first, c.first.second, c.second});
    return 1;
}

ArmProfile zrMergeProfiles(const std::vector<const RunProfile*>& runs, const std::vector<int>& frames) {
    ArmProfile arm;
    std::map<FunctionKey, std::vector<double>> perRun;  // per frame in each run
    for (size_t r = 0; r < runs.size(); ++r) {
        // A run with no positive frame count, or with none given, is divided by 1, so its
        // instructions count as they are.
        const double n = r < frames.size() && frames[r] > 0 ? frames[r] : 1;
        for (const FunctionCost& f : runs[r]->functions) {
            std::vector<double>& values = perRun[FunctionKey(f.library, f.function)];
            // The resize gives every run a slot, left at 0 for the runs without this function;
            // once the vector is sized it changes nothing.
            values.resize(runs.size(), 0.0);
            values[r] += f.instructions / n;
        }
    }
    arm.runs = (int)runs.size();
    for (const auto& p : perRun) {
        ArmFunction f;
        f.library = p.first.first;
        f.function = p.first.second;
        double sum = 0;
        for (double v : p.second) sum += v;
        // The mean is taken over all runs, including the zeros of runs that lack the function.
        f.perFrame = sum / (double)p.second.size();
        double squares = 0;
        for (double v : p.second) squares += (v - f.perFrame) * (v - f.perFrame);
        // Sample standard deviation with n − 1 in the divisor. Example: 10 and 14 give a mean of
        // 12 and squares of 8, so sqrt(8 / 1) ≈ 2.83; one run gives 0.
        f.spread = p.second.size() > 1 ? sqrt(squares / (double)(p.second.size() - 1)) : 0;
        // The sum of the functions' means equals the mean of the runs' per-frame totals.
        arm.perFrame += f.perFrame;
        arm.functions.push_back(f);
    }
    return arm;
}
