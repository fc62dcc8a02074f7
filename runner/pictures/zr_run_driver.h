// The GL driver: choosing one of Mesa's software drivers, and naming the one obtained.
#pragma once

#include <string>
#include <vector>

// The drivers --driver can ask for.
extern const char* const runDriverNames[];
extern const int runDriverCount;

// 1 when name is one of them.
int zrKnownDriver(const std::string& name);
// "llvmpipe,softpipe" as a list of known, distinct names. 0 with the problem otherwise.
int zrParseDriverList(const char* text, std::vector<std::string>* drivers, std::string* error);
// Sets Mesa's documented variables for the driver before the window system starts:
// LIBGL_ALWAYS_SOFTWARE=1 (a software driver even on a machine with a GPU) and
// GALLIUM_DRIVER=name; a loader override would take precedence, so it is removed. Returns the
// override that was removed, empty when there was none.
std::string zrChooseDriver(const std::string& name);
// The renderer's family, the name expectations are kept under: the renderer string before
// any " (", in lower case, each run of other characters than letters and digits as one "-"
// ("llvmpipe (LLVM 15.0.6, 256 bits)" -> "llvmpipe"); "unknown" when nothing is left.
std::string zrRendererFamily(const std::string& renderer);
// 1 when the renderer obtained is of the family --driver asked for (or none was asked for).
int zrDriverObtained(const std::string& asked, const std::string& renderer);
// The Mesa release in a GL version string ("4.5 (Compatibility Profile) Mesa 22.3.6" ->
// "22.3.6"); empty when it names none.
std::string zrMesaVersion(const std::string& glVersion);
