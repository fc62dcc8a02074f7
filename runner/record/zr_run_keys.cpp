// Key strings of --keys: the demo's keys as a person presses them, checked against its own
// key table.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "app/zr_keys.h"
#include "platform/zr_tk.h"
#include "runner/record/zr_run_keys.h"
#include "runner/stats/zr_run_numbers.h"

namespace {

// Named keys of key strings, as the help text writes them.
struct NamedKey {
    const char* name;
    int code;
};
const NamedKey namedKeys[] = {
    {"ENTER", TK_RETURN}, {"RETURN", TK_RETURN}, {"SPACE", TK_SPACE}, {"LEFT", TK_LEFT},
    {"RIGHT", TK_RIGHT},  {"UP", TK_UP},         {"DOWN", TK_DOWN},   {"ESC", TK_ESCAPE},
    {"ESCAPE", TK_ESCAPE},
};

// The demo's key table, its codes alone: reading a key string needs none of the actions.
#define ZR_KEY_CODE(code, action) code,
const int boundKeyCodes[] = {ZR_KEY_ROWS(ZR_KEY_CODE)};
#undef ZR_KEY_CODE

bool boundInKeyTable(int code) {
    for (int bound : boundKeyCodes) {
        if (bound == code) return true;
    }
    return false;
}

// A typed key is a letter or a digit, its code the character's; other characters are not
// keys, even where their code equals one (' ' is Space's, '%' Left's).
int typedKeyCode(char c) { return isalnum((unsigned char)c) ? (unsigned char)c : -1; }

// The key a token names: one character, or a name of the table above (any letter case).
int keyCodeOfToken(const std::string& token) {
    if (token.size() == 1) return typedKeyCode(token[0]);
    for (const NamedKey& key : namedKeys) {
        if (strcasecmp(token.c_str(), key.name) == 0) return key.code;
    }
    return -1;
}

std::string describeChar(char c) {
    char text[16];
    if (isprint((unsigned char)c)) {
        snprintf(text, sizeof text, "'%c'", c);
    } else {
        snprintf(text, sizeof text, "byte 0x%02x", (unsigned char)c);
    }
    return text;
}

bool checkKey(int code, const std::string& spelled, std::string* error) {
    if (code == TK_ESCAPE) {
        *error = "--keys: ESC ends the program and cannot be part of a run";
        return false;
    }
    if (code < 0 || !boundInKeyTable(code)) {
        *error = "--keys: " + spelled + " is not a key of the demo (" +
                 "letters and digits as typed; <ENTER> <SPACE> <LEFT> <RIGHT> <UP> <DOWN>)";
        return false;
    }
    return true;
}

}  // namespace

int zrParseKeyString(const char* text, std::vector<int>* codes, std::string* error) {
    for (const char* c = text; *c;) {
        if (*c != '<') {
            if (!checkKey(typedKeyCode(*c), describeChar(*c), error)) return 0;
            codes->push_back((unsigned char)*c);
            ++c;
            continue;
        }
        const char* close = strchr(c, '>');
        if (!close) {
            *error = std::string("--keys: \"") + c + "\" has no closing '>'";
            return 0;
        }
        const std::string inside(c + 1, close - c - 1);
        std::string token = inside;
        long repeat = 1;
        const size_t star = inside.rfind('*');
        if (star != std::string::npos && star > 0) {
            token = inside.substr(0, star);
            if (!zrParseCount(inside.c_str() + star + 1, 1, ZR_RUN_MAX_REPEAT, &repeat)) {
                *error = "--keys: <" + inside + "> wants a count from 1 to " +
                         std::to_string(ZR_RUN_MAX_REPEAT) + " after '*'";
                return 0;
            }
        }
        if (!checkKey(keyCodeOfToken(token), "<" + inside + ">", error)) return 0;
        codes->insert(codes->end(), (size_t)repeat, keyCodeOfToken(token));
        c = close + 1;
    }
    return 1;
}

std::string zrKeyString(const std::vector<int>& codes) {
    std::string text;
    for (size_t i = 0; i < codes.size();) {
        size_t run = 1;
        while (i + run < codes.size() && codes[i + run] == codes[i]) ++run;
        std::string spelled;
        for (const NamedKey& key : namedKeys) {
            if (key.code == codes[i]) {
                spelled = key.name;
                break;
            }
        }
        const bool named = !spelled.empty();
        if (!named) spelled = std::string(1, (char)codes[i]);
        if (run >= 4) {
            text += "<" + spelled + "*" + std::to_string(run) + ">";
        } else {
            for (size_t k = 0; k < run; ++k) text += named ? "<" + spelled + ">" : spelled;
        }
        i += run;
    }
    return text;
}
