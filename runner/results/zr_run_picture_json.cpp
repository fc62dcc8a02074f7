// The result file's "driver" and "pictures" objects.
#include <math.h>
#include <stdlib.h>

#include "runner/files/zr_run_files.h"
#include "runner/results/zr_run_picture_json.h"

using json = nlohmann::ordered_json;

namespace {

// The writer indexes this table with a check's outcome value, and the reader stores the position
// of the name it finds. The position of each name must therefore equal the value of its outcome
// constant.
const char* const outcomeNames[] = {"none", "match", "differ", "skipped", "blessed"};
const int outcomeCount = sizeof outcomeNames / sizeof outcomeNames[0];

std::string textOf(const json& object, const char* key) {
    const auto found = object.find(key);
    // A missing key, or a value that is not a string, reads as the empty string.
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

long long integerOf(const json& object, const char* key, long long otherwise) {
    const auto found = object.find(key);
    // Only a JSON integer counts: a number written as 3.0 gives the default instead.
    return found != object.end() && found->is_number_integer() ? found->get<long long>() : otherwise;
}

}  // namespace

json zrDriverJson(const DriverRecord* driver) {
    return json{{"asked", driver->asked},
                {"family", driver->family},
                {"mesa_version", driver->mesaVersion}};
}

json zrPicturesJson(const RunPictures* pictures) {
    json list = json::array();
    for (const CheckpointHash& c : pictures->checkpoints) {
        list.push_back({{"frame", c.frame}, {"hash", zrHashText(c.hash)}});
    }
    json value = {{"track", pictures->track}, {"checkpoints", list}};
    const PictureCheck* c = &pictures->check;
    // A run made without a picture check writes no "check" object.
    if (c->outcome == ZR_CHECK_NONE) return value;
    json check = {{"outcome", outcomeNames[c->outcome]}, {"against", c->against},
                  {"compared", c->compared}, {"within_tolerance", c->withinTolerance}};
    if (c->outcome == ZR_CHECK_DIFFER) {
        check["first_differing_frame"] = c->firstFrame;
        if (c->figures) {
            check["differing_pixels"] = c->differingPixels;
            check["pixels"] = c->pixels;
            check["largest_channel_difference"] = c->largestDifference;
            // Identical pictures have an infinite PSNR, which JSON cannot hold, so it is written
            // as null. A NaN is also written as null.
            check["psnr_db"] = isfinite(c->psnrDb) ? json(c->psnrDb) : json(nullptr);
        }
        check["later_differing"] = c->laterDiffering;
    }
    if (!c->folder.empty()) check["folder"] = c->folder;
    check["notes"] = c->notes;
    value["check"] = check;
    return value;
}

void zrReadDriverJson(const json& value, DriverRecord* driver) {
    if (!value.is_object()) return;
    driver->asked = textOf(value, "asked");
    driver->family = textOf(value, "family");
    driver->mesaVersion = textOf(value, "mesa_version");
}

// Checkpoints are appended to those the record already holds, and any entry that is not an object
// is skipped.
void zrReadPicturesJson(const json& value, RunPictures* pictures) {
    if (!value.is_object()) return;
    pictures->track = textOf(value, "track");
    const auto list = value.find("checkpoints");
    if (list != value.end() && list->is_array()) {
        for (const json& item : *list) {
            if (!item.is_object()) continue;
            CheckpointHash c;
            c.frame = (int)integerOf(item, "frame", 0);
            // Hashes are written as hexadecimal text. A missing or unreadable hash parses as 0.
            c.hash = strtoull(textOf(item, "hash").c_str(), nullptr, 16);
            pictures->checkpoints.push_back(c);
        }
    }
    const auto found = value.find("check");
    if (found == value.end() || !found->is_object()) return;
    const json& check = *found;
    PictureCheck* c = &pictures->check;
    const std::string outcome = textOf(check, "outcome");
    for (int i = 0; i < outcomeCount; ++i) {
        // An outcome name not in the table leaves c->outcome unchanged.
        if (outcome == outcomeNames[i]) c->outcome = i;
    }
    c->against = textOf(check, "against");
    c->compared = (int)integerOf(check, "compared", 0);
    c->withinTolerance = (int)integerOf(check, "within_tolerance", 0);
    // -1 stands for no differing frame, because the writer leaves the field out unless the outcome
    // is a difference.
    c->firstFrame = (int)integerOf(check, "first_differing_frame", -1);
    const auto psnr = check.find("psnr_db");
    // The presence of psnr_db tells whether the writer had figures, since it writes psnr_db only
    // then. A null value reads back as INFINITY, undoing the writer's turning an infinite PSNR
    // into null.
    c->figures = psnr != check.end();
    if (c->figures) c->psnrDb = psnr->is_number() ? psnr->get<double>() : INFINITY;
    c->differingPixels = (long)integerOf(check, "differing_pixels", 0);
    c->pixels = (long)integerOf(check, "pixels", 0);
    c->largestDifference = (int)integerOf(check, "largest_channel_difference", 0);
    c->laterDiffering = (int)integerOf(check, "later_differing", 0);
    c->folder = textOf(check, "folder");
    const auto notes = check.find("notes");
    if (notes != check.end() && notes->is_array()) {
        for (const json& note : *notes) {
            if (note.is_string()) c->notes.push_back(note.get<std::string>());
        }
    }
}
