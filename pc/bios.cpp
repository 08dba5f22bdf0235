// bios.cpp - the video BIOS (INT 10h) and the keyboard BIOS (INT 16h), and the part of the BIOS
// data area (segment 0040h, in conventional memory) that they keep.
//
// The video services are those AVIO uses: set mode 12h or 03h, read the display combination
// code, font information for the 8 x 8 and 8 x 16 ROM fonts, palette, overscan and DAC access, and
// video refresh control.  Anything else stops the emulator.  A mode set records the mode, the
// columns, the character rows less one and the character height in the data area, and font
// information answers from there, as a VGA BIOS does: programming the CRT controller afterwards
// (as AVIO does for its 409 lines) changes none of them.
//
// The keyboard services 00h and 01h work over the PC's key buffer in the data area: 16 words at
// 0040:001E..003D, the head (oldest key) and tail (next free word) offsets at 0040:001A and
// 001C.  One word always stays free, so 15 keys wait at most, and a key typed into a full buffer
// is lost.  The front end fills it when the program asks for a key and none is waiting, and never
// pushes more than bios_key_room says: a front end that can hold keys back does.  Text that no
// key value carries goes beside the keys (keytext.cpp): the key PC_KEY_TEXT in a word of the
// buffer, its text kept beside that word, and taking the key hands the text on.
#include <cstring>

#include "machine.h"
#include "screen.h"

enum : uint16_t { FLAG_ZERO = 0x40 };

enum : uint16_t {
    BDA_SEG = 0x0040,
    BDA_KEY_HEAD = 0x001A,    // word: offset of the oldest key in the buffer
    BDA_KEY_TAIL = 0x001C,    // word: offset where the next key goes
    BDA_KEY_BUFFER = 0x001E,  // 16 words of key values, scan code high
    BDA_KEY_BUFFER_END = 0x003E,
    BDA_VIDEO_MODE = 0x0049,  // byte: the mode last set
    BDA_COLUMNS = 0x004A,     // word: character columns
    BDA_CRTC_PORT = 0x0063,   // word: the CRT controller's index port
    BDA_KEY_START = 0x0080,   // word: offset of the key buffer
    BDA_KEY_END = 0x0082,     // word: offset just past it
    BDA_ROWS = 0x0084,        // byte: character rows on screen, less one
    BDA_CHAR_HEIGHT = 0x0085  // word: scan lines of a character (the font's bytes a glyph)
};
enum : int {
    KEY_BUFFER_BYTES = BDA_KEY_BUFFER_END - BDA_KEY_BUFFER,
    KEY_QUEUE_HOLDS = KEY_BUFFER_BYTES / 2 - 1  // 15: one word stays free, telling full from empty
};
static_assert(KEY_BUFFER_BYTES / 2 == KEYTEXT_WORDS, "a text beside each word of the buffer");

static bool last_poll_empty;        // the last look at the keyboard found no key
static unsigned last_poll_changes;  // vga_changes() at that look

// ---- the BIOS data area ------------------------------------------------------------------------

static uint16_t bda_word(uint16_t off) {
    return uint16_t(peekb(BDA_SEG, off) | peekb(BDA_SEG, uint16_t(off + 1)) << 8);
}
static void bda_set_word(uint16_t off, uint16_t value) {
    pokeb(BDA_SEG, off, uint8_t(value));
    pokeb(BDA_SEG, uint16_t(off + 1), uint8_t(value >> 8));
}

// What a mode set records: both modes have 80 columns of 16-line characters, mode 12h 30 rows
// (480 lines) and mode 03h 25.
static void bda_record_mode(uint8_t mode) {
    pokeb(BDA_SEG, BDA_VIDEO_MODE, mode);
    bda_set_word(BDA_COLUMNS, 80);
    bda_set_word(BDA_CRTC_PORT, 0x3D4);
    pokeb(BDA_SEG, BDA_ROWS, mode == 0x12 ? 30 - 1 : 25 - 1);
    bda_set_word(BDA_CHAR_HEIGHT, 16);
}

static void key_buffer_empty(void) {
    bda_set_word(BDA_KEY_START, BDA_KEY_BUFFER);
    bda_set_word(BDA_KEY_END, BDA_KEY_BUFFER_END);
    bda_set_word(BDA_KEY_HEAD, BDA_KEY_BUFFER);
    bda_set_word(BDA_KEY_TAIL, BDA_KEY_BUFFER);
}

static uint16_t key_next(uint16_t at) {
    at = uint16_t(at + 2);
    return at == BDA_KEY_BUFFER_END ? uint16_t(BDA_KEY_BUFFER) : at;
}

static bool key_pointer_valid(uint16_t at) {
    return at >= BDA_KEY_BUFFER && at < BDA_KEY_BUFFER_END && (at - BDA_KEY_BUFFER) % 2 == 0;
}

// The head and tail of the key buffer.  The data area is ordinary memory that a program may
// overwrite: pointers that leave the buffer empty it rather than send a key anywhere else.
static void key_pointers(uint16_t* head, uint16_t* tail) {
    *head = bda_word(BDA_KEY_HEAD);
    *tail = bda_word(BDA_KEY_TAIL);
    if (key_pointer_valid(*head) && key_pointer_valid(*tail)) return;
    key_buffer_empty();
    keytext_forget_waiting();
    *head = *tail = BDA_KEY_BUFFER;
}

void bios_reset(void) {
    bda_record_mode(vga_mode());
    key_buffer_empty();
    keytext_reset();
    last_poll_empty = false;
}

// ---- keyboard ----------------------------------------------------------------------------------

// The word of the buffer at offset `at`, for the texts beside the keys.
static int key_word(uint16_t at) { return (at - BDA_KEY_BUFFER) / 2; }

void bios_key_push(uint16_t key) {
    uint16_t head, tail;
    key_pointers(&head, &tail);
    if (key_next(tail) == head) return;  // a full buffer loses the key (a real BIOS beeps)
    // A text key pushed as a key has no text: it gets none of an earlier key of that word.
    keytext_forget(key_word(tail));
    bda_set_word(tail, key);
    bda_set_word(BDA_KEY_TAIL, key_next(tail));
}

// The key and its text go in together or not at all: a text without its key would wait for ever.
bool bios_text_push(const char* utf8, size_t n) {
    uint16_t head, tail;
    key_pointers(&head, &tail);
    if (key_next(tail) == head) return false;
    bios_key_push(PC_KEY_TEXT);
    keytext_add(key_word(tail), utf8, n);
    return true;
}

int bios_keys_waiting(void) {
    uint16_t head, tail;
    key_pointers(&head, &tail);
    return (tail - head + KEY_BUFFER_BYTES) % KEY_BUFFER_BYTES / 2;
}

int bios_key_room(void) { return KEY_QUEUE_HOLDS - bios_keys_waiting(); }

static void need_keys(bool wait) {
    // After a request to leave the front end gives no more keys: what it holds is dropped.
    if (bios_keys_waiting() || pc_leave_pending()) return;
    if (!screen) pc_fault("the program asked for a key and there is no key source");
    int need = SCREEN_WAIT;
    if (!wait)
        need = last_poll_empty && vga_changes() == last_poll_changes ? SCREEN_IDLE : SCREEN_POLL;
    screen->fill_keys(need);
    bool none = !bios_keys_waiting();
    if (wait && none && !pc_leave_pending()) pc_fault("the front end gave no key");
    last_poll_empty = !wait && none;
    last_poll_changes = vga_changes();
}

void bios_int16(union REGS* r) {
    uint16_t head, tail;
    switch (r->h.ah) {
    case 0x00:  // wait for a key and take it
        need_keys(true);
        key_pointers(&head, &tail);
        // The keys typed before a request to leave come first; then the request, for good.
        if (head == tail && pc_leave_pending()) {
            r->x.ax = PC_KEY_LEAVE;
            keytext_taken(PC_KEY_LEAVE, -1);
            break;
        }
        r->x.ax = bda_word(head);
        bda_set_word(BDA_KEY_HEAD, key_next(head));
        keytext_taken(r->x.ax, key_word(head));
        screen->key_taken();
        break;
    case 0x01:  // is a key waiting?  ZF clear and AX = the key when one is
        need_keys(false);
        key_pointers(&head, &tail);
        if (head != tail || pc_leave_pending()) {
            r->x.ax = head != tail ? bda_word(head) : uint16_t(PC_KEY_LEAVE);
            r->x.flags &= uint16_t(~FLAG_ZERO);
        } else {
            r->x.flags |= FLAG_ZERO;
        }
        break;
    case 0x02:  // shift flags: the front ends report none
        r->h.al = 0;
        break;
    default: pc_fault("INT 16h function %02Xh is not modelled", r->h.ah);
    }
}

int bioskey(int cmd) {
    REGS r;
    std::memset(&r, 0, sizeof r);
    r.h.ah = uint8_t(cmd);
    int86(0x16, &r, &r);
    if (cmd == 1) return (r.x.flags & FLAG_ZERO) ? 0 : r.x.ax;
    if (cmd == 2) return r.h.al;
    return r.x.ax;
}

// ---- video -------------------------------------------------------------------------------------

static void palette_services(union REGS* r, struct SREGS* s) {
    uint8_t red, green, blue;
    switch (r->h.al) {
    case 0x01:  // set overscan register
        vga_overscan_set(r->h.bh);
        break;
    case 0x09:  // read all palette registers and overscan into ES:DX
        for (uint8_t i = 0; i < 16; i++) pokeb(s->es, uint16_t(r->x.dx + i), vga_palette_get(i));
        pokeb(s->es, uint16_t(r->x.dx + 16), vga_overscan_get());
        break;
    case 0x10:  // set individual DAC register
        vga_dac_set(uint8_t(r->x.bx), r->h.dh, r->h.ch, r->h.cl);
        break;
    case 0x15:  // read individual DAC register
        vga_dac_get(uint8_t(r->x.bx), &red, &green, &blue);
        r->h.dh = red;
        r->h.ch = green;
        r->h.cl = blue;
        break;
    default: pc_fault("INT 10h function 10%02Xh is not modelled", r->h.al);
    }
}

// 1130h: ES:BP the font BH asks for; CX and DL describe the font on screen, as the last mode set
// recorded it (its height, and the character rows less one).
static void font_information(union REGS* r, struct SREGS* s) {
    if (r->h.al != 0x30) pc_fault("INT 10h function 11%02Xh is not modelled", r->h.al);
    switch (r->h.bh) {
    case 0x03:  // the 8 x 8 font; its upper half (128..255) follows right behind
        r->x.bp = PC_FONT8X8_OFF;
        break;
    case 0x06:  // the 8 x 16 font
        r->x.bp = PC_FONT8X16_OFF;
        break;
    default: pc_fault("INT 10h function 1130h, BH = %02Xh is not modelled", r->h.bh);
    }
    s->es = PC_VIDEO_ROM_SEG;
    r->x.cx = bda_word(BDA_CHAR_HEIGHT);
    r->h.dl = peekb(BDA_SEG, BDA_ROWS);
}

void bios_int10(union REGS* r, struct SREGS* s) {
    switch (r->h.ah) {
    case 0x00:  // set video mode
        if (r->h.al & 0x80) pc_fault("INT 10h: a mode set without clearing is not modelled");
        vga_set_mode(r->h.al);
        bda_record_mode(r->h.al);
        break;
    case 0x10: palette_services(r, s); break;
    case 0x11: font_information(r, s); break;
    case 0x12:  // alternate select
        if (r->h.bl != 0x36) pc_fault("INT 10h function 12h, BL = %02Xh is not modelled", r->h.bl);
        vga_refresh(r->h.al == 0x00);
        r->h.al = 0x12;  // function supported
        break;
    case 0x1A:  // display combination code
        if (r->h.al != 0x00) pc_fault("INT 10h function 1A%02Xh is not modelled", r->h.al);
        if (pc_has_vga()) {
            r->h.al = 0x1A;
            r->h.bl = 0x08;  // VGA with analogue colour display
            r->h.bh = 0x00;
        }
        break;
    default: pc_fault("INT 10h function %02Xh is not modelled", r->h.ah);
    }
}
