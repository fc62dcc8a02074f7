// Shared helpers of the section and generator GL tests: hand-made sample lists, recording a
// generator while its list compiles, expected call streams, and geometry of the recorded
// vertices.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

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
    // A colour between the primitives of a list: zrListColour's glColor4f with alpha 1.
    Stream& listColour(float r, float g, float b) { return call("glColor4f", {r, g, b, 1}); }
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

// The textured road surface through the road edges, the texture repeating once per sample.
inline Stream expectedSurface(const SampleList& samples, GLuint textureList, float d) {
    Stream e;
    e.call("glCallList", {(double)textureList}).call("glEnable", {GL_TEXTURE_2D});
    e.listColour(0.2f, 0.2f, 0.2f).call("glBegin", {GL_QUAD_STRIP});
    int k = 1;
    for (const ParamNode& node : samples.nodes) {
        const TrackFrame f = frameAt(node.param);
        e.normal(unit(v3(f.up)));
        e.texCoord(0, (float)k).vertex(offset(f, d, 0));
        e.texCoord(1, (float)k).vertex(offset(f, -d, 0));
        ++k;
    }
    return e.call("glEnd").call("glDisable", {GL_TEXTURE_2D});
}

// A strip along the track as the cross-section tables give it: its normal and two vertices
// per sample, offsets in half-widths across (S) and up (U).
struct StripRow {
    const char* what;
    Vec3 (*normal)(const TrackFrame&);
    float across0, up0, across1, up1;
    float facingSign;  // +1: front face on the normal's side; -1: facing away from it
};

inline Vec3 minusSide(const TrackFrame& f) { return neg(v3(f.side)); }
inline Vec3 plusSide(const TrackFrame& f) { return v3(f.side); }
inline Vec3 upAxis(const TrackFrame& f) { return v3(f.up); }
inline Vec3 upUnit(const TrackFrame& f) { return unit(v3(f.up)); }
inline Vec3 downUnit(const TrackFrame& f) { return unit(neg(v3(f.up))); }

// The raised deck of the viaduct and the truss.
inline const StripRow kerbRows[] = {
    {"left kerb, inner face", minusSide, 1.0f, 0.1f, 1.0f, 0.0f, 1},
    {"left kerb, outer face", plusSide, 1.1f, -0.1f, 1.1f, 0.1f, 1},
    {"left kerb, ledge", upAxis, 1.1f, 0.0f, 1.0f, 0.0f, 1},
    {"right kerb, inner face", plusSide, -1.0f, 0.0f, -1.0f, 0.1f, 1},
    {"right kerb, outer face", minusSide, -1.1f, 0.1f, -1.1f, -0.1f, 1},
    {"right kerb, ledge", upUnit, -1.0f, 0.0f, -1.1f, 0.0f, 1},
};
inline const StripRow undersideRow = {"underside", upUnit, -1.1f, -0.1f, 1.1f, -0.1f, -1};

// The strip's calls; with greys, sample k first sets the grey greys[k].
inline Stream expectedStrip(const SampleList& samples, const StripRow& row, float d,
                            const std::vector<float>* greys = nullptr) {
    Stream e;
    e.call("glBegin", {GL_QUAD_STRIP});
    size_t k = 0;
    for (const ParamNode& node : samples.nodes) {
        const TrackFrame f = frameAt(node.param);
        if (greys) e.colour((*greys)[k], (*greys)[k], (*greys)[k]);
        e.normal(row.normal(f));
        e.vertex(offset(f, row.across0 * d, row.up0 * d));
        e.vertex(offset(f, row.across1 * d, row.up1 * d));
        ++k;
    }
    return e.call("glEnd");
}

// The point on the ground below P + across * S.
inline Vec3 ground(const TrackFrame& f, float across) {
    return Vec3{f.position.x + across * f.side.x, f.position.y + across * f.side.y, 0.0f};
}

// The embankment on the left (positive distances: ground before edge, normal T x slope) or on
// the right (negative: edge before ground, normal slope x T) from the edge at edgeAcross down
// to the ground below groundAcross.
inline Stream expectedSkirt(const SampleList& samples, float edgeAcross, float groundAcross) {
    Stream e;
    e.call("glBegin", {GL_QUAD_STRIP});
    for (const ParamNode& node : samples.nodes) {
        const TrackFrame f = frameAt(node.param);
        const Vec3 edge = offset(f, edgeAcross, 0), g = ground(f, groundAcross);
        const Vec3 slope = unit(sub(g, edge));
        if (edgeAcross > 0) {
            e.normal(cross(v3(f.tangent), slope)).vertex(g).vertex(edge);
        } else {
            e.normal(cross(slope, v3(f.tangent))).vertex(edge).vertex(g);
        }
    }
    return e.call("glEnd");
}

// A tube: one quad strip per side, corner normals, radius changing linearly along it.
inline Stream expectedTube(Vec3 p0, Vec3 p1, float r0, float r1, int sides, int segments) {
    const Vec3 reference = {0.13819f, 0.94335f, 0.30163f};
    const Vec3 axis = unit(sub(p1, p0));
    const Vec3 u = unit(cross(axis, reference));
    const Vec3 v = unit(cross(u, axis));
    const float step = length(sub(p1, p0)) / segments;
    const float dTheta = 2.0f * 3.14159265f / sides;
    Stream e;
    for (int i = 0; i < sides; ++i) {
        const float ta = i * dTheta, tb = ((i + 1) % sides) * dTheta;
        const Vec3 na = unit(add(mul(u, sinf(ta)), mul(v, cosf(ta))));
        const Vec3 nb = unit(add(mul(u, sinf(tb)), mul(v, cosf(tb))));
        e.call("glBegin", {GL_QUAD_STRIP});
        for (int j = 0; j <= segments; ++j) {
            const float r = r0 + j * (r1 - r0) / segments;
            const Vec3 k = add(p0, mul(axis, j * step));
            e.normal(na).vertex(add(k, mul(na, r)));
            e.normal(nb).vertex(add(k, mul(nb, r)));
        }
        e.call("glEnd");
    }
    return e;
}

// A square bar with its corners 0.0074 from the axis.
inline Stream expectedThinTube(Vec3 p0, Vec3 p1) {
    return expectedTube(p0, p1, 0.0074f, 0.0074f, 4, 1);
}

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

// Polygons of one object of a section type with n samples, by level.
inline int expectedPolygons(int type, int lod, int n) {
    switch (type) {
    case ZR_SECTION_ROAD:
    case ZR_SECTION_TREES: return lod < 3 ? 3 * n : n;
    case ZR_SECTION_VIADUCT: return lod == 0 ? 225 + 8 * n : lod < 3 ? 45 + 2 * n : n;
    case ZR_SECTION_BANNER: return (lod < 3 ? 3 * n : n) + 8;
    case ZR_SECTION_TUNNEL: {
        const int perSample[4] = {9, 7, 5, 0};
        return perSample[lod] * n;
    }
    case ZR_SECTION_TRUSS: {
        const int perSample[4] = {8, 8, 2, 1};
        return perSample[lod] * n + 372;  // the lattice: 93 bars of 4
    }
    }
    return -1;
}

// Samples the section build gives section s: arc-length sampling plus the section end.
inline int sectionSampleCount(const Track* track, int s) {
    const float span = (track->paramEnd - track->paramStart) / (float)track->sectionCount;
    const float p0 = track->paramStart + (float)s * span;
    ParamList list = {p0, p0 + span, nullptr};
    zrSampleByLength(track, &list, list.start, list.end);
    zrParamListAppend(&list, list.end);
    int n = 0;
    for (ParamNode* node = list.head; node; node = node->next) ++n;
    zrParamListFree(&list);
    return n;
}

// The statistics lines for the polygon totals of the four levels.
inline std::string statsText(const int totals[4]) {
    char text[400];
    snprintf(text, sizeof text,
             "\nVantrel Stats\n%05i LOD1 (High)   Polygons\n%05i LOD2 (Medium) Polygons\n"
             "%05i LOD3 (Low)    Polygons\n%05i LOD4 (Shadow) Polygons\n",
             totals[0], totals[1], totals[2], totals[3]);
    return text;
}

// Keeps the global list base of the program's own build intact across a test.
struct SavedListBase {
    GLuint saved = sectionListBase;
    ~SavedListBase() { sectionListBase = saved; }
};

}  // namespace sectiontest
