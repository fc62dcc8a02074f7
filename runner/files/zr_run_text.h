// Text as the runner's files and histories keep it: UTF-8 by RFC 3629 (as iconv reads it), so
// that every kind of history takes it, and bytes that are not written as \xNN.
#pragma once

#include <string>

// 1 when text is well-formed UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF)
// and holds no NUL byte: text that a server in UTF-8 takes as it is.
int zrIsUtf8Text(const std::string& text);
// The text with every byte that is not part of a well-formed character, and every NUL, written
// as \xNN; with controls, also the control characters (C0, DEL, and C1 written in UTF-8), so
// that the result can go on a terminal's line. Well-formed text without them comes back as it is.
std::string zrUtf8Escaped(const std::string& text, int controls);
