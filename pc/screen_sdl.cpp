#include <cstdio>
#include "screen.h"
static bool sdl_open(void) { std::fprintf(stderr, "avio: sdl: not yet\n"); return false; }
static void sdl_present(void) {}
static void sdl_fill_keys(int) {}
static void sdl_key_taken(void) {}
static void sdl_close(void) {}
const screen_frontend screen_sdl = {"sdl", sdl_open, sdl_present, sdl_fill_keys, sdl_key_taken, sdl_close};
