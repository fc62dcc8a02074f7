// Numbers on the runner's command line, strictly: nothing around them, no sign, no hex.
#pragma once

// A whole non-negative decimal number in [low, high], nothing else around it.
bool zrParseCount(const char* text, long low, long high, long* value);
// A decimal number (no sign, no hex, no inf or nan spelled out); end is set past it.
bool zrParseDecimal(const char* text, const char** end, double* value);
