// Writes generated track files, the same for the same seed on every machine: closed loops of
// 4 to 64 points of many sizes, heights and bankings, with 1 to 64 sections in many mixes of
// the six types (road, tunnel, viaduct, truss, banner, trees). The display-list layout test
// and the memcheck test build their lists (tests/gl/test_dlist_layout_gl.cpp,
// tests/memcheck/run_memcheck.sh); the files follow docs/files.md, "Track files".
//
//     zr_make_tracks SEED COUNT FOLDER    writes FOLDER/track-SEED-NNN.trk, NNN from 000
//
// Track k of a seed is the same whatever COUNT is. A name that already exists is not
// replaced: the run stops there with status 1.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

// splitmix64: small, and the same sequence on every platform.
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

double zrBetween(Prng* prng, double low, double high) { return low + (high - low) * zrUniform(prng); }

// Uniform in [low, high].
int zrPick(Prng* prng, int low, int high) {
    return low + (int)(zrNext(prng) % (uint64_t)(high - low + 1));
}

// How the section types follow one another.
enum SectionMix {
    MIX_ANY,          // each section any type
    MIX_ONE,          // one type throughout
    MIX_TWO,          // two types in turn
    MIX_RUNS,         // runs of 1 to 8 sections of one type
    MIX_MOSTLY_ROAD,  // road, with one in four of another type
    MIX_STRUCTURES,   // tunnels, viaducts and truss bridges
    MIX_COUNT,
};

const char* const mixNames[MIX_COUNT] = {"any", "one type", "two in turn", "runs", "mostly road",
                                         "structures"};

const double pi = 3.14159265358979;
const double reach = 7.5;  // x and y stay within +-reach (docs/files.md: the terrain's edge is 8)

struct GeneratedTrack {
    int pointCount;
    double points[64][3];
    bool angles;
    double angleRows[64][3];
    int sectionCount;
    int types[64];
    SectionMix mix;
    bool start;
    double startParam;
};

// A closed loop round an ellipse, each point's radius and angle a little off it, its height a
// wave over a base; the wave and the wobble are kept small enough for slopes well under 45
// degrees.
void zrGenerateShape(Prng* prng, GeneratedTrack* t) {
    const int sizeKind = zrPick(prng, 0, 9);
    t->pointCount = sizeKind < 3 ? zrPick(prng, 4, 8) : sizeKind < 7 ? zrPick(prng, 9, 24)
                                                                     : zrPick(prng, 25, 64);
    const int n = t->pointCount;
    const double wobble = zrPick(prng, 0, 2) * 0.1;
    const double radiusX = zrBetween(prng, 1.0, reach / (1.0 + wobble) - 0.2);
    const double aspect = zrBetween(prng, 0.45, 1.0);
    const double radiusY = radiusX * aspect;
    const double spareX = reach - radiusX * (1.0 + wobble);
    const double spareY = reach - radiusY * (1.0 + wobble);
    const double centreX = zrBetween(prng, -spareX, spareX);
    const double centreY = zrBetween(prng, -spareY, spareY);
    const double turn = zrPick(prng, 0, 1) ? 1.0 : -1.0;
    const double base = zrBetween(prng, 0.02, 1.2);
    const int waves = zrPick(prng, 1, 3);
    const double amplitude = fmin(zrBetween(prng, 0.0, 1.0), 0.6 * radiusY / waves);
    const double phase = zrBetween(prng, 0.0, 2.0 * pi);
    for (int i = 0; i < n; ++i) {
        const double step = 2.0 * pi / n;
        const double angle = turn * (i * step + zrBetween(prng, -0.25, 0.25) * step);
        const double radius = 1.0 + zrBetween(prng, -wobble, wobble);
        t->points[i][0] = centreX + radiusX * radius * cos(angle);
        t->points[i][1] = centreY + radiusY * radius * sin(angle);
        t->points[i][2] = base + amplitude * 0.5 * (1.0 + sin(waves * angle + phase));
    }
}

void zrGenerateAngles(Prng* prng, GeneratedTrack* t) {
    t->angles = zrPick(prng, 0, 4) >= 2;
    if (!t->angles) return;
    const double rolls[] = {5.0, 15.0, 30.0, 60.0};
    const double roll = rolls[zrPick(prng, 0, 3)];
    const double turn = zrPick(prng, 0, 4) == 0 ? 10.0 : 0.0;  // yaw and pitch, now and then
    for (int i = 0; i < t->pointCount; ++i) {
        t->angleRows[i][0] = zrBetween(prng, -roll, roll);
        t->angleRows[i][1] = zrBetween(prng, -turn, turn);
        t->angleRows[i][2] = zrBetween(prng, -turn, turn);
    }
}

void zrGenerateSections(Prng* prng, GeneratedTrack* t) {
    const int countKind = zrPick(prng, 0, 3);
    t->sectionCount = countKind == 0 ? zrPick(prng, 1, 4) : countKind == 1 ? t->pointCount
                                                                           : zrPick(prng, 1, 64);
    t->mix = (SectionMix)zrPick(prng, 0, MIX_COUNT - 1);
    const int first = zrPick(prng, 0, 5);
    const int second = zrPick(prng, 0, 5);
    int runType = first;
    int runLeft = 0;
    for (int s = 0; s < t->sectionCount; ++s) {
        int type = 0;
        switch (t->mix) {
        case MIX_ANY: type = zrPick(prng, 0, 5); break;
        case MIX_ONE: type = first; break;
        case MIX_TWO: type = s % 2 ? second : first; break;
        case MIX_RUNS:
            if (runLeft == 0) {
                runType = zrPick(prng, 0, 5);
                runLeft = zrPick(prng, 1, 8);
            }
            type = runType;
            --runLeft;
            break;
        case MIX_MOSTLY_ROAD: type = zrPick(prng, 0, 3) ? 0 : zrPick(prng, 1, 5); break;
        case MIX_STRUCTURES: type = zrPick(prng, 1, 3); break;
        case MIX_COUNT: break;
        }
        t->types[s] = type;
    }
    t->start = zrPick(prng, 0, 1) == 1;
    t->startParam = 3.0 + zrBetween(prng, 0.0, 0.999 * t->pointCount);
}

// Track index of seed, independent of how many are asked for.
void zrGenerateTrack(uint64_t seed, int index, GeneratedTrack* t) {
    Prng prng{seed * 0x100000001B3ull + (uint64_t)index * 0xD1B54A32D192ED03ull};
    zrNext(&prng);
    zrGenerateShape(&prng, t);
    zrGenerateAngles(&prng, t);
    zrGenerateSections(&prng, t);
}

std::string zrTrackText(uint64_t seed, int index, const GeneratedTrack* t) {
    std::string text;
    char line[160];
    snprintf(line, sizeof line,
             "# Generated by zr_make_tracks, seed %llu, track %d: %d points, %d sections (%s)\n",
             (unsigned long long)seed, index, t->pointCount, t->sectionCount, mixNames[t->mix]);
    text += line;
    for (int i = 0; i < t->pointCount; ++i) {
        snprintf(line, sizeof line, "point %.4f %.4f %.4f\n", t->points[i][0], t->points[i][1],
                 t->points[i][2]);
        text += line;
    }
    for (int i = 0; t->angles && i < t->pointCount; ++i) {
        snprintf(line, sizeof line, "angle %.2f %.2f %.2f\n", t->angleRows[i][0], t->angleRows[i][1],
                 t->angleRows[i][2]);
        text += line;
    }
    text += "sections";
    for (int s = 0; s < t->sectionCount; ++s) text += " " + std::to_string(t->types[s]);
    text += "\n";
    if (t->start) {
        snprintf(line, sizeof line, "start %.4f\n", t->startParam);
        text += line;
    }
    return text;
}

// A new regular file: an existing name (a file, a link, anything) is left as it is.
int zrWriteNew(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "zr_make_tracks: %s: %s\n", path.c_str(), strerror(errno));
        return 0;
    }
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fprintf(stderr, "zr_make_tracks: %s: %s\n", path.c_str(), strerror(errno));
            close(fd);
            return 0;
        }
        written += (size_t)n;
    }
    if (close(fd) != 0) {
        fprintf(stderr, "zr_make_tracks: %s: %s\n", path.c_str(), strerror(errno));
        return 0;
    }
    return 1;
}

bool zrReadCount(const char* text, unsigned long long largest, unsigned long long* value) {
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    *value = strtoull(text, &end, 10);
    return errno == 0 && *end == '\0' && *value <= largest;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long seed = 0, count = 0;
    if (argc != 4 || !zrReadCount(argv[1], UINT64_MAX, &seed) || !zrReadCount(argv[2], 1000, &count)) {
        fprintf(stderr, "usage: zr_make_tracks SEED COUNT FOLDER  (COUNT up to 1000)\n");
        return 2;
    }
    for (int k = 0; k < (int)count; ++k) {
        GeneratedTrack track;
        zrGenerateTrack(seed, k, &track);
        char name[64];
        snprintf(name, sizeof name, "/track-%llu-%03d.trk", seed, k);
        if (!zrWriteNew(std::string(argv[3]) + name, zrTrackText(seed, k, &track))) return 1;
    }
    return 0;
}
