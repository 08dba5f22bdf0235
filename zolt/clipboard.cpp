// clipboard.cpp - the text COPY and CUT keep, put on the clipboard of the person's desktop or
// terminal as well, so that it can be pasted into other programs.  PASTE keeps using the kept
// text itself.  A source file of the module ZOLT, over its state (ZOLT.h).
//
// The machine's own DOS function E3h takes the text in UTF-8, lines separated by LF.  It is made
// from the kept cells here: a one-cell character as the character the screen shows for it, a
// kana or kanji once for its two cells.  It goes to DOS through FBUF (free while no file is read
// or written), in pieces when it is longer than FBUF holds: a block may be the whole document.
//
// State: FBUF's fill and whether DOS refused, only during clipboard_put_kept.
#include "ZOLT.h"

enum : uint8_t {
    CLIP_DOS_PUT = 0xE3,  // the machine's own: put text on the clipboard
    CLIP_LAST = 0x00,     // AL: the text ends with this piece
    CLIP_MORE = 0x01,     // AL: more pieces follow
    CLIP_LF = 0x0A
};
enum : uint16_t {
    CLIP_PIECE = 65520,  // FBUF's offsets 10h to FFFFh: a piece never wraps within its segment
    CLIP_CHAR_BYTES = 4  // the longest UTF-8 of one character
};
enum : uint32_t { CLIP_NO_CHARACTER = 0xFFFD };  // U+FFFD REPLACEMENT CHARACTER

static uint16_t clip_fill;    // bytes in FBUF not yet handed to DOS
static uint8_t clip_refused;  // DOS refused a piece: nothing more is handed over

// FBUF's bytes to DOS as the next piece of the text, the last one when `last`.  A refusal (no
// clipboard, as headless) ends the handing over: the rest would go nowhere either.
static void clip_hand_over(uint8_t last) {
    if (clip_refused) return;
    union REGS r = {};
    struct SREGS s;
    segread(&s);
    r.h.ah = CLIP_DOS_PUT;
    r.h.al = last ? CLIP_LAST : CLIP_MORE;
    r.x.cx = clip_fill;
    r.x.dx = FP_OFF(FBUF);
    s.ds = FP_SEG(FBUF);
    int86x(0x21, &r, &r, &s);
    if (r.x.cflag) clip_refused = 1;
    clip_fill = 0;
}

// Code point c as UTF-8 into FBUF; a full FBUF goes to DOS first, so that no character is split.
static void clip_put(uint32_t c) {
    if (clip_fill > CLIP_PIECE - CLIP_CHAR_BYTES) clip_hand_over(0);
    auto byte = [](uint32_t b) { FBUF[clip_fill++] = uint8_t(b); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | c >> 6);
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | c >> 12);
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | c >> 18);
        byte(0x80 | (c >> 12 & 0x3F));
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

// The character of cell v in the text, or 0 for none.  A one-cell character is the one its glyph
// in the ROM font stands for, code page 437's: ASCII 20h..7Eh is itself, and any other byte a file
// brought in (anything but CR and ESC) is what the screen and the terminal show for it (80h Ç,
// B0h ░, 01h ☺, 0Ah ◙, 00h a blank).  So what the person sees is what is pasted, and no control
// character reaches the other program, where a lone 0Ah would split a line.  A kana or kanji is
// its Unicode character, given by its left half; a left half whose code is no character's, which
// no edit makes, is U+FFFD.
static uint32_t clip_character(uint16_t v) {
    if (v <= 0x00FF) return byte2uc[v];
    if (v == RIGHT_HALF) return 0;
    uint32_t c = avio_code_uc(uint16_t(v - CELL_BIAS));
    return c ? c : uint32_t(CLIP_NO_CHARACTER);
}

void clipboard_put_kept(void) {
    clip_fill = 0;
    clip_refused = 0;
    uint32_t at = 0;  // the kept cells of the line being put
    for (uint16_t i = 0; i < kept_lines && !clip_refused; i++) {
        if (i) clip_put(CLIP_LF);
        for (uint32_t j = 0; j < kept_len[i]; j++)
            if (uint32_t c = clip_character(kept_cells[at + j])) clip_put(c);
        at += kept_len[i];
    }
    clip_hand_over(1);
}
