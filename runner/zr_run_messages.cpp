// The runner's messages on standard error, and the texts of its picture checks and driver
// choice in one place.
#include <stdio.h>

#include "runner/zr_run_messages.h"

// The flush makes the line reach standard error before the runner goes on or exits, whatever
// buffering standard error has been given.
void zrRunFail(const std::string& problem) {
    fprintf(stderr, "tarnwheel-bench: %s\n", problem.c_str());
    fflush(stderr);
}

// Takes no parameters, since the refusal does not depend on the scenario or the options.
std::string zrMsgNoAccumulation() {
    return "accumulation (key u) needs an accumulation buffer, and this visual has none: run it "
           "on an X display (xvfb-run offers one), not --headless";
}

namespace {

// Ends in "commit " with a trailing space, so that zrMsgNoExpectations and zrMsgWorkloadDiffers
// can finish the sentence by appending "what it writes" directly.
const char* const blessHint =
    "run the same command with --bless instead of --check, then review and commit ";

}  // namespace

std::string zrMsgNoExpectations(const std::string& scenario, const std::string& family,
                                const std::string& file) {
    return "no expected pictures of scenario " + scenario + " on " + family + " in " + file +
           ": to make them, " + blessHint + "what it writes";
}

std::string zrMsgWorkloadDiffers(const std::string& scenario, const std::string& family,
                                 const std::string& difference) {
    return "the expected pictures of " + scenario + " on " + family + " were made with " +
           difference + ", so they cannot be compared: leave that option out to run the "
           "blessed workload, or, if the change is meant, " + blessHint + "what it writes";
}

// The renderer string is put in quotes, so an empty or unusual renderer name still shows in the
// message.
std::string zrMsgDriverNotObtained(const std::string& asked, const std::string& renderer) {
    return "--driver " + asked + " was asked for, but the renderer obtained is \"" + renderer +
           "\": check that Mesa's software drivers are installed (package libgl1-mesa-dri) "
           "and that nothing else in the environment picks the driver";
}

// Names the variable and its value as given, so that the user sees exactly which setting Mesa
// passed over.
std::string zrMsgDriverVariableIgnored(const std::string& variable, const std::string& value,
                                       const std::string& renderer) {
    return "warning: " + variable + "=" + value + " is set, but the renderer obtained is \"" +
           renderer + "\": Mesa did not take it; use --driver llvmpipe or --driver softpipe, "
           "which checks what it gets";
}

// The value is repeated so that the user can set the override again when running without --driver.
std::string zrMsgOverrideRemoved(const std::string& value, const std::string& driver) {
    return "warning: MESA_LOADER_DRIVER_OVERRIDE=" + value + " is left out so that --driver " +
           driver + " takes effect; leave out --driver to run with the override";
}

std::string zrMsgBlessedElsewhere(const std::string& what, const std::string& blessed,
                                  const std::string& now) {
    return "blessed with " + what + " " + blessed + ", this run has " + now +
           ": that alone may change pixels; if the pictures look right, bless them for this one";
}

std::string zrMsgReferenceUnreadable(const std::string& problem) {
    return problem + ": no figures and no difference picture; bless anew to restore it";
}

std::string zrMsgReferenceDisagrees(const std::string& path) {
    return "the reference picture " + path + " is not the one its hash records: the "
           "expectations file and its pictures disagree; bless anew to set both";
}

// Each size is written as WIDTHxHEIGHT with std::to_string. For example, 320, 200, 640, 480 gives
// "the reference picture is 320x200 and this one 640x480".
std::string zrMsgReferenceSize(int width, int height, int obtainedWidth, int obtainedHeight) {
    return "the reference picture is " + std::to_string(width) + "x" + std::to_string(height) +
           " and this one " + std::to_string(obtainedWidth) + "x" +
           std::to_string(obtainedHeight) + ": no difference picture; check the window size "
           "(a window manager may have resized it)";
}

// The frame number is the only number in the text, and the reason is shown in parentheses exactly
// as it was labelled.
std::string zrMsgBrokenMatches(int frame, const std::string& reason) {
    return "frame " + std::to_string(frame) + " is labelled broken (" + reason +
           ") but now matches its expected picture: remove the label if it is mended";
}
