// Choosing Mesa's software driver and naming the driver obtained.
#include <ctype.h>
#include <stdlib.h>

#include "runner/pictures/zr_run_driver.h"

// Debian 12's Mesa offers these two for any window system; zink needs a Vulkan driver and
// makes no context under Xvfb (docs/pictures.md, "Drivers").
const char* const runDriverNames[] = {"llvmpipe", "softpipe"};
// The count comes from the array's size, so adding a name also extends zrKnownDriver and
// zrParseDriverList.
const int runDriverCount = sizeof runDriverNames / sizeof runDriverNames[0];

int zrKnownDriver(const std::string& name) {
    for (int i = 0; i < runDriverCount; ++i) {
        if (name == runDriverNames[i]) return 1;
    }
    return 0;
}

// Names keep the order given. An empty item, as in a trailing comma, fails as an unknown driver.
// On failure, drivers holds the names accepted before the bad one.
int zrParseDriverList(const char* text, std::vector<std::string>* drivers, std::string* error) {
    drivers->clear();
    const std::string all = text;
    size_t start = 0;
    for (;;) {
        const size_t comma = all.find(',', start);
        const std::string name = all.substr(start, comma == std::string::npos ? std::string::npos
                                                                                : comma - start);
        if (!zrKnownDriver(name)) {
            *error = "\"" + name + "\" is not a driver: llvmpipe or softpipe";
            return 0;
        }
        for (const std::string& earlier : *drivers) {
            if (earlier == name) {
                *error = name + " is named twice";
                return 0;
            }
        }
        drivers->push_back(name);
        if (comma == std::string::npos) return 1;
        start = comma + 1;
    }
}

std::string zrChooseDriver(const std::string& name) {
    // The value is copied into a std::string before unsetenv, because the pointer from getenv need
    // not stay valid after the variable is removed.
    const char* override = getenv("MESA_LOADER_DRIVER_OVERRIDE");
    const std::string removed = override ? override : "";
    unsetenv("MESA_LOADER_DRIVER_OVERRIDE");
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", name.c_str(), 1);
    return removed;
}

// gap marks a run of other characters, and a '-' is added only when a letter or digit follows one
// and family already has text. So leading and trailing runs add nothing: "  Mesa X11 / Foo" gives
// "mesa-x11-foo".
std::string zrRendererFamily(const std::string& renderer) {
    const std::string head = renderer.substr(0, renderer.find(" ("));
    std::string family;
    bool gap = false;
    for (char c : head) {
        if (isalnum((unsigned char)c)) {
            if (gap && !family.empty()) family += '-';
            family += (char)tolower((unsigned char)c);
            gap = false;
        } else {
            gap = true;
        }
    }
    // A name of a folder of reference pictures: kept short.
    if (family.size() > 48) family.resize(48);
    while (!family.empty() && family.back() == '-') family.pop_back();
    return family.empty() ? "unknown" : family;
}

int zrDriverObtained(const std::string& asked, const std::string& renderer) {
    return asked.empty() || zrRendererFamily(renderer) == asked;
}

// The version is the text after "Mesa " up to the next whitespace or the end of the string.
std::string zrMesaVersion(const std::string& glVersion) {
    const size_t at = glVersion.find("Mesa ");
    if (at == std::string::npos) return "";
    const size_t start = at + 5;
    size_t end = start;
    while (end < glVersion.size() && !isspace((unsigned char)glVersion[end])) ++end;
    return glVersion.substr(start, end - start);
}
