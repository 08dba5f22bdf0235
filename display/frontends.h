// frontends.h - the display front ends that the chooser (screen.cpp) picks from, one file each:
// screen_headless.cpp (a key script, pictures to files), screen_tty.cpp (a terminal) and
// screen_window.cpp (a window: it loads the SDL2 module, screen_sdl.cpp, when it opens).
#pragma once

#include "screen.h"

extern const screen_frontend screen_headless;
extern const screen_frontend screen_tty;
extern const screen_frontend screen_sdl;  // only in a build with SDL2 (AVIO_HAVE_SDL)
