// screen.cpp - choosing and opening the display front end.
//
// AVIO_DISPLAY names it: headless, sdl or tty.  Unset, the first available of sdl (a display is
// there), tty (standard input and output are a terminal) and headless is taken; this build has
// only the headless front end, so that is the one an unset setting gets.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine.h"
#include "screen.h"

const screen_frontend* screen;  // the front end in use; null until screen_start, and in tests

static const screen_frontend* const frontends[] = {&screen_headless};

void screen_start(void) {
    const char* want = std::getenv("AVIO_DISPLAY");
    const screen_frontend* chosen = nullptr;
    if (!want || !*want) {
        chosen = frontends[0];
    } else {
        for (const screen_frontend* f : frontends)
            if (std::strcmp(f->name, want) == 0) chosen = f;
        if (!chosen) {
            bool known = !std::strcmp(want, "sdl") || !std::strcmp(want, "tty");
            std::fprintf(stderr, "avio: AVIO_DISPLAY=%s: %s\n", want,
                         known ? "that display is not part of this build (use headless)"
                               : "unknown display (use headless, sdl or tty)");
            std::exit(2);
        }
    }
    if (!chosen->open()) std::exit(2);
    screen = chosen;
}
