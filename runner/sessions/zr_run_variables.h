// The variables that --ab adds to B's environment.
#pragma once

#include <string>
#include <vector>

// NAME=VALUE pairs separated by spaces or tabs; names [A-Za-z_][A-Za-z0-9_]*, each at most
// once; values may be empty and hold no quotes or backslashes, since nothing here is a shell
// that would take them away. An empty text adds nothing (B then measures the same as A).
// Returns 1 and sets variables ("NAME=VALUE" each), or 0 with the problem.
int zrParseAbVariables(const char* text, std::vector<std::string>* variables, std::string* error);
// A process environment: base (as environ holds it) with the variables added, each replacing
// one of the same name.
std::vector<std::string> zrEnvironmentWith(const char* const* base, const std::vector<std::string>& variables);
