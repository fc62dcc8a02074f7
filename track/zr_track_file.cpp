// Track files: a small line-oriented text format that replaces the built-in track definition.
// The parser works on a text buffer and never touches GL, so it runs without a window; every
// value is checked before the Track sees any of it.
#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/zr_diag.h"
#include "track/zr_track.h"

// The loaded tables. The Track points into them; a later successful load replaces them.
static float loadedControlPoints[ZR_TRACK_MAX_POINTS][4];
static float loadedAnglePoints[ZR_TRACK_MAX_POINTS][4];
static int loadedSectionTypes[ZR_TRACK_MAX_SECTIONS];

// Limits of the values, chosen so that the track lies over the terrain and stays small
// enough for single-precision arc lengths at the built-in tolerance.
static const float terrainHalfExtent = 8.0f;
static const float lowestPointZ = 0.0f;
static const float highestPointZ = 4.0f;
static const float largestAngle = 90.0f;
static const int largestSectionType = 5;
// The centre line is checked at this many parameters per row. Its direction may not be
// steeper than 45 degrees (tangent 1), which no car climbs, and it must move across the
// ground: a frame whose tangent runs straight up or down, or stands still, has no side axis.
static const int slopeSamplesPerRow = 16;
static const float steepestSlope = 1.0f;
static const float slowestGroundSpeed = 1e-3f;  // units per unit of parameter
// Shorter than this the loop is no track; a loop that passes its start point exactly half-way
// round also measures about 0 with the arc-length subdivision.
static const float shortestLoop = 1.0f;
// Beyond this a file is not a track file; the largest sensible one is a few kilobytes.
static const long largestFileBytes = 1L << 20;

// What has been read so far; copied into the loaded tables only when the whole file is good.
struct TrackFileContents {
    float points[ZR_TRACK_MAX_POINTS][4];
    int pointLines[ZR_TRACK_MAX_POINTS];  // line of each point row
    float angles[ZR_TRACK_MAX_POINTS][4];
    int types[ZR_TRACK_MAX_SECTIONS];
    int pointCount;
    int angleCount;
    int sectionCount;
    int sectionsLine;  // line of the sections keyword, 0 until seen
    int startLine;     // line of the start keyword, 0 until seen
    float startParam;
};

// One line of the file, NUL-terminated, with its tokens.
enum { ZR_TRACK_MAX_TOKENS = ZR_TRACK_MAX_LINE / 2 + 1 };
struct TrackFileLine {
    char text[ZR_TRACK_MAX_LINE + 1];
    const char* tokens[ZR_TRACK_MAX_TOKENS];
    int tokenCount;
};

static int zrTrackFileError(const char* fileName, int lineNumber, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Prints the one message of a refused file. Always returns 0, the loader's failure result.
static int zrTrackFileError(const char* fileName, int lineNumber, const char* format, ...) {
    char what[256];
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    zrPrint("ZR:(zrLoadTrack) %s:%d: %s\n", fileName, lineNumber, what);
    return 0;
}

// A token as it may appear in a message: at most 24 characters, anything that is not
// printable ASCII shown as '?', so a binary file cannot scramble the terminal.
struct QuotedToken {
    char text[32];
};

static const char* zrQuoted(const char* token, QuotedToken* out) {
    const size_t longest = 24;
    size_t n = 0;
    for (; token[n] != '\0' && n < longest; ++n) {
        const unsigned char c = (unsigned char)token[n];
        out->text[n] = (c > 32 && c < 127) ? (char)c : '?';
    }
    if (token[n] != '\0') {
        memcpy(out->text + n, "...", 3);
        n += 3;
    }
    out->text[n] = '\0';
    return out->text;
}

static int zrIsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal numbers only: optional sign, digits with an optional fraction (or a fraction
// alone), optional exponent. No hexadecimal, no "nan" or "inf".
static int zrIsDecimal(const char* s) {
    if (*s == '+' || *s == '-') ++s;
    int digits = 0;
    while (zrIsDigit(*s)) ++s, ++digits;
    if (*s == '.') {
        ++s;
        while (zrIsDigit(*s)) ++s, ++digits;
    }
    if (digits == 0) return 0;
    if (*s == 'e' || *s == 'E') {
        ++s;
        if (*s == '+' || *s == '-') ++s;
        if (!zrIsDigit(*s)) return 0;
        while (zrIsDigit(*s)) ++s;
    }
    return *s == '\0';
}

// Words that the C library would read as a number that is not finite.
static int zrIsNonFiniteWord(const char* s) {
    if (*s == '+' || *s == '-') ++s;
    return strcasecmp(s, "nan") == 0 || strncasecmp(s, "nan(", 4) == 0 ||
           strcasecmp(s, "inf") == 0 || strcasecmp(s, "infinity") == 0;
}

// Reads a finite single-precision number; reports and returns 0 on anything else.
static int zrReadNumber(const char* token, float* value, const char* fileName, int lineNumber) {
    QuotedToken quoted;
    if (zrIsNonFiniteWord(token)) {
        return zrTrackFileError(fileName, lineNumber, "%s is not a finite number",
                                zrQuoted(token, &quoted));
    }
    if (!zrIsDecimal(token)) {
        return zrTrackFileError(fileName, lineNumber, "'%s' is not a number",
                                zrQuoted(token, &quoted));
    }
    // The program never changes the locale, so the decimal point is '.'.
    const double number = strtod(token, nullptr);
    if (!isfinite(number) || fabs(number) > FLT_MAX) {
        return zrTrackFileError(fileName, lineNumber, "%s is not a finite number",
                                zrQuoted(token, &quoted));
    }
    *value = (float)number;
    return 1;
}

static int zrReadInRange(const char* token, const char* what, float lowest, float highest,
                         float* value, const char* fileName, int lineNumber) {
    if (!zrReadNumber(token, value, fileName, lineNumber)) return 0;
    if (*value < lowest || *value > highest) {
        QuotedToken quoted;
        return zrTrackFileError(fileName, lineNumber, "%s %s is outside %g to %g", what,
                                zrQuoted(token, &quoted), (double)lowest,
                                (double)highest);
    }
    return 1;
}

// The line's values after the keyword: exactly `wanted` of them.
static int zrExpectValues(const TrackFileLine* line, int wanted, const char* fileName,
                          int lineNumber) {
    const int given = line->tokenCount - 1;
    const char* keyword = line->tokens[0];
    if (given < wanted) {
        return zrTrackFileError(fileName, lineNumber, "'%s' needs %d number%s, found %d",
                                keyword, wanted, wanted == 1 ? "" : "s", given);
    }
    if (given > wanted) {
        QuotedToken quoted;
        return zrTrackFileError(fileName, lineNumber, "unexpected '%s' after the %s of '%s'",
                                zrQuoted(line->tokens[wanted + 1], &quoted),
                                wanted == 1 ? "number" : "numbers", keyword);
    }
    return 1;
}

// A table row: three named numbers, each within its limits.
struct RowFormat {
    const char* rows;  // what the rows are called in messages
    const char* names[3];
    float lowest[3];
    float highest[3];
};

static const RowFormat pointRow = {
    "points",
    {"x", "y", "z"},
    {-terrainHalfExtent, -terrainHalfExtent, lowestPointZ},
    {terrainHalfExtent, terrainHalfExtent, highestPointZ},
};
static const RowFormat angleRow = {
    "angle rows",
    {"roll", "yaw", "pitch"},
    {-largestAngle, -largestAngle, -largestAngle},
    {largestAngle, largestAngle, largestAngle},
};

// Appends the line's row to a table of *count rows.
static int zrReadRow(const RowFormat* format, float (*table)[4], int* count,
                     const TrackFileLine* line, const char* fileName, int lineNumber) {
    if (*count == ZR_TRACK_MAX_POINTS) {
        return zrTrackFileError(fileName, lineNumber, "more than %d %s", ZR_TRACK_MAX_POINTS,
                                format->rows);
    }
    if (!zrExpectValues(line, 3, fileName, lineNumber)) return 0;
    float* row = table[*count];
    for (int i = 0; i < 3; ++i) {
        if (!zrReadInRange(line->tokens[1 + i], format->names[i], format->lowest[i],
                           format->highest[i], &row[i], fileName, lineNumber)) {
            return 0;
        }
    }
    row[3] = 0.0f;
    ++*count;
    return 1;
}

// A section type: a whole number from 0 to 5.
static int zrReadSectionType(const char* token, int* type, const char* fileName,
                             int lineNumber) {
    QuotedToken quoted;
    const char* s = token;
    const int negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    if (!zrIsDigit(*s)) {
        return zrTrackFileError(fileName, lineNumber, "'%s' is not a section type (0 to 5)",
                                zrQuoted(token, &quoted));
    }
    long value = 0;
    for (; zrIsDigit(*s); ++s) {
        if (value <= largestSectionType) value = value * 10 + (*s - '0');
    }
    if (*s != '\0') {
        return zrTrackFileError(fileName, lineNumber, "'%s' is not a section type (0 to 5)",
                                zrQuoted(token, &quoted));
    }
    if (value > largestSectionType || (negative && value != 0)) {
        return zrTrackFileError(fileName, lineNumber, "section type %s is not 0 to 5",
                                zrQuoted(token, &quoted));
    }
    *type = (int)value;
    return 1;
}

static int zrReadSectionsLine(TrackFileContents* contents, const TrackFileLine* line,
                              const char* fileName, int lineNumber) {
    if (contents->sectionsLine != 0) {
        return zrTrackFileError(fileName, lineNumber,
                                "second sections line (the first is line %d)",
                                contents->sectionsLine);
    }
    contents->sectionsLine = lineNumber;
    const int given = line->tokenCount - 1;
    if (given == 0) return zrTrackFileError(fileName, lineNumber, "no section types");
    if (given > ZR_TRACK_MAX_SECTIONS) {
        return zrTrackFileError(fileName, lineNumber, "%d sections, more than %d", given,
                                ZR_TRACK_MAX_SECTIONS);
    }
    for (int s = 0; s < given; ++s) {
        if (!zrReadSectionType(line->tokens[1 + s], &contents->types[s], fileName,
                               lineNumber)) {
            return 0;
        }
    }
    contents->sectionCount = given;
    return 1;
}

static int zrReadStartLine(TrackFileContents* contents, const TrackFileLine* line,
                           const char* fileName, int lineNumber) {
    if (contents->startLine != 0) {
        return zrTrackFileError(fileName, lineNumber, "second start line (the first is line %d)",
                                contents->startLine);
    }
    contents->startLine = lineNumber;
    if (!zrExpectValues(line, 1, fileName, lineNumber)) return 0;
    return zrReadNumber(line->tokens[1], &contents->startParam, fileName, lineNumber);
}

// Copies one line out of the text, drops a carriage return before its end and a comment, and
// splits it at spaces and tabs. Returns 0 (reported) for a line too long or holding a NUL.
static int zrSplitLine(const char* start, size_t length, TrackFileLine* line,
                       const char* fileName, int lineNumber) {
    if (length > 0 && start[length - 1] == '\r') --length;
    if (length > ZR_TRACK_MAX_LINE) {
        return zrTrackFileError(fileName, lineNumber, "line longer than %d characters",
                                ZR_TRACK_MAX_LINE);
    }
    if (memchr(start, '\0', length) != nullptr) {
        return zrTrackFileError(fileName, lineNumber, "NUL byte in the line");
    }
    memcpy(line->text, start, length);
    line->text[length] = '\0';
    char* comment = strchr(line->text, '#');
    if (comment != nullptr) *comment = '\0';

    line->tokenCount = 0;
    char* s = line->text;
    for (;;) {
        while (*s == ' ' || *s == '\t') *s++ = '\0';
        if (*s == '\0') break;
        // At most one token per two characters, so the array cannot overflow.
        line->tokens[line->tokenCount++] = s;
        while (*s != '\0' && *s != ' ' && *s != '\t') ++s;
    }
    return 1;
}

static int zrReadLine(TrackFileContents* contents, const TrackFileLine* line,
                      const char* fileName, int lineNumber) {
    if (line->tokenCount == 0) return 1;  // blank or comment only
    const char* keyword = line->tokens[0];
    if (strcmp(keyword, "point") == 0) {
        if (!zrReadRow(&pointRow, contents->points, &contents->pointCount, line, fileName,
                       lineNumber)) {
            return 0;
        }
        contents->pointLines[contents->pointCount - 1] = lineNumber;
        return 1;
    }
    if (strcmp(keyword, "angle") == 0) {
        return zrReadRow(&angleRow, contents->angles, &contents->angleCount, line, fileName,
                         lineNumber);
    }
    if (strcmp(keyword, "sections") == 0) {
        return zrReadSectionsLine(contents, line, fileName, lineNumber);
    }
    if (strcmp(keyword, "start") == 0) return zrReadStartLine(contents, line, fileName, lineNumber);
    QuotedToken quoted;
    return zrTrackFileError(fileName, lineNumber,
                            "unknown keyword '%s' (point, angle, sections or start)",
                            zrQuoted(keyword, &quoted));
}

// Checks of the counts and keywords, which need the whole file; lastLine is the line they are
// reported at.
static int zrCheckWhole(const TrackFileContents* contents, float paramEnd, const char* fileName,
                        int lastLine) {
    if (contents->pointCount < 4) {
        return zrTrackFileError(fileName, lastLine, "%d points; the track needs at least 4",
                                contents->pointCount);
    }
    if (contents->angleCount != 0 && contents->angleCount != contents->pointCount) {
        return zrTrackFileError(fileName, lastLine, "%d angle rows for %d points",
                                contents->angleCount, contents->pointCount);
    }
    if (contents->sectionsLine == 0) {
        return zrTrackFileError(fileName, lastLine, "no sections line");
    }
    if (contents->startLine != 0 &&
        !(contents->startParam >= 3.0f && contents->startParam <= paramEnd)) {
        return zrTrackFileError(fileName, contents->startLine,
                                "start %g is off the track (3 to just below %d)",
                                (double)contents->startParam, 3 + contents->pointCount);
    }
    return 1;
}

// Checks of the centre line that the tables describe (shape points into contents).
static int zrCheckShape(const Track* shape, const TrackFileContents* contents,
                        const char* fileName, int lastLine) {
    const int n = shape->pointCount;
    for (int i = 0; i < n * slopeSamplesPerRow; ++i) {
        const float t = shape->paramStart + (float)i / (float)slopeSamplesPerRow;
        Vec3 point, derivative;
        zrTrackDerivative(shape, t, &point, &derivative);
        const float ground = sqrtf(derivative.x * derivative.x + derivative.y * derivative.y);
        // The point row the curve is nearest to at t: the one at the middle of the weights.
        const int row = ((int)floorf(t + 0.5f) - 2) % n;
        const int line = contents->pointLines[row];
        if (!(ground >= slowestGroundSpeed)) {
            return zrTrackFileError(fileName, line,
                                    "the track stands still or runs straight up or down near "
                                    "this point");
        }
        if (fabsf(derivative.z) > steepestSlope * ground) {
            return zrTrackFileError(fileName, line,
                                    "the track is steeper than 45 degrees near this point");
        }
    }
    const float length = zrArcLength(shape, shape->paramStart, shape->paramEnd);
    if (!(length >= shortestLoop)) {
        return zrTrackFileError(fileName, lastLine,
                                "the track measures %.2f round; it needs at least %g "
                                "(a track back at its start half-way round measures 0)",
                                (double)length, (double)shortestLoop);
    }
    return 1;
}

static float zrFloatFromBits(unsigned int bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

int zrParseTrack(Track* track, const char* text, size_t length, const char* fileName) {
    TrackFileContents contents;
    memset(&contents, 0, sizeof contents);
    TrackFileLine line;

    int lineNumber = 0;
    size_t position = 0;
    while (position < length) {
        ++lineNumber;
        const char* start = text + position;
        const char* newline = (const char*)memchr(start, '\n', length - position);
        const size_t lineLength = newline ? (size_t)(newline - start) : length - position;
        if (!zrSplitLine(start, lineLength, &line, fileName, lineNumber)) return 0;
        if (!zrReadLine(&contents, &line, fileName, lineNumber)) return 0;
        position += lineLength + 1;
    }

    // Just below 3 + the row count: the loop covers the rows once, as in the built-in track.
    const float paramEnd = nextafterf(3.0f + (float)contents.pointCount, 0.0f);
    const int lastLine = lineNumber > 0 ? lineNumber : 1;
    if (!zrCheckWhole(&contents, paramEnd, fileName, lastLine)) return 0;

    // The definition, first over the parsed tables for the shape checks.
    Track shape{};
    shape.controlPoints = contents.points;
    shape.anglePoints = contents.angles;  // zero when omitted
    shape.sectionTypes = contents.types;
    shape.pointCount = contents.pointCount;
    shape.paramStart = 3.0f;
    shape.paramEnd = paramEnd;
    shape.startParam = contents.startLine != 0 ? contents.startParam : zrFloatFromBits(0x40466666);
    shape.lengthTolerance = zrFloatFromBits(0x38D1B717);  // 1e-4, as the built-in track
    shape.sectionCount = contents.sectionCount;
    shape.extraSectionCount = 0;
    if (!zrCheckShape(&shape, &contents, fileName, lastLine)) return 0;

    memcpy(loadedControlPoints, contents.points, sizeof loadedControlPoints);
    memcpy(loadedAnglePoints, contents.angles, sizeof loadedAnglePoints);
    memcpy(loadedSectionTypes, contents.types, sizeof loadedSectionTypes);
    track->controlPoints = loadedControlPoints;
    track->anglePoints = loadedAnglePoints;
    track->sectionTypes = loadedSectionTypes;
    track->pointCount = shape.pointCount;
    track->paramStart = shape.paramStart;
    track->paramEnd = shape.paramEnd;
    track->startParam = shape.startParam;
    track->lengthTolerance = shape.lengthTolerance;
    track->sectionCount = shape.sectionCount;
    track->extraSectionCount = shape.extraSectionCount;
    return 1;
}

int zrReadTrackFile(Track* track, const char* fileName) {
    FILE* file = fopen(fileName, "rb");
    if (file == nullptr) {
        zrPrint("ZR:(zrLoadTrack) %s: cannot open: %s\n", fileName, strerror(errno));
        return 0;
    }
    char* text = (char*)malloc((size_t)largestFileBytes + 1);
    if (text == nullptr) {
        fclose(file);
        zrPrint("ZR:(zrLoadTrack) %s: Memory Error\n", fileName);
        return 0;
    }
    // One byte more than allowed, to tell a file at the limit from a longer one.
    const size_t length = fread(text, 1, (size_t)largestFileBytes + 1, file);
    const int readError = ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    fclose(file);
    int result = 0;
    if (readError != 0) {
        zrPrint("ZR:(zrLoadTrack) %s: cannot read: %s\n", fileName, strerror(readError));
    } else if (length > (size_t)largestFileBytes) {
        zrPrint("ZR:(zrLoadTrack) %s: larger than %ld bytes; not a track file\n", fileName,
                largestFileBytes);
    } else {
        result = zrParseTrack(track, text, length, fileName);
    }
    free(text);
    return result;
}
