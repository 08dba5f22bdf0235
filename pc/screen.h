// screen.h - the seam between the emulated PC and its display front ends.
//
// The machine calls the display layer (display/) through these functions and nothing else:
// screen_start at boot, screen_need at the first use of the screen or the keyboard, and then the
// front end in use, `screen`, to present the shown page, fill the key queue, report a key taken,
// put text on the clipboard (DOS function E3h) and close.  A front end presents the shown page
// (vga_snapshot, then vga_pixel_rgb / vga_border_rgb) and turns the person's keyboard, or a
// script, into BIOS key values (bios_key_push).
#pragma once

#include <cstddef>

// What the keyboard BIOS needs when its queue is empty (fill_keys).
enum screen_need {
    SCREEN_POLL,  // function 01h: push what has come; return at once
    SCREEN_IDLE,  // function 01h again, and the program has changed nothing on the VGA since its
                  // last empty poll: it is spinning for a key, so the front end may show the
                  // picture and sleep until something comes (at most a quarter of a second)
    SCREEN_WAIT   // function 00h: push at least one key; when none will ever come, end the run
                  // (pc_exit)
};

struct screen_frontend {
    const char* name;
    bool (*open)(void);           // reads its settings; false: it has said why on stderr
    void (*present)(void);        // the shown picture may have changed (start address, mode)
    void (*fill_keys)(int need);  // push keys into the BIOS queue, as screen_need says, no more
                                  // than bios_key_room takes: later keys wait in the front end
    void (*key_taken)(void);      // the program has just taken a key (INT 16h function 00h)
    void (*close)(void);          // restore what open changed; also called after a failed open
    // Puts n bytes of UTF-8 text (lines separated by LF, no NUL) on the clipboard of the person's
    // desktop or terminal, where they stay after the call; true when it was handed on.  Null for
    // a front end without a clipboard (headless).
    bool (*clipboard)(const char* utf8, size_t n);
};

// The front end in use, null until it is open (and in tests, which run without one).
extern const screen_frontend* screen;

// At boot: chooses the front end from AVIO_DISPLAY; a bad setting ends the run with status 2.
void screen_start(void);
// Opens the chosen front end the first time the program uses the screen or the keyboard (INT 10h,
// INT 16h, a VGA port), so that a program that only uses DOS, like a converter, never opens a
// window or takes over the terminal.  A front end that cannot open ends the run with status 2.
void screen_need(void);

// Requests to leave that front ends make (pc_leave_request, machine.h), besides a signal's number.
enum : int {
    PC_LEAVE_WINDOW = -1,  // the window was closed
    PC_LEAVE_INPUT = -2    // the terminal has gone, or the key script is used up
};
