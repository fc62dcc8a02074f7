// Ride motion of the lead car under a simple energy rule, and the placement of the cars
// that follow it.
#include <math.h>

#include "core/zr_options.h"
#include "track/zr_track.h"
#include "view/zr_view.h"

static const float gravity = 9.81f;
static const float kineticFactor = 0.5f;
static const float minimumSpeed = 2.0f;
static const float carSpacing = 0.25f;  // parameter units between neighbouring cars

void zrRideInit(Track* track) {
    track->trackLength = zrArcLength(track, track->paramStart, track->paramEnd);
    track->paramPerLength = (track->paramEnd - track->paramStart) / track->trackLength;
    zrTrackFrame(track, track->param, &track->frame);
    zrUpdateView(track, track->param, &track->viewer, rideView);
    track->height = track->frame.position.z;
    track->prevHeight = track->height;
    track->timeStep = 0.0f;
}

// Uses the height change of the previous step, so the rule lags one step behind the car.
float zrRideSpeed(Track* track) {
    const float energy = gravity * track->prevHeight +
                         kineticFactor * track->speed * track->speed -
                         gravity * track->height;
    float speed = minimumSpeed;
    if (energy > 0.0f) {
        speed = sqrtf(2.0f * energy);
        if (speed < minimumSpeed) speed = minimumSpeed;
    }
    track->speed = speed;
    return track->speed * track->timeStep;
}

// One ratio for the whole loop: the ground speed varies where the parameter runs unevenly.
float zrRideDistance(Track* track) { return zrRideSpeed(track) * track->paramPerLength; }

float zrAdvanceParam(const Track* track, float param, float delta) {
    float x = param + delta;
    if (x > track->paramEnd) x = x - track->paramEnd + track->paramStart;
    return x;
}

void zrRideStep(Track* track) {
    const float delta = zrRideDistance(track);
    track->param = zrAdvanceParam(track, track->param, delta);
    zrTrackFrame(track, track->param, &track->frame);
    zrUpdateView(track, track->param, &track->viewer, rideView);
    track->prevHeight = track->height;
    track->height = track->frame.position.z;
}

float zrCarParam(const Track* track, int carIndex) {
    const float start = track->paramStart;
    const float end = track->paramEnd;
    float x = track->param - carSpacing * (float)carIndex;
    if (x > end) {
        x = start + (x - end);
    } else if (x < start) {
        x = end - (start - x);
    }
    if (x >= start && x <= end) return x;

    // Forty cars or more reach round the whole loop: keep wrapping until the parameter is
    // back on the track. Far out, whole loops are dropped at once first, so that each float
    // step below still moves x (and the loop stays short).
    const float span = end - start;
    if (x < start - 1000.0f * span || x > end + 1000.0f * span) {
        double rest = fmod((double)x - start, (double)span);
        if (rest < 0.0) rest += span;
        x = (float)(start + rest);
    }
    while (x < start) x = end - (start - x);
    while (x > end) x = start + (x - end);
    return x;
}
