// The key table: what each key does.
#include "app/zr_keys.h"

#include "app/zr_app.h"
#include "app/zr_layout.h"
#include "core/zr_options.h"
#include "platform/zr_tk.h"
#include "render/zr_render.h"
#include "track/zr_track.h"

namespace {

// 0 becomes 1, anything else 0.
void toggle(int* value) { *value = (*value == 0) ? 1 : 0; }

void selectCar0() { selectedCar = 0; }
// Car n can be chosen only when at least n extra cars exist; otherwise the key leaves the
// selection as it was.
void selectCar1() { if (extraCars >= 1) selectedCar = 1; }
void selectCar2() { if (extraCars >= 2) selectedCar = 2; }
void selectCar3() { if (extraCars >= 3) selectedCar = 3; }
void toggleInset() { toggle(&showInset); }
// Keys bound to this still count as matched, so tkDispatchKey returns 1 for them.
void doNothing() {}
void toggleAppCulling() { toggle(&appCulling); }
void toggleDither() { toggle(&dither); }
void toggleFlush() { toggle(&flushAfterDraw); }
void go() { stopped = 0; }
void toggleHelp() { toggle(&showHelp); }
void requestImageSave() { saveImageRequest = 1; }
void toggleCars() { toggle(&showCars); }
// Reads fogMode before flipping it: with fogMode 0 it sets up style 1, then fogMode becomes 1.
void switchFogStyle() {
    zrSetupFog(fogMode == 0 ? 1 : 0);
    toggle(&fogMode);
}
void toggleFog() { toggle(&fogEnabled); }
void toggleView() { toggle(&rideView); }
void toggleShading() { toggle(&smoothShading); }
void toggleBackfaceCulling() { toggle(&backfaceCulling); }
void stop() { stopped = 1; }
void addCar() { extraCars = extraCars + 1; }
// Never goes below zero; a selection past the remaining cars drops to the last one, e.g. extraCars
// 2 and selectedCar 2 become 1 and 1.
void removeCar() {
    if (extraCars > 0) extraCars = extraCars - 1;
    if (selectedCar > extraCars) selectedCar = extraCars;
}
void toggleAccumulate() { toggle(&accumulate); }
void toggleWireframe() { toggle(&wireframe); }
void toggleLowDetailCars() { toggle(&lowDetailCars); }
void toggleFeedback() { toggle(&feedbackStats); }
// The distance changes by the double 0.1 and is stored back as a float.
void moveAway() { raceTrack.viewer.viewDistance = (float)(raceTrack.viewer.viewDistance + 0.1); }
void moveCloser() { raceTrack.viewer.viewDistance = (float)(raceTrack.viewer.viewDistance - 0.1); }
void requestStep() { singleStep = 1; }
// zrQuit frees the display lists and sections and ends the process with status 1.
void quit() { zrQuit(); }
void toggleFrameRate() { toggle(&showFrameRate); }
void turnLeft() { viewYaw = viewYaw - 1.0f; }
void turnRight() { viewYaw = viewYaw + 1.0f; }
void lookUp() { viewPitch = viewPitch + 1.0f; }
void lookDown() { viewPitch = viewPitch - 1.0f; }

}  // namespace

#define ZR_KEY_BINDING(code, action) {code, action},
// Each row becomes one {code, action} initialiser, in ZR_KEY_ROWS order.
const KeyBinding keyTable[] = {ZR_KEY_ROWS(ZR_KEY_BINDING)};
#undef ZR_KEY_BINDING

const int keyTableSize = sizeof keyTable / sizeof keyTable[0];

void zrBindKeys() {
    // Registers the bindings in table order, which is the order tkDispatchKey runs them.
    for (int i = 0; i < keyTableSize; ++i) tkBindKey(keyTable[i].keyCode, keyTable[i].action);
}
