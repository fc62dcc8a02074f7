// The whole program started once in the test process, as zrMain starts it once the window
// is open, for every test that draws real frames.
#pragma once

#include <string>
#include <vector>

// Runs the start-up on the first call only (debug lines on); returns what it printed.
const std::string& zrTestStartProgram();

// The back buffer of the 320 x 200 window as RGB bytes, bottom row first, once GL has
// finished drawing: the picture a frame shows before its swap.
std::vector<unsigned char> zrTestReadPixels();
