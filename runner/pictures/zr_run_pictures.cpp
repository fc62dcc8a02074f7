// A run's picture check or bless.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/zr_file.h"
#include "runner/files/zr_run_files.h"
#include "runner/pictures/zr_run_driver.h"
#include "runner/pictures/zr_run_picture_diff.h"
#include "runner/pictures/zr_run_pictures.h"
#include "runner/record/zr_run_keys.h"
#include "runner/record/zr_run_scenarios.h"
#include "runner/results/zr_run_messages.h"
#include "runner/results/zr_run_table.h"
#include "zr_build_info.h"

namespace {

// Checkpoints of a new entry blessed without --checkpoints: a few, spread over the run.
const int defaultBlessCheckpoints = 4;

// Without --expectations: pictures/expectations.json beside the program. The build links
// that folder to the repository's tests/pictures; an installed program has none, and is told
// to name the file rather than make one where the build once was.
std::string expectationsFile(const RunOptions* options) {
    // A file named with --expectations is used as given, and its existence is left to loading.
    if (!options->expectationsPath.empty()) return options->expectationsPath;
    return zrBesideProgram("pictures/expectations.json");
}

// 0 with the problem when the default expectations are not there to use.
int defaultExpectationsThere(const RunOptions* options, std::string* error) {
    if (!options->expectationsPath.empty()) return 1;
    const std::string file = expectationsFile(options);
    // The folder is everything before the last '/' of the default path.
    const std::string folder = file.substr(0, file.rfind('/'));
    struct stat status;
    // Only the folder has to exist; the file itself may still be missing, because a first bless
    // creates it.
    if (stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return 1;
    *error = "no expected pictures beside the program (" + file +
             "): name the file with --expectations FILE";
    return 0;
}

// Where a picture of the expectations file leads, checked component by component: a bless
// writes only inside the file's folder, never through a link out of it. "" when the path
// holds folders and a regular file (or not yet), else the problem.
std::string pictureOutsideFolder(const Expectations* expectations, const std::string& picture) {
    // Resolving an empty picture gives the prefix that every picture path of this file starts
    // with; components are appended to it directly.
    const std::string folder = zrExpectationsPicturePath(expectations, "");
    // The loop checks each prefix that ends at a '/', then the whole path. For
    // "a/b/frame-0059.png" it checks folder + "a", then folder + "a/b", then folder +
    // "a/b/frame-0059.png".
    for (size_t end = picture.find('/');; end = picture.find('/', end + 1)) {
        const bool last = end == std::string::npos;
        const std::string path = folder + picture.substr(0, last ? picture.size() : end);
        struct stat status;
        // lstat is used, not stat, so a link is seen as a link rather than followed. A missing
        // component ends the walk with "", because everything beneath it will be made new.
        if (lstat(path.c_str(), &status) != 0) {
            return errno == ENOENT ? "" : "cannot write " + path + ": " + strerror(errno);
        }
        // Any link along the way is refused, wherever it points.
        if (S_ISLNK(status.st_mode)) {
            return "cannot write " + path + ": it is a link, and the expected pictures are "
                   "written only inside " + (folder.empty() ? std::string(".") : folder);
        }
        if (!last && !S_ISDIR(status.st_mode)) return "cannot write " + path + ": not a folder";
        // Only the last component may be a file, and it must be a regular one.
        if (last) return S_ISREG(status.st_mode) ? "" : "cannot write " + path + ": not a regular file";
    }
}

// Stale pictures of an earlier mismatch of the same scenario: they would pass for this run's.
void removeOldDifferences(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    // A folder that does not exist holds no stale pictures.
    if (!dir) return;
    while (const dirent* item = readdir(dir)) {
        int frame = 0;
        char kind[16] = "", tail = 0;
        // Only names of exactly the form "frame-NNNN-KIND.png" are taken. The length is 6 for
        // "frame-", plus 4 digits, plus 1 for '-', which makes 11, then KIND, then 4 for ".png".
        // "frame-0059-difference.png" is 11 + 10 + 4 = 25 characters. "frame-59-obtained.png" is
        // 21 characters against the expected 23, so it is skipped, as is any name with text after
        // ".png".
        if (sscanf(item->d_name, "frame-%4d-%15[a-z].pn%c", &frame, kind, &tail) != 3 || tail != 'g' ||
            strlen(item->d_name) != 11 + strlen(kind) + 4) {
            continue;
        }
        // Only the three kinds that writeMismatch writes are removed.
        if (strcmp(kind, "obtained") && strcmp(kind, "reference") && strcmp(kind, "difference")) continue;
        const std::string path = folder + "/" + item->d_name;
        struct stat status;
        // Only regular files are unlinked; links and folders of the same name are left alone.
        if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) unlink(path.c_str());
    }
    closedir(dir);
}

// Makes each missing folder of path. 0 with the problem.
int makeFolders(const std::string& path, std::string* error) {
    // The index visits each '/' and then the end of the path, and it starts at 1 so that a leading
    // '/' gives no empty prefix. For "out/a-b" it makes "out" and then "out/a-b".
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        struct stat status;
        // A part that exists but is not a folder stops the walk, because nothing can be made
        // beneath it.
        if (stat(part.c_str(), &status) == 0) {
            if (S_ISDIR(status.st_mode)) continue;
            *error = "cannot make the folder " + path + ": " + part + " is not a folder";
            return 0;
        }
        // EEXIST is accepted because the folder may have appeared between the stat and the mkdir.
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot make the folder " + part + ": " + strerror(errno);
            return 0;
        }
    }
    return 1;
}

std::string absolute(const std::string& path) {
    char resolved[PATH_MAX];
    // When realpath fails, for example because the path does not exist, the path is returned as
    // given.
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string trackOfEnvironment() {
    const char* track = getenv("ZR_TRACK");
    // An unset ZR_TRACK becomes empty, which the workload reads as the built-in track.
    return track ? track : "";
}

// The checkpoint frames the options ask for with the given number of timed frames; empty
// when they ask for none. 0 when they do not fit in the frames.
int askedCheckpoints(const RunOptions* options, int frames, std::vector<int>* indices,
                     std::string* problem) {
    // The list is cleared first, so an empty result means that no checkpoints were asked for.
    indices->clear();
    // A count given with --checkpoints takes precedence over a list, and it is spread over the
    // frames by zrCheckpointFrames.
    if (options->checkpointCount) {
        if (zrCheckpointFrames(options->checkpointCount, frames, indices)) return 1;
        *problem = "--checkpoints " + std::to_string(options->checkpointCount) +
                   " wants at most as many checkpoints as timed frames (" +
                   std::to_string(frames) + ")";
        return 0;
    }
    *indices = options->checkpointList;
    // Only the last frame of the list is tested, so the list is taken to be ascending. With 60
    // timed frames, a list ending in 60 is refused, because the frames are 0 to 59.
    if (indices->empty() || indices->back() < frames) return 1;
    *problem = "--checkpoint-frames names frame " + std::to_string(indices->back()) +
               ", but the timed frames are 0 to " + std::to_string(frames - 1);
    return 0;
}

// --check: the run's workload is the blessed one, each part the command line leaves open
// taken from it.
int settleCheck(RunOptions* options, const ExpectedEntry* entry, PictureWorkload* now,
                std::string* problem) {
    const PictureWorkload& blessed = entry->workload;
    // Each part that the command line did not give is taken from the blessed workload, so that a
    // plain --check reruns the blessed run.
    if (!options->stepGiven) options->step = blessed.step;
    if (!options->warmupGiven) options->warmup = blessed.warmup;
    if (!options->framesGiven) options->frames = blessed.frames;
    now->step = options->step;
    now->warmup = options->warmup;
    now->frames = options->frames;
    if (options->checkpointCount || !options->checkpointList.empty()) {
        std::string unfit;
        // When the asked checkpoints do not fit, the text in unfit is dropped, and the refusal is
        // reported as a workload difference instead.
        if (!askedCheckpoints(options, options->frames, &now->checkpoints, &unfit)) {
            *problem = zrMsgWorkloadDiffers(entry->scenario, entry->family,
                                            zrWorkloadDifference(blessed, *now));
            return 0;
        }
    } else {
        // With no checkpoints asked, the blessed ones are inherited, so that part cannot differ.
        now->checkpoints = blessed.checkpoints;
    }
    // Whatever still differs refuses the check: a size, keys or track that differ, or a step,
    // warmup or frame count given explicitly.
    const std::string difference = zrWorkloadDifference(blessed, *now);
    if (difference.empty()) return 1;
    *problem = zrMsgWorkloadDiffers(entry->scenario, entry->family, difference);
    return 0;
}

// --bless: what the command line gives, the rest as last blessed (on this renderer, or else
// on another), or the defaults.
int settleBless(RunOptions* options, const ExpectedEntry* old, PictureWorkload* now,
                std::string* problem) {
    // old may be this family's entry or, for a first bless, another family's entry of the same
    // scenario; it only fills the parts left open.
    if (old) {
        if (!options->stepGiven) options->step = old->workload.step;
        if (!options->warmupGiven) options->warmup = old->workload.warmup;
        if (!options->framesGiven) options->frames = old->workload.frames;
    }
    now->step = options->step;
    now->warmup = options->warmup;
    now->frames = options->frames;
    if (options->checkpointCount || !options->checkpointList.empty()) {
        return askedCheckpoints(options, options->frames, &now->checkpoints, problem);
    }
    // Checkpoints are indices into the timed frames, so the old ones are reused only when the
    // frame count is unchanged.
    if (old && old->workload.frames == options->frames && !old->workload.checkpoints.empty()) {
        now->checkpoints = old->workload.checkpoints;
        return 1;
    }
    // The count is the old entry's number of checkpoints, or 4 when there is none, capped at the
    // frame count. With no old entry and 3 frames, it is 3 checkpoints; with an old entry of 6
    // checkpoints and a changed frame count, it is 6 checkpoints spread anew.
    const int count = std::min(old && !old->checkpoints.empty() ? (int)old->checkpoints.size()
                                                                 : defaultBlessCheckpoints,
                               options->frames);
    return zrCheckpointFrames(count, options->frames, &now->checkpoints);
}

// Holds the reference read for one checkpoint and, when it is readable and the same size, its
// comparison with the obtained picture.
struct Comparison {
    bool readable = false;       // the reference picture could be read
    bool sameSize = false;
    std::vector<unsigned char> reference;
    int width = 0, height = 0;
    PictureDifference difference;
};

// Fills c and adds to notes. A checkpoint with no picture name leaves c unreadable, and the caller
// then counts a difference without figures.
void compareWithReference(const PictureTask* task, const ExpectedCheckpoint* expected,
                          const unsigned char* obtained, const CheckpointPictures* pictures,
                          Comparison* c, std::vector<std::string>* notes) {
    if (expected->picture.empty()) return;
    std::string error;
    const std::string path = zrExpectationsPicturePath(&task->expectations, expected->picture);
    if (!zrReadPng(path, &c->reference, &c->width, &c->height, &error, pictures->width,
                   pictures->height)) {
        notes->push_back(zrMsgReferenceUnreadable(error));
        return;
    }
    c->readable = true;
    // When the reference's bytes do not hash to the value in the file, this is only noted; the
    // pixels are still compared.
    if (expected->hasHash && zrHashBytes(c->reference.data(), c->reference.size()) != expected->hash) {
        notes->push_back(zrMsgReferenceDisagrees(path));
    }
    c->sameSize = c->width == pictures->width && c->height == pictures->height;
    // Pictures of different sizes are never compared pixel by pixel.
    if (!c->sameSize) {
        notes->push_back(zrMsgReferenceSize(c->width, c->height, pictures->width, pictures->height));
        return;
    }
    zrComparePictures(obtained, c->reference.data(), c->width, c->height, &c->difference);
}

// The obtained picture, the reference and the difference, side by side in one folder.
int writeMismatch(const RunOptions* options, const RunResult* run, const PictureTask* task,
                  int frame, const unsigned char* obtained, const CheckpointPictures* pictures,
                  const Comparison* c, PictureCheck* check, std::string* error) {
    // One folder per scenario and family, for example "DIFFS/NAME-FAMILY".
    const std::string folder =
        options->differencesPath + "/" + task->name + "-" + run->driver.family;
    if (!makeFolders(folder, error)) return 0;
    // Stale pictures are cleared before anything is written, so the folder holds only this
    // mismatch.
    removeOldDifferences(folder);
    char stem[32];
    // For example, frame 59 gives "/frame-0059-", which is the pattern that removeOldDifferences
    // matches.
    snprintf(stem, sizeof stem, "/frame-%04d-", frame);
    const std::string base = folder + stem;
    if (!zrWritePng(base + "obtained.png", obtained, pictures->width, pictures->height, error)) {
        return 0;
    }
    // The reference is written only when it could be read, and the difference only when the sizes
    // also match.
    if (c->readable &&
        !zrWritePng(base + "reference.png", c->reference.data(), c->width, c->height, error)) {
        return 0;
    }
    if (c->readable && c->sameSize) {
        std::vector<unsigned char> image(c->reference.size());
        zrDifferenceImage(obtained, c->reference.data(), c->width, c->height, image.data());
        if (!zrWritePng(base + "difference.png", image.data(), c->width, c->height, error)) {
            return 0;
        }
    }
    check->folder = absolute(folder);
    return 1;
}

// On a mismatch: what differs between the run and the one the pictures were blessed on.
void noteEnvironment(const BlessedOn* blessed, const RunResult* run, std::vector<std::string>* notes) {
    // The table pairs each part of the blessed environment with what this run has.
    const struct {
        const char* what;
        std::string then, now;
    } parts[] = {
        {"the renderer", blessed->renderer, run->renderer},
        {"Mesa", blessed->mesaVersion, run->driver.mesaVersion},
        {"the video driver", blessed->videoDriver, run->videoDriver},
        {"the visual", blessed->visual, zrVisualText(&run->visual)},
    };
    for (const auto& p : parts) {
        // An empty blessed value is not known, so it never raises a note.
        if (!p.then.empty() && p.then != p.now) {
            notes->push_back(zrMsgBlessedElsewhere(p.what, p.then, p.now));
        }
    }
}

// Pairs each hash of the run with the expected checkpoint at the same position, and returns
// ZR_EXIT_OK, ZR_EXIT_PICTURES_DIFFER or ZR_EXIT_FAILED. Only the first counted difference writes
// its pictures; later ones are only counted.
int compareCheckpoints(const RunOptions* options, RunResult* run,
                       const CheckpointPictures* pictures, const PictureTask* task) {
    PictureCheck* check = &run->pictures.check;
    const ExpectedEntry* entry = &task->entry;
    check->against = task->family;
    // A skip label on the whole entry compares nothing at all.
    if (entry->label == "skip") {
        check->outcome = ZR_CHECK_SKIPPED;
        check->notes.push_back("labelled skip: " + entry->reason);
        return ZR_EXIT_OK;
    }
    check->outcome = ZR_CHECK_MATCH;
    const std::vector<CheckpointHash>& hashes = run->pictures.checkpoints;
    // Pairing is by position, and it stops at the shorter of the two lists.
    for (size_t k = 0; k < hashes.size() && k < entry->checkpoints.size(); ++k) {
        const ExpectedCheckpoint* expected = &entry->checkpoints[k];
        const int frame = expected->frame;
        // A checkpoint's own label overrides the entry's label, and its reason comes with it.
        const std::string label = expected->label.empty() ? entry->label : expected->label;
        const std::string reason = expected->label.empty() ? entry->reason : expected->reason;
        const std::string at = "frame " + std::to_string(frame);
        if (label == "skip") {
            check->notes.push_back(at + " labelled skip: " + reason);
            continue;
        }
        // Checkpoints labelled flaky or broken count as compared; skips do not.
        ++check->compared;
        // An equal hash is a match without reading the reference. A broken checkpoint that now
        // matches is noted, so that its label can be reconsidered.
        if (expected->hasHash && expected->hash == hashes[k].hash) {
            if (label == "broken") check->notes.push_back(zrMsgBrokenMatches(frame, reason));
            continue;
        }
        const unsigned char* obtained = zrCheckpointPicture(pictures, k);
        Comparison c;
        std::vector<std::string> notes;
        compareWithReference(task, expected, obtained, pictures, &c, &notes);
        // Figures exist only when the reference was read and has the same size.
        const bool figures = c.readable && c.sameSize;
        // An exact tolerance never lets a difference through, so it is not tested.
        if (figures && !options->tolerance.exact &&
            zrWithinTolerance(&c.difference, &options->tolerance)) {
            char text[200];
            snprintf(text, sizeof text, "%s differs within the tolerance: PSNR %.2f dB, %.3f %% "
                     "of the pixels", at.c_str(), c.difference.psnrDb,
                     zrDifferingPercent(&c.difference));
            check->notes.push_back(text);
            ++check->withinTolerance;
            continue;
        }
        // A flaky or broken checkpoint that differs is noted but does not change the outcome.
        if (label == "flaky" || label == "broken") {
            check->notes.push_back(at + " differs; labelled " + label + " (" + reason +
                                   "): not counted");
            continue;
        }
        // Once one difference has been counted, later ones only raise the count.
        if (check->outcome == ZR_CHECK_DIFFER) {  // the first one is shown; the rest counted
            ++check->laterDiffering;
            continue;
        }
        check->outcome = ZR_CHECK_DIFFER;
        check->firstFrame = frame;
        check->figures = figures;
        if (figures) {
            check->pixels = c.difference.pixels;
            check->differingPixels = c.difference.differingPixels;
            check->largestDifference = c.difference.largestDifference;
            check->psnrDb = c.difference.psnrDb;
        }
        // Notes about the reference are kept only for the first counted difference.
        check->notes.insert(check->notes.end(), notes.begin(), notes.end());
        std::string error;
        // Failing to write the mismatch pictures fails the run, not only the check.
        if (!writeMismatch(options, run, task, frame, obtained, pictures, &c, check, &error)) {
            zrRunFail(error);
            return ZR_EXIT_FAILED;
        }
    }
    // The environment is described only when something differs.
    if (check->outcome != ZR_CHECK_DIFFER) return ZR_EXIT_OK;
    noteEnvironment(&entry->blessedOn, run, &check->notes);
    return ZR_EXIT_PICTURES_DIFFER;
}

// A picture written beside its final place under a temporary name, renamed over it only
// once the expectations file holds its hash. 0 with the problem; nothing is left then.
int writePictureAside(const std::string& path, const unsigned char* rgb, int width, int height,
                      std::string* temporary, std::string* error) {
    // The picture is encoded in memory first, so an encoding failure leaves no file behind.
    std::string encoded;
    if (!zrEncodePng(rgb, width, height, &encoded)) {
        *error = path + " could not be written: the picture could not be encoded as PNG";
        return 0;
    }
    *temporary = path + ".new-XXXXXX";
    // mkostemp replaces the XXXXXX in place in the string's buffer; O_CLOEXEC keeps the descriptor
    // from child processes.
    const int fd = mkostemp(&(*temporary)[0], O_CLOEXEC);
    if (fd < 0) {
        *error = path + " could not be written: " + strerror(errno);
        return 0;
    }
    // umask can only be read by setting it, so it is set and then restored. The file then gets the
    // mode an ordinary create would give: with umask 022 it is 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    int failure = 0;
    // The loop handles partial writes. An interrupted write is retried, and a write of zero bytes
    // counts as EIO so the loop cannot spin.
    while (failure == 0 && done < encoded.size()) {
        const ssize_t written = write(fd, encoded.data() + done, encoded.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) failure = written < 0 ? errno : EIO;
        else done += (size_t)written;
    }
    // The data is synced before the later rename, so the final name never points at unwritten
    // content.
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0) return 1;
    // On any failure the temporary is removed, so nothing is left behind.
    unlink(temporary->c_str());
    *error = path + " could not be written: " + strerror(failure);
    return 0;
}

void removeAll(const std::vector<std::string>& paths) {
    // Errors are ignored; this only cleans up.
    for (const std::string& path : paths) unlink(path.c_str());
}

// Whether another entry than the one blessed lists the picture: it is never removed then.
bool listedElsewhere(const Expectations* expectations, const ExpectedEntry* entry,
                     const std::string& picture) {
    for (const ExpectedEntry& other : expectations->entries) {
        // The entry being replaced is skipped, so only other entries keep a picture alive.
        if (other.scenario == entry->scenario && other.family == entry->family) continue;
        for (const ExpectedCheckpoint& point : other.checkpoints) {
            if (point.picture == picture) return true;
        }
    }
    return false;
}

// Writes the entry: every path checked and the file's writability tried first; the new
// pictures beside the old ones under temporary names; the file; then the renames. A failure
// before the file is written leaves the pictures and the file as they were.
int blessCheckpoints(const RunResult* run, const CheckpointPictures* pictures,
                     const PictureTask* task) {
    ExpectedEntry entry;
    entry.scenario = task->name;
    entry.family = run->driver.family;
    // The fields are given in the order renderer, GL version, Mesa version, video driver, visual,
    // program.
    entry.blessedOn = {run->renderer, run->glVersion, run->driver.mesaVersion, run->videoDriver,
                       zrVisualText(&run->visual),
                       std::string("tarnwheel-bench ") + ZR_VERSION + " (" + ZR_REVISION + ")"};
    entry.workload = task->workload;
    // old is only this family's entry; labels are never taken from another family's entry.
    const ExpectedEntry* old = task->hasEntry ? &task->entry : nullptr;
    const std::vector<ExpectedCheckpoint> none;
    const std::vector<ExpectedCheckpoint>& before = old ? old->checkpoints : none;
    if (old) {  // labels are a person's judgement: they stay
        entry.label = old->label;
        entry.reason = old->reason;
    }
    const std::vector<CheckpointHash>& hashes = run->pictures.checkpoints;
    std::string error;
    // Each hash of the run gives one checkpoint, in the same order. For frame 59 the picture is
    // "SCENARIO/FAMILY/frame-0059.png".
    for (size_t k = 0; k < hashes.size(); ++k) {
        ExpectedCheckpoint point;
        point.frame = hashes[k].frame;
        point.hasHash = true;
        point.hash = hashes[k].hash;
        point.picture = zrReferencePictureName(entry.scenario, entry.family, point.frame);
        // Labels are matched by frame number, so a checkpoint moved to another frame loses its
        // label.
        for (const ExpectedCheckpoint& earlier : before) {
            if (earlier.frame == point.frame && !earlier.label.empty()) {
                point.label = earlier.label;
                point.reason = earlier.reason;
            }
        }
        // Every path is checked before anything is made or written.
        const std::string outside = pictureOutsideFolder(&task->expectations, point.picture);
        if (!outside.empty()) {
            zrRunFail(outside);
            return ZR_EXIT_FAILED;
        }
        entry.checkpoints.push_back(point);
    }
    const std::string folder = zrExpectationsPicturePath(
        &task->expectations, entry.scenario + "/" + entry.family);
    if (!makeFolders(folder, &error)) {
        zrRunFail(error);
        return ZR_EXIT_FAILED;
    }
    // Writability is tried before any picture is written, so a refusal changes nothing.
    const int refusal = zrCheckFileWritable(task->expectations.path.c_str());
    if (refusal != 0) {
        zrRunFail(task->expectations.path + " could not be written: " + strerror(refusal) +
                  "; no expected picture was changed");
        return ZR_EXIT_FAILED;
    }
    std::vector<std::string> temporaries;
    for (size_t k = 0; k < entry.checkpoints.size(); ++k) {
        const std::string path = zrExpectationsPicturePath(&task->expectations, entry.checkpoints[k].picture);
        std::string temporary;
        // Checkpoint k's picture is the k-th picture of the run, in the same order as the hashes.
        if (!writePictureAside(path, zrCheckpointPicture(pictures, k), pictures->width,
                               pictures->height, &temporary, &error)) {
            // Temporaries already written are removed, so the old pictures stay as they were.
            removeAll(temporaries);
            zrRunFail(error + "; no expected picture was changed");
            return ZR_EXIT_FAILED;
        }
        temporaries.push_back(temporary);
    }
    int code = 0;
    // The text replaces this scenario and family's entry and keeps every other entry as it was
    // read.
    const std::string text = zrExpectationsWith(&task->expectations, entry);
    if (zrWriteFile(task->expectations.path.c_str(), text.data(), text.size(), &code) != ZR_FILE_WRITTEN) {
        removeAll(temporaries);
        zrRunFail(task->expectations.path + " could not be written: " + strerror(code) +
                  "; no expected picture was changed");
        return ZR_EXIT_FAILED;
    }
    // Renames happen only after the file holds the new hashes. Each rename stays within one folder
    // and replaces the old picture in one step.
    for (size_t k = 0; k < temporaries.size(); ++k) {
        const std::string path = zrExpectationsPicturePath(&task->expectations, entry.checkpoints[k].picture);
        if (rename(temporaries[k].c_str(), path.c_str()) != 0) {
            zrRunFail(path + " could not be written: " + strerror(errno) +
                      "; its hash is in the expectations file, the picture is the earlier one");
            unlink(temporaries[k].c_str());
            return ZR_EXIT_FAILED;
        }
    }
    // Pictures of checkpoints the entry no longer has would linger in the repository; one
    // that another entry lists (an entry begun as a copy of another's) is that entry's.
    for (const ExpectedCheckpoint& earlier : before) {
        // A checkpoint with no picture has nothing to remove, and a picture the new entry still
        // names is kept.
        bool kept = earlier.picture.empty();
        for (const ExpectedCheckpoint& now : entry.checkpoints) kept = kept || now.picture == earlier.picture;
        // A picture whose path leads through a link or a non-folder is never removed.
        if (kept || listedElsewhere(&task->expectations, &entry, earlier.picture) ||
            !pictureOutsideFolder(&task->expectations, earlier.picture).empty()) {
            continue;
        }
        const std::string path = zrExpectationsPicturePath(&task->expectations, earlier.picture);
        struct stat status;
        // Only a regular file is removed.
        if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) unlink(path.c_str());
    }
    return ZR_EXIT_OK;
}

std::string checkpointCount(int count) {
    // Chooses the singular for one, for example "1 checkpoint" against "4 checkpoints".
    return std::to_string(count) + (count == 1 ? " checkpoint" : " checkpoints");
}

}  // namespace

// Checks the options before any run, so that a check without expectations or an unwritable bless
// is refused early. 1 when the run may go on, else 0 with the error.
int zrCheckPictureInput(RunOptions* options, std::string* error) {
    if (!options->scenario.empty()) {
        // A named scenario overrides the size, keys, track and name with its own.
        const Scenario* scenario = zrFindScenario(options->scenario);
        if (!scenario) {
            *error = "--scenario " + options->scenario + " is not a scenario of the suite:";
            for (int i = 0; i < suiteScenarioCount; ++i) *error += std::string(" ") + suiteScenarios[i].name;
            return 0;
        }
        options->width = scenario->width;
        options->height = scenario->height;
        options->keyCodes.clear();
        zrParseKeyString(scenario->keys, &options->keyCodes, error);
        options->track = scenario->track ? scenario->track : "";
        options->name = scenario->name;
    }
    // Every checkpoint picture is held until the run ends.
    int width = options->width, height = options->height;
    // In suite mode the room needed is judged by the largest scenario.
    if (options->mode == ZR_MODE_SUITE) {
        for (int i = 0; i < suiteScenarioCount; ++i) {
            width = std::max(width, suiteScenarios[i].width);
            height = std::max(height, suiteScenarios[i].height);
        }
    }
    // The checkpoint count is the --checkpoints count, or else the length of the frame list.
    const size_t count = options->checkpointCount ? (size_t)options->checkpointCount
                                                  : options->checkpointList.size();
    if (!zrCheckpointsFit(count, width, height, error)) return 0;
    // With pictures off, only the memory check applies.
    if (options->pictureMode == ZR_PICTURES_OFF) return 1;
    if (!defaultExpectationsThere(options, error)) return 0;

    Expectations expectations;
    // A missing file is accepted only for a bless, which will create it.
    if (!zrLoadExpectations(expectationsFile(options), options->pictureMode == ZR_PICTURES_BLESS,
                            &expectations, error)) {
        if (options->pictureMode == ZR_PICTURES_CHECK) {
            *error += ": to make it, run the same command with --bless instead of --check";
        }
        return 0;
    }
    if (options->pictureMode == ZR_PICTURES_BLESS) {
        // A bless that could not write the file at the end is refused now, before the run;
        // a folder still to be made is made then.
        const std::string& file = expectations.path;
        const size_t slash = file.rfind('/');
        // The folder keeps its trailing '/'; a bare file name gives ".".
        const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
        struct stat status;
        if (stat(folder.c_str(), &status) == 0 && !zrCheckWritable(file, error)) return 0;
        return 1;
    }
    if (options->pictureMode != ZR_PICTURES_CHECK) return 1;
    // The families are the listed drivers plus the named one; --against replaces them all. With
    // none of these, no entry is checked here, and each run checks its own when it is settled.
    std::vector<std::string> families = options->drivers;
    if (!options->driver.empty()) families.push_back(options->driver);
    if (!options->against.empty()) families = {options->against};
    // Headless, a scenario that needs the accumulation buffer is skipped (or refused for
    // that) whatever its expected pictures.
    std::vector<std::string> names;
    for (int i = 0; i < suiteScenarioCount; ++i) {
        const Scenario* s = &suiteScenarios[i];
        const bool wanted = options->mode == ZR_MODE_SUITE || options->name == s->name;
        // Headless, scenarios that need the accumulation buffer are left out of the lookup.
        if (wanted && !(options->headless && s->needsAccum)) names.push_back(s->name);
    }
    // A name outside the suite is still looked up, so a check of it without an entry is refused
    // here.
    if (options->mode != ZR_MODE_SUITE && !zrFindScenario(options->name)) names.push_back(options->name);
    for (const std::string& family : families) {
        for (const std::string& name : names) {
            // Every scenario must have an entry on every family, so a check fails before it spends
            // any run.
            if (!zrFindExpectation(&expectations, name, family)) {
                *error = zrMsgNoExpectations(name, family, expectations.path);
                return 0;
            }
        }
    }
    return 1;
}

void zrSetRunEnvironment(const RunOptions* options) {
    // The track reaches the run through ZR_TRACK; with none named, the variable is left as it is.
    if (!options->track.empty()) setenv("ZR_TRACK", options->track.c_str(), 1);
    if (options->driver.empty()) return;
    const std::string removed = zrChooseDriver(options->driver);
    if (!removed.empty()) zrRunFail(zrMsgOverrideRemoved(removed, options->driver));
}

int zrSettlePictures(RunOptions* options, RunResult* run, PictureTask* task,
                     std::string* problem) {
    run->driver.asked = options->driver;
    // The family and the Mesa version are derived from the strings that the run reported.
    run->driver.family = zrRendererFamily(run->renderer);
    run->driver.mesaVersion = zrMesaVersion(run->glVersion);
    run->pictures.track = trackOfEnvironment();
    // A driver that was asked for but not obtained refuses the run, rather than checking against
    // the wrong family.
    if (!zrDriverObtained(options->driver, run->renderer)) {
        *problem = zrMsgDriverNotObtained(options->driver, run->renderer);
        return ZR_EXIT_REFUSED;
    }
    // Mesa falls back to its default driver without a word when it cannot use the one named.
    for (const char* variable : {"MESA_LOADER_DRIVER_OVERRIDE", "GALLIUM_DRIVER"}) {
        const char* value = getenv(variable);
        // The variables are checked only when no driver is named.
        if (options->driver.empty() && value && *value && !zrDriverObtained(value, run->renderer)) {
            zrRunFail(zrMsgDriverVariableIgnored(variable, value, run->renderer));
        }
    }
    task->mode = options->pictureMode;
    task->name = options->name;
    PictureWorkload* now = &task->workload;
    now->width = options->width;
    now->height = options->height;
    now->keys = zrKeyString(options->keyCodes);
    now->track = run->pictures.track;
    now->step = options->step;
    now->warmup = options->warmup;
    now->frames = options->frames;
    // With pictures off, only the asked checkpoints are settled, and the run is refused when they
    // do not fit.
    if (task->mode == ZR_PICTURES_OFF) {
        return askedCheckpoints(options, options->frames, &now->checkpoints, problem)
                   ? ZR_EXIT_OK
                   : ZR_EXIT_REFUSED;
    }
    const std::string file = expectationsFile(options);
    if (!zrLoadExpectations(file, task->mode == ZR_PICTURES_BLESS, &task->expectations, problem)) {
        return ZR_EXIT_REFUSED;
    }
    // --against compares this run with another family's pictures.
    task->family = options->against.empty() ? run->driver.family : options->against;
    const ExpectedEntry* entry = zrFindExpectation(&task->expectations, task->name, task->family);
    task->hasEntry = entry != nullptr;
    // The entry is copied into the task, so the task keeps it for the comparison or the bless at
    // the end.
    if (entry) task->entry = *entry;
    if (task->mode == ZR_PICTURES_CHECK) {
        if (!entry) {
            *problem = zrMsgNoExpectations(task->name, task->family, file);
            return ZR_EXIT_REFUSED;
        }
        return settleCheck(options, entry, now, problem) ? ZR_EXIT_OK : ZR_EXIT_REFUSED;
    }
    // A first bless on another renderer runs the workload the scenario already has, so that
    // the two can be compared (--against).
    const ExpectedEntry* model = entry;
    // The model is this family's entry, or else the first entry of the same scenario on any
    // family.
    for (size_t i = 0; !model && i < task->expectations.entries.size(); ++i) {
        if (task->expectations.entries[i].scenario == task->name) model = &task->expectations.entries[i];
    }
    return settleBless(options, model, now, problem) ? ZR_EXIT_OK : ZR_EXIT_REFUSED;
}

int zrFinishPictures(const RunOptions* options, RunResult* run,
                     const CheckpointPictures* pictures, PictureTask* task) {
    // Hashes are computed in every mode, so the checkpoint lines can be printed even with pictures
    // off.
    run->pictures.checkpoints = zrCheckpointHashes(pictures);
    PictureCheck* check = &run->pictures.check;
    *check = PictureCheck();
    if (task->mode == ZR_PICTURES_CHECK) return compareCheckpoints(options, run, pictures, task);
    if (task->mode != ZR_PICTURES_BLESS) return ZR_EXIT_OK;
    const int status = blessCheckpoints(run, pictures, task);
    if (status == ZR_EXIT_OK) {
        check->outcome = ZR_CHECK_BLESSED;
        check->against = run->driver.family;
        // After a bless, compared counts every checkpoint written, and folder names the
        // expectations file.
        check->compared = (int)run->pictures.checkpoints.size();
        check->folder = absolute(task->expectations.path);
    }
    return status;
}

int zrPictureStatus(const RunResult* run) {
    // Only a difference changes the exit status; skipped, blessed and matching checks give
    // ZR_EXIT_OK.
    return run->pictures.check.outcome == ZR_CHECK_DIFFER ? ZR_EXIT_PICTURES_DIFFER : ZR_EXIT_OK;
}

std::string zrCheckpointLines(const RunResult* run) {
    std::string out;
    for (const CheckpointHash& c : run->pictures.checkpoints) {
        out += "checkpoint frame " + std::to_string(c.frame) + "  " + zrHashText(c.hash) + "\n";
    }
    return out;
}

std::string zrPictureCheckLines(const std::string& name, const RunResult* run) {
    const PictureCheck* c = &run->pictures.check;
    const std::string head = "pictures  " + name + ": ";
    std::string out;
    switch (c->outcome) {
    // With no check, nothing is printed, not even notes.
    case ZR_CHECK_NONE: return "";
    case ZR_CHECK_MATCH:
        out = head + checkpointCount(c->compared) + " match the expected pictures (" + c->against;
        if (c->withinTolerance) out += "; " + std::to_string(c->withinTolerance) + " of them within the tolerance";
        out += ")\n";
        break;
    case ZR_CHECK_SKIPPED: out = head + "not compared on " + c->against + "\n"; break;
    case ZR_CHECK_BLESSED:
        out = head + "blessed " + checkpointCount(c->compared) + " for " + c->against + " into " +
              c->folder + ": review the pictures and commit them\n";
        break;
    default: {
        out = head + "frame " + std::to_string(c->firstFrame) +
              " differs from the expected picture (" + c->against + ")";
        if (c->figures) {
            char text[256];
            // The per cent is worked out again here; 0 pixels gives 0.
            const double percent = c->pixels ? 100.0 * (double)c->differingPixels / (double)c->pixels : 0;
            snprintf(text, sizeof text,
                     ": %ld of %ld pixels (%.3f %%), largest channel difference %d, PSNR %.2f dB",
                     c->differingPixels, c->pixels, percent, c->largestDifference, c->psnrDb);
            out += text;
        }
        out += "\n";
        if (c->laterDiffering) {
            out += "pictures  " + std::to_string(c->laterDiffering) + " later " +
                   (c->laterDiffering == 1 ? "checkpoint differs" : "checkpoints differ") + " too\n";
        }
        out += "pictures  obtained, reference and difference in " + c->folder + "\n";
    }
    }
    // Notes follow whatever outcome was printed.
    for (const std::string& note : c->notes) out += "pictures  " + note + "\n";
    return out;
}
