// Writes the five texture pictures of the demo as headerless raw images into the folder
// named on the command line: road.raw (256 x 256 RGB), ostrel.raw (256 x 256 RGB),
// tree.raw (128 x 256 RGB), tex1.raw and tex2.raw (256 x 128 RGBA).
//
// Every picture is drawn in "display space": the proportions it has where the program
// shows it (the banner panel is four times wider than its texel grid suggests, the tree
// quad one and a half times), so letters and shapes come out normally proportioned on
// screen however the texel grid is stretched. Edges are anti-aliased by supersampling,
// except in the tree, whose black background becomes transparent under an all-or-nothing
// alpha test. Noise comes from a fixed-seed generator of our own: every run writes the same
// bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// Deterministic noise

// splitmix64: small, fast, and the same sequence on every platform.
struct Prng {
    uint64_t state;
};

uint64_t zrNext(Prng* prng) {
    uint64_t z = (prng->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in [0, 1).
double zrUniform(Prng* prng) { return (double)(zrNext(prng) >> 11) * (1.0 / 9007199254740992.0); }

// Value noise on a periodic lattice: tiles seamlessly every `period` cells in x and y.
struct NoiseGrid {
    int period;
    std::vector<double> values;  // period * period lattice values in [-1, 1]
};

NoiseGrid zrMakeNoise(uint64_t seed, int period) {
    NoiseGrid grid{period, std::vector<double>((size_t)period * period)};
    Prng prng{seed};
    for (double& value : grid.values) value = zrUniform(&prng) * 2.0 - 1.0;
    return grid;
}

double zrSmooth(double f) { return f * f * (3.0 - 2.0 * f); }

// Noise at (x, y) in lattice cells, smoothly interpolated, periodic in both directions.
double zrNoiseAt(const NoiseGrid* grid, double x, double y) {
    int n = grid->period;
    double fx = std::floor(x), fy = std::floor(y);
    int x0 = ((int)fx % n + n) % n, y0 = ((int)fy % n + n) % n;
    int x1 = (x0 + 1) % n, y1 = (y0 + 1) % n;
    double u = zrSmooth(x - fx), v = zrSmooth(y - fy);
    const std::vector<double>& g = grid->values;
    double top = g[(size_t)y0 * n + x0] * (1 - u) + g[(size_t)y0 * n + x1] * u;
    double bottom = g[(size_t)y1 * n + x0] * (1 - u) + g[(size_t)y1 * n + x1] * u;
    return top * (1 - v) + bottom * v;
}

// ---------------------------------------------------------------------------------------
// Pictures

struct Colour {
    double r, g, b;  // 0 to 255
};

// A picture being drawn: premultiplied colour and coverage per texel, plus the display
// size it is drawn in. Display y runs upwards; `topRowFirst` says whether the file's first
// row is the top (banners, logo) or the bottom (tree) of the shown picture.
struct Picture {
    int width, height;
    double displayWidth, displayHeight;
    bool topRowFirst;
    std::vector<double> rgba;  // width * height * 4: r, g, b premultiplied, then coverage
};

Picture zrMakePicture(int width, int height, double displayWidth, double displayHeight,
                      bool topRowFirst) {
    return Picture{width, height, displayWidth, displayHeight, topRowFirst,
                   std::vector<double>((size_t)width * height * 4, 0.0)};
}

// Display coordinates of a point given in texel units (column, row from the file start).
void zrTexelToDisplay(const Picture* picture, double column, double row, double* x, double* y) {
    *x = column / picture->width * picture->displayWidth;
    double up = row / picture->height * picture->displayHeight;
    *y = picture->topRowFirst ? picture->displayHeight - up : up;
}

// Paints colour over one texel with the given coverage (0 to 1).
void zrBlend(Picture* picture, int column, int row, Colour colour, double coverage) {
    if (coverage <= 0.0) return;
    double* p = &picture->rgba[((size_t)row * picture->width + column) * 4];
    p[0] = p[0] * (1 - coverage) + colour.r * coverage;
    p[1] = p[1] * (1 - coverage) + colour.g * coverage;
    p[2] = p[2] * (1 - coverage) + colour.b * coverage;
    p[3] = p[3] * (1 - coverage) + coverage;
}

// ---------------------------------------------------------------------------------------
// Shapes in display space

struct Point {
    double x, y;
};

// A straight piece of stroke: the rectangle of the given half width around a to b, reaching
// `extendA` and `extendB` beyond its ends (half the width for a square cap, 0 for a joint).
struct Bar {
    Point a, b;
    double halfWidth, extendA, extendB;
};

struct Disc {
    Point centre;
    double radius;
};

// A union of bars, discs and convex polygons, cut to a clip box, then sheared (x += shear *
// y relative to the base line) for italic shapes.
struct Shape {
    std::vector<Bar> bars;
    std::vector<Disc> discs;
    std::vector<std::vector<Point>> polygons;  // convex, counter-clockwise
    double clipX0, clipY0, clipX1, clipY1;
    double shear, shearBase;
};

Shape zrNewShape() {
    return Shape{{}, {}, {}, -1e9, -1e9, 1e9, 1e9, 0.0, 0.0};
}

bool zrInsideBar(const Bar* bar, Point p) {
    double dx = bar->b.x - bar->a.x, dy = bar->b.y - bar->a.y;
    double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0) return false;
    double ux = dx / length, uy = dy / length;
    double px = p.x - bar->a.x, py = p.y - bar->a.y;
    double along = px * ux + py * uy;
    double across = -px * uy + py * ux;
    return along >= -bar->extendA && along <= length + bar->extendB &&
           std::fabs(across) <= bar->halfWidth;
}

bool zrInsidePolygon(const std::vector<Point>* polygon, Point p) {
    size_t n = polygon->size();
    for (size_t i = 0; i < n; ++i) {
        Point a = (*polygon)[i], b = (*polygon)[(i + 1) % n];
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0) return false;
    }
    return n >= 3;
}

bool zrInsideShape(const Shape* shape, Point p) {
    // Undo the shear first: the clip box and the parts are upright.
    p.x -= shape->shear * (p.y - shape->shearBase);
    if (p.x < shape->clipX0 || p.x > shape->clipX1 || p.y < shape->clipY0 || p.y > shape->clipY1)
        return false;
    for (const Bar& bar : shape->bars)
        if (zrInsideBar(&bar, p)) return true;
    for (const Disc& disc : shape->discs) {
        double dx = p.x - disc.centre.x, dy = p.y - disc.centre.y;
        if (dx * dx + dy * dy <= disc.radius * disc.radius) return true;
    }
    for (const std::vector<Point>& polygon : shape->polygons)
        if (zrInsidePolygon(&polygon, p)) return true;
    return false;
}

// Fraction of a texel that the shape covers, from samples x samples points (1: centre only,
// for hard edges).
double zrCoverage(const Picture* picture, const Shape* shape, int column, int row, int samples) {
    int inside = 0;
    for (int j = 0; j < samples; ++j) {
        for (int i = 0; i < samples; ++i) {
            Point p;
            zrTexelToDisplay(picture, column + (i + 0.5) / samples, row + (j + 0.5) / samples,
                             &p.x, &p.y);
            if (zrInsideShape(shape, p)) ++inside;
        }
    }
    return (double)inside / (samples * samples);
}

// Colour of a fill at a display point (gradients, shading).
typedef Colour (*Paint)(const void* context, Point p);

struct SolidPaint {
    Colour colour;
};

Colour zrSolid(const void* context, Point) { return ((const SolidPaint*)context)->colour; }

// Vertical gradient between two display heights.
struct GradientPaint {
    double y0, y1;
    Colour bottom, top;
};

Colour zrGradient(const void* context, Point p) {
    const GradientPaint* g = (const GradientPaint*)context;
    double f = std::clamp((p.y - g->y0) / (g->y1 - g->y0), 0.0, 1.0);
    return Colour{g->bottom.r + (g->top.r - g->bottom.r) * f,
                  g->bottom.g + (g->top.g - g->bottom.g) * f,
                  g->bottom.b + (g->top.b - g->bottom.b) * f};
}

// Paints the shape over the picture with 4 x 4 supersampling (1 sample for hard edges).
void zrFill(Picture* picture, const Shape* shape, Paint paint, const void* context,
            int samples = 4) {
    for (int row = 0; row < picture->height; ++row) {
        for (int column = 0; column < picture->width; ++column) {
            double coverage = zrCoverage(picture, shape, column, row, samples);
            if (coverage <= 0.0) continue;
            Point centre;
            zrTexelToDisplay(picture, column + 0.5, row + 0.5, &centre.x, &centre.y);
            zrBlend(picture, column, row, paint(context, centre), coverage);
        }
    }
}

void zrFillSolid(Picture* picture, const Shape* shape, Colour colour, int samples = 4) {
    SolidPaint paint{colour};
    zrFill(picture, shape, zrSolid, &paint, samples);
}

Shape zrRectangle(double x0, double y0, double x1, double y1) {
    Shape shape = zrNewShape();
    shape.polygons.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    return shape;
}

// Rectangle with rounded corners of the given radius.
Shape zrRoundedRectangle(double x0, double y0, double x1, double y1, double radius) {
    Shape shape = zrNewShape();
    shape.polygons.push_back({{x0 + radius, y0}, {x1 - radius, y0}, {x1 - radius, y1},
                              {x0 + radius, y1}});
    shape.polygons.push_back({{x0, y0 + radius}, {x1, y0 + radius}, {x1, y1 - radius},
                              {x0, y1 - radius}});
    shape.discs.push_back({{x0 + radius, y0 + radius}, radius});
    shape.discs.push_back({{x1 - radius, y0 + radius}, radius});
    shape.discs.push_back({{x1 - radius, y1 - radius}, radius});
    shape.discs.push_back({{x0 + radius, y1 - radius}, radius});
    return shape;
}

// ---------------------------------------------------------------------------------------
// Glyphs: a bold, squared sans of our own, as stroke centre lines

// One stroke of a glyph: a polyline in glyph units (height 1, y up). Open ends get square
// caps; bends are rounded. `startExtra` and `endExtra` lengthen the ends beyond the cap
// (diagonals run past the glyph box and are cut flat by it, as in a drawn typeface); `kButt`
// ends a stroke flush at its end point instead.
struct Stroke {
    std::vector<Point> points;
    bool closed;
    double startExtra, endExtra;
};

const double kButt = -1.0;

struct Glyph {
    char letter;
    double width;  // of the centre-line box, in glyph units
    std::vector<Stroke> strokes;
};

// Points of an arc of a rounded corner, from angle a0 to a1 (degrees, counter-clockwise
// when a1 > a0).
void zrArc(std::vector<Point>* points, double cx, double cy, double radius, double a0, double a1) {
    const int steps = 12;
    for (int i = 0; i <= steps; ++i) {
        double a = (a0 + (a1 - a0) * i / steps) * 3.14159265358979323846 / 180.0;
        points->push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
}

Stroke zrLine(double x0, double y0, double x1, double y1) {
    return Stroke{{{x0, y0}, {x1, y1}}, false, 0.0, 0.0};
}

// A diagonal that runs on past both ends, to be cut square by the glyph box.
Stroke zrDiagonal(double x0, double y0, double x1, double y1) {
    return Stroke{{{x0, y0}, {x1, y1}}, false, 0.6, 0.6};
}

// The letters the pictures need. Corners of round letters have radius r; bowls of B, P, R
// and the halves of S use smaller radii.
std::vector<Glyph> zrMakeGlyphs() {
    const double r = 0.3;
    std::vector<Glyph> glyphs;
    {   // O: a squared ring
        Glyph g{'O', 0.9, {}};
        Stroke s{{}, true, 0.0, 0.0};
        double w = g.width;
        zrArc(&s.points, w - r, r, r, -90, 0);
        zrArc(&s.points, w - r, 1 - r, r, 0, 90);
        zrArc(&s.points, r, 1 - r, r, 90, 180);
        zrArc(&s.points, r, r, r, 180, 270);
        g.strokes.push_back(s);
        glyphs.push_back(g);
    }
    {   // C
        Glyph g{'C', 0.82, {}};
        Stroke s{{}, false, 0.0, 0.0};
        double w = g.width;
        s.points.push_back({w, 1});
        zrArc(&s.points, r, 1 - r, r, 90, 180);
        zrArc(&s.points, r, r, r, 180, 270);
        s.points.push_back({w, 0});
        g.strokes.push_back(s);
        glyphs.push_back(g);
    }
    {   // G
        Glyph g{'G', 0.9, {}};
        Stroke s{{}, false, 0.0, 0.0};
        double w = g.width;
        s.points.push_back({w, 1});
        zrArc(&s.points, r, 1 - r, r, 90, 180);
        zrArc(&s.points, r, r, r, 180, 270);
        zrArc(&s.points, w - r, r, r, 270, 360);
        s.points.push_back({w, 0.48});
        s.points.push_back({0.5 * w, 0.48});
        g.strokes.push_back(s);
        glyphs.push_back(g);
    }
    {   // S: two stacked squared hooks
        Glyph g{'S', 0.82, {}};
        Stroke s{{}, false, 0.0, 0.0};
        double w = g.width, q = 0.24;
        s.points.push_back({w, 1});
        zrArc(&s.points, q, 1 - q, q, 90, 180);
        zrArc(&s.points, q, 0.5 + q, q, 180, 270);
        zrArc(&s.points, w - q, 0.5 - q, q, 90, 0);
        zrArc(&s.points, w - q, q, q, 0, -90);
        s.points.push_back({0, 0});
        g.strokes.push_back(s);
        glyphs.push_back(g);
    }
    {   // B
        Glyph g{'B', 0.8, {}};
        double w = g.width, q = 0.22, top = 0.92 * w;
        g.strokes.push_back(zrLine(0, 0, 0, 1));
        Stroke upper{{{0, 1}}, false, 0.0, 0.0};
        zrArc(&upper.points, top - q, 1 - q, q, 90, 0);
        zrArc(&upper.points, top - q, 0.52 + q, q, 0, -90);
        upper.points.push_back({0, 0.52});
        g.strokes.push_back(upper);
        Stroke lower{{{0, 0.52}}, false, 0.0, 0.0};
        zrArc(&lower.points, w - q, 0.52 - q, q, 90, 0);
        zrArc(&lower.points, w - q, q, q, 0, -90);
        lower.points.push_back({0, 0});
        g.strokes.push_back(lower);
        glyphs.push_back(g);
    }
    {   // P and R share the bowl
        for (char letter : {'P', 'R'}) {
            Glyph g{letter, letter == 'P' ? 0.78 : 0.8, {}};
            double w = g.width, q = 0.24, bowl = 0.44;
            g.strokes.push_back(zrLine(0, 0, 0, 1));
            Stroke s{{{0, 1}}, false, 0.0, 0.0};
            zrArc(&s.points, w - q, 1 - q, q, 90, 0);
            zrArc(&s.points, w - q, bowl + q, q, 0, -90);
            s.points.push_back({0, bowl});
            g.strokes.push_back(s);
            if (letter == 'R') g.strokes.push_back(Stroke{{{0.48 * w, bowl}, {w, 0}}, false, kButt, 0.6});
            glyphs.push_back(g);
        }
    }
    {   // E
        Glyph g{'E', 0.72, {}};
        double w = g.width;
        g.strokes.push_back(zrLine(0, 0, 0, 1));
        g.strokes.push_back(zrLine(0, 1, w, 1));
        g.strokes.push_back(zrLine(0, 0.5, 0.86 * w, 0.5));
        g.strokes.push_back(zrLine(0, 0, w, 0));
        glyphs.push_back(g);
    }
    {   // L
        Glyph g{'L', 0.66, {}};
        g.strokes.push_back(zrLine(0, 0, 0, 1));
        g.strokes.push_back(zrLine(0, 0, g.width, 0));
        glyphs.push_back(g);
    }
    {   // T
        Glyph g{'T', 0.8, {}};
        g.strokes.push_back(zrLine(0, 1, g.width, 1));
        g.strokes.push_back(zrLine(g.width / 2, 0, g.width / 2, 1));
        glyphs.push_back(g);
    }
    {   // H
        Glyph g{'H', 0.8, {}};
        g.strokes.push_back(zrLine(0, 0, 0, 1));
        g.strokes.push_back(zrLine(g.width, 0, g.width, 1));
        g.strokes.push_back(zrLine(0, 0.5, g.width, 0.5));
        glyphs.push_back(g);
    }
    {   // N
        Glyph g{'N', 0.8, {}};
        g.strokes.push_back(zrLine(0, 0, 0, 1));
        g.strokes.push_back(zrLine(g.width, 0, g.width, 1));
        g.strokes.push_back(zrDiagonal(0, 1, g.width, 0));
        glyphs.push_back(g);
    }
    {   // M
        Glyph g{'M', 1.0, {}};
        double w = g.width;
        g.strokes.push_back(zrLine(0, 0, 0, 1));
        g.strokes.push_back(zrLine(w, 0, w, 1));
        // One stroke, so the inner V bends round at the bottom instead of crossing over.
        g.strokes.push_back(Stroke{{{0, 1}, {w / 2, 0.3}, {w, 1}}, false, 0.6, 0.6});
        glyphs.push_back(g);
    }
    {   // A
        Glyph g{'A', 0.9, {}};
        double w = g.width;
        g.strokes.push_back(zrDiagonal(0, 0, w / 2, 1));
        g.strokes.push_back(zrDiagonal(w / 2, 1, w, 0));
        g.strokes.push_back(zrLine(0.16 * w, 0.32, 0.84 * w, 0.32));
        glyphs.push_back(g);
    }
    {   // W
        Glyph g{'W', 1.2, {}};
        double w = g.width;
        g.strokes.push_back(zrDiagonal(0, 1, 0.25 * w, 0));
        g.strokes.push_back(zrDiagonal(0.25 * w, 0, 0.5 * w, 1));
        g.strokes.push_back(zrDiagonal(0.5 * w, 1, 0.75 * w, 0));
        g.strokes.push_back(zrDiagonal(0.75 * w, 0, w, 1));
        glyphs.push_back(g);
    }
    {   // K
        Glyph g{'K', 0.8, {}};
        double w = g.width;
        g.strokes.push_back(zrLine(0, 0, 0, 1));
        g.strokes.push_back(zrDiagonal(0, 0.36, w, 1));
        // The leg starts flush inside the arm, so nothing of it shows above the arm.
        g.strokes.push_back(Stroke{{{0.3 * w, 0.5}, {w, 0}}, false, kButt, 0.6});
        glyphs.push_back(g);
    }
    return glyphs;
}

const Glyph* zrFindGlyph(const std::vector<Glyph>* glyphs, char letter) {
    for (const Glyph& glyph : *glyphs)
        if (glyph.letter == letter) return &glyph;
    return nullptr;
}

// How a line of text is set: cap height and stroke weight in display units, the gap
// between letters and the width of a space as fractions of the cap height, and the slant
// (horizontal shift per unit of height).
struct TextStyle {
    double capHeight;
    double weight;   // stroke width as a fraction of the cap height
    double gap;      // letter spacing, fraction of the cap height
    double slant;
};

// Outer width of one letter in display units: the centre-line box scaled into the cap
// height less one stroke, plus the stroke.
double zrLetterWidth(const Glyph* glyph, const TextStyle* style) {
    double stroke = style->weight * style->capHeight;
    return glyph->width * (style->capHeight - stroke) + stroke;
}

double zrTextWidth(const std::vector<Glyph>* glyphs, const std::string& text,
                   const TextStyle* style) {
    double width = 0.0;
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = zrFindGlyph(glyphs, text[i]);
        width += glyph ? zrLetterWidth(glyph, style) : 0.45 * style->capHeight;
        if (i + 1 < text.size()) width += style->gap * style->capHeight;
    }
    return width;
}

// The style with its cap height lowered, if need be, so that the text, slant included,
// is no wider than maxWidth.
TextStyle zrFitText(const std::vector<Glyph>* glyphs, const std::string& text, TextStyle style,
                    double maxWidth) {
    TextStyle unit = style;
    unit.capHeight = 1.0;
    double perCap = zrTextWidth(glyphs, text, &unit) + style.slant;
    style.capHeight = std::min(style.capHeight, maxWidth / perCap);
    return style;
}

// Shape of one letter with its bottom-left corner at (x, y).
Shape zrLetterShape(const Glyph* glyph, const TextStyle* style, double x, double y,
                    double shearBase) {
    double stroke = style->weight * style->capHeight;
    double scale = style->capHeight - stroke;
    double half = stroke / 2;
    Shape shape = zrNewShape();
    auto place = [&](Point p) { return Point{x + half + p.x * scale, y + half + p.y * scale}; };
    for (const Stroke& s : glyph->strokes) {
        size_t n = s.points.size();
        size_t segments = s.closed ? n : n - 1;
        for (size_t i = 0; i < segments; ++i) {
            Point a = place(s.points[i]), b = place(s.points[(i + 1) % n]);
            double extendA = 0.0, extendB = 0.0;
            if (!s.closed && i == 0) extendA = std::max(0.0, half + s.startExtra * scale);
            if (!s.closed && i + 1 == segments) extendB = std::max(0.0, half + s.endExtra * scale);
            shape.bars.push_back({a, b, half, extendA, extendB});
        }
        // Rounded bends: a disc at every inner point.
        size_t first = s.closed ? 0 : 1, last = s.closed ? n : n - 1;
        for (size_t i = first; i < last; ++i) shape.discs.push_back({place(s.points[i]), half});
    }
    shape.clipX0 = x;
    shape.clipX1 = x + zrLetterWidth(glyph, style);
    shape.clipY0 = y;
    shape.clipY1 = y + style->capHeight;
    shape.shear = style->slant;
    shape.shearBase = shearBase;
    return shape;
}

// The letters of a line of text, left edge x, base line y.
std::vector<Shape> zrTextShapes(const std::vector<Glyph>* glyphs, const std::string& text,
                                const TextStyle* style, double x, double y) {
    std::vector<Shape> shapes;
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = zrFindGlyph(glyphs, text[i]);
        if (glyph) {
            shapes.push_back(zrLetterShape(glyph, style, x, y, y + style->capHeight / 2));
            x += zrLetterWidth(glyph, style);
        } else {
            x += 0.45 * style->capHeight;
        }
        x += style->gap * style->capHeight;
    }
    return shapes;
}

// Text centred on x, base line y.
std::vector<Shape> zrCentredText(const std::vector<Glyph>* glyphs, const std::string& text,
                                 const TextStyle* style, double x, double y) {
    return zrTextShapes(glyphs, text, style, x - zrTextWidth(glyphs, text, style) / 2, y);
}

void zrFillAll(Picture* picture, const std::vector<Shape>& shapes, Paint paint,
               const void* context) {
    for (const Shape& shape : shapes) zrFill(picture, &shape, paint, context);
}

std::vector<Shape> zrOffsetShapes(std::vector<Shape> shapes, double dx, double dy) {
    for (Shape& shape : shapes) {
        for (Bar& bar : shape.bars) {
            bar.a.x += dx; bar.a.y += dy; bar.b.x += dx; bar.b.y += dy;
        }
        for (Disc& disc : shape.discs) {
            disc.centre.x += dx; disc.centre.y += dy;
        }
        for (std::vector<Point>& polygon : shape.polygons)
            for (Point& p : polygon) { p.x += dx; p.y += dy; }
        shape.clipX0 += dx; shape.clipX1 += dx; shape.clipY0 += dy; shape.clipY1 += dy;
        shape.shearBase += dy;
    }
    return shapes;
}

// ---------------------------------------------------------------------------------------
// Output

uint8_t zrByte(double value) { return (uint8_t)std::lround(std::clamp(value, 0.0, 255.0)); }

// Bytes of a picture, rows in file order. Without alpha, the picture as it looks over black;
// with alpha, the colour itself (GL_DECAL weights it by the alpha) and the coverage.
std::vector<uint8_t> zrPictureBytes(const Picture* picture, bool withAlpha) {
    std::vector<uint8_t> bytes;
    size_t texels = (size_t)picture->width * picture->height;
    for (size_t i = 0; i < texels; ++i) {
        const double* p = &picture->rgba[i * 4];
        double alpha = std::clamp(p[3], 0.0, 1.0);
        if (!withAlpha) {
            for (int c = 0; c < 3; ++c) bytes.push_back(zrByte(p[c]));
            continue;
        }
        uint8_t alphaByte = zrByte(alpha * 255);
        // Transparent texels are black in colour too: they only ever show as black.
        for (int c = 0; c < 3; ++c) bytes.push_back(alphaByte == 0 ? 0 : zrByte(p[c] / alpha));
        bytes.push_back(alphaByte);
    }
    return bytes;
}

bool zrWriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "make_textures: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::fprintf(stderr, "make_textures: error writing %s\n", path.c_str());
    return ok;
}

// ---------------------------------------------------------------------------------------
// road.raw: 256 x 256 RGB. Columns run across the road (s = 0 left edge, 1 right edge), rows
// along it; the picture repeats once per sample interval, which is anywhere from a sixth of
// the road's width to several widths long, and it is sampled GL_NEAREST without mipmaps.
// So: calm asphalt with only gentle, smooth grain, seamless from the last row to the first,
// and paint with its edges on texel boundaries.

std::vector<uint8_t> zrMakeRoad() {
    const int size = 256;
    NoiseGrid coarse = zrMakeNoise(0x5EED0001, 8);   // patches of 32 texels
    NoiseGrid fine = zrMakeNoise(0x5EED0002, 64);    // grain of 4 texels
    NoiseGrid wear = zrMakeNoise(0x5EED0003, 32);    // paint wear
    std::vector<uint8_t> bytes;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            double s = column + 0.5, t = row + 0.5;
            double shade = 4.0 * zrNoiseAt(&coarse, s / 32, t / 32) +
                           3.0 * zrNoiseAt(&fine, s / 4, t / 4);
            // Slightly darker bands where the wheels run.
            for (double lane : {0.3, 0.7}) {
                double d = (s / size - lane) / 0.07;
                shade -= 5.0 * std::exp(-d * d);
            }
            // Slightly lighter, older asphalt on the shoulders outside the edge lines.
            if (column < 10 || column >= size - 10) shade += 6.0;
            Colour c{84 + shade, 86 + shade, 90 + shade};
            bool edgeLine = (column >= 10 && column < 22) || (column >= size - 22 && column < size - 10);
            bool centreDash = column >= 123 && column < 133 && row >= 64 && row < 192;
            if (edgeLine || centreDash) {
                double worn = 10.0 * std::max(0.0, zrNoiseAt(&wear, s / 8, t / 8));
                double paint = 226 - worn + 0.5 * shade;
                c = Colour{paint, paint, paint - 6};
            }
            bytes.push_back(zrByte(c.r));
            bytes.push_back(zrByte(c.g));
            bytes.push_back(zrByte(c.b));
        }
    }
    return bytes;
}

// ---------------------------------------------------------------------------------------
// ostrel.raw: 256 x 256 RGB on the 0.475 x 0.12 banner panel, first row at the top. The
// texels show about four times wider than tall, hence the display-space drawing.

std::vector<uint8_t> zrMakeLogo(const std::vector<Glyph>* glyphs) {
    const double w = 475, h = 120;  // the panel in millimetres, near enough
    Picture picture = zrMakePicture(256, 256, w, h, true);
    Shape all = zrRectangle(-1, -1, w + 1, h + 1);
    GradientPaint sky{0, h, Colour{10, 26, 92}, Colour{28, 62, 158}};
    zrFill(&picture, &all, zrGradient, &sky, 1);
    // Red stripes along the top and bottom edges, each with a thin white line inside.
    Shape redTop = zrRectangle(-1, h - 12, w + 1, h + 1);
    Shape redBottom = zrRectangle(-1, -1, w + 1, 12);
    Shape whiteTop = zrRectangle(-1, h - 17, w + 1, h - 14);
    Shape whiteBottom = zrRectangle(-1, 14, w + 1, 17);
    zrFillSolid(&picture, &redTop, Colour{214, 28, 34});
    zrFillSolid(&picture, &redBottom, Colour{214, 28, 34});
    zrFillSolid(&picture, &whiteTop, Colour{236, 236, 240});
    zrFillSolid(&picture, &whiteBottom, Colour{236, 236, 240});
    // The name, italic, white with a dark shadow below right.
    TextStyle style{62, 0.21, 0.16, 0.22};
    double base = (h - style.capHeight) / 2;
    std::vector<Shape> letters = zrCentredText(glyphs, "OSTREL", &style, w / 2, base);
    SolidPaint shadow{Colour{6, 14, 52}};
    zrFillAll(&picture, zrOffsetShapes(letters, 4, -3), zrSolid, &shadow);
    GradientPaint white{base, base + style.capHeight, Colour{214, 222, 236}, Colour{255, 255, 255}};
    zrFillAll(&picture, letters, zrGradient, &white);
    return zrPictureBytes(&picture, false);
}

// ---------------------------------------------------------------------------------------
// tree.raw: 128 x 256 RGB, first row at the foot, black (0, 0, 0) around the tree. Alpha is
// all or nothing, so edges are hard (one sample per texel) and every tree texel is kept
// well away from black: no dark fringe and no hole where a texel happens to be (0, 0, 0).

// One tier of the fir's crown: a triangle from its apex down to a lower edge that sags at
// the branch ends and is toothed with needle clumps.
struct Tier {
    double bottom, top, half;  // display units: base line, apex, half width at the base line
    double centre;             // x of the apex
};

// Height of a tier's lower edge at u (-1 left end, 1 right end of its base).
double zrTierEdge(const Tier* tier, double u) {
    const int teeth = 9;
    double along = (u + 1) / 2 * teeth;
    double tooth = std::fabs(along - std::floor(along) - 0.5) * 2;  // 1 at tooth edges, 0 mid
    return tier->bottom + 10 * (1 - u * u) - 12 * u * u - 7 * (1 - tooth);
}

// Whether a display point lies in the tier, and how far across (u) and down (height) it is.
bool zrInsideTier(const Tier* tier, Point p, double jag, double* u, double* height) {
    if (p.y > tier->top) return false;
    *u = (p.x - tier->centre) / tier->half;
    *height = (tier->top - p.y) / (tier->top - tier->bottom);
    // Never wider than the base: the tier stays clear of the picture's side columns.
    if (std::fabs(*u) > std::min(*height + jag, 1.0)) return false;
    return p.y >= zrTierEdge(tier, std::clamp(*u, -1.0, 1.0));
}

std::vector<uint8_t> zrMakeTree() {
    const double w = 300, h = 400;  // the quad, 0.3 x 0.4
    const double cx = w / 2;
    Picture picture = zrMakePicture(128, 256, w, h, false);
    NoiseGrid bark = zrMakeNoise(0x7EEE0001, 16);
    NoiseGrid needles = zrMakeNoise(0x7EEE0002, 32);
    NoiseGrid ragged = zrMakeNoise(0x7EEE0003, 64);
    // Six tiers from the widest at the bottom to the tip.
    const int tierCount = 6;
    Tier tiers[tierCount];
    for (int k = 0; k < tierCount; ++k) {
        double f = (double)k / (tierCount - 1);
        tiers[k].bottom = 62 + 54.0 * k;
        tiers[k].top = k == tierCount - 1 ? 394 : tiers[k].bottom + 128 - 30 * f;
        tiers[k].half = 134 - 94 * f;
        tiers[k].centre = cx;
    }
    for (int row = 0; row < picture.height; ++row) {
        for (int column = 0; column < picture.width; ++column) {
            Point p;
            zrTexelToDisplay(&picture, column + 0.5, row + 0.5, &p.x, &p.y);
            // The topmost tier the point lies in is the one seen.
            double jag = 0.06 * zrNoiseAt(&ragged, p.x / 4, p.y / 3);
            int seen = -1;
            double u = 0, height = 0;
            for (int k = tierCount - 1; k >= 0 && seen < 0; --k) {
                if (zrInsideTier(&tiers[k], p, jag, &u, &height)) seen = k;
            }
            if (seen >= 0) {
                // Light from the upper left; tips of the tiers lighter; shade just below the
                // tier above, which overhangs this one.
                double light = 0.9 - 0.28 * u + 0.22 * (1 - height);
                light += 0.16 * zrNoiseAt(&needles, p.x / 7, p.y / 5);
                if (seen + 1 < tierCount) {
                    double gap = zrTierEdge(&tiers[seen + 1], std::clamp(u * tiers[seen].half /
                                                                         tiers[seen + 1].half, -1.0, 1.0)) - p.y;
                    if (gap < 22) light -= 0.3 * (1 - std::max(gap, 0.0) / 22);
                }
                light = std::clamp(light, 0.5, 1.3);
                zrBlend(&picture, column, row, Colour{30 * light + 8, 100 * light + 12, 42 * light + 8}, 1.0);
                continue;
            }
            // Trunk, below the crown.
            double trunkHalf = 14 - 4 * p.y / 120;
            if (p.y < 120 && std::fabs(p.x - cx) <= trunkHalf) {
                double light = 0.9 + 0.35 * (cx - p.x) / trunkHalf * 0.5 +
                               0.12 * zrNoiseAt(&bark, p.x / 5, p.y / 24);
                zrBlend(&picture, column, row, Colour{120 * light, 80 * light, 46 * light}, 1.0);
            }
        }
    }
    std::vector<uint8_t> bytes = zrPictureBytes(&picture, false);
    // A drawn texel must never be the transparent key.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        if (picture.rgba[i / 3 * 4 + 3] > 0 && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0)
            bytes[i + 1] = 1;
    }
    return bytes;
}

// ---------------------------------------------------------------------------------------
// tex1.raw: 256 x 128 RGBA, the bottom window banner, first row at the top. It is shown
// twice, at the left and right of the band, each copy a fifth of the band's width and 80 %
// of its height (128 x 77 pixels in a 640 x 480 window): a badge with the maker's name and
// the tagline, transparent (black) around it.

std::vector<uint8_t> zrMakeBottomBanner(const std::vector<Glyph>* glyphs) {
    const double w = 500, h = 300;  // shown about 1.67 times wider than tall
    Picture picture = zrMakePicture(256, 128, w, h, true);
    Shape badge = zrRoundedRectangle(8, 8, w - 8, h - 8, 36);
    GradientPaint blue{0, h, Colour{10, 26, 92}, Colour{30, 66, 164}};
    zrFill(&picture, &badge, zrGradient, &blue);
    // The name on blue at the top.
    TextStyle name = zrFitText(glyphs, "OSTREL", TextStyle{90, 0.21, 0.14, 0.22}, w - 80);
    double nameBase = 194;
    std::vector<Shape> letters = zrCentredText(glyphs, "OSTREL", &name, w / 2, nameBase);
    SolidPaint shadow{Colour{6, 14, 52}};
    zrFillAll(&picture, zrOffsetShapes(letters, 4, -3), zrSolid, &shadow);
    GradientPaint white{nameBase, nameBase + name.capHeight, Colour{214, 222, 236},
                        Colour{255, 255, 255}};
    zrFillAll(&picture, letters, zrGradient, &white);
    // A white rule, then the tagline in two lines on a red band that stays clear of the
    // badge's rounded corners (they reach 44 units in from its edges).
    Shape rule = zrRectangle(8, 174, w - 8, 181);
    zrFillSolid(&picture, &rule, Colour{236, 236, 240});
    Shape red = zrRectangle(8, 46, w - 8, 168);
    zrFillSolid(&picture, &red, Colour{206, 26, 32});
    SolidPaint tagWhite{Colour{252, 252, 252}};
    TextStyle tag = zrFitText(glyphs, "BENCHMARK", TextStyle{42, 0.22, 0.12, 0.22}, w - 90);
    zrFillAll(&picture, zrCentredText(glyphs, "OPENGL", &tag, w / 2, 116), zrSolid, &tagWhite);
    zrFillAll(&picture, zrCentredText(glyphs, "BENCHMARK", &tag, w / 2, 60), zrSolid, &tagWhite);
    return zrPictureBytes(&picture, true);
}

// ---------------------------------------------------------------------------------------
// tex2.raw: 256 x 128 RGBA, the top window banner, first row at the top. It fills the middle
// half of the band (320 x 96 pixels in a 640 x 480 window) and, with s clamped, its outermost
// columns are stretched over the quarters left and right: the stripes run to the picture's
// edges so that they cross the whole screen, while the name keeps clear of those columns.

std::vector<uint8_t> zrMakeTopBanner(const std::vector<Glyph>* glyphs) {
    const double w = 1000, h = 300;  // shown about 3.3 times wider than tall
    Picture picture = zrMakePicture(256, 128, w, h, true);
    TextStyle style = zrFitText(glyphs, "TARNWHEEL", TextStyle{150, 0.2, 0.12, 0.22}, w - 60);
    double base = (h - style.capHeight) / 2;
    double top = base + style.capHeight;
    Shape redTop = zrRectangle(-10, top + 22, w + 10, top + 34);
    Shape blueTop = zrRectangle(-10, top + 40, w + 10, top + 46);
    Shape redBottom = zrRectangle(-10, base - 34, w + 10, base - 22);
    Shape blueBottom = zrRectangle(-10, base - 46, w + 10, base - 40);
    zrFillSolid(&picture, &redTop, Colour{214, 28, 34});
    zrFillSolid(&picture, &redBottom, Colour{214, 28, 34});
    zrFillSolid(&picture, &blueTop, Colour{40, 84, 200});
    zrFillSolid(&picture, &blueBottom, Colour{40, 84, 200});
    std::vector<Shape> letters = zrCentredText(glyphs, "TARNWHEEL", &style, w / 2, base);
    SolidPaint shadow{Colour{150, 16, 22}};
    zrFillAll(&picture, zrOffsetShapes(letters, 8, -6), zrSolid, &shadow);
    GradientPaint chrome{base, top, Colour{150, 172, 206}, Colour{255, 255, 255}};
    zrFillAll(&picture, letters, zrGradient, &chrome);
    return zrPictureBytes(&picture, true);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : ".";
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::vector<Glyph> glyphs = zrMakeGlyphs();
    bool ok = zrWriteFile(folder + "road.raw", zrMakeRoad());
    ok = zrWriteFile(folder + "ostrel.raw", zrMakeLogo(&glyphs)) && ok;
    ok = zrWriteFile(folder + "tree.raw", zrMakeTree()) && ok;
    ok = zrWriteFile(folder + "tex1.raw", zrMakeBottomBanner(&glyphs)) && ok;
    ok = zrWriteFile(folder + "tex2.raw", zrMakeTopBanner(&glyphs)) && ok;
    return ok ? 0 : 1;
}
