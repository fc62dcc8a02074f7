// Writing and reading the runner's files, the picture as PNG, and its hash.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

// "-" as a result file's name: the standard output (text files only).
#define ZR_STANDARD_OUTPUT "-"

// Writes a result file through zrWriteFile (core/zr_file.h): a link is followed to its target,
// a regular file is replaced whole and keeps its permissions, a device or FIFO is written in
// place, a folder is refused; "-" writes to the standard output. 0 and "PATH could not be
// written: REASON" on failure.
int zrWriteResultFile(const std::string& path, const std::string& content, std::string* error);
// 1 when path can be written that way, checked before a run is measured; otherwise 0 and
// "cannot write PATH: REASON".
int zrCheckWritable(const std::string& path, std::string* error);
int zrReadFile(const std::string& path, std::string* content, std::string* error);
// RGB bytes, bottom row first (as GL reads them), as a PNG with the top row first, written as
// zrWriteResultFile writes.
int zrWritePng(const std::string& path, const unsigned char* rgb, int width, int height,
               std::string* error);
// A PNG file as RGB bytes, bottom row first (as zrWritePng takes them), 8 bits a channel
// whatever the file holds. 0 and the problem when it cannot be read as a picture.
int zrReadPng(const std::string& path, std::vector<unsigned char>* rgb, int* width, int* height,
              std::string* error);
// FNV-1a, 64 bits.
uint64_t zrHashBytes(const unsigned char* bytes, size_t count);
std::string zrHashText(uint64_t hash);
