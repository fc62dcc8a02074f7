// The result file's "driver" and "pictures" objects: written and read back.
#pragma once

#include <nlohmann/json.hpp>

#include "runner/record/zr_run_picture_record.h"

// {"asked": "llvmpipe", "family": "llvmpipe", "mesa_version": "22.3.6"}
nlohmann::ordered_json zrDriverJson(const DriverRecord* driver);
// {"track": "", "checkpoints": [{"frame": 449, "hash": "..."}, ...], "check": {...}}; "check"
// only with --check or --bless. An infinite PSNR (identical pictures) is written as null.
nlohmann::ordered_json zrPicturesJson(const RunPictures* pictures);
// Both read back; fields that are missing (files of older versions) are left empty.
void zrReadDriverJson(const nlohmann::ordered_json& value, DriverRecord* driver);
void zrReadPicturesJson(const nlohmann::ordered_json& value, RunPictures* pictures);
