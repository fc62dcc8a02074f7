/*
 * Hands the whole run to zrMain and returns its exit status.
 */
#include "app/zr_app.h"

int main() { return zrMain(); }
