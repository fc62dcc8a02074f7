// Key strings of --keys, through the demo's own key table.
#pragma once

#include <string>
#include <vector>

enum { ZR_RUN_MAX_REPEAT = 100000 };  // <key*N> in a key string

// Key strings: each letter or digit is that key as typed; <ENTER>, <SPACE>, <LEFT>, <RIGHT>,
// <UP> and <DOWN> name the other keys (any letter case); <K*N> presses key K (a name or one
// character) N times. Every key must be bound in the demo's key table; ESC is refused since
// it ends the program. Returns 1 and appends the key codes, or 0 with the problem.
int zrParseKeyString(const char* text, std::vector<int>* codes, std::string* error);
// The canonical spelling of key codes: characters as themselves, named keys in brackets, runs
// of four or more equal keys as <K*N>. Two runs with equal strings press the same keys.
std::string zrKeyString(const std::vector<int>& codes);
