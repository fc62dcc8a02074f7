// The Track record: the built-in track definition, the lead car's ride state, the section
// objects, the camera and the window size. There is one, `raceTrack`; routines of the track,
// geometry and view subsystems take a pointer to it first.
#pragma once

#include <stddef.h>

#include "track/zr_types.h"
#include "track/zr_viewer.h"

struct SectionObject;

// A point on the centre line with its unit axes, tilted by the angle spline.
struct TrackFrame {
    Vec4 position;  // point on the centre line
    Vec4 tangent;   // unit direction of travel
    Vec4 up;        // unit up axis
    Vec4 side;      // unit side axis, to the left of travel
    float roll;     // degrees, about the tangent
    float yaw;      // degrees, about the up axis
    float pitch;    // degrees, about the side axis
    float spare;    // unused
};

// Ascending track parameters that sample one section for tessellation.
struct ParamNode {
    float param;
    ParamNode* next;  // null at the tail
};

struct ParamList {
    float start;      // first parameter of the section
    float end;        // last parameter of the section
    ParamNode* head;  // null when empty
};

struct Track {
    const float (*controlPoints)[4];  // rows x, y, z, unused
    const float (*anglePoints)[4];    // rows roll, yaw, pitch (degrees), unused
    int pointCount;                   // rows in both tables
    float paramStart;                 // lowest track parameter
    float paramEnd;                   // highest track parameter, just below paramStart + pointCount
    float startParam;                 // where the lead car starts
    float trackLength;                // arc length of the whole loop (ride initialisation)
    float paramPerLength;             // parameter advance per unit of length
    float lengthTolerance;            // tolerance of the arc-length subdivision
    float height;                     // z of the lead car after the last ride step
    float prevHeight;                 // height before the last ride step
    float speed;                      // lead car speed, units per second
    float timeStep;                   // duration of the last frame, seconds
    float param;                      // lead car parameter, within [paramStart, paramEnd]
    TrackFrame frame;                 // frame at param
    int sectionCount;                 // number of track sections
    int extraSectionCount;            // further (unfilled) section slots
    const int* sectionTypes;          // one type per section, in track order
    SectionObject* sections;          // (sectionCount + extraSectionCount) * 4 objects, LOD 0 first
    Viewer viewer;                    // the camera
    int windowWidth;                  // pixels
    int windowHeight;                 // pixels
    char trackFileName[16];           // "track.rg"; the loader ignores it
};

extern Track raceTrack;

// Sets the track definition: the built-in one, or the track file that the environment
// variable ZR_TRACK names. The file name argument is not read. Returns 0 after printing one
// line when the file cannot be used; the Track is then left as it was.
int zrLoadTrack(Track* track, const char* fileName);

// Track files. Limits: rows of the point and angle tables, sections, characters per line.
enum { ZR_TRACK_MAX_POINTS = 64, ZR_TRACK_MAX_SECTIONS = 64, ZR_TRACK_MAX_LINE = 255 };

// Reads a track definition from text (length bytes, not NUL-terminated, any bytes at all).
// On success sets the definition fields to tables in the loader's static storage, which a
// later successful parse replaces, and returns 1. Otherwise prints one line naming fileName
// and the line, leaves the Track alone and returns 0.
int zrParseTrack(Track* track, const char* text, size_t length, const char* fileName);
// zrParseTrack over the contents of a file; a file that cannot be read is reported too.
int zrReadTrackFile(Track* track, const char* fileName);

// Periodic uniform cubic B-spline evaluation.
void zrTrackPosition(const Track* track, float t, Vec3* point);
void zrTrackDerivative(const Track* track, float t, Vec3* point, Vec3* derivative);
void zrTrackAngles(const Track* track, float t, Vec3* angles);

// Arc length by adaptive midpoint subdivision, and the parameter samples it accepts.
float zrArcLength(const Track* track, float a, float b);
float zrSampleByLength(const Track* track, ParamList* list, float a, float b);
void zrParamListAppend(ParamList* list, float param);
void zrParamListFree(ParamList* list);

// Track frame and the small row-major 4x4 matrix helpers.
void zrTrackFrame(const Track* track, float t, TrackFrame* frame);
void zrRotateFrame(TrackFrame* frame, float roll, float yaw, float pitch);
void zrRotateFrame(Viewer* viewer, float roll, float yaw, float pitch);
void zrTransformVectors(const float matrix[16], float* first, float* second, float* third);
// Returns 1 and writes inverse, or prints "Singular matrix" and returns 0 leaving it untouched.
int zrAffineInverse(const float matrix[16], float inverse[16]);

// Ride motion of the lead car and the placement of the following cars.
void zrRideInit(Track* track);
void zrRideStep(Track* track);
float zrRideSpeed(Track* track);
float zrRideDistance(Track* track);
float zrAdvanceParam(const Track* track, float param, float delta);
float zrCarParam(const Track* track, int carIndex);
