// Shared helpers of the section and generator GL tests: hand-made sample lists, recording a
// generator while its list compiles, expected call streams, and geometry of the recorded
// vertices.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/zr_geometry.h"
#include "tests/gl/gl_recorder.h"
#include "track/zr_track.h"

namespace sectiontest {

// A ParamList over the given samples; the first is its start and the last its end.
struct SampleList {
    std::vector<ParamNode> nodes;
    ParamList list;
    explicit SampleList(const std::vector<float>& params) : nodes(params.size()) {
        for (size_t i = 0; i < params.size(); ++i) {
            nodes[i].param = params[i];
            nodes[i].next = i + 1 < params.size() ? &nodes[i + 1] : nullptr;
        }
        list.start = params.front();
        list.end = params.back();
        list.head = &nodes[0];
    }
    SampleList(const SampleList&) = delete;
    SampleList& operator=(const SampleList&) = delete;
    int count() const { return (int)nodes.size(); }
};

inline Track& builtInTrack() {
    static Track track;
    static bool loaded = false;
    if (!loaded) {
        track = Track{};
        zrLoadTrack(&track, "track.rg");
        loaded = true;
    }
    return track;
}

inline TrackFrame frameAt(float t) {
    TrackFrame frame;
    zrTrackFrame(&builtInTrack(), t, &frame);
    return frame;
}

inline SectionObject emptyObject() {
    SectionObject object{};
    zrBoxInit(&object);
    return object;
}

// Runs emit while a scratch list compiles and returns the calls it made; the polygon counter
// is reset first and read afterwards.
struct Recording {
    std::vector<GlCall> calls;
    int polygons = 0;
};

inline Recording recordCompiled(const std::function<void()>& emit) {
    static GLuint scratch = 0;
    if (scratch == 0) scratch = glGenLists(1);
    zrResetPolygonCount();
    glNewList(scratch, GL_COMPILE);
    zrRecordStart();
    emit();
    zrRecordStop();
    glEndList();
    Recording result;
    result.calls = zrRecordedCalls();
    result.polygons = zrPolygonCount();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Vectors

inline Vec3 v3(const Vec4& v) { return Vec3{v.x, v.y, v.z}; }
inline Vec3 add(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 mul(Vec3 a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
inline Vec3 neg(Vec3 a) { return Vec3{-a.x, -a.y, -a.z}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(Vec3 a) { return sqrtf(dot(a, a)); }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 unit(Vec3 a) {
    const float l = length(a);
    return l == 0.0f ? a : mul(a, 1.0f / l);
}
// P + across * S + up * U of a frame.
inline Vec3 offset(const TrackFrame& f, float across, float up) {
    return add(v3(f.position), add(mul(v3(f.side), across), mul(v3(f.up), up)));
}

// ---------------------------------------------------------------------------------------------
// Expected call streams

// Pointer and scalar forms of a call count as the same call (glVertex3fv = glVertex3f).
inline std::string baseName(const std::string& name) {
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "fv") == 0) {
        return name.substr(0, name.size() - 1);
    }
    return name;
}

struct Stream {
    std::vector<GlCall> calls;
    Stream& call(const std::string& name, std::vector<double> args = {}) {
        calls.push_back({name, args});
        return *this;
    }
    Stream& vertex(Vec3 p) { return call("glVertex3f", {p.x, p.y, p.z}); }
    Stream& normal(Vec3 n) { return call("glNormal3f", {n.x, n.y, n.z}); }
    Stream& colour(float r, float g, float b) { return call("glColor3f", {r, g, b}); }
    Stream& texCoord(float s, float t) { return call("glTexCoord2f", {s, t}); }
    Stream& append(const Stream& other) {
        calls.insert(calls.end(), other.calls.begin(), other.calls.end());
        return *this;
    }
    Stream& append(const std::vector<GlCall>& other) {
        calls.insert(calls.end(), other.begin(), other.end());
        return *this;
    }
};

inline std::string describe(const GlCall& call) {
    std::ostringstream text;
    text << call.name << "(";
    for (size_t i = 0; i < call.args.size(); ++i) text << (i ? ", " : "") << call.args[i];
    text << ")";
    return text.str();
}

// The recorded calls equal the expected ones, arguments within tolerance.
inline testing::AssertionResult sameCalls(const std::vector<GlCall>& actual,
                                          const std::vector<GlCall>& expected,
                                          double tolerance = 2e-5) {
    const size_t n = actual.size() < expected.size() ? actual.size() : expected.size();
    for (size_t i = 0; i < n; ++i) {
        const GlCall& a = actual[i];
        const GlCall& e = expected[i];
        bool same = baseName(a.name) == baseName(e.name) && a.args.size() == e.args.size();
        for (size_t k = 0; same && k < a.args.size(); ++k) {
            same = fabs(a.args[k] - e.args[k]) <= tolerance;
        }
        if (!same) {
            return testing::AssertionFailure() << "call " << i << " is " << describe(a)
                                               << ", expected " << describe(e);
        }
    }
    if (actual.size() != expected.size()) {
        testing::AssertionResult failure = testing::AssertionFailure();
        failure << actual.size() << " calls, expected " << expected.size();
        if (actual.size() > n) failure << "; first extra: " << describe(actual[n]);
        if (expected.size() > n) failure << "; first missing: " << describe(expected[n]);
        return failure;
    }
    return testing::AssertionSuccess();
}

// The positions of every recorded vertex, in order.
inline std::vector<Vec3> verticesOf(const std::vector<GlCall>& calls) {
    std::vector<Vec3> result;
    for (const GlCall& call : calls) {
        if (baseName(call.name) == "glVertex3f") {
            result.push_back(Vec3{(float)call.args[0], (float)call.args[1], (float)call.args[2]});
        }
    }
    return result;
}

// The calls between each glBegin(mode) and its glEnd, one group per primitive.
inline std::vector<std::vector<GlCall>> primitives(const std::vector<GlCall>& calls,
                                                   GLenum mode) {
    std::vector<std::vector<GlCall>> result;
    bool inside = false;
    for (const GlCall& call : calls) {
        if (call.name == "glBegin") {
            inside = call.args[0] == mode;
            if (inside) result.push_back({});
        } else if (call.name == "glEnd") {
            inside = false;
        } else if (inside) {
            result.back().push_back(call);
        }
    }
    return result;
}

// An object whose box is the smallest one holding the points.
inline SectionObject boxOf(const std::vector<Vec3>& points) {
    SectionObject object = emptyObject();
    for (const Vec3& p : points) zrBoxExtend(&object, p);
    return object;
}

inline testing::AssertionResult sameBox(const SectionObject& actual, const SectionObject& expected,
                                        float tolerance = 2e-5f) {
    const float a[6] = {actual.boxMin.x, actual.boxMin.y, actual.boxMin.z,
                        actual.boxMax.x, actual.boxMax.y, actual.boxMax.z};
    const float e[6] = {expected.boxMin.x, expected.boxMin.y, expected.boxMin.z,
                        expected.boxMax.x, expected.boxMax.y, expected.boxMax.z};
    for (int i = 0; i < 6; ++i) {
        if (fabsf(a[i] - e[i]) > tolerance) {
            return testing::AssertionFailure()
                   << "box (" << a[0] << ", " << a[1] << ", " << a[2] << ") - (" << a[3] << ", "
                   << a[4] << ", " << a[5] << "), expected (" << e[0] << ", " << e[1] << ", "
                   << e[2] << ") - (" << e[3] << ", " << e[4] << ", " << e[5] << ")";
        }
    }
    return testing::AssertionSuccess();
}

inline bool encloses(const SectionObject& outer, const SectionObject& inner) {
    return outer.boxMin.x <= inner.boxMin.x && outer.boxMin.y <= inner.boxMin.y &&
           outer.boxMin.z <= inner.boxMin.z && outer.boxMax.x >= inner.boxMax.x &&
           outer.boxMax.y >= inner.boxMax.y && outer.boxMax.z >= inner.boxMax.z;
}

// Facing of the first quad of a quad strip (vertices 0, 1, 3, 2 counter-clockwise in front).
inline Vec3 stripFacing(const std::vector<Vec3>& v, size_t first = 0) {
    return cross(sub(v[first + 1], v[first]), sub(v[first + 3], v[first]));
}

// Facing of a quad (vertices 0, 1, 2, 3 counter-clockwise in front).
inline Vec3 quadFacing(const std::vector<Vec3>& v, size_t first = 0) {
    return cross(sub(v[first + 1], v[first]), sub(v[first + 2], v[first]));
}

}  // namespace sectiontest
