// The rows of the help overlay (key h).
#include "data/zr_data.h"

// Sized by ZR_HELP_ROWS, so a twenty-second string fails to compile, while a row taken out leaves
// the last entry a null pointer. The first two rows are the column heading and a spacer; each
// later row pairs a key with its effect.
const char* const helpRows[ZR_HELP_ROWS] = {
    " Key       Description",
    "",
    " S/s       Stop",
    " G/g       Go",
    " J/j       Show Car(s) (Toggle)",
    " Q/q       Shade Model (Toggle)",
    " D/d       Dither (Toggle)",
    " O/o       Fog (Toggle)",
    " W/w       Wire Frame (Toggle)",
    " T/t       Add/Remove Cars (Count)",
    " R/r       Backface Removal (Toggle)",
    " P/p       Change View",
    " H/h       Display Help (Toggle)",
    " Z/z       Increase/Decreas Viewing Distance",
    " C/c       Application Culling (Toggle)",
    " F         Full Screen Mode (Toggle)(WIN32)",
    " 0,1,2,3   Select Car n",
    "<ENTER>    Single Step (when stationary)",
    "<ESC>      Quit",
    "<SPACE>    Display Frame Rate",
    "<ARROW>    Change View Direction",
};
