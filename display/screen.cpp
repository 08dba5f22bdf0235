// screen.cpp - choosing and opening the display front end.
//
// AVIO_DISPLAY names it: headless, sdl or tty.  Unset, the first that can serve is taken: sdl when
// a display is there (DISPLAY or WAYLAND_DISPLAY is set and a window opens), tty when standard
// input and output are a terminal, else headless.  State: the chosen front end and whether it has
// been opened.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontends.h"
#include "machine.h"

const screen_frontend* screen;  // the front end in use; null until it is open, and in tests

static const screen_frontend* chosen;  // screen_start's choice, opened by screen_need
static bool chosen_by_default;         // AVIO_DISPLAY was unset: a failing window falls back
static bool opened;                    // screen_need has run

#ifdef AVIO_HAVE_SDL
static const bool window_built = true;
static const screen_frontend* const window = &screen_sdl;
#else
static const bool window_built = false;  // built without SDL2
static const screen_frontend* const window = nullptr;
#endif

static bool has_env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Where no window is: the terminal when the program runs in one, else headless.
static const screen_frontend* terminal_or_headless(void) {
    return isatty(0) && isatty(1) ? &screen_tty : &screen_headless;
}

void screen_start(void) {
    const char* want = std::getenv("AVIO_DISPLAY");
    opened = false;
    chosen_by_default = !want || !*want;
    if (chosen_by_default) {
        bool desktop = has_env("DISPLAY") || has_env("WAYLAND_DISPLAY");
        chosen = window_built && desktop ? window : terminal_or_headless();
        return;
    }
    if (!std::strcmp(want, "headless"))
        chosen = &screen_headless;
    else if (!std::strcmp(want, "tty"))
        chosen = &screen_tty;
    else if (!std::strcmp(want, "sdl") && window_built)
        chosen = window;
    else {
        std::fprintf(stderr, "avio: AVIO_DISPLAY=%s: %s\n", want,
                     !std::strcmp(want, "sdl")
                         ? "this build has no window (it was built without SDL2: install "
                           "libsdl2-dev and build again), use tty or headless"
                         : "unknown display (use headless, sdl or tty)");
        std::exit(2);
    }
}

void screen_need(void) {
    if (opened) return;
    opened = true;
    if (!chosen) return;  // a test that boots without choosing
    if (chosen->open()) {
        screen = chosen;
        return;
    }
    chosen->close();
    // With no setting, a desktop whose window will not open still leaves the terminal or the
    // headless front end; a setting that names the window is kept to.
    if (chosen_by_default && chosen == window) {
        chosen = terminal_or_headless();
        std::fprintf(stderr, "avio: no window; using the %s front end\n", chosen->name);
        if (chosen->open()) {
            screen = chosen;
            return;
        }
        chosen->close();
    }
    std::exit(2);
}
