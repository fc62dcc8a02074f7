// The key table: each key code and the action it runs, in binding order.
#pragma once

struct KeyBinding {
    int keyCode;
    void (*action)();
};

// The whole key table in binding order.
extern const KeyBinding keyTable[];
extern const int keyTableSize;

void zrBindKeys();
