// The car model tables: format, counts, colours, extents, symmetry and the geometric rules
// that lighting and back-face culling rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/zr_data.h"

namespace {

struct Vec {
    double x, y, z;
};

struct ModelVertex {
    Vec p, n;
};

struct ModelPolygon {
    double rgb[3];
    std::vector<ModelVertex> v;
};

Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec scale(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(Vec a) { return std::sqrt(dot(a, a)); }

// Reads a table the way the program does: counts truncated to integers.
std::vector<ModelPolygon> parseTable(const float* table) {
    std::vector<ModelPolygon> polys;
    int count = (int)table[0];
    const float* p = table + 1;
    for (int i = 0; i < count; i++) {
        int last = (int)p[0];
        if (last < 2 || last > 63) {
            ADD_FAILURE() << "polygon " << i << " has last vertex index " << last;
            return polys;
        }
        ModelPolygon poly;
        for (int c = 0; c < 3; c++) poly.rgb[c] = p[1 + c];
        p += 4;
        for (int k = 0; k <= last; k++, p += 6) poly.v.push_back({{p[0], p[1], p[2]}, {p[3], p[4], p[5]}});
        polys.push_back(poly);
    }
    return polys;
}

// Newell's normal: area-weighted, in the polygon's vertex order.
Vec newell(const ModelPolygon& poly) {
    Vec n = {0, 0, 0};
    for (size_t i = 0; i < poly.v.size(); i++) {
        Vec a = poly.v[i].p, b = poly.v[(i + 1) % poly.v.size()].p;
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

Vec centroid(const ModelPolygon& poly) {
    Vec c = {0, 0, 0};
    for (const ModelVertex& v : poly.v) c = add(c, scale(v.p, 1.0 / poly.v.size()));
    return c;
}

// Model units: far below what shows at the drawing scale 0.015, far above float rounding.
// The given nose piece is itself warped by 0.0016.
const double planeTolerance = 2e-3;
const double unitTolerance = 1e-3;

// The first rule the polygon breaks, or an empty string.
std::string polygonFault(const ModelPolygon& poly) {
    size_t count = poly.v.size();
    Vec n = newell(poly);
    if (length(n) < 1e-6) return "has no area";
    Vec unit = scale(n, 1.0 / length(n));
    Vec c = centroid(poly);
    for (size_t i = 0; i < count; i++) {
        if (std::fabs(dot(sub(poly.v[i].p, c), unit)) > planeTolerance) return "is not planar";
        if (length(sub(poly.v[(i + 1) % count].p, poly.v[i].p)) < 1e-4) return "repeats a vertex";
    }
    for (size_t i = 0; i < count; i++) {
        Vec p0 = poly.v[i].p, p1 = poly.v[(i + 1) % count].p, p2 = poly.v[(i + 2) % count].p;
        if (dot(cross(sub(p1, p0), sub(p2, p1)), unit) <= 0) return "is not convex";
        if (std::fabs(length(poly.v[i].n) - 1) > unitTolerance) return "has a normal not of unit length";
        if (dot(poly.v[i].n, unit) <= 0) return "has a normal against its winding";
    }
    return "";
}

// Faults of a whole table, one line per faulty polygon.
std::string geometryFaults(const std::vector<ModelPolygon>& polys) {
    std::string faults;
    for (size_t i = 0; i < polys.size(); i++) {
        std::string fault = polygonFault(polys[i]);
        if (!fault.empty()) faults += "polygon " + std::to_string(i) + " " + fault + "\n";
    }
    return faults;
}

// A polygon as text, starting from its smallest vertex so that rotations compare equal.
std::string polygonKey(const ModelPolygon& poly) {
    std::vector<std::string> vertices;
    char buf[160];
    for (const ModelVertex& v : poly.v) {
        std::snprintf(buf, sizeof buf, "(%.4f %.4f %.4f %.4f %.4f %.4f)", v.p.x, v.p.y, v.p.z + 0.0, v.n.x,
                      v.n.y, v.n.z + 0.0);
        vertices.push_back(buf);
    }
    size_t start = std::min_element(vertices.begin(), vertices.end()) - vertices.begin();
    std::snprintf(buf, sizeof buf, "%.4f %.4f %.4f:", poly.rgb[0], poly.rgb[1], poly.rgb[2]);
    std::string key = buf;
    for (size_t k = 0; k < vertices.size(); k++) key += vertices[(start + k) % vertices.size()];
    return key;
}

// The mirror image in the centre plane z = 0, wound the other way so it still faces out.
ModelPolygon mirrored(const ModelPolygon& poly) {
    ModelPolygon m = poly;
    m.v.clear();
    for (size_t k = poly.v.size(); k-- > 0;) {
        ModelVertex v = poly.v[k];
        v.p.z = -v.p.z;
        v.n.z = -v.n.z;
        m.v.push_back(v);
    }
    return m;
}

// Polygons whose mirror image is not in the table (as often as the polygon itself is).
std::string symmetryFaults(const std::vector<ModelPolygon>& polys) {
    std::vector<std::string> keys, mirrorKeys;
    for (const ModelPolygon& poly : polys) {
        keys.push_back(polygonKey(poly));
        mirrorKeys.push_back(polygonKey(mirrored(poly)));
    }
    std::vector<std::string> sortedKeys = keys;
    std::sort(sortedKeys.begin(), sortedKeys.end());
    std::string faults;
    for (size_t i = 0; i < polys.size(); i++) {
        auto same = std::equal_range(sortedKeys.begin(), sortedKeys.end(), mirrorKeys[i]);
        if (same.second - same.first != std::count(keys.begin(), keys.end(), keys[i]))
            faults += "polygon " + std::to_string(i) + " has no mirror image\n";
    }
    return faults;
}

// Tyres: the decagons are their side faces; a tyre polygon has every corner on the ring of
// one pair of decagons, and faces away from the middle of its tyre. A lone decagon is a disc
// wheel (the low-detail car): its middle is taken half a unit in from the disc.
struct Tyre {
    Vec centre;  // middle of the tyre
    double radius;
    double halfWidth;
};

std::vector<Tyre> findTyres(const std::vector<ModelPolygon>& polys) {
    std::vector<Vec> faces;
    std::vector<double> radii;
    for (const ModelPolygon& poly : polys) {
        if (poly.v.size() != 10) continue;
        faces.push_back(centroid(poly));
        radii.push_back(length(sub(poly.v[0].p, faces.back())));
    }
    std::vector<Tyre> tyres;
    std::vector<bool> used(faces.size(), false);
    for (size_t i = 0; i < faces.size(); i++) {
        if (used[i]) continue;
        Tyre t = {faces[i], radii[i], 0.5};
        t.centre.z -= std::copysign(0.5, faces[i].z);
        for (size_t j = i + 1; j < faces.size(); j++) {
            Vec d = sub(faces[j], faces[i]);
            if (!used[j] && std::hypot(d.x, d.y) < 1e-3 && faces[j].z * faces[i].z > 0) {
                used[j] = true;
                t.centre = scale(add(faces[i], faces[j]), 0.5);
                t.halfWidth = std::fabs(d.z) / 2;
                break;
            }
        }
        tyres.push_back(t);
    }
    return tyres;
}

const Tyre* tyreOf(const std::vector<Tyre>& tyres, const ModelPolygon& poly) {
    for (const Tyre& t : tyres) {
        bool all = true;
        for (const ModelVertex& v : poly.v) {
            Vec d = sub(v.p, t.centre);
            all = all && std::hypot(d.x, d.y) <= t.radius + 1e-3 && std::fabs(d.z) <= t.halfWidth + 1e-3;
        }
        if (all) return &t;
    }
    return nullptr;
}

// Distance along the ray to the convex polygon, or -1 if the ray misses it.
double rayHit(Vec origin, Vec dir, const ModelPolygon& poly) {
    Vec n = newell(poly);
    n = scale(n, 1.0 / length(n));
    double along = dot(dir, n);
    if (std::fabs(along) < 1e-9) return -1;
    double t = dot(sub(poly.v[0].p, origin), n) / along;
    if (t <= 0) return -1;
    Vec hit = add(origin, scale(dir, t));
    for (size_t i = 0; i < poly.v.size(); i++) {
        Vec edge = sub(poly.v[(i + 1) % poly.v.size()].p, poly.v[i].p);
        if (dot(cross(edge, sub(hit, poly.v[i].p)), n) < 0) return -1;
    }
    return t;
}

// Faces looking into the car instead of out of it. From the middle of each face, the first
// face met along its normal must be met from the front (of two faces of a thin plate, either
// will do). Tyres turn in open arches, so they must instead face away from their middle.
std::string inwardFaults(const std::vector<ModelPolygon>& polys) {
    std::vector<Tyre> tyres = findTyres(polys);
    std::string faults;
    for (size_t i = 0; i < polys.size(); i++) {
        Vec n = newell(polys[i]);
        n = scale(n, 1.0 / length(n));
        if (const Tyre* tyre = tyreOf(tyres, polys[i])) {
            if (dot(n, sub(centroid(polys[i]), tyre->centre)) <= 0)
                faults += "tyre polygon " + std::to_string(i) + " faces inwards\n";
            continue;
        }
        Vec origin = add(centroid(polys[i]), scale(n, 1e-4));
        double nearest = 1e30;
        bool front = true;
        for (size_t j = 0; j < polys.size(); j++) {
            if (j == i || tyreOf(tyres, polys[j])) continue;
            double t = rayHit(origin, n, polys[j]);
            if (t <= 0 || t > nearest + 1e-6) continue;
            bool facing = dot(newell(polys[j]), n) < 0;
            front = t < nearest - 1e-6 ? facing : (front || facing);
            nearest = std::min(t, nearest);
        }
        if (!front) faults += "polygon " + std::to_string(i) + " faces inwards\n";
    }
    return faults;
}

struct Extent {
    float lo[3], hi[3];
};

Extent extentOf(const std::vector<ModelPolygon>& polys) {
    Extent e = {{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
    for (const ModelPolygon& poly : polys) {
        for (const ModelVertex& v : poly.v) {
            const double p[3] = {v.p.x, v.p.y, v.p.z};
            for (int a = 0; a < 3; a++) {
                e.lo[a] = std::min(e.lo[a], (float)p[a]);
                e.hi[a] = std::max(e.hi[a], (float)p[a]);
            }
        }
    }
    return e;
}

int countColour(const std::vector<ModelPolygon>& polys, float r, float g, float b) {
    int n = 0;
    for (const ModelPolygon& poly : polys)
        n += (float)poly.rgb[0] == r && (float)poly.rgb[1] == g && (float)poly.rgb[2] == b;
    return n;
}

int countVertices(const std::vector<ModelPolygon>& polys, size_t vertices) {
    int n = 0;
    for (const ModelPolygon& poly : polys) n += poly.v.size() == vertices;
    return n;
}

struct NamedTable {
    const char* name;
    const float* table;
};

const NamedTable allTables[] = {
    {"body", carBodyTable}, {"windows", carWindowsTable}, {"low detail", carLowDetailTable}};

}  // namespace

TEST(CarModel, BodyHasTheRequiredPolygonsAndColours) {
    std::vector<ModelPolygon> body = parseTable(carBodyTable);
    ASSERT_EQ(body.size(), 366u);
    const struct {
        size_t vertices;
        int count;
    } sizes[] = {{3, 64}, {4, 292}, {5, 2}, {10, 8}};
    for (const auto& s : sizes)
        EXPECT_EQ(countVertices(body, s.vertices), s.count) << s.vertices << " vertices";
    const struct {
        float r, g, b;
        int count;
    } colours[] = {{1, 0, 0, 243}, {0, 0, 0, 56}, {0.05f, 0.05f, 0.05f, 58}, {0.3f, 0.3f, 0, 9}};
    for (const auto& c : colours)
        EXPECT_EQ(countColour(body, c.r, c.g, c.b), c.count) << c.r << " " << c.g << " " << c.b;
}

TEST(CarModel, WindowsAreSixWhiteQuads) {
    std::vector<ModelPolygon> windows = parseTable(carWindowsTable);
    ASSERT_EQ(windows.size(), 6u);
    EXPECT_EQ(countVertices(windows, 4), 6);
    EXPECT_EQ(countColour(windows, 1, 1, 1), 6);
}

TEST(CarModel, LowDetailCarIsSmallAndInTheSameColours) {
    std::vector<ModelPolygon> low = parseTable(carLowDetailTable);
    EXPECT_GE(low.size(), 20u);
    EXPECT_LE(low.size(), 80u);
    int known = 0;
    const float palette[5][3] = {{1, 0, 0}, {0, 0, 0}, {0.05f, 0.05f, 0.05f}, {0.3f, 0.3f, 0}, {1, 1, 1}};
    for (const auto& c : palette) known += countColour(low, c[0], c[1], c[2]);
    EXPECT_EQ(known, (int)low.size()) << "colours outside the body's and the glass's";
    // Red body, black tyres, yellow lamps and white glass all show.
    EXPECT_GT(countColour(low, 1, 0, 0), 0);
    EXPECT_GE(countColour(low, 0, 0, 0), 4);
    EXPECT_GT(countColour(low, 0.3f, 0.3f, 0), 0);
    EXPECT_GT(countColour(low, 1, 1, 1), 0);
}

TEST(CarModel, ExtentsAreExact) {
    const struct {
        const char* name;
        const float* table;
        Extent extent;
    } cases[] = {
        {"body", carBodyTable, {{-7.37f, -2.59f, -3.17f}, {7.07f, 1.02f, 3.17f}}},
        {"low detail", carLowDetailTable, {{-7.37f, -2.59f, -3.17f}, {7.07f, 1.02f, 3.17f}}},
        {"windows", carWindowsTable, {{-1.92f, 0.13f, -2.26f}, {0.49f, 1.16f, 2.26f}}},
    };
    for (const auto& c : cases) {
        Extent e = extentOf(parseTable(c.table));
        for (int a = 0; a < 3; a++) {
            EXPECT_EQ(e.lo[a], c.extent.lo[a]) << c.name << " axis " << a;
            EXPECT_EQ(e.hi[a], c.extent.hi[a]) << c.name << " axis " << a;
        }
    }
}

TEST(CarModel, FirstBodyPolygonIsTheNosePiece) {
    const float expected[] = {3,        1,        0,        0,        -6.8575f, -1.67f,   -0.9755f,
                              -0.2132f, 0.9766f,  -0.0283f, -7.1341f, -1.732f,  -0.9821f, -0.2132f,
                              0.9766f,  -0.0283f, -7.2293f, -1.7087f, 0,        -0.2069f, 0.9775f,
                              -0.0401f, -6.983f,  -1.6668f, -0.1699f, -0.2069f, 0.9775f,  -0.0401f};
    for (size_t k = 0; k < sizeof expected / sizeof expected[0]; k++)
        EXPECT_EQ(carBodyTable[1 + k], expected[k]) << "float " << k << " of the first polygon";
}

TEST(CarModel, EveryTableIsMirrorSymmetric) {
    for (const NamedTable& t : allTables) EXPECT_EQ(symmetryFaults(parseTable(t.table)), "") << t.name;
}

TEST(CarModel, PolygonsArePlanarConvexWithUnitNormalsAlongTheirWinding) {
    for (const NamedTable& t : allTables) EXPECT_EQ(geometryFaults(parseTable(t.table)), "") << t.name;
}

TEST(CarModel, PolygonsFaceOutwards) {
    for (const NamedTable& t : allTables) EXPECT_EQ(inwardFaults(parseTable(t.table)), "") << t.name;
}

// The checks above must be able to fail: each broken polygon is caught.
TEST(CarModel, ChecksCatchBrokenPolygons) {
    const Vec up = {0, 1, 0};
    auto flat = [&](std::vector<Vec> pts) {
        ModelPolygon poly = {{1, 0, 0}, {}};
        for (const Vec& p : pts) poly.v.push_back({p, up});
        return poly;
    };
    // A unit square in the plane y = 0, counter-clockwise seen from above.
    const std::vector<Vec> square = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}};
    ASSERT_EQ(polygonFault(flat(square)), "");
    const struct {
        const char* what;
        ModelPolygon poly;
        const char* fault;
    } cases[] = {
        {"warped", flat({{0, 0, 0}, {0, 0, 1}, {1, 0.05, 1}, {1, 0, 0}}), "is not planar"},
        {"dented", flat({{0, 0, 0}, {0, 0, 1}, {0.3, 0, 0.5}, {1, 0, 0}}), "is not convex"},
        {"wound clockwise", flat({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}),
         "has a normal against its winding"},
        {"repeated corner", flat({{0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}}), "repeats a vertex"},
    };
    for (const auto& c : cases) EXPECT_EQ(polygonFault(c.poly), c.fault) << c.what;
    ModelPolygon longNormal = flat(square);
    longNormal.v[2].n = {0, 1.01, 0};
    EXPECT_EQ(polygonFault(longNormal), "has a normal not of unit length");

    // One square off the centre plane without its mirror image; then with it.
    std::vector<ModelPolygon> half = {flat({{0, 0, 1}, {0, 0, 2}, {1, 0, 2}, {1, 0, 1}})};
    EXPECT_NE(symmetryFaults(half), "");
    half.push_back(mirrored(half[0]));
    EXPECT_EQ(symmetryFaults(half), "");

    // A box whose lid looks down into it.
    std::vector<ModelPolygon> box = {
        flat({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}),  // floor, looking down
        flat({{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}}),  // lid, looking down: wrong
    };
    box[0].v[0].n = box[0].v[1].n = box[0].v[2].n = box[0].v[3].n = {0, -1, 0};
    box[1].v[0].n = box[1].v[1].n = box[1].v[2].n = box[1].v[3].n = {0, -1, 0};
    EXPECT_EQ(inwardFaults(box), "polygon 1 faces inwards\n");
}
