// machine.h - inside the emulated PC: its units, their test hooks and the memory map.
//
// Only pc/ itself, the display layer above it (display/) and the tests include this.  The
// library and its programs see pc.h alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc.h"

// ---- memory map (segments) ---------------------------------------------------------------------

enum : uint16_t {
    PC_PROGRAM_MCB = 0x0FFF,   // DOS's memory control block in front of the program's block
    PC_PSP_SEG = 0x1000,       // the program's PSP: 256 bytes, then its data segment
    PC_DGROUP_SEG = 0x1010,    // the program's data segment (near data), 64 KiB, stack at its top
    PC_STACK_SP = 0xFFFE,      // the program's stack pointer as main receives it
    PC_ARENA_END = 0xA000,     // first segment above conventional memory
    PC_VGA_SEG = 0xA000,       // the VGA's display-memory window
    PC_VIDEO_ROM_SEG = 0xC000  // the video BIOS ROM, which holds the fonts
};
enum : uint16_t {
    PC_FONT8X16_OFF = 0x1000,  // 256 glyphs of 16 bytes at C000:1000
    PC_FONT8X8_OFF = 0x2000    // 256 glyphs of 8 bytes at C000:2000
};

// ---- the machine as a whole (machine.cpp) ------------------------------------------------------

void pc_reset(void);            // power-on: memory, VGA (text mode 03h), BIOS key queue, DOS arena
void pc_boot(void);             // once per process, before the first port or interrupt: reset and
                                // open the front end that AVIO_DISPLAY names
void pc_set_vga(bool present);  // test switch: without a VGA, INT 10h 1A00h is unsupported
bool pc_has_vga(void);

[[noreturn]] void pc_fault(const char* fmt, ...);  // something the emulator does not model
[[noreturn]] void pc_exit(int status);             // ends the run: closes the front end

// ---- requests to leave (machine.cpp) -----------------------------------------------------------
//
// A hang-up, SIGTERM, SIGINT, a window closed or an input that ended ask the program to leave.
// One that said it takes such requests (INT 21h E2h) gets the first as the key PC_KEY_LEAVE once
// the keys before it are taken, and ends itself; the run then ends as the request would have ended
// it (by the signal, or status 3 for an input that ended, each after the program's own end).  A
// program that did not say so is ended by the front end at once, as it always was.
// The request is a signal's number, or one of PC_LEAVE_WINDOW and PC_LEAVE_INPUT (screen.h).
// Async-signal-safe.  True when the program takes requests and this one is now pending or was
// absorbed by one pending already; false when the caller must end the run itself: the program
// takes none, or the same signal came again, or a second SIGTERM or SIGINT came.
bool pc_leave_request(int why);
bool pc_leave_pending(void);          // a request is pending: a front end gives no more keys
void pc_leave_as_key(union REGS* r);  // INT 21h E2h: AL = 1 takes requests from now on

// n host bytes to emulated memory at seg:off, and n bytes from there to the host, byte by byte
// as pokeb and peekb move them (the offset wrapping within its segment), in one copy where that
// is the same.  For DOS's reads and writes.
void pc_copy_in(uint16_t seg, uint16_t off, const uint8_t* from, size_t n);
void pc_copy_out(uint16_t seg, uint16_t off, uint8_t* to, size_t n);

// ---- VGA (vga.cpp) -----------------------------------------------------------------------------

void vga_reset(void);             // power-on: mode 03h's registers, cleared planes
void vga_set_mode(uint8_t mode);  // 12h or 03h: registers, palette, DAC, planes cleared
void vga_port_write(uint16_t port, uint8_t value);
uint8_t vga_port_read(uint16_t port);
// The block move within display memory in one step, when that is what the byte loop of movedata
// would do: write mode 1 with all four planes enabled.  The caller has made sure that neither
// range wraps and that the move does not repeat bytes.  Leaves the latches as the loop would (the
// last byte read).  False: nothing done, the caller copies byte by byte.
bool vga_move(uint16_t from, uint16_t to, size_t n);

// Bytes of plain memory into display memory in one step, when that is what the byte loop of
// movedata would do: write mode 0, each byte into the planes of the map mask.  The caller has made
// sure that the range does not wrap.  False: nothing done, the caller writes byte by byte.
bool vga_store(uint16_t to, const uint8_t* from, size_t n);

uint8_t vga_palette_get(uint8_t i);  // attribute controller palette register 0..15
void vga_palette_set(uint8_t i, uint8_t value);
uint8_t vga_overscan_get(void);
void vga_overscan_set(uint8_t value);
void vga_dac_get(uint8_t entry, uint8_t* r, uint8_t* g, uint8_t* b);  // 6 bits each
void vga_dac_set(uint8_t entry, uint8_t r, uint8_t g, uint8_t b);     // keeps the low 6 bits
void vga_refresh(bool on);
bool vga_refresh_on(void);

// Inspection, for the BIOS, the front ends and the tests.
uint8_t vga_mode(void);            // the video mode last set
uint8_t vga_map_mask(void);        // Sequencer 02h
uint8_t vga_gc_mode(void);         // Graphics Controller 05h
uint8_t vga_crtc(uint8_t index);   // CRT controller register
uint16_t vga_start_address(void);  // CRTC 0Ch/0Dh: byte offset of the shown picture
int vga_shown_lines(void);         // scan lines shown, from the vertical display end
int vga_beam_line(void);           // the virtual beam's scan line
uint8_t vga_plane_byte(int plane, uint16_t offset);  // display memory, bypassing the latches

// The shown picture as pixel values (0..15), 640 per scan line, vga_shown_lines() lines from the
// start address; blank (all 0, shown black) while refresh is off.  pixels holds 640 * 480 bytes.
// Returns the number of lines.
int vga_snapshot(uint8_t* pixels);
// The same for scan lines first .. first + count - 1 only, and of those only the pixels of byte
// columns first_column .. last_column (8 pixels each), into their places in pixels.
void vga_snapshot_lines(uint8_t* pixels, int first, int count, int first_column = 0,
                        int last_column = 79);
// Whether the display memory of shown scan lines first .. first + count - 1 may have changed
// since `seen` last took their marks (one word a line, line k at seen[k], from the start address;
// all 0 at first); `seen` takes them now.  A line written again with the same bytes
// counts as changed; one that changed is never missed.  A front end keeps `seen` for what it last
// drew, so that a frame in which nothing changed costs a look at the marks.
bool vga_lines_changed(int first, int count, uint64_t* seen);
// Whether the display memory of those lines differs from `copy` (80 words a line, line k at
// copy + 80 * k, from the start address); where it does, the copy takes the lines' words, and
// *first_column and *last_column (when given) the first and last byte column that differed.  The
// sure answer for the lines whose marks changed.
bool vga_lines_differ(int first, int count, uint32_t* copy, int* first_column = nullptr,
                      int* last_column = nullptr);
// All of display memory counts as written: for whatever writes it other than through pokeb and
// the block moves (a test that fills it).
void vga_memory_written(void);
// Colours are applied last: a pixel value through its palette register to the DAC (6 bits each).
void vga_pixel_rgb(uint8_t pixel, uint8_t rgb[3]);
void vga_border_rgb(uint8_t rgb[3]);  // the overscan colour
// Counts port writes, mode sets and colour changes.  A program that draws does some of these
// between two looks at the keyboard; one that only spins for a key does none (SCREEN_IDLE).
unsigned vga_changes(void);

// ---- BIOS (bios.cpp) ---------------------------------------------------------------------------

void bios_reset(void);  // the BIOS data area: the current mode recorded, an empty key buffer
void bios_int10(union REGS* r, struct SREGS* s);
void bios_int16(union REGS* r);
void bios_key_push(uint16_t key);  // the front end's keys: scan code high, character low
int bios_keys_waiting(void);
int bios_key_room(void);  // keys the buffer takes (15 at most) before it drops them
// The front end's text, n bytes of UTF-8 (an input method's characters, a paste): the key
// PC_KEY_TEXT goes into the buffer where the text came and the text waits beside it (keytext.cpp).
// False, with nothing kept, when the buffer is full: the front end holds the text back as it holds
// keys.  Bytes that are no UTF-8 character, and NUL, are dropped.
bool bios_text_push(const char* utf8, size_t n);

// ---- text beside the keys (keytext.cpp) --------------------------------------------------------
//
// A text waits beside the word of the BIOS buffer that holds its key (word 0 at 0040:001E, 15 at
// 0040:003C).  Taking the key (INT 16h function 00h) makes a text key's text the one that DOS
// function E4h hands out, and forgets what E4h had not handed out of the text before.

enum : int { KEYTEXT_WORDS = 16 };  // the words of the BIOS key buffer
void keytext_reset(void);           // no texts
void keytext_forget_waiting(void);  // the buffer's keys are gone: so are their texts
void keytext_forget(int word);      // another key went into the word: its text is gone
void keytext_add(int word, const char* utf8, size_t n);  // a text key went into the word
// The program took `key` from the word; word -1 for PC_KEY_LEAVE, which lies in none.
void keytext_taken(uint16_t key, int word);
// The UTF-8 character that starts p[0..n) (n > 0): its length, 1 to 4, with its code point in *c
// (when c is not null); 0 when it may be one but n cuts it short; -1 when p[0] starts none (a
// stray or invalid byte, an overlong form, a surrogate, past U+10FFFF).
int pc_utf8_length(const uint8_t* p, size_t n, uint32_t* c);

// ---- DOS (dos.cpp, dos_memory.cpp, dos_files.cpp) -----------------------------------------------

void dos_reset(void);  // the arena: the program's block owns all memory to A000h;
                       // every file handle closed
void dos_int21(union REGS* r, struct SREGS* s);
void dos_end(void);  // the program ends: its open files are closed

// ---- ROM fonts (romfont.cpp, generated) ---------------------------------------------------------

extern const uint8_t romfont_8x8[256 * 8];  // code page 437, top line first, bit 7 leftmost
extern const uint8_t romfont_8x16[256 * 16];
