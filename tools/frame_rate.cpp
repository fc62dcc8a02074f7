// Measures the demo's frame rate: runs the real start-up and frame cycle in a 320 x 200
// window (no vendor box, no key handling) for a number of seconds and prints the rate.
//   zr_frame_rate [SECONDS] [EXTRA_CARS] [ride|watch]
// Run it in the folder that holds the texture pictures.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "app/zr_app.h"
#include "app/zr_options.h"
#include "app/zr_timer.h"
#include "app/zr_tk.h"
#include "track/zr_track.h"

int main(int argc, char** argv) {
    const auto launch = std::chrono::steady_clock::now();
    const double seconds = argc > 1 ? atof(argv[1]) : 10.0;
    const int cars = argc > 2 ? atoi(argv[2]) : 0;
    const bool watch = argc > 3 && strcmp(argv[3], "watch") == 0;

    raceTrack.windowWidth = 320;
    raceTrack.windowHeight = 200;
    strcpy(raceTrack.trackFileName, "track.rg");
    zrLoadTrack(&raceTrack, raceTrack.trackFileName);
    tkInitDisplayMode(162);
    tkInitPosition(0, 0, 320, 200);
    if (!tkInitWindow(windowTitle)) return 1;
    zrReshape(320, 200);
    zrInit();
    zrReshape(320, 200);  // as the toolkit's main loop does when it starts
    extraCars = cars;
    if (watch) rideView = 0;
    zrFrame();
    const double startup =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - launch).count();

    const auto begin = std::chrono::steady_clock::now();
    int frames = 0;
    double elapsed = 0.0;
    while (elapsed < seconds) {
        zrFrame();
        ++frames;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    printf("start-up to first frame: %.3f s\n", startup);
    printf("%d frames in %.2f s: %.1f frames per second (%d extra cars, %s view)\n", frames,
           elapsed, frames / elapsed, cars, watch ? "watch" : "ride");
    tkCloseWindow();
    return 0;
}
