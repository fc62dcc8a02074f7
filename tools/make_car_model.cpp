// Writes the car model tables (carBodyTable, carWindowsTable, carLowDetailTable) as one C++
// source file, named on the command line.
//
// The car is a low red sports prototype: a valley nose between high front fenders, a glass
// canopy, a raised engine cover between the rear fenders, a rear wing on two end plates and
// four black wheels. Model y is height, z width, x length, with the nose at -x; the program
// draws it scaled by 0.015.
//
// Every part is built on one side (z >= 0) and mirrored, except the parts that straddle the
// centre plane, which are symmetric in themselves. Coordinates and normals are rounded to
// four decimals, so the output is short, exact and the same on every run. Each polygon is
// checked as it is made (planar, convex, wound counter-clockwise seen from outside, unit
// normals agreeing with the winding), and the finished tables are checked against their
// required counts, colours and extents: the program exits non-zero rather than write a
// table that has drifted.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Vec {
    double x, y, z;
};

struct Vertex {
    Vec p;  // position
    Vec n;  // unit normal
};

enum Colour { RED, BLACK, DARK, YELLOW, WHITE, COLOUR_COUNT };

const double colourRgb[COLOUR_COUNT][3] = {
    {1, 0, 0}, {0, 0, 0}, {0.05, 0.05, 0.05}, {0.3, 0.3, 0}, {1, 1, 1}};
const char* const colourName[COLOUR_COUNT] = {"red", "black", "dark", "yellow", "white"};

struct Poly {
    Colour colour;
    std::vector<Vertex> v;
};

struct Model {
    const char* name;
    std::vector<Poly> polys;
};

// Model tolerance of the checks: well below what the eye sees at scale 0.015, well above
// the four-decimal rounding.
const double planeTolerance = 1e-3;
// The nose piece we start from is given to four decimals and is warped by 0.0016.
const double givenPlaneTolerance = 2e-3;

Model body = {"body", {}};
Model windows = {"windows", {}};
Model lowDetail = {"low detail", {}};

// ---------------------------------------------------------------------------------------
// Vectors

Vec zrV(double x, double y, double z) { return Vec{x, y, z}; }
Vec zrAdd(Vec a, Vec b) { return Vec{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec zrSub(Vec a, Vec b) { return Vec{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec zrScale(Vec a, double s) { return Vec{a.x * s, a.y * s, a.z * s}; }
double zrDot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec zrCross(Vec a, Vec b) { return Vec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double zrLength(Vec a) { return std::sqrt(zrDot(a, a)); }
Vec zrNormalise(Vec a) { return zrScale(a, 1.0 / zrLength(a)); }
Vec zrLerp(Vec a, Vec b, double t) { return zrAdd(a, zrScale(zrSub(b, a), t)); }
Vec zrMirror(Vec a) { return Vec{a.x, a.y, -a.z}; }
bool zrSame(Vec a, Vec b) { return zrLength(zrSub(a, b)) < 1e-9; }

// Four decimals; ties away from zero, and never a negative zero.
double zrRound(double v) {
    double r = std::round(v * 10000.0) / 10000.0;
    return r == 0.0 ? 0.0 : r;
}

Vec zrRoundVec(Vec a) { return Vec{zrRound(a.x), zrRound(a.y), zrRound(a.z)}; }

// Newell's normal: the area-weighted normal of the polygon in its vertex order.
Vec zrNewell(const std::vector<Vec>& pts) {
    Vec n = {0, 0, 0};
    for (size_t i = 0; i < pts.size(); i++) {
        Vec a = pts[i], b = pts[(i + 1) % pts.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

[[noreturn]] void zrFail(const char* what, const std::vector<Vec>& pts) {
    std::fprintf(stderr, "make_car_model: %s:", what);
    for (const Vec& p : pts) std::fprintf(stderr, " (%g %g %g)", p.x, p.y, p.z);
    std::fprintf(stderr, "\n");
    std::exit(1);
}

std::vector<Vec> zrPositions(const Poly* poly) {
    std::vector<Vec> pts;
    for (const Vertex& v : poly->v) pts.push_back(v.p);
    return pts;
}

// The rules every polygon obeys; returns the first one broken, or null.
const char* zrPolygonFault(const Poly* poly, double tolerance) {
    std::vector<Vec> pts = zrPositions(poly);
    size_t count = pts.size();
    if (count < 3) return "fewer than three vertices";
    Vec newell = zrNewell(pts);
    if (zrLength(newell) < 1e-6) return "no area";
    Vec unit = zrNormalise(newell);
    Vec centre = {0, 0, 0};
    for (const Vec& p : pts) centre = zrAdd(centre, zrScale(p, 1.0 / count));
    for (size_t i = 0; i < count; i++) {
        if (std::fabs(zrDot(zrSub(pts[i], centre), unit)) > tolerance) return "not planar";
        Vec e0 = zrSub(pts[(i + 1) % count], pts[i]);
        Vec e1 = zrSub(pts[(i + 2) % count], pts[(i + 1) % count]);
        if (zrLength(e0) < 1e-3) return "repeated vertex";
        if (zrDot(zrCross(e0, e1), unit) <= 1e-7) return "not convex";
        const Vec& n = poly->v[i].n;
        if (std::fabs(zrLength(n) - 1.0) > 1e-3) return "normal not of unit length";
        if (zrDot(n, unit) <= 0.0) return "normal against the winding";
    }
    return nullptr;
}

void zrPush(Model* model, const Poly* poly, double tolerance) {
    const char* fault = zrPolygonFault(poly, tolerance);
    if (fault) zrFail(fault, zrPositions(poly));
    model->polys.push_back(*poly);
}

Poly zrMirrorPoly(const Poly* poly) {
    Poly m = {poly->colour, {}};
    for (size_t i = poly->v.size(); i-- > 0;) {
        const Vertex& v = poly->v[i];
        m.v.push_back(Vertex{zrMirror(v.p), zrMirror(v.n)});
    }
    return m;
}

// Adds a flat polygon. The vertex order is turned round if needed so that the face looks
// towards `outward`; with `mirror` its mirror image in the centre plane is added too.
void zrFace(Model* model, Colour colour, std::vector<Vec> pts, Vec outward, bool mirror) {
    for (Vec& p : pts) p = zrRoundVec(p);
    Vec n = zrNewell(pts);
    if (zrDot(n, outward) < 0) {
        std::vector<Vec> reversed(pts.rbegin(), pts.rend());
        pts = reversed;
        n = zrScale(n, -1);
    }
    if (zrLength(n) < 1e-6) zrFail("no area", pts);
    n = zrRoundVec(zrNormalise(n));
    Poly poly = {colour, {}};
    for (const Vec& p : pts) poly.v.push_back(Vertex{p, n});
    zrPush(model, &poly, planeTolerance);
    if (mirror) {
        Poly m = zrMirrorPoly(&poly);
        zrPush(model, &m, planeTolerance);
    }
}

void zrQuad(Model* model, Colour colour, Vec a, Vec b, Vec c, Vec d, Vec outward, bool mirror) {
    zrFace(model, colour, {a, b, c, d}, outward, mirror);
}

void zrTri(Model* model, Colour colour, Vec a, Vec b, Vec c, Vec outward, bool mirror) {
    zrFace(model, colour, {a, b, c}, outward, mirror);
}

// A strip panel between two cross-section segments (a0-b0 at one station, a1-b1 at the
// next): a quad where the four corners are coplanar, a triangle where one end has no
// length, otherwise two triangles folded outwards.
void zrPanel(Model* model, Colour colour, Vec a0, Vec b0, Vec a1, Vec b1, Vec outward, bool mirror) {
    a0 = zrRoundVec(a0), b0 = zrRoundVec(b0), a1 = zrRoundVec(a1), b1 = zrRoundVec(b1);
    bool short0 = zrSame(a0, b0), short1 = zrSame(a1, b1);
    if (short0 && short1) return;
    if (short0) return zrTri(model, colour, a0, a1, b1, outward, mirror);
    if (short1) return zrTri(model, colour, a0, b0, a1, outward, mirror);
    std::vector<Vec> quad = {a0, b0, b1, a1};
    Vec unit = zrNormalise(zrNewell(quad));
    Vec centre = zrScale(zrAdd(zrAdd(a0, b0), zrAdd(a1, b1)), 0.25);
    double warp = 0;
    for (const Vec& p : quad) warp = std::fmax(warp, std::fabs(zrDot(zrSub(p, centre), unit)));
    if (warp < planeTolerance * 0.25) return zrFace(model, colour, quad, outward, mirror);
    // Fold along the diagonal that makes a ridge, not a valley.
    Vec n0 = zrNewell({a0, b0, b1});
    if (zrDot(n0, outward) < 0) n0 = zrScale(n0, -1);
    bool ridge = zrDot(zrSub(a1, a0), n0) < 0;
    if (ridge) {
        zrTri(model, colour, a0, b0, b1, outward, mirror);
        zrTri(model, colour, a0, b1, a1, outward, mirror);
    } else {
        zrTri(model, colour, a0, b0, a1, outward, mirror);
        zrTri(model, colour, b0, b1, a1, outward, mirror);
    }
}

// ---------------------------------------------------------------------------------------
// Body dimensions

const double sideZ = 2.95;         // body side wall
const double wheelOuterZ = 3.17;   // outer face of the tyres
const double floorY = -2.26;       // underside
const double lipY = -2.2;          // top of the front splitter
const double groundY = -2.59;      // bottom of the tyres
const double tailX = 6.85;         // rear face
const double tailBottomY = -1.85;  // rear edge of the diffuser
const double diffuserX = 5.2677;   // where the diffuser starts rising

struct Wheel {
    double x;       // centre
    double radius;  // tyre
    double width;
    double archRadius;
};

const Wheel frontWheel = {-4.55, 0.9, 1.0, 0.97};
const Wheel rearWheel = {4.25, 1.0, 1.25, 1.07};

double zrWheelCentreY(const Wheel* w) { return groundY + w->radius; }

// Decagon corner k of a wheel circle of radius r: corner 0 is straight down, so the tyre
// touches the ground with a corner and the arch corners lie at 18, 54, 90, 126, 162 degrees.
Vec zrDecagonPoint(const Wheel* w, double r, int k, double z) {
    double a = (-90.0 + 36.0 * k) * 3.14159265358979323846 / 180.0;
    return Vec{w->x + r * std::cos(a), zrWheelCentreY(w) + r * std::sin(a), z};
}

// ---------------------------------------------------------------------------------------
// Cross-sections of the upper body. Each holds five points of the half section from the
// centre outwards: end of the flat centre strip, end of the engine-cover flank, crest of the
// front fender, end of the rear deck and top of the side wall. Points coincide where a
// segment has no length at that station.

const int sectionPoints = 5;

struct Section {
    double x;
    double z[sectionPoints];
    double y[sectionPoints];
};

// The canopy: its glass base sits on the deck, its roof runs into the engine cover.
const double canopyBaseY = 0.13, canopyBaseZ = 2.26;
const double canopyFrontX = -1.92, canopyRearX = 0.49;
const double roofFrontX = -0.55, roofFrontY = 1.16, roofRearY = 0.95, roofRearZ = 1.655;

// Section from the centre height and the segment widths, each segment at its own slope.
// Segments whose direction is the same at neighbouring stations join as planar quads.
const double flankSlope = (canopyBaseY - roofRearY) / (canopyBaseZ - roofRearZ);  // side glass, continued aft
const double riseSlope = 0.3;       // nose valley up to the fender crest
const double deckSlope = -0.06;     // rear fender tops
const double shoulderSlope = -0.5;  // down to the side wall
const double fromShoulder = NAN;    // side top where the shoulder slope puts it
Section zrSection(double x, double yTop, double flat, double flank, double rise, double deck,
                  double sideTopY) {
    Section s;
    s.x = x;
    double widths[4] = {flat, flank, rise, deck};
    double slopes[4] = {0, flankSlope, riseSlope, deckSlope};
    double z = 0, y = yTop;
    for (int k = 0; k < 4; k++) {
        z += widths[k];
        y += (k == 0 ? 0 : widths[k] * slopes[k]);
        s.z[k] = z;
        s.y[k] = y;
    }
    s.z[4] = sideZ;
    s.y[4] = std::isnan(sideTopY) ? y + (sideZ - z) * shoulderSlope : sideTopY;
    return s;
}

Vec zrSectionPoint(const Section* s, int k) { return Vec{s->x, s->y[k], s->z[k]}; }

// Height of the lower edge of the side wall at x, on the side of x given by `after`.
double zrSideBottom(double x, bool after) {
    const Wheel* wheels[2] = {&frontWheel, &rearWheel};
    for (const Wheel* w : wheels) {
        // Arch corners 162 .. 18 degrees run front to back: decagon corners 7 .. 3.
        double start = zrDecagonPoint(w, w->archRadius, 7, 0).x;
        double end = zrDecagonPoint(w, w->archRadius, 3, 0).x;
        bool inside = after ? (x >= start - 1e-9 && x < end - 1e-9) : (x > start + 1e-9 && x <= end + 1e-9);
        if (inside) {
            for (int k = 3; k <= 7; k++) {
                Vec p = zrDecagonPoint(w, w->archRadius, k, 0);
                if (std::fabs(p.x - x) < 1e-6) return p.y;
            }
            std::fprintf(stderr, "make_car_model: station %g inside an arch but not on a corner\n", x);
            std::exit(1);
        }
    }
    if (x <= diffuserX) return floorY;
    return floorY + (tailBottomY - floorY) * (x - diffuserX) / (tailX - diffuserX);
}

// A horizontal band of the side wall in another colour, between two heights, over a stretch.
struct SideBand {
    double x0, x1;
    double yTop, yBottom;
    Colour colour;
};

const SideBand sideBands[] = {
    {0.49, 1.5, -0.55, -1.25, BLACK},  // cooling intake behind the door
};

// Side wall panel between two stations, cut into colour bands.
void zrSideWall(Model* model, const Section* s0, const Section* s1) {
    Vec top0 = zrSectionPoint(s0, 4), top1 = zrSectionPoint(s1, 4);
    double bottom0 = zrSideBottom(s0->x, true), bottom1 = zrSideBottom(s1->x, false);
    if (top0.y - bottom0 < 0.1 || top1.y - bottom1 < 0.1) {
        std::fprintf(stderr, "make_car_model: side wall too low at x %g .. %g\n", s0->x, s1->x);
        std::exit(1);
    }
    std::vector<double> cut0 = {top0.y}, cut1 = {top1.y};
    std::vector<Colour> colours;
    for (const SideBand& band : sideBands) {
        if (std::fabs(band.x0 - s0->x) < 1e-9 && std::fabs(band.x1 - s1->x) < 1e-9) {
            cut0.push_back(band.yTop), cut1.push_back(band.yTop);
            cut0.push_back(band.yBottom), cut1.push_back(band.yBottom);
            colours.push_back(RED), colours.push_back(band.colour);
        }
    }
    cut0.push_back(bottom0), cut1.push_back(bottom1);
    colours.push_back(RED);
    for (size_t k = 0; k + 1 < cut0.size(); k++) {
        zrQuad(model, colours[k], zrV(s0->x, cut0[k], sideZ), zrV(s0->x, cut0[k + 1], sideZ),
               zrV(s1->x, cut1[k + 1], sideZ), zrV(s1->x, cut1[k], sideZ), zrV(0, 0, 1), true);
    }
}

// Upper body and side walls over a run of stations.
void zrLoft(Model* model, const std::vector<Section>& stations, Colour centreColour) {
    for (size_t i = 0; i + 1 < stations.size(); i++) {
        const Section* s0 = &stations[i];
        const Section* s1 = &stations[i + 1];
        // Centre strip, across the centre plane.
        Vec a0 = zrSectionPoint(s0, 0), a1 = zrSectionPoint(s1, 0);
        zrPanel(model, centreColour, zrMirror(a0), a0, zrMirror(a1), a1, zrV(0, 1, 0), false);
        for (int k = 0; k + 1 < sectionPoints; k++) {
            Vec p0 = zrSectionPoint(s0, k), q0 = zrSectionPoint(s0, k + 1);
            Vec p1 = zrSectionPoint(s1, k), q1 = zrSectionPoint(s1, k + 1);
            // Outward: up, and out to the side for the steep segments.
            Vec out = zrV(0, 1, k == 3 ? 1.5 : 0.2);
            zrPanel(model, RED, p0, q0, p1, q1, out, true);
        }
        zrSideWall(model, s0, s1);
    }
}

// ---------------------------------------------------------------------------------------
// Body parts

// The nose tip, its given first panel and the front face with lamps, intake and splitter.
// Tip ring: the leading edge of the nose from the centre out to the front corner.
const Vec tipRing[5] = {{-7.2293, -1.7087, 0},
                        {-7.1341, -1.732, 0.9821},
                        {-6.90, -1.775, 1.85},
                        {-6.60, -1.83, 2.5},
                        {-6.25, -1.90, sideZ}};
// The second ring of the nose tip (centre and first corner; the rest is triangulated).
const Vec tipInner[2] = {{-6.983, -1.6668, 0.1699}, {-6.8575, -1.67, 0.9755}};

// Stations from the nose to the windscreen. Over the front arch the side top is set by hand,
// high enough to clear the arch, and those shoulders fold into triangles: the fender flares.
std::vector<Section> zrFrontStations() {
    std::vector<Section> s;
    const Wheel* w = &frontWheel;
    double a162 = zrDecagonPoint(w, w->archRadius, 7, 0).x;
    double a126 = zrDecagonPoint(w, w->archRadius, 6, 0).x;
    double a54 = zrDecagonPoint(w, w->archRadius, 4, 0).x;
    double a18 = zrDecagonPoint(w, w->archRadius, 3, 0).x;
    const double f = fromShoulder;
    //                     x     yTop  flat  flank rise  deck  side top
    s.push_back(zrSection(-5.9, -1.42, 0.55, 0, 1.75, 0, f));
    s.push_back(zrSection(a162, -1.22, 0.60, 0, 1.75, 0, -0.96));
    s.push_back(zrSection(a126, -1.02, 0.65, 0, 1.75, 0, -0.66));
    s.push_back(zrSection(w->x, -0.80, 0.75, 0, 1.70, 0, -0.44));
    s.push_back(zrSection(a54, -0.60, 0.90, 0, 1.60, 0, -0.30));
    s.push_back(zrSection(a18, -0.48, 1.00, 0, 1.50, 0, f));
    s.push_back(zrSection(-2.80, -0.18, 1.50, 0, 0.90, 0, f));
    s.push_back(zrSection(-2.35, -0.02, 1.90, 0, 0.45, 0, f));
    s.push_back(zrSection(canopyFrontX, canopyBaseY, canopyBaseZ, 0, 0, 0, f));
    return s;
}

void zrNose(Model* model) {
    // The given first panel, beside the centre of the tip, with its own normals.
    {
        Poly given = {RED,
                      {{{-6.8575, -1.67, -0.9755}, {-0.2132, 0.9766, -0.0283}},
                       {{-7.1341, -1.732, -0.9821}, {-0.2132, 0.9766, -0.0283}},
                       {{-7.2293, -1.7087, 0}, {-0.2069, 0.9775, -0.0401}},
                       {{-6.983, -1.6668, -0.1699}, {-0.2069, 0.9775, -0.0401}}}};
        zrPush(model, &given, givenPlaneTolerance);
        Poly m = zrMirrorPoly(&given);
        zrPush(model, &m, givenPlaneTolerance);
    }
    Vec up = zrV(0, 1, 0);
    Vec c = tipInner[0], d = tipInner[1];
    zrTri(model, RED, tipRing[0], c, zrMirror(c), up, false);
    // From the tip to the first full section: a fan that lifts the fenders out of the nose.
    Section s = zrFrontStations()[0];
    Vec p0 = zrSectionPoint(&s, 0), rise = zrSectionPoint(&s, 2), side = zrSectionPoint(&s, 4);
    zrQuad(model, RED, c, zrMirror(c), zrMirror(p0), p0, up, false);
    zrTri(model, RED, c, d, p0, up, true);
    zrTri(model, RED, d, rise, p0, up, true);
    zrTri(model, RED, d, tipRing[1], tipRing[2], up, true);
    zrTri(model, RED, d, tipRing[2], rise, up, true);
    zrTri(model, RED, tipRing[2], tipRing[3], rise, up, true);
    zrTri(model, RED, tipRing[3], tipRing[4], rise, zrV(0, 1, 0.3), true);
    zrTri(model, RED, tipRing[4], side, rise, zrV(0, 1, 1), true);
    // Front face under the leading edge: intake in the middle, two lamps each side.
    // Each segment of the leading edge is cut into bands at depths below the edge.
    Vec forward = zrV(-1, 0, 0.3);
    for (int j = 0; j < 4; j++) {
        Vec t0 = tipRing[j], t1 = tipRing[j + 1];
        std::vector<double> cuts;
        std::vector<Colour> colours;
        switch (j) {
            case 0:
                cuts = {0.12, 0.4};
                colours = {RED, BLACK, RED};
                break;
            case 1:
                cuts = {0.1, 0.3};
                colours = {RED, DARK, RED};
                break;
            case 2:
                cuts = {0.05, 0.22};
                colours = {RED, YELLOW, RED};
                break;
            case 3:
                cuts = {0.05, 0.18};
                colours = {RED, YELLOW, RED};
                break;
        }
        double y0 = t0.y, y1 = t1.y;
        for (size_t k = 0; k <= cuts.size(); k++) {
            double n0 = k < cuts.size() ? t0.y - cuts[k] : lipY;
            double n1 = k < cuts.size() ? t1.y - cuts[k] : lipY;
            zrQuad(model, colours[k], zrV(t0.x, y0, t0.z), zrV(t1.x, y1, t1.z), zrV(t1.x, n1, t1.z),
                   zrV(t0.x, n0, t0.z), forward, true);
            y0 = n0, y1 = n1;
        }
    }
    // Dive planes on the front corners, below the lamps.
    {
        const double rootY = -2.0;
        const Vec reach = {-0.28, 0.06, 0};
        Vec r0 = zrV(tipRing[3].x, rootY, tipRing[3].z), r1 = zrV(tipRing[4].x, rootY, tipRing[4].z);
        Vec t0 = zrAdd(r0, reach), t1 = zrAdd(r1, reach);
        zrQuad(model, RED, r0, r1, t1, t0, up, true);
        zrQuad(model, RED, r0, r1, t1, t0, zrV(0, -1, 0), true);
    }
    // Splitter: the floor reaching forward of the front face, furthest at the centre.
    const double splitterTipX = -7.37;
    Vec lip[5];
    for (int j = 0; j < 5; j++) {
        Vec t = tipRing[j];
        double reach = tipRing[0].x - splitterTipX;
        Vec dir = j == 0 ? zrV(-1, 0, 0) : zrNormalise(zrV(-1, 0, 0.35 * t.z));
        if (j == 4) dir = zrV(-1, 0, 0);
        lip[j] = zrV(t.x + dir.x * reach, lipY, t.z + dir.z * reach);
    }
    for (int j = 0; j < 4; j++) {
        Vec t0 = zrV(tipRing[j].x, lipY, tipRing[j].z), t1 = zrV(tipRing[j + 1].x, lipY, tipRing[j + 1].z);
        zrQuad(model, DARK, t0, t1, lip[j + 1], lip[j], up, true);
        Vec l0 = lip[j], l1 = lip[j + 1];
        zrQuad(model, DARK, l0, l1, zrV(l1.x, floorY, l1.z), zrV(l0.x, floorY, l0.z), forward, true);
        zrQuad(model, DARK, zrV(l0.x, floorY, l0.z), zrV(l1.x, floorY, l1.z), zrV(s.x, floorY, l1.z),
               zrV(s.x, floorY, l0.z), zrV(0, -1, 0), true);
    }
    // Side wall from the front corner to the first section.
    Vec corner = tipRing[4];
    zrQuad(model, RED, corner, zrV(corner.x, lipY, sideZ), zrV(s.x, floorY, sideZ), side, zrV(0, 0, 1), true);
    zrQuad(model, DARK, zrV(corner.x, lipY, sideZ), lip[4], zrV(lip[4].x, floorY, sideZ),
           zrV(corner.x, floorY, sideZ), zrV(0, 0, 1), true);
}

// Half-width of the canopy's side glass at height y: the glass leans in.
double zrCanopyZ(double y) {
    return canopyBaseZ - (canopyBaseZ - roofRearZ) * (y - canopyBaseY) / (roofRearY - canopyBaseY);
}

void zrWindows(Model* model) {
    Vec base0 = zrV(canopyFrontX, canopyBaseY, canopyBaseZ);
    Vec base1 = zrV(canopyRearX, canopyBaseY, canopyBaseZ);
    Vec roof0 = zrV(roofFrontX, roofFrontY, zrCanopyZ(roofFrontY));
    Vec roof1 = zrV(canopyRearX, roofRearY, roofRearZ);
    zrQuad(model, WHITE, zrV(canopyFrontX, canopyBaseY, 0), base0, roof0, zrV(roofFrontX, roofFrontY, 0),
           zrV(-1, 1, 0), true);
    zrQuad(model, WHITE, base0, base1, roof1, roof0, zrV(0, 0.5, 1), true);
    zrQuad(model, WHITE, zrV(roofFrontX, roofFrontY, 0), roof0, roof1, zrV(canopyRearX, roofRearY, 0),
           zrV(0, 1, 0), true);
}

// Stations from the canopy's rear edge to the tail: the engine cover between the rear
// fenders, flared over the rear arch like the front.
std::vector<Section> zrRearStations() {
    std::vector<Section> s;
    const Wheel* w = &rearWheel;
    double a162 = zrDecagonPoint(w, w->archRadius, 7, 0).x;
    double a126 = zrDecagonPoint(w, w->archRadius, 6, 0).x;
    double a54 = zrDecagonPoint(w, w->archRadius, 4, 0).x;
    double a18 = zrDecagonPoint(w, w->archRadius, 3, 0).x;
    const double f = fromShoulder;
    //                     x     yTop  flat   flank  rise deck  side top
    s.push_back(zrSection(canopyRearX, roofRearY, roofRearZ, canopyBaseZ - roofRearZ, 0, 0, f));
    s.push_back(zrSection(1.5, 0.93, 1.60, 0.55, 0, 0.10, f));
    s.push_back(zrSection(2.0, 0.89, 1.55, 0.50, 0, 0.20, f));
    s.push_back(zrSection(2.5, 0.85, 1.50, 0.45, 0, 0.30, f));
    s.push_back(zrSection(a162, 0.78, 1.45, 0.40, 0, 0.40, f));
    s.push_back(zrSection(a126, 0.74, 1.40, 0.40, 0, 0.45, -0.05));
    s.push_back(zrSection(w->x, 0.66, 1.35, 0.35, 0, 0.55, -0.04));
    s.push_back(zrSection(a54, 0.57, 1.30, 0.30, 0, 0.65, -0.12));
    s.push_back(zrSection(a18, 0.50, 1.25, 0.30, 0, 0.70, f));
    s.push_back(zrSection(5.7, 0.43, 1.20, 0.28, 0, 0.78, f));
    s.push_back(zrSection(6.1, 0.35, 1.15, 0.25, 0, 0.85, f));
    s.push_back(zrSection(tailX, 0.25, 1.10, 0.20, 0, 0.95, f));
    return s;
}

void zrCockpit(Model* model) {
    // Door mirrors on the shoulders: a glass face looking back, a pointed housing in front
    // whose underside sinks into the body.
    {
        const double backX = -1.35, tipX = -1.8, innerZ = 2.4, outerZ = 2.8;
        Vec bottomIn = zrV(backX, -0.05, innerZ), bottomOut = zrV(backX, -0.25, outerZ);
        Vec topIn = zrV(backX, 0.32, innerZ), topOut = zrV(backX, 0.28, outerZ);
        Vec tip = zrV(tipX, 0.02, 2.62);
        zrQuad(model, DARK, bottomIn, bottomOut, topOut, topIn, zrV(1, 0, 0), true);
        zrTri(model, RED, topIn, topOut, tip, zrV(0, 1, 0), true);
        zrTri(model, RED, topOut, bottomOut, tip, zrV(0, 0, 1), true);
        zrTri(model, RED, bottomIn, topIn, tip, zrV(0, 0, -1), true);
    }
    // Bulkhead behind the seat, seen through the canopy.
    zrQuad(model, DARK, zrV(canopyRearX, canopyBaseY, 0), zrV(canopyRearX, canopyBaseY, canopyBaseZ),
           zrV(canopyRearX, roofRearY, roofRearZ), zrV(canopyRearX, roofRearY, 0), zrV(-1, 0, 0), true);
}

// Rear face: a rain light in the middle, two lamps each side, the diffuser below.
void zrTail(Model* model) {
    Section s = zrRearStations().back();
    Vec back = zrV(1, 0, 0);
    // Vertical strips under each segment of the last section, cut into horizontal bands.
    struct Band {
        double bottom;  // lower edge; the upper edge is the band above it or the section
        Colour colour;
    };
    const double lampTop = -0.22, lampBottom = -0.5, diffuserTop = -1.3;
    const Band centreBands[] = {{lampTop, RED}, {lampBottom, RED}, {diffuserTop, RED}, {tailBottomY, DARK}};
    const Band flankBands[] = {{diffuserTop, RED}, {tailBottomY, DARK}};
    const Band deckBands[] = {{lampTop, RED}, {lampBottom, YELLOW}, {diffuserTop, RED}, {tailBottomY, BLACK}};
    const Band outerBands[] = {{-0.56, RED}, {-0.8, YELLOW}, {diffuserTop, RED}, {tailBottomY, BLACK}};
    struct Strip {
        int from, to;  // section points; -1 is the centre plane
        const Band* bands;
        int bandCount;
    };
    const Strip strips[] = {
        {-1, 0, centreBands, 4}, {0, 1, flankBands, 2}, {2, 3, deckBands, 4}, {3, 4, outerBands, 4}};
    for (const Strip& strip : strips) {
        Vec a = strip.from < 0 ? zrMirror(zrSectionPoint(&s, 0)) : zrSectionPoint(&s, strip.from);
        Vec b = zrSectionPoint(&s, strip.to);
        bool centre = strip.from < 0;
        for (int k = 0; k < strip.bandCount; k++) {
            Vec a1 = zrV(tailX, strip.bands[k].bottom, a.z), b1 = zrV(tailX, strip.bands[k].bottom, b.z);
            if (centre && k == 1) {
                // The rain light, a warning triangle between two red pieces.
                const double lampZ = 0.3;
                zrTri(model, YELLOW, zrV(tailX, a.y, -lampZ), zrV(tailX, b.y, lampZ), zrV(tailX, b1.y, 0),
                      back, false);
                zrQuad(model, RED, zrV(tailX, b.y, lampZ), b, b1, zrV(tailX, b1.y, 0), back, true);
            } else {
                zrQuad(model, strip.bands[k].colour, a, b, b1, a1, back, !centre);
            }
            a = a1, b = b1;
        }
    }
}

// Rear wing on two end plates.
void zrWing(Model* model) {
    const double leadX = 5.95, leadY = 0.9, trailX = 7.07, trailTopY = 1.02, trailBottomY = 0.95;
    const double span = 2.7, plateOuter = 2.74;
    zrQuad(model, RED, zrV(leadX, leadY, -span), zrV(leadX, leadY, span), zrV(trailX, trailTopY, span),
           zrV(trailX, trailTopY, -span), zrV(-0.1, 1, 0), false);
    zrQuad(model, DARK, zrV(leadX, leadY, -span), zrV(leadX, leadY, span), zrV(trailX, trailBottomY, span),
           zrV(trailX, trailBottomY, -span), zrV(0, -1, 0), false);
    zrQuad(model, RED, zrV(trailX, trailTopY, -span), zrV(trailX, trailTopY, span),
           zrV(trailX, trailBottomY, span), zrV(trailX, trailBottomY, -span), zrV(1, 0, 0), false);
    // End plate outline, front foot to top front corner.
    const double plate[5][2] = {
        {5.75, -0.45}, {tailX, -0.45}, {trailX, -0.1}, {trailX, trailTopY}, {6.25, trailTopY}};
    std::vector<Vec> outer;
    for (const auto& p : plate) outer.push_back(zrV(p[0], p[1], plateOuter));
    zrFace(model, DARK, outer, zrV(0, 0, 1), true);
    auto inner = [&](int k) { return zrV(plate[k][0], plate[k][1], span); };
    zrQuad(model, DARK, inner(0), inner(1), inner(2), inner(3), zrV(0, 0, -1), true);
    zrTri(model, DARK, inner(0), inner(3), inner(4), zrV(0, 0, -1), true);
}

// The wheel housing behind each arch, seen round the tyre.
void zrWheelWell(Model* model, const Wheel* w) {
    double z = wheelOuterZ - w->width - 0.03;
    Vec p[5];
    for (int k = 3; k <= 7; k++) p[k - 3] = zrDecagonPoint(w, w->archRadius, k, z);
    Vec out = zrV(0, 0, 1);
    zrQuad(model, DARK, zrV(p[4].x, floorY, z), zrV(p[0].x, floorY, z), p[0], p[4], out, true);
    zrQuad(model, DARK, p[4], p[0], p[1], p[3], out, true);
    zrTri(model, DARK, p[3], p[1], p[2], out, true);
}

void zrUnderside(Model* model) {
    Vec down = zrV(0, -1, 0);
    double front = zrFrontStations()[0].x;
    zrQuad(model, DARK, zrV(front, floorY, -sideZ), zrV(front, floorY, sideZ), zrV(diffuserX, floorY, sideZ),
           zrV(diffuserX, floorY, -sideZ), down, false);
    zrQuad(model, DARK, zrV(diffuserX, floorY, -sideZ), zrV(diffuserX, floorY, sideZ),
           zrV(tailX, tailBottomY, sideZ), zrV(tailX, tailBottomY, -sideZ), down, false);
}

void zrWheel(Model* model, const Wheel* w) {
    double outer = wheelOuterZ, inner = wheelOuterZ - w->width;
    for (int k = 0; k < 10; k++) {
        Vec a0 = zrDecagonPoint(w, w->radius, k, outer), a1 = zrDecagonPoint(w, w->radius, k + 1, outer);
        Vec b0 = zrDecagonPoint(w, w->radius, k, inner), b1 = zrDecagonPoint(w, w->radius, k + 1, inner);
        Vec centre = zrV(w->x, zrWheelCentreY(w), 0);
        Poly tread = {BLACK, {}};
        Vec pts[4] = {a0, b0, b1, a1};
        for (const Vec& p : pts) {
            Vec r = zrSub(zrRoundVec(p), centre);
            r.z = 0;
            tread.v.push_back(Vertex{zrRoundVec(p), zrRoundVec(zrNormalise(r))});
        }
        zrPush(model, &tread, planeTolerance);
        Poly m = zrMirrorPoly(&tread);
        zrPush(model, &m, planeTolerance);
    }
    std::vector<Vec> face, back;
    for (int k = 0; k < 10; k++) {
        face.push_back(zrDecagonPoint(w, w->radius, k, outer));
        back.push_back(zrDecagonPoint(w, w->radius, k, inner));
    }
    zrFace(model, BLACK, face, zrV(0, 0, 1), true);
    zrFace(model, BLACK, back, zrV(0, 0, -1), true);
}

void zrBody(Model* model) {
    zrNose(model);
    std::vector<Section> front = zrFrontStations();
    zrLoft(model, front, RED);
    Section cockpit[3] = {front.back(), front.back(), front.back()};
    cockpit[1].x = roofFrontX;
    cockpit[2].x = canopyRearX;
    zrLoft(model, std::vector<Section>(cockpit, cockpit + 3), DARK);
    zrCockpit(model);
    zrLoft(model, zrRearStations(), RED);
    zrTail(model);
    zrWing(model);
    zrUnderside(model);
    zrWheelWell(model, &frontWheel);
    zrWheelWell(model, &rearWheel);
    zrWheel(model, &frontWheel);
    zrWheel(model, &rearWheel);
}

// ---------------------------------------------------------------------------------------
// Low-detail car: the same car in a few dozen polygons, for the far distance. It is drawn
// without the windows table, so its glass is opaque white and it needs no cockpit inside.

// Panels of the upper body and the plain side wall (no arches) between two sections.
// Under the canopy (`underGlass`) only the shoulder and side are drawn.
void zrLowLoft(Model* model, const Section* s0, const Section* s1, bool underGlass) {
    if (!underGlass) {
        Vec a0 = zrSectionPoint(s0, 0), a1 = zrSectionPoint(s1, 0);
        zrPanel(model, RED, zrMirror(a0), a0, zrMirror(a1), a1, zrV(0, 1, 0), false);
    }
    for (int k = underGlass ? 1 : 0; k + 1 < sectionPoints; k++) {
        zrPanel(model, RED, zrSectionPoint(s0, k), zrSectionPoint(s0, k + 1), zrSectionPoint(s1, k),
                zrSectionPoint(s1, k + 1), zrV(0, 1, k == 3 ? 1.5 : 0.2), true);
    }
    zrQuad(model, RED, zrSectionPoint(s0, 4), zrV(s0->x, floorY, sideZ), zrV(s1->x, floorY, sideZ),
           zrSectionPoint(s1, 4), zrV(0, 0, 1), true);
}

void zrLowDetail(Model* model) {
    Vec up = zrV(0, 1, 0), forward = zrV(-1, 0, 0.3), back = zrV(1, 0, 0);
    const double roofY = 0.98, roofRearY = 0.85;
    // Side glass leaning in as on the full car, from the deck edge up to the roof.
    const double roofZ = 1.6, lean = (canopyBaseZ - roofZ) / (roofY - canopyBaseY);
    const double roofRearZ = canopyBaseZ - lean * (roofRearY - canopyBaseY);
    auto section = [](double x, const double(&zy)[4][2]) {
        Section s;
        s.x = x;
        const int from[5] = {0, 1, 2, 2, 3};
        for (int k = 0; k < sectionPoints; k++) s.z[k] = zy[from[k]][0], s.y[k] = zy[from[k]][1];
        return s;
    };
    //                                    flat end        flank end        crest           side top
    Section axle = section(frontWheel.x, {{0.75, -0.8}, {0.75, -0.8}, {2.45, -0.29}, {sideZ, -0.44}});
    Section screen = section(canopyFrontX, {{canopyBaseZ, canopyBaseY},
                                            {canopyBaseZ, canopyBaseY},
                                            {canopyBaseZ, canopyBaseY},
                                            {sideZ, -0.215}});
    Section hump = section(
        canopyRearX,
        {{roofRearZ, roofRearY}, {canopyBaseZ, canopyBaseY}, {canopyBaseZ, canopyBaseY}, {sideZ, -0.215}});
    Section tail = section(tailX, {{1.1, 0.25},
                                   {1.3, 0.25 - 0.2 * (roofRearY - canopyBaseY) / (canopyBaseZ - roofRearZ)},
                                   {1.3, 0.25 - 0.2 * (roofRearY - canopyBaseY) / (canopyBaseZ - roofRearZ)},
                                   {sideZ, -0.42}});
    // Nose: leading edge from the centre to the front corner, a fan up to the front axle.
    Vec tip = tipRing[0], corner = tipRing[4];
    Vec p0 = zrSectionPoint(&axle, 0), crest = zrSectionPoint(&axle, 2), side = zrSectionPoint(&axle, 4);
    zrTri(model, RED, tip, p0, zrMirror(p0), up, false);
    zrTri(model, RED, tip, corner, crest, up, true);
    zrTri(model, RED, tip, crest, p0, up, true);
    zrTri(model, RED, corner, side, crest, zrV(0, 1, 1), true);
    zrQuad(model, RED, corner, zrV(corner.x, lipY, sideZ), zrV(axle.x, floorY, sideZ), side, zrV(0, 0, 1),
           true);
    // Front face: intake inside, lamp strip over the outer half.
    Vec mid = zrLerp(tip, corner, 0.45);
    auto low = [](Vec p, double y) { return zrV(p.x, y, p.z); };
    zrQuad(model, BLACK, tip, mid, low(mid, lipY), low(tip, lipY), forward, true);
    Vec midLamp = zrV(mid.x, mid.y - 0.15, mid.z), cornerLamp = zrV(corner.x, corner.y - 0.15, corner.z);
    zrQuad(model, YELLOW, mid, corner, cornerLamp, midLamp, forward, true);
    zrQuad(model, RED, midLamp, cornerLamp, low(corner, lipY), low(mid, lipY), forward, true);
    zrQuad(model, DARK, low(tip, lipY), low(corner, lipY), zrV(corner.x - 0.14, lipY, sideZ),
           zrV(-7.37, lipY, 0), up, true);
    // Upper body, cockpit sides and engine cover.
    zrLowLoft(model, &axle, &screen, false);
    zrLowLoft(model, &screen, &hump, true);
    zrLowLoft(model, &hump, &tail, false);
    // Glass.
    Vec base0 = zrV(canopyFrontX, canopyBaseY, canopyBaseZ),
        base1 = zrV(canopyRearX, canopyBaseY, canopyBaseZ);
    Vec roof0 = zrV(roofFrontX, roofY, roofZ), roof1 = zrV(canopyRearX, roofRearY, roofRearZ);
    zrQuad(model, WHITE, zrMirror(base0), base0, roof0, zrMirror(roof0), zrV(-1, 1, 0), false);
    zrQuad(model, WHITE, zrMirror(roof0), roof0, roof1, zrMirror(roof1), up, false);
    zrQuad(model, WHITE, base0, base1, roof1, roof0, zrV(0, 0.5, 1), true);
    // Tail: red centre, lamp strip over each outer part.
    Vec c = zrSectionPoint(&tail, 0), f = zrSectionPoint(&tail, 1), t = zrSectionPoint(&tail, 4);
    zrFace(model, RED, {zrMirror(f), zrMirror(c), c, f, low(f, floorY), low(zrMirror(f), floorY)}, back,
           false);
    Vec fLamp = low(f, -0.35), tLamp = low(t, -0.6);
    zrQuad(model, YELLOW, f, t, tLamp, fLamp, back, true);
    zrQuad(model, RED, fLamp, tLamp, low(t, floorY), low(f, floorY), back, true);
    // Floor.
    zrQuad(model, DARK, zrV(corner.x, floorY, -sideZ), zrV(corner.x, floorY, sideZ),
           zrV(tailX, floorY, sideZ), zrV(tailX, floorY, -sideZ), zrV(0, -1, 0), false);
    // Wing on end plates.
    const double leadX = 5.95, leadY = 0.9, trailX = 7.07, trailY = 1.02, span = 2.7;
    zrQuad(model, RED, zrV(leadX, leadY, -span), zrV(leadX, leadY, span), zrV(trailX, trailY, span),
           zrV(trailX, trailY, -span), up, false);
    zrQuad(model, DARK, zrV(leadX, leadY, -span), zrV(leadX, leadY, span), zrV(trailX, trailY - 0.06, span),
           zrV(trailX, trailY - 0.06, -span), zrV(0, -1, 0), false);
    zrFace(model, DARK,
           {zrV(5.75, -0.45, span), zrV(tailX, -0.45, span), zrV(trailX, -0.1, span),
            zrV(trailX, trailY, span), zrV(6.25, trailY, span)},
           zrV(0, 0, 1), true);
    // Wheels: the outer face and the tread round the bottom.
    const Wheel* wheels[2] = {&frontWheel, &rearWheel};
    for (const Wheel* w : wheels) {
        std::vector<Vec> face;
        for (int k = 0; k < 10; k++) face.push_back(zrDecagonPoint(w, w->radius, k, wheelOuterZ));
        zrFace(model, BLACK, face, zrV(0, 0, 1), true);
        double inner = wheelOuterZ - w->width;
        for (int k = -1; k <= 0; k++) {
            Vec a = zrDecagonPoint(w, w->radius, k, wheelOuterZ),
                b = zrDecagonPoint(w, w->radius, k + 1, wheelOuterZ);
            zrQuad(model, BLACK, a, b, zrV(b.x, b.y, inner), zrV(a.x, a.y, inner), zrV(0, -1, 0), true);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Whole-table checks

// Distance along the ray to the convex polygon, or a negative number if the ray misses it.
double zrRayHit(Vec origin, Vec dir, const Poly* poly) {
    std::vector<Vec> pts = zrPositions(poly);
    Vec n = zrNormalise(zrNewell(pts));
    double along = zrDot(dir, n);
    if (std::fabs(along) < 1e-9) return -1;
    double t = zrDot(zrSub(pts[0], origin), n) / along;
    if (t <= 0) return -1;
    Vec hit = zrAdd(origin, zrScale(dir, t));
    for (size_t i = 0; i < pts.size(); i++) {
        Vec edge = zrSub(pts[(i + 1) % pts.size()], pts[i]);
        if (zrDot(zrCross(edge, zrSub(hit, pts[i])), n) < 0) return -1;
    }
    return t;
}

// Whether the polygon is part of a tyre: every corner on a tyre's surface.
bool zrOnWheel(const Poly* poly) {
    const Wheel* wheels[2] = {&frontWheel, &rearWheel};
    for (const Wheel* w : wheels) {
        bool all = true;
        for (const Vertex& v : poly->v) {
            double r = std::hypot(v.p.x - w->x, v.p.y - zrWheelCentreY(w));
            double z = std::fabs(v.p.z);
            all =
                all && r <= w->radius + 1e-3 && z >= wheelOuterZ - w->width - 1e-3 && z <= wheelOuterZ + 1e-3;
        }
        if (all) return true;
    }
    return false;
}

// Outward tyre faces: away from the middle of their tyre.
void zrCheckTyres(const Model* model) {
    const Wheel* wheels[2] = {&frontWheel, &rearWheel};
    for (const Poly& poly : model->polys) {
        if (!zrOnWheel(&poly)) continue;
        std::vector<Vec> pts = zrPositions(&poly);
        Vec centre = {0, 0, 0};
        for (const Vec& p : pts) centre = zrAdd(centre, zrScale(p, 1.0 / pts.size()));
        const Wheel* w =
            std::fabs(centre.x - frontWheel.x) < std::fabs(centre.x - rearWheel.x) ? wheels[0] : wheels[1];
        double midZ = (wheelOuterZ - w->width * 0.5) * (centre.z < 0 ? -1 : 1);
        Vec axis = zrV(w->x, zrWheelCentreY(w), midZ);
        if (zrDot(zrNewell(pts), zrSub(centre, axis)) <= 0) zrFail("tyre face looks inwards", pts);
    }
}

// Outward faces: from the middle of each face, the first face met along its normal must be
// met from its front; a face looking into the solid would meet the back of another first.
// The tyres turn inside open wheel arches, so they are left to the tyre check.
void zrCheckOutward(const Model* model) {
    for (size_t i = 0; i < model->polys.size(); i++) {
        if (zrOnWheel(&model->polys[i])) continue;
        std::vector<Vec> pts = zrPositions(&model->polys[i]);
        Vec n = zrNormalise(zrNewell(pts));
        Vec centre = {0, 0, 0};
        for (const Vec& p : pts) centre = zrAdd(centre, zrScale(p, 1.0 / pts.size()));
        Vec origin = zrAdd(centre, zrScale(n, 1e-4));
        // A thin plate is two faces in one plane: meeting either of them from its front will do.
        double nearest = 1e30;
        const Poly* first = nullptr;
        for (size_t j = 0; j < model->polys.size(); j++) {
            if (j == i || zrOnWheel(&model->polys[j])) continue;
            double t = zrRayHit(origin, n, &model->polys[j]);
            if (t <= 0 || t > nearest + 1e-6) continue;
            bool front = zrDot(zrNewell(zrPositions(&model->polys[j])), n) < 0;
            if (t < nearest - 1e-6 || front) nearest = std::fmin(t, nearest), first = &model->polys[j];
        }
        if (first && zrDot(zrNormalise(zrNewell(zrPositions(first))), n) > 0) {
            std::fprintf(stderr, "make_car_model: %s polygon %d faces inwards\n", model->name, (int)i);
            zrFail("it meets the back of", zrPositions(first));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Output

// Shortest text that reads back as the same float.
std::string zrFloatText(float f) {
    if (f == 0.0f) return "0";
    if (f == std::floor(f) && std::fabs(f) < 1e6) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d", (int)f);
        return buf;
    }
    char buf[32];
    for (int digits = 1; digits <= 9; digits++) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, (double)f);
        if (std::strtof(buf, nullptr) == f) break;
    }
    return std::string(buf) + "f";
}

void zrWriteTable(FILE* out, const char* name, const Model* model) {
    std::fprintf(out, "\nconst float %s[] = {\n    %d,\n", name, (int)model->polys.size());
    for (const Poly& poly : model->polys) {
        const double* rgb = colourRgb[poly.colour];
        std::fprintf(out, "    %d, %s, %s, %s,\n", (int)poly.v.size() - 1, zrFloatText((float)rgb[0]).c_str(),
                     zrFloatText((float)rgb[1]).c_str(), zrFloatText((float)rgb[2]).c_str());
        for (const Vertex& v : poly.v) {
            std::fprintf(out, "        %s, %s, %s, %s, %s, %s,\n", zrFloatText((float)v.p.x).c_str(),
                         zrFloatText((float)v.p.y).c_str(), zrFloatText((float)v.p.z).c_str(),
                         zrFloatText((float)v.n.x).c_str(), zrFloatText((float)v.n.y).c_str(),
                         zrFloatText((float)v.n.z).c_str());
        }
    }
    std::fprintf(out, "};\n");
}

struct Requirement {
    int polygons;
    int bySize[11];              // polygons with 3 .. 10 vertices; -1 where any number will do
    int byColour[COLOUR_COUNT];  // -1 where any number will do
    Vec lo, hi;                  // extents
};

const Requirement bodyRequirement = {366,
                                     {0, 0, 0, 64, 292, 2, 0, 0, 0, 0, 8},
                                     {243, 56, 58, 9, 0},
                                     {-7.37, -2.59, -3.17},
                                     {7.07, 1.02, 3.17}};
const Requirement windowsRequirement = {
    6, {0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 6}, {-1.92, 0.13, -2.26}, {0.49, 1.16, 2.26}};
const Requirement lowDetailRequirement = {-1,
                                          {0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1},
                                          {-1, -1, -1, -1, -1},
                                          {-7.37, -2.59, -3.17},
                                          {7.07, 1.02, 3.17}};

// Counts, colours and extents the program relies on; exits if the table has drifted.
void zrRequire(const Model* model, const Requirement* req) {
    int bySize[11] = {0}, byColour[COLOUR_COUNT] = {0};
    Vec lo = {1e9, 1e9, 1e9}, hi = {-1e9, -1e9, -1e9};
    for (const Poly& poly : model->polys) {
        bySize[poly.v.size() <= 10 ? poly.v.size() : 0]++;
        byColour[poly.colour]++;
        for (const Vertex& v : poly.v) {
            lo = zrV(std::fmin(lo.x, v.p.x), std::fmin(lo.y, v.p.y), std::fmin(lo.z, v.p.z));
            hi = zrV(std::fmax(hi.x, v.p.x), std::fmax(hi.y, v.p.y), std::fmax(hi.z, v.p.z));
        }
    }
    bool ok = req->polygons < 0 || (int)model->polys.size() == req->polygons;
    for (int k = 0; k <= 10; k++) ok = ok && (req->bySize[k] < 0 || bySize[k] == req->bySize[k]);
    for (int c = 0; c < COLOUR_COUNT; c++)
        ok = ok && (req->byColour[c] < 0 || byColour[c] == req->byColour[c]);
    ok = ok && zrSame(lo, req->lo) && zrSame(hi, req->hi);
    if (!ok) {
        std::fprintf(stderr, "make_car_model: the %s table misses its required counts, colours or extents\n",
                     model->name);
        std::exit(1);
    }
}

void zrReport(const Model* model) {
    int bySize[11] = {0}, byColour[COLOUR_COUNT] = {0};
    Vec lo = {1e9, 1e9, 1e9}, hi = {-1e9, -1e9, -1e9};
    for (const Poly& poly : model->polys) {
        bySize[poly.v.size() < 11 ? poly.v.size() : 0]++;
        byColour[poly.colour]++;
        for (const Vertex& v : poly.v) {
            lo = zrV(std::fmin(lo.x, v.p.x), std::fmin(lo.y, v.p.y), std::fmin(lo.z, v.p.z));
            hi = zrV(std::fmax(hi.x, v.p.x), std::fmax(hi.y, v.p.y), std::fmax(hi.z, v.p.z));
        }
    }
    std::fprintf(stderr, "%s: %d polygons;", model->name, (int)model->polys.size());
    for (int k = 3; k <= 10; k++)
        if (bySize[k]) std::fprintf(stderr, " %d x %d", bySize[k], k);
    std::fprintf(stderr, ";");
    for (int c = 0; c < COLOUR_COUNT; c++)
        if (byColour[c]) std::fprintf(stderr, " %d %s", byColour[c], colourName[c]);
    std::fprintf(stderr, "; x %g..%g y %g..%g z %g..%g\n", lo.x, hi.x, lo.y, hi.y, lo.z, hi.z);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    zrBody(&body);
    zrWindows(&windows);
    zrLowDetail(&lowDetail);
    zrReport(&body);
    zrReport(&windows);
    zrReport(&lowDetail);
    zrRequire(&body, &bodyRequirement);
    zrRequire(&windows, &windowsRequirement);
    zrRequire(&lowDetail, &lowDetailRequirement);
    zrCheckOutward(&body);
    zrCheckOutward(&windows);
    zrCheckOutward(&lowDetail);
    zrCheckTyres(&body);
    zrCheckTyres(&lowDetail);
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "make_car_model: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(
        out,
        "// Generated by tools/make_car_model.cpp: do not edit by hand; change the generator and run it.\n"
        "// Car model tables: polygon count, then per polygon: last vertex index n, r, g, b, and n + 1\n"
        "// vertices of x, y, z, nx, ny, nz.\n"
        "#include \"data/zr_data.h\"\n");
    zrWriteTable(out, "carBodyTable", &body);
    zrWriteTable(out, "carWindowsTable", &windows);
    zrWriteTable(out, "carLowDetailTable", &lowDetail);
    std::fclose(out);
    return 0;
}
