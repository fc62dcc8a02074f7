// Writing and reading the runner's files, the picture as PNG, and its hash.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

// Files: written beside the target and renamed over it, so a file is complete or absent.
int zrWriteFileAtomic(const std::string& path, const std::string& content, std::string* error);
// 1 when path can be written that way: not a folder, and its folder takes a new file.
int zrCheckWritable(const std::string& path, std::string* error);
int zrReadFile(const std::string& path, std::string* content, std::string* error);
// RGB bytes, bottom row first (as GL reads them), as a PNG with the top row first.
int zrWritePng(const std::string& path, const unsigned char* rgb, int width, int height,
               std::string* error);
// A PNG file as RGB bytes, bottom row first (as zrWritePng takes them), 8 bits a channel
// whatever the file holds. 0 and the problem when it cannot be read as a picture.
int zrReadPng(const std::string& path, std::vector<unsigned char>* rgb, int* width, int* height,
              std::string* error);
// FNV-1a, 64 bits.
uint64_t zrHashBytes(const unsigned char* bytes, size_t count);
std::string zrHashText(uint64_t hash);
