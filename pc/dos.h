// dos.h - inside DOS (INT 21h): what its memory functions, its file functions and its
// dispatcher share.  Only pc/dos*.cpp include this.
#pragma once

#include <cstdint>

#include "machine.h"

enum : uint8_t {
    DOS_CREATE = 0x3C,        // create or truncate a file
    DOS_OPEN = 0x3D,          // open a file
    DOS_CLOSE = 0x3E,         // close a handle
    DOS_READ = 0x3F,          // read from a handle
    DOS_WRITE = 0x40,         // write to a handle
    DOS_DELETE = 0x41,        // delete a file
    DOS_ATTRIBUTES = 0x43,    // get (AL = 0) or set (AL = 1) a file's attributes
    DOS_IOCTL = 0x44,         // device control; AL = 0: a handle's device information
    DOS_ALLOC = 0x48,         // allocate memory
    DOS_FREE = 0x49,          // free memory
    DOS_RESIZE = 0x4A,        // resize a memory block
    DOS_RENAME = 0x56,        // rename or move a file
    DOS_KEEP_COPY = 0xE0,     // the emulated PC's own: keep a copy of a file, replacing nothing
    DOS_RECOVERY = 0xE1,      // the emulated PC's own: recovery copies of a program's unsaved text
    DOS_LEAVE_AS_KEY = 0xE2,  // the emulated PC's own: a request to leave comes as a key
    DOS_GET_TIME = 0x2C       // the time of day
};
enum : uint16_t {
    DOS_ERR_FILE_NOT_FOUND = 0x02,
    DOS_ERR_PATH_NOT_FOUND = 0x03,
    DOS_ERR_TOO_MANY_OPEN = 0x04,
    DOS_ERR_ACCESS_DENIED = 0x05,
    DOS_ERR_INVALID_HANDLE = 0x06,
    DOS_ERR_ARENA_DESTROYED = 0x07,
    DOS_ERR_NO_MEMORY = 0x08,
    DOS_ERR_INVALID_BLOCK = 0x09,
    DOS_ERR_INVALID_ACCESS = 0x0C,
    DOS_ERR_NOT_SAME_DEVICE = 0x11,
    DOS_ERR_SHARING_VIOLATION = 0x20,  // the file is not the one the name stood for: another's
    DOS_ERR_FILE_EXISTS = 0x50
};

// ---- results -----------------------------------------------------------------------------------

inline void dos_ok(union REGS* r, uint16_t ax) {
    r->x.ax = ax;
    r->x.cflag = 0;
}

inline void dos_fail(union REGS* r, uint16_t error) {
    r->x.ax = error;
    r->x.cflag = 1;
}

// ---- the clipboard (dos_clipboard.cpp) ----------------------------------------------------------

enum : uint8_t {
    DOS_CLIPBOARD = 0xE3,       // the emulated PC's own: put text on the clipboard
    DOS_CLIPBOARD_LAST = 0x00,  // AL: the text ends with this piece (or is all of it)
    DOS_CLIPBOARD_MORE = 0x01   // AL: more pieces follow
};
enum : uint16_t {
    DOS_ERR_INVALID_FUNCTION = 0x01,  // no clipboard: no front end, or one without (headless)
    DOS_ERR_INVALID_DATA = 0x0D,      // the text is no UTF-8, or holds a NUL
    DOS_ERR_GENERAL_FAILURE = 0x1F    // the front end could not take it
};

void dos_clipboard_reset(void);                            // forgets the pieces so far
void dos_clipboard(union REGS* r, const struct SREGS* s);  // E3h

// ---- text beside the keys (keytext.cpp) ---------------------------------------------------------

enum : uint8_t { DOS_KEY_TEXT = 0xE4 };  // the emulated PC's own: the text of the text key taken
void dos_key_text(union REGS* r, const struct SREGS* s);  // E4h

// ---- the dictionary of words (dos_dictionary.cpp) ----------------------------------------------

enum : uint8_t { DOS_DICTIONARY = 0xE5 };  // the emulated PC's own: a reading's words (SKK's)
void dos_dictionary_reset(void);           // the file let go: looked for anew
void dos_dictionary(union REGS* r, const struct SREGS* s);  // E5h

// ---- the memory arena (dos_memory.cpp) ----------------------------------------------------------

void dos_memory_reset(void);    // one block, the program's, owns all memory up to A000h
void dos_alloc(union REGS* r);  // 48h
void dos_free(union REGS* r, const struct SREGS* s);    // 49h
void dos_resize(union REGS* r, const struct SREGS* s);  // 4Ah

// ---- files (dos_files.cpp) ----------------------------------------------------------------------

void dos_create(union REGS* r, const struct SREGS* s);      // 3Ch
void dos_open(union REGS* r, const struct SREGS* s);        // 3Dh
void dos_close(union REGS* r);                              // 3Eh
void dos_read(union REGS* r, const struct SREGS* s);        // 3Fh
void dos_write(union REGS* r, const struct SREGS* s);       // 40h
void dos_delete(union REGS* r, const struct SREGS* s);      // 41h
void dos_attributes(union REGS* r, const struct SREGS* s);  // 43h
void dos_ioctl(union REGS* r);                              // 44h
void dos_rename(union REGS* r, const struct SREGS* s);      // 56h
void dos_keep_copy(union REGS* r, const struct SREGS* s);   // E0h
void dos_recovery(union REGS* r, const struct SREGS* s);    // E1h

void dos_get_time(union REGS* r);  // 2Ch (dos.cpp)
