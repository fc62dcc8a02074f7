// No list the program compiles overflows Mesa 22.3's list block: every call made while the
// lists compile is recorded and laid out by the list compiler's model (dlist_layout.h), for the
// start-up's lists, for the section lists of a few hundred generated tracks
// (tools/make_tracks.cpp) at the four levels of detail with the wireframe flag off and on, and
// for every section type at every level over many lengths. What a track changes in a list's
// layout is only how many trees a tree section plants (one a sample); every other section type
// places the same commands whatever its length, which the last test holds to.
// The same calls as the lists were first written (one fog hint, glColor3f between primitives)
// must overflow: the check can fail.
#include <GL/gl.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/zr_app.h"
#include "core/zr_options.h"
#include "render/zr_render.h"
#include "tests/gl/dlist_layout.h"
#include "tests/gl/dlist_tracks.h"
#include "tests/gl/gl_program_support.h"
#include "tests/gl/gl_recorder.h"
#include "tests/gl/test_section_support.h"

namespace {

// The generated tracks, the same that the memcheck test ranks, and which of them are laid out:
// all, or every tenth in the sanitizer build (tests/CMakeLists.txt).
const char* const trackSeed = ZR_TRACKS_SEED;
const int trackCount = ZR_TRACKS_COUNT;
const int trackStep = ZR_TRACKS_STEP;

// The track files of folder, sorted by name.
std::vector<std::string> trackFiles(const std::string& folder) {
    std::vector<std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return files;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".trk") == 0) {
            files.push_back(folder + "/" + name);
        }
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

struct Corpus {
    int tracks = 0;
    long lists = 0;
    long commands = 0;
    long primitives = 0;
    long pads = 0;
    long calls = 0;
    std::vector<TrackLists> mostExposed;  // the closest few, most exposed first
    int oneHintTracks = 0;                // tracks whose lists overflow with one fog hint
    long oneHintPadsBetween = 0;          // pads between primitives with one fog hint
    long oneHintOverflows = 0;
    int firstWrittenTracks = 0;           // tracks whose lists overflow as first written
    long firstWrittenOverflows = 0;
    std::string firstWrittenExample;
};

void zrAdd(Corpus* corpus, const TrackLists& lists) {
    ++corpus->tracks;
    corpus->lists += lists.totals.lists;
    corpus->commands += lists.totals.commands;
    corpus->primitives += lists.totals.primitives;
    corpus->pads += lists.totals.pads;
    corpus->calls += (long)lists.calls;
    corpus->oneHintPadsBetween += lists.oneHintTotals.padsBetween;
    if (lists.oneHintTotals.overflows > 0) {
        ++corpus->oneHintTracks;
        corpus->oneHintOverflows += lists.oneHintTotals.overflows;
    }
    if (lists.firstWrittenTotals.overflows > 0) {
        ++corpus->firstWrittenTracks;
        corpus->firstWrittenOverflows += lists.firstWrittenTotals.overflows;
        if (corpus->firstWrittenExample.empty()) {
            corpus->firstWrittenExample = lists.file + ": " + zrDlistOverflowReport(&lists.firstWritten);
        }
    }
    TrackLists kept = lists;
    kept.layout.lists.clear();
    kept.oneHint.lists.clear();
    kept.firstWritten.lists.clear();
    corpus->mostExposed.push_back(kept);
    std::sort(corpus->mostExposed.begin(), corpus->mostExposed.end(), zrMoreExposed);
    if (corpus->mostExposed.size() > 3) corpus->mostExposed.resize(3);
}

// Lays out one track's lists and checks them; false when it could not.
bool zrCheckTrack(const std::string& file, Corpus* corpus) {
    TrackLists lists;
    const int laidOut = zrLayOutTrackLists(file.c_str(), &lists);
    EXPECT_EQ(lists.loaded, 1) << file << " was refused by the track file parser";
    EXPECT_EQ(laidOut, 1) << file << ": " << lists.layout.refused << lists.oneHint.refused;
    if (!laidOut) return false;
    // Every section's four lists, and the texture lists when the first build made them.
    EXPECT_GE(lists.totals.lists, 4 * lists.sections) << file;
    EXPECT_EQ(lists.totals.overflows, 0) << file << "\n" << zrDlistOverflowReport(&lists.layout);
    // The rule that keeps every track clear: no odd-sized run of commands between two
    // primitives, so no pad there for a track to move onto the bad node.
    EXPECT_EQ(lists.totals.padsBetween, 0) << file << ": primitives padded after an odd-sized run of commands";
    zrAdd(corpus, lists);
    return true;
}

std::string zrSummary(const Corpus& corpus) {
    char line[400];
    snprintf(line, sizeof line,
             "%d tracks, %ld lists, %ld commands and %ld primitives from %ld calls; %ld primitives "
             "padded; with one fog hint %ld padded between primitives and %ld overflows in %d tracks; "
             "as first written %ld in %d\n",
             corpus.tracks, corpus.lists, corpus.commands, corpus.primitives, corpus.calls,
             corpus.pads, corpus.oneHintPadsBetween, corpus.oneHintOverflows, corpus.oneHintTracks,
             corpus.firstWrittenOverflows, corpus.firstWrittenTracks);
    std::string text = line;
    for (const TrackLists& lists : corpus.mostExposed) {
        text += "  most exposed: " + lists.file + ": margin " + zrMarginText(lists.totals.margin) +
                ", padded margin " + zrMarginText(lists.totals.paddedMargin) + ", " +
                std::to_string(lists.totals.nearMisses) + " primitives within 8 nodes\n";
    }
    return text;
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        const char* base = getenv("TMPDIR");
        path = std::string(base && base[0] ? base : "/tmp") + "/zr-dlist-XXXXXX";
        if (mkdtemp(&path[0]) == nullptr) path.clear();
    }
    ~TemporaryFolder() {
        if (!path.empty()) system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

}  // namespace

TEST(DlistLayout, TheStartUpListsLeaveTheLinkItsRoom) {
    zrTestStartProgram();
    const std::vector<GlCall>& calls = zrTestStartUpCalls();
    ASSERT_FALSE(calls.empty()) << "the start-up ran while a test recorded calls";
    DlistLayout layout;
    ASSERT_TRUE(zrDlistLayout(calls, &layout)) << layout.refused;

    // Every list the started program holds was compiled, and laid out, here.
    std::set<unsigned> laidOut;
    for (const DlistListLayout& list : layout.lists) laidOut.insert(list.name);
    std::vector<GLuint> held = {skyObject.displayList, terrainObject.displayList,
                                leadCarModel.displayList, leadCarModel.altDisplayList,
                                otherCarModel.displayList, otherCarModel.altDisplayList,
                                roadTextureList, fontBase + 'A', fontBase + '0'};
    if (logoTextureList != 0) held.push_back(logoTextureList);
    if (treeTextureList != 0) held.push_back(treeTextureList);
    for (int slot = 0; slot < (raceTrack.sectionCount + raceTrack.extraSectionCount) * 4; ++slot) {
        held.push_back(raceTrack.sections[slot].displayList);
    }
    for (GLuint name : held) EXPECT_EQ(laidOut.count(name), 1u) << "list " << name;

    const DlistTotals totals = zrDlistTotals(&layout);
    EXPECT_EQ(totals.overflows, 0) << zrDlistOverflowReport(&layout);
    EXPECT_EQ(totals.padsBetween, 0) << "primitives padded after an odd-sized run of commands";
    DlistLayout oneHint, firstWritten;
    ASSERT_TRUE(zrDlistLayout(calls, &oneHint, ZR_DLIST_ONE_FOG_HINT)) << oneHint.refused;
    ASSERT_TRUE(zrDlistLayout(calls, &firstWritten, ZR_DLIST_FIRST_WRITTEN)) << firstWritten.refused;
    // With one fog hint the runs between primitives are odd again: the check above catches it.
    EXPECT_GT(zrDlistTotals(&oneHint).padsBetween, 0);
    printf("start-up: %d lists, %ld commands, %ld primitives (%ld padded), margin %s, padded "
           "margin %s; overflows with one fog hint %ld, as first written %ld\n",
           totals.lists, totals.commands, totals.primitives, totals.pads,
           zrMarginText(totals.margin).c_str(), zrMarginText(totals.paddedMargin).c_str(),
           zrDlistTotals(&oneHint).overflows, zrDlistTotals(&firstWritten).overflows);
}

TEST(DlistLayout, GeneratedTracksLeaveTheLinkItsRoomAndOverflowAsFirstWritten) {
    sectiontest::SavedListBase savedListBase;  // the started program's sections stay its own
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string generate = std::string("'") + ZR_MAKE_TRACKS + "' " + trackSeed + " " +
                                 std::to_string(trackCount) + " '" + folder.path + "'";
    ASSERT_EQ(system(generate.c_str()), 0) << generate;
    const std::vector<std::string> generated = trackFiles(folder.path);
    ASSERT_EQ((int)generated.size(), trackCount);
    std::vector<std::string> files;
    for (size_t i = 0; i < generated.size(); i += trackStep) files.push_back(generated[i]);
    const std::vector<std::string> shipped = trackFiles(ZR_SOURCE_DIR "/data/tracks");
    ASSERT_FALSE(shipped.empty());
    files.insert(files.end(), shipped.begin(), shipped.end());

    Corpus corpus;
    for (const std::string& file : files) {
        if (!zrCheckTrack(file, &corpus)) break;
    }
    ASSERT_EQ(corpus.tracks, (int)files.size()) << zrSummary(corpus);

    // The wireframe key and the level-of-detail key change how lists are drawn, not what is
    // compiled; built with both flags changed, every tenth track's lists are checked again.
    const int savedWireframe = wireframe;
    const int savedLod = lodEnabled;
    wireframe = 1;
    lodEnabled = !lodEnabled;
    Corpus wireframeCorpus;
    for (size_t i = 0; i < files.size(); i += 10) zrCheckTrack(files[i], &wireframeCorpus);
    wireframe = savedWireframe;
    lodEnabled = savedLod;

    printf("%s", zrSummary(corpus).c_str());
    printf("wireframe: %s", zrSummary(wireframeCorpus).c_str());
    // One fog hint left out pads primitives between others, which the check refuses; the same
    // calls as first written reach the bad node.
    EXPECT_GT(corpus.oneHintPadsBetween, 0) << zrSummary(corpus);
    EXPECT_GT(corpus.firstWrittenTracks, 0) << zrSummary(corpus);
    if (!corpus.firstWrittenExample.empty()) {
        printf("as first written: %s", corpus.firstWrittenExample.c_str());
    }
}

namespace {

// One section list of type at lod over samples evenly spaced samples of the built-in track,
// every call recorded and laid out; the layouts of the one-fog-hint and first-written calls too.
struct SectionLayouts {
    DlistListLayout layout, oneHint, firstWritten;
};

const DlistListLayout* zrListNamed(const DlistLayout& layout, GLuint name) {
    for (const DlistListLayout& list : layout.lists) {
        if (list.name == name) return &list;
    }
    return nullptr;
}

bool zrLayOutSection(int type, int lod, int samples, SectionLayouts* out) {
    static GLuint base = 0;
    if (base == 0) base = glGenLists(4);
    std::vector<float> params;
    for (int i = 0; i < samples; ++i) params.push_back(3.0f + 1.5f * (float)i / (float)(samples - 1));
    sectiontest::SampleList list(params);
    SectionObject objects[4] = {};
    zrRecordStart(true);
    const SectionObject* object =
        zrBuildSectionLod(objects, &sectiontest::builtInTrack(), &list.list, base, 0, lod, type);
    zrRecordStop();
    const std::vector<GlCall>& calls = zrRecordedCalls();
    DlistLayout layout, oneHint, firstWritten;
    const bool laidOut = zrDlistLayout(calls, &layout) &&
                         zrDlistLayout(calls, &oneHint, ZR_DLIST_ONE_FOG_HINT) &&
                         zrDlistLayout(calls, &firstWritten, ZR_DLIST_FIRST_WRITTEN);
    EXPECT_TRUE(laidOut) << layout.refused << oneHint.refused << firstWritten.refused;
    const DlistListLayout* a = zrListNamed(layout, object->displayList);
    const DlistListLayout* b = zrListNamed(oneHint, object->displayList);
    const DlistListLayout* c = zrListNamed(firstWritten, object->displayList);
    if (!laidOut || !a || !b || !c) return false;
    *out = {*a, *b, *c};
    return true;
}

}  // namespace

// A tree section plants one tree a sample, each the same 7 commands and a primitive after the
// section's road, so the layout of n trees is that of n - 1 and one tree more: every count from
// 2 to 128 samples (the generated tracks have sections of 2 to about 250), and 1,024, at every
// level of detail.
TEST(DlistLayout, TreeSectionsOfEveryLengthLeaveTheLinkItsRoom) {
    int lists = 0, margin = ZR_DLIST_NO_PRIMITIVE, paddedMargin = ZR_DLIST_NO_PRIMITIVE;
    int oneHintOverflows = 0, firstWrittenOverflows = 0;
    std::vector<int> lengths;
    for (int samples = 2; samples <= 128; ++samples) lengths.push_back(samples);
    lengths.push_back(1024);
    for (int lod = 0; lod < 4; ++lod) {
        for (int samples : lengths) {
            SectionLayouts l;
            ASSERT_TRUE(zrLayOutSection(5, lod, samples, &l)) << "lod " << lod << ", " << samples;
            ++lists;
            EXPECT_EQ(l.layout.overflows, 0) << "lod " << lod << ", " << samples << " samples: "
                                             << l.layout.firstOverflow;
            EXPECT_EQ(l.layout.padsBetween, 0) << "lod " << lod << ", " << samples << " samples";
            margin = std::min(margin, l.layout.margin);
            paddedMargin = std::min(paddedMargin, l.layout.paddedMargin);
            oneHintOverflows += l.oneHint.overflows;
            firstWrittenOverflows += l.firstWritten.overflows;
        }
    }
    printf("tree sections: %d lists, margin %s, padded margin %s; with one fog hint %d overflows, "
           "as first written %d\n",
           lists, zrMarginText(margin).c_str(), zrMarginText(paddedMargin).c_str(),
           oneHintOverflows, firstWrittenOverflows);
}

// Road, tunnel, viaduct, truss and banner sections place the same commands at the same nodes
// whatever their length, so the generated tracks and the start-up show every layout they can
// have. A type that comes to place commands by sample fails here: sweep it as the trees above.
TEST(DlistLayout, OtherSectionTypesAreLaidOutAlikeAtEveryLength) {
    const int lengths[] = {3, 4, 5, 8, 17, 64, 256};
    std::string firstWritten;
    for (int type = 0; type <= 4; ++type) {
        for (int lod = 0; lod < 4; ++lod) {
            SectionLayouts first;
            ASSERT_TRUE(zrLayOutSection(type, lod, 2, &first));
            EXPECT_EQ(first.layout.overflows, 0) << "type " << type << ", lod " << lod;
            EXPECT_EQ(first.layout.padsBetween, 0) << "type " << type << ", lod " << lod;
            if (first.firstWritten.overflows > 0) {
                firstWritten += " type " + std::to_string(type) + " level " + std::to_string(lod) +
                                " (" + first.firstWritten.firstOverflow + ")";
            }
            for (int samples : lengths) {
                SectionLayouts l;
                ASSERT_TRUE(zrLayOutSection(type, lod, samples, &l));
                EXPECT_EQ(l.layout.shape, first.layout.shape)
                    << "type " << type << ", lod " << lod << ": " << samples
                    << " samples are laid out unlike 2";
            }
        }
    }
    printf("as first written, overflows in:%s\n", firstWritten.empty() ? " none" : firstWritten.c_str());
}
