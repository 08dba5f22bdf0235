// keyboard.h - the PC keyboard as the BIOS reports it, for every source of keys: the key
// scripts, the terminal and the window.
//
// A key value is what INT 16h function 00h returns: scan code high, character low.  The keys
// that type no printable character have the values below; a printable ASCII character has the
// scan code of its key on a US keyboard (set 1, as the BIOS reports it), from keyboard_char_key.
#pragma once

#include <cstdint>

enum : uint16_t {
    BIOS_KEY_ESC = 0x011B,
    BIOS_KEY_ENTER = 0x1C0D,
    BIOS_KEY_BACKSPACE = 0x0E08,
    BIOS_KEY_TAB = 0x0F09,
    BIOS_KEY_BACKTAB = 0x0F00,  // Shift+Tab
    BIOS_KEY_UP = 0x4800,
    BIOS_KEY_DOWN = 0x5000,
    BIOS_KEY_LEFT = 0x4B00,
    BIOS_KEY_RIGHT = 0x4D00,
    BIOS_KEY_HOME = 0x4700,
    BIOS_KEY_END = 0x4F00,
    BIOS_KEY_PGUP = 0x4900,
    BIOS_KEY_PGDN = 0x5100,
    BIOS_KEY_INS = 0x5200,
    BIOS_KEY_DEL = 0x5300,
    BIOS_KEY_F1 = 0x3B00  // F1 .. F10 are 3B00h .. 4400h: BIOS_KEY_F1 + ((n - 1) << 8)
};

// The key that types the printable ASCII character c (20h..7Eh) on a US keyboard; 0 for any
// other byte.  Ctrl and a letter, and Alt and a letter, take the scan code of the letter's key.
uint16_t keyboard_char_key(unsigned char c);
