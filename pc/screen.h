// screen.h - the seam between the emulated PC and its display front ends.
//
// A front end presents the shown page (vga_snapshot, then vga_pixel_rgb / vga_border_rgb) and
// turns the person's keyboard, or a script, into BIOS key values (bios_key_push).  One file each:
// screen_headless.cpp, and later a window and a terminal.
#pragma once

struct screen_frontend {
    const char* name;
    bool (*open)(void);          // reads its settings; false: it has said why on stderr
    void (*present)(void);       // the shown picture may have changed (start address, mode)
    void (*fill_keys)(bool wait);// push keys into the BIOS queue; with wait, at least one, and
                                 // when none will ever come, end the run (pc_exit)
    void (*key_taken)(void);     // the program has just taken a key (INT 16h function 00h)
    void (*close)(void);         // restore what open changed
};

extern const screen_frontend screen_headless;

// The front end in use: chosen from AVIO_DISPLAY and opened by screen_start (the run ends with
// status 2 when the setting is bad), closed at exit.
extern const screen_frontend* screen;
void screen_start(void);
