// window_module.h - the seam between the window front end (screen_window.cpp, in every program)
// and the SDL2 module it loads when the window is chosen (screen_sdl.cpp, built as avio_sdl.so).
//
// Only the module links SDL2, so that a program that runs headless or in a terminal maps none of
// it.  The module reaches the machine through the host table it is handed, never by symbol: it
// works with any program, whatever that program exports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen.h"

struct window_host {
    int (*shown_rgb)(uint8_t* rgb);      // the shown picture, 8-bit RGB, 640 x 480 at most
                                         // (picture_shown_rgb_into); returns its lines
    void (*border_rgb)(uint8_t rgb[3]);  // the border colour, 8 bits each (picture_border)
    // Whether anything the window shows may differ from the last call: the display memory of the
    // shown lines, the start address, the line count, the 16 pixel colours, the border colour,
    // whether refresh is on.  True at the first call.  It costs one comparison of the shown
    // lines' display memory, so that a frame in which nothing changed skips shown_rgb.
    bool (*shown_changed)(void);
    int (*shown_lines)(void);               // vga_shown_lines
    void (*key_push)(uint16_t key);         // bios_key_push
    int (*keys_waiting)(void);              // bios_keys_waiting
    int (*key_room)(void);                  // bios_key_room: keys the BIOS takes before it drops
    uint16_t (*char_key)(unsigned char c);  // keyboard_char_key
    void (*exit)(int status);               // pc_exit: does not return
    bool (*leave_request)(int why);         // pc_leave_request
    bool (*leave_pending)(void);            // pc_leave_pending
    // bios_text_push: text beside the keys, as the key PC_KEY_TEXT; false when the BIOS buffer
    // is full, nothing kept.  Last, so that the members before it keep their places.
    bool (*text_push)(const char* utf8, size_t n);
};

// The program's side of the seam, as screen_window.cpp hands it to the module.
extern const window_host window_machine;

// The module's one entry point, looked up by this name: keeps host (which must outlive the
// module) and returns the window front end.
#define WINDOW_MODULE_ENTRY "window_module_frontend"
extern "C" const screen_frontend* window_module_frontend(const window_host* host);
typedef const screen_frontend* window_module_entry(const window_host* host);
