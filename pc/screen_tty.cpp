#include <cstdio>
#include "screen.h"
static bool tty_open(void) { std::fprintf(stderr, "avio: tty: not yet\n"); return false; }
static void tty_present(void) {}
static void tty_fill_keys(int) {}
static void tty_key_taken(void) {}
static void tty_close(void) {}
const screen_frontend screen_tty = {"tty", tty_open, tty_present, tty_fill_keys, tty_key_taken, tty_close};
