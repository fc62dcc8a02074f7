// UTF-8 checked by iconv's decoder into UTF-32, which refuses what RFC 3629 refuses (its
// decoder into UTF-8 alone lets code points above U+10FFFF through).
#include "runner/files/zr_run_text.h"

#include <errno.h>
#include <iconv.h>
#include <stdio.h>

#include <vector>

namespace {

// The length of the longest prefix of bytes[0, count) that is well-formed UTF-8 (0 where the
// converter cannot be had, so that every byte is then taken as not well-formed).
size_t wellFormedPrefix(const char* bytes, size_t count) {
    size_t ascii = 0;
    while (ascii < count && (unsigned char)bytes[ascii] < 0x80) ++ascii;
    if (ascii == count) return count;  // the common case, without the converter
    iconv_t decoder = iconv_open("UTF-32LE", "UTF-8");
    if (decoder == (iconv_t)-1) return 0;
    std::vector<char> out(count * 4 + 4);
    char* in = (char*)bytes;
    size_t inLeft = count;
    char* o = out.data();
    size_t outLeft = out.size();
    iconv(decoder, &in, &inLeft, &o, &outLeft);
    iconv_close(decoder);
    return count - inLeft;
}

std::string hexByte(unsigned char byte) {
    char text[8];
    snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

}  // namespace

int zrIsUtf8Text(const std::string& text) {
    return text.find('\0') == std::string::npos && wellFormedPrefix(text.data(), text.size()) == text.size();
}

std::string zrUtf8Escaped(const std::string& text, int controls) {
    if (!controls && zrIsUtf8Text(text)) return text;
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t good = wellFormedPrefix(text.data() + at, text.size() - at);
        for (size_t i = at; i < at + good; ++i) {
            const unsigned char c = (unsigned char)text[i];
            const bool c1 = c == 0xc2 && i + 1 < at + good && (unsigned char)text[i + 1] <= 0x9f;
            if (c == 0 || (controls && (c < 0x20 || c == 0x7f))) {
                out += hexByte(c);
            } else if (controls && c1) {
                out += hexByte(c) + hexByte((unsigned char)text[++i]);
            } else {
                out += (char)c;
            }
        }
        at += good;
        // The byte where the decoder stopped begins no character: written as it is, and the
        // rest read again from the byte after it.
        if (at < text.size()) out += hexByte((unsigned char)text[at++]);
    }
    return out;
}
