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
// written: REASON; it is kept in KEPT" on failure, the content kept by zrKeepElsewhere.
int zrWriteResultFile(const std::string& path, const std::string& content, std::string* error);
// 1 when path can be written that way, checked before a run is measured; otherwise 0 and
// "cannot write PATH: REASON".
int zrCheckWritable(const std::string& path, std::string* error);
// Content that could not be written where asked, kept in a new file of its own in $TMPDIR (or
// /tmp), else in the working folder: tarnwheel-bench-kept-XXXXXX-NAME. Its path, or "" when
// nothing could take it.
std::string zrKeepElsewhere(const std::string& path, const std::string& content);
// "cannot read PATH: REASON" on failure ("it is a folder" for a folder).
int zrReadFile(const std::string& path, std::string* content, std::string* error);
// A file beside the running program ("pictures/expectations.json" in the program's folder);
// the name as it is when the program's own path cannot be read.
std::string zrBesideProgram(const std::string& name);
// RGB bytes, bottom row first (as GL reads them), as the bytes of a PNG with the top row
// first. 0 when libpng fails.
int zrEncodePng(const unsigned char* rgb, int width, int height, std::string* encoded);
// The same, written as zrWriteResultFile writes.
int zrWritePng(const std::string& path, const unsigned char* rgb, int width, int height,
               std::string* error);
// A PNG file as RGB bytes, bottom row first (as zrWritePng takes them), 8 bits a channel
// whatever the file holds. 0 and the problem when it cannot be read as a picture. Given an
// expected size, a picture whose header declares another one is refused before it is decoded.
int zrReadPng(const std::string& path, std::vector<unsigned char>* rgb, int* width, int* height,
              std::string* error, int expectedWidth = 0, int expectedHeight = 0);
// The same from the file's bytes, read already; name is the file's, for the message.
int zrDecodePng(const std::string& bytes, const std::string& name, std::vector<unsigned char>* rgb,
                int* width, int* height, std::string* error, int expectedWidth = 0,
                int expectedHeight = 0);
// FNV-1a, 64 bits.
uint64_t zrHashBytes(const unsigned char* bytes, size_t count);
std::string zrHashText(uint64_t hash);
