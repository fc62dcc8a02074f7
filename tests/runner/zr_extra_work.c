/* Preloaded into a run (LD_PRELOAD) to add a known amount of work to every frame: before each
   swap, a loop of exactly ZR_EXTRA_INSTRUCTIONS user-space instructions (two per turn: a
   decrement and a branch). The tests of the instruction meters use it to see that the counted
   frames are the timed frames and nothing else. With ZR_EXTRA_CRASH set, the first swap ends
   the run by SIGSEGV instead: a crash that the tests can preload into any run. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

typedef struct SDL_Window SDL_Window;

void SDL_GL_SwapWindow(SDL_Window* window) {
    static void (*swap)(SDL_Window*) = 0;
    static long turns = -1;
    if (!swap) *(void**)&swap = dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    if (turns < 0) {
        if (getenv("ZR_EXTRA_CRASH")) raise(SIGSEGV);
        const char* text = getenv("ZR_EXTRA_INSTRUCTIONS");
        turns = text ? atol(text) / 2 : 0;
    }
    long left = turns;
    if (left > 0) __asm__ volatile("1: dec %0\n\tjnz 1b" : "+r"(left));
    swap(window);
}
