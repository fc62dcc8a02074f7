// The key table: each key code and the action it runs, in binding order.
#pragma once

#include "platform/zr_tk.h"

// The rows of the table, ROW(code, action) each, in binding order. The actions are the demo's
// (app/zr_keys.cpp); a reader of the codes alone, as the runner's key strings, expands ROW
// to the code and so needs none of the GL and window code the actions call.
#define ZR_KEY_ROWS(ROW) \
    ROW('0', selectCar0) \
    ROW('1', selectCar1) \
    ROW('2', selectCar2) \
    ROW('3', selectCar3) \
    ROW('a', toggleInset) ROW('A', toggleInset) \
    ROW('b', doNothing) ROW('B', doNothing) \
    ROW('c', toggleAppCulling) ROW('C', toggleAppCulling) \
    ROW('d', toggleDither) ROW('D', toggleDither) \
    ROW('e', doNothing) ROW('E', doNothing) \
    ROW('f', toggleFlush) \
    ROW('F', zrToggleFullScreen) \
    ROW('g', go) ROW('G', go) \
    ROW('h', toggleHelp) ROW('H', toggleHelp) \
    ROW('I', requestImageSave) \
    ROW('j', toggleCars) ROW('J', toggleCars) \
    ROW('k', doNothing) ROW('K', doNothing) \
    ROW('l', doNothing) ROW('L', doNothing) \
    ROW('m', doNothing) ROW('M', doNothing) \
    ROW('n', switchFogStyle) ROW('N', switchFogStyle) \
    ROW('O', toggleFog) ROW('o', toggleFog) \
    ROW('P', toggleView) ROW('p', toggleView) \
    ROW('q', toggleShading) ROW('Q', toggleShading) \
    ROW('r', toggleBackfaceCulling) ROW('R', toggleBackfaceCulling) \
    ROW('S', stop) ROW('s', stop) \
    ROW('t', addCar) \
    ROW('T', removeCar) \
    ROW('u', toggleAccumulate) ROW('U', toggleAccumulate) \
    ROW('V', doNothing) ROW('v', doNothing) \
    ROW('w', toggleWireframe) ROW('W', toggleWireframe) \
    ROW('x', toggleLowDetailCars) ROW('X', toggleLowDetailCars) \
    ROW('y', toggleFeedback) ROW('Y', toggleFeedback) \
    ROW('z', moveAway) \
    ROW('Z', moveCloser) \
    ROW(TK_RETURN, requestStep) \
    ROW(TK_ESCAPE, quit) \
    ROW(TK_SPACE, toggleFrameRate) \
    ROW(TK_LEFT, turnLeft) \
    ROW(TK_RIGHT, turnRight) \
    ROW(TK_UP, lookUp) \
    ROW(TK_DOWN, lookDown)

struct KeyBinding {
    int keyCode;
    void (*action)();
};

// The whole key table in binding order.
extern const KeyBinding keyTable[];
extern const int keyTableSize;

void zrBindKeys();
