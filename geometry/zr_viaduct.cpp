// Viaduct section (type 2): a raised deck with kerbs and an underside on five columns.
#include <GL/gl.h>

#include "geometry/zr_geometry.h"
#include "track/zr_track.h"

// Which frame axis a deck strip takes as its normal.
enum DeckNormal { DECK_MINUS_SIDE, DECK_PLUS_SIDE, DECK_UP, DECK_UP_NORMALISED };

// One quad strip along the deck: its normal and its two vertices per sample, as offsets from
// the centre line in multiples of the road half-width (across along the side axis, up along
// the up axis).
struct DeckStrip {
    DeckNormal normal;
    float firstAcross, firstUp;
    float secondAcross, secondUp;
};

static const DeckStrip kerbStrips[] = {
    {DECK_MINUS_SIDE, 1.0f, 0.1f, 1.0f, 0.0f},        // left kerb, inner face
    {DECK_PLUS_SIDE, 1.1f, -0.1f, 1.1f, 0.1f},        // left kerb, outer face
    {DECK_UP, 1.1f, 0.0f, 1.0f, 0.0f},                // left kerb, ledge
    {DECK_PLUS_SIDE, -1.0f, 0.0f, -1.0f, 0.1f},       // right kerb, inner face
    {DECK_MINUS_SIDE, -1.1f, 0.1f, -1.1f, -0.1f},     // right kerb, outer face
    {DECK_UP_NORMALISED, -1.0f, 0.0f, -1.1f, 0.0f},   // right kerb, ledge
};

// Reversed against the road surface: its front face looks down while its normal points up.
static const DeckStrip undersideStrip = {DECK_UP_NORMALISED, -1.1f, -0.1f, 1.1f, -0.1f};

static Vec3 zrDeckNormal(const TrackFrame* frame, DeckNormal which) {
    const Vec4& s = frame->side;
    const Vec4& u = frame->up;
    switch (which) {
    case DECK_MINUS_SIDE: return Vec3{-s.x, -s.y, -s.z};
    case DECK_PLUS_SIDE: return Vec3{s.x, s.y, s.z};
    case DECK_UP: return Vec3{u.x, u.y, u.z};
    case DECK_UP_NORMALISED: break;
    }
    return zrVec3Normalise(Vec3{u.x, u.y, u.z});
}

static void zrDeckStrip(Track* track, ParamList* list, SectionObject* object, float d,
                        const DeckStrip* strip) {
    glBegin(GL_QUAD_STRIP);
    for (ParamNode* node = list->head; node; node = node->next) {
        TrackFrame frame;
        zrTrackFrame(track, node->param, &frame);
        const Vec3 normal = zrDeckNormal(&frame, strip->normal);
        const Vec3 first = zrFrameOffset(&frame, strip->firstAcross * d, strip->firstUp * d);
        const Vec3 second = zrFrameOffset(&frame, strip->secondAcross * d, strip->secondUp * d);
        glNormal3fv(&normal.x);
        zrBoxExtend(object, first);
        glVertex3fv(&first.x);
        zrBoxExtend(object, second);
        glVertex3fv(&second.x);
        polygonCounter += 1;
    }
    glEnd();
}

void zrViaductSection(Track* track, ParamList* list, SectionObject* object, float d, int lod,
                      GLuint textureList) {
    glColor3f(0.3f, 0.3f, 0.3f);
    // Five columns up to 80% of the section; the next section's first may stand at its end.
    // The level of detail is the column variant: the lowest level draws none.
    const float step = (list->end - list->start) * 0.2f;
    for (int i = 0; i < 5; ++i) zrSupportColumn(track, object, list->start + (float)i * step, lod);

    zrRoadSurface(track, list, object, d, lod, textureList);

    // The surface leaves its own grey current, so kerbs and underside set theirs.
    if (lod == 0) {
        glColor3f(0.3f, 0.3f, 0.3f);
        for (const DeckStrip& strip : kerbStrips) zrDeckStrip(track, list, object, d, &strip);
    }
    if (lod >= 0 && lod <= 2) {
        glColor3f(0.4f, 0.4f, 0.4f);
        zrDeckStrip(track, list, object, d, &undersideStrip);
    }
}
