/*
 * Wraps GL entry points in the __wrap_/__real_ form that the GNU linker's --wrap option pairs up.
 * Each wrapper appends the call's name and arguments, as doubles, to one file-wide vector and then
 * forwards the call to GL. Three static flags set by zrRecordStart and zrRecordStop, checked per
 * call through zrRecords, decide what is kept. The query helpers scan that same vector.
 * gl_wrapped.def, included last, expands the macros below once per wrapped function.
 */
#include "tests/gl/gl_recorder.h"

#include <GL/gl.h>
#include <string.h>

#include <sstream>

// Shared by every wrapper and query. zrRecordStop leaves it intact, so queries made after
// recording stops still see the last recording.
static std::vector<GlCall> recorded;
static bool recording = false;
static bool recordingEveryCall = false;
// This flag is independent of recording: it stays set across zrRecordStart until
// zrGenListsFails(false) clears it.
static bool genListsFails = false;

// Recorded only when every call is asked for (gl_recorder.h).
static const char* const leftOutOfStreams[] = {
    "glHint", "glFogfv", "glLightfv", "glLightModelfv", "glMaterialfv", "glPolygonStipple",
};

// A linear strcmp over the six names; a name not in the table is always recorded while recording
// is on.
static bool zrLeftOutOfStreams(const char* name) {
    for (const char* leftOut : leftOutOfStreams) {
        if (strcmp(name, leftOut) == 0) return true;
    }
    return false;
}

void zrGenListsFails(bool fails) { genListsFails = fails; }

void zrRecordStart(bool everyCall) {
    // The vector is cleared before the flag is raised, so a new recording never mixes with calls
    // from an earlier one.
    recorded.clear();
    recording = true;
    recordingEveryCall = everyCall;
}

void zrRecordStop() { recording = false; }

bool zrRecording() { return recording; }

const std::vector<GlCall>& zrRecordedCalls() { return recorded; }

std::vector<GlCall> zrCallsNamed(const std::string& name) {
    std::vector<GlCall> result;
    for (const GlCall& call : recorded) {
        if (call.name == name) result.push_back(call);
    }
    return result;
}

// Uses exact double comparison, which works because enums and list names convert to double
// exactly. A call with no arguments never matches. For example, zrCountCalls("glCallList", 4245)
// counts only calls to that list.
int zrCountCalls(const std::string& name, double arg0) {
    int count = 0;
    for (const GlCall& call : recorded) {
        if (call.name == name && !call.args.empty() && call.args[0] == arg0) ++count;
    }
    return count;
}

// Only the first argument is shown, so calls that differ only in later arguments produce identical
// lines.
std::vector<std::string> zrCallSummary() {
    std::vector<std::string> result;
    for (const GlCall& call : recorded) {
        std::ostringstream line;
        line << call.name;
        if (!call.args.empty()) line << " " << call.args[0];
        result.push_back(line.str());
    }
    return result;
}

// For example, glHint is kept only when recording started with everyCall, while glBegin is kept
// whenever recording is on.
static bool zrRecords(const char* name) {
    return recording && (recordingEveryCall || !zrLeftOutOfStreams(name));
}

static void record(const char* name, std::initializer_list<double> args) {
    if (zrRecords(name)) recorded.push_back({name, std::vector<double>(args)});
}

// count comes from the wrapping macro. The floats are copied by value, so a glVertex3fv call
// records the same three arguments a glVertex3f call would.
static void recordPointer(const char* name, const GLfloat* values, int count) {
    if (!zrRecords(name)) return;
    GlCall call{name, {}};
    for (int i = 0; i < count; ++i) call.args.push_back(values[i]);
    recorded.push_back(call);
}

// Each wrapper records before forwarding, and every scalar argument is cast to double whatever its
// GL type.
#define ZR_WRAP_V0(name)                          \
    extern "C" void __real_##name();              \
    extern "C" void __wrap_##name() {             \
        record(#name, {});                        \
        __real_##name();                          \
    }
#define ZR_WRAP_V1(name, T1)                      \
    extern "C" void __real_##name(T1);            \
    extern "C" void __wrap_##name(T1 a) {         \
        record(#name, {(double)a});               \
        __real_##name(a);                         \
    }
#define ZR_WRAP_V2(name, T1, T2)                  \
    extern "C" void __real_##name(T1, T2);        \
    extern "C" void __wrap_##name(T1 a, T2 b) {   \
        record(#name, {(double)a, (double)b});    \
        __real_##name(a, b);                      \
    }
#define ZR_WRAP_V3(name, T1, T2, T3)                        \
    extern "C" void __real_##name(T1, T2, T3);              \
    extern "C" void __wrap_##name(T1 a, T2 b, T3 c) {       \
        record(#name, {(double)a, (double)b, (double)c});   \
        __real_##name(a, b, c);                             \
    }
#define ZR_WRAP_V4(name, T1, T2, T3, T4)                               \
    extern "C" void __real_##name(T1, T2, T3, T4);                     \
    extern "C" void __wrap_##name(T1 a, T2 b, T3 c, T4 d) {            \
        record(#name, {(double)a, (double)b, (double)c, (double)d});   \
        __real_##name(a, b, c, d);                                     \
    }
#define ZR_WRAP_V6(name, T1, T2, T3, T4, T5, T6)                                        \
    extern "C" void __real_##name(T1, T2, T3, T4, T5, T6);                              \
    extern "C" void __wrap_##name(T1 a, T2 b, T3 c, T4 d, T5 e, T6 f) {                 \
        record(#name, {(double)a, (double)b, (double)c, (double)d, (double)e, (double)f}); \
        __real_##name(a, b, c, d, e, f);                                                \
    }
// This wrapper tests recording directly, so the everyCall filter never drops glCallLists. The
// arguments are n and type, followed by the list names only when the type is GL_UNSIGNED_BYTE. For
// example, n=3 with bytes 5,6,7 records {3, 5121, 5, 6, 7}; any other type records just {n, type}.
#define ZR_WRAP_CALLLISTS(name)                                                    \
    extern "C" void __real_##name(GLsizei, GLenum, const GLvoid*);                 \
    extern "C" void __wrap_##name(GLsizei n, GLenum type, const GLvoid* lists) {   \
        if (recording) {                                                           \
            GlCall call{#name, {(double)n, (double)type}};                         \
            if (type == GL_UNSIGNED_BYTE) {                                        \
                const GLubyte* bytes = (const GLubyte*)lists;                      \
                for (GLsizei i = 0; i < n; ++i) call.args.push_back(bytes[i]);     \
            }                                                                      \
            recorded.push_back(call);                                              \
        }                                                                          \
        __real_##name(n, type, lists);                                             \
    }
// Not recorded: the streams tests expect begin with the lists' contents.
#define ZR_WRAP_GENLISTS(name)                            \
    extern "C" GLuint __real_##name(GLsizei);             \
    extern "C" GLuint __wrap_##name(GLsizei range) {      \
        return genListsFails ? 0 : __real_##name(range);  \
    }
// Pointer arguments of the nine-argument shape (pixel data) are recorded as 1 when given, 0 when null.
static double argValue(double value) { return value; }
// Overload resolution sends numeric arguments to the double version and pointers here, so a pixel
// upload with non-null data records 1 in that position.
static double argValue(const void* pointer) { return pointer != nullptr ? 1.0 : 0.0; }
#define ZR_WRAP_V9(name, T1, T2, T3, T4, T5, T6, T7, T8, T9)                                  \
    extern "C" void __real_##name(T1, T2, T3, T4, T5, T6, T7, T8, T9);                        \
    extern "C" void __wrap_##name(T1 a, T2 b, T3 c, T4 d, T5 e, T6 f, T7 g, T8 h, T9 i) {     \
        record(#name, {argValue(a), argValue(b), argValue(c), argValue(d), argValue(e),       \
                       argValue(f), argValue(g), argValue(h), argValue(i)});                  \
        __real_##name(a, b, c, d, e, f, g, h, i);                                             \
    }
// The call is recorded before GL is asked, and GL's result is returned unchanged.
#define ZR_WRAP_ENUM0(name)                       \
    extern "C" GLenum __real_##name();            \
    extern "C" GLenum __wrap_##name() {           \
        record(#name, {});                        \
        return __real_##name();                   \
    }
// Only the name is recorded; the handle itself is not.
#define ZR_WRAP_VH(name)                          \
    extern "C" void __real_##name(void*);         \
    extern "C" void __wrap_##name(void* handle) { \
        record(#name, {});                        \
        __real_##name(handle);                    \
    }
// Pointer arguments after scalar ones (lights, material, fog colour, stipple) are not recorded.
#define ZR_WRAP_V1P(name, T1, P)                          \
    extern "C" void __real_##name(T1, const P*);          \
    extern "C" void __wrap_##name(T1 a, const P* p) {     \
        record(#name, {(double)a});                       \
        __real_##name(a, p);                              \
    }
// Only the two scalars are recorded, so calls that differ only in the pointed-to values look
// identical in the record.
#define ZR_WRAP_V2P(name, T1, T2, P)                              \
    extern "C" void __real_##name(T1, T2, const P*);              \
    extern "C" void __wrap_##name(T1 a, T2 b, const P* p) {       \
        record(#name, {(double)a, (double)b});                    \
        __real_##name(a, b, p);                                   \
    }
// Only the name is recorded, never the pointed-to data.
#define ZR_WRAP_P(name, P)                        \
    extern "C" void __real_##name(const P*);      \
    extern "C" void __wrap_##name(const P* p) {   \
        record(#name, {});                        \
        __real_##name(p);                         \
    }
// recordPointer takes const GLfloat*, so T must be GLfloat for the functions wrapped this way.
#define ZR_WRAP_PV(name, count, T)                \
    extern "C" void __real_##name(const T*);      \
    extern "C" void __wrap_##name(const T* v) {   \
        recordPointer(#name, v, count);           \
        __real_##name(v);                         \
    }

#include "tests/gl/gl_wrapped.def"
