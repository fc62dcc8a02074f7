// Records the GL calls named in gl_wrapped.def while recording is on; every call still
// reaches GL. Pointer arguments are recorded by value (3 or 16 floats).
//
// The call streams the tests expect describe what is drawn. The fog hints that keep a list's
// primitives apart and the light, material, fog colour and stipple set-up are left out of
// them, and recorded only when every call is asked for: the display-list layout check
// (dlist_layout.h) must see every call compiled into a list.
#pragma once

#include <string>
#include <vector>

struct GlCall {
    std::string name;
    std::vector<double> args;
};

// Clears the record and starts recording; everyCall records the calls the streams leave out too.
void zrRecordStart(bool everyCall = false);
void zrRecordStop();
bool zrRecording();
const std::vector<GlCall>& zrRecordedCalls();

// While set, glGenLists returns 0 without asking GL, as GL does when it has no names left.
void zrGenListsFails(bool fails);

// Recorded calls with this name, in order.
std::vector<GlCall> zrCallsNamed(const std::string& name);
// Number of recorded calls with this name whose first argument is arg0.
int zrCountCalls(const std::string& name, double arg0);
// The recorded names in order, each with its first argument when it has one ("glEnable 2884").
std::vector<std::string> zrCallSummary();
