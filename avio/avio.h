// avio.h - AVIO: a two-page 640 x 409, 16-colour VGA screen for ASCII, kana and joyo kanji.
//
// A program uses the library between one avio_init and one avio_exit.  All output goes to the
// drawing page (offset avio_visualpage in display memory); avio_pageflip shows it and makes the
// other page, refilled with a copy, the new drawing page.  Results are status bytes (0 success,
// 1 failure) or nothing.
//
// Between library calls the VGA's map mask is 0Fh and its Graphics Controller is in write mode 0.
//
// Page layout, in bytes within a plane: 80 bytes a scan line, 409 scan lines a page; text row r
// (0..24) at page + r * 1280, a cell's 16 scan lines 80 bytes apart; the status line at scan
// lines 400 (margin) and 401..408 (text band).
#pragma once

#include <cstdint>

#include "avio_screen.h"  // the screen layout: text rows, status line, pages
#include "avio_tables.h"  // internal codes and the character tables (JOYO, KANA, CONVERT)
#include "pc.h"

// ---- start-up, shut-down and DOS memory (INITEXIT, DOSALLOC) ------------------------------------

extern uint16_t avio_dosmemseg;  // segment of the DOS block that avio_exit releases; 0 at load

uint8_t avio_init(void);  // graphics mode, fonts, colours, cleared pages: 0, or 1 (no VGA)
uint8_t avio_exit(void);  // text mode 03h again: status of releasing avio_dosmemseg
void libermem(void);      // hands the memory above the program's stack back to DOS
uint8_t dosalloc(uint16_t size, uint16_t* segment);  // size + 1 paragraphs; segment or DOS error
uint8_t dosdealloc(uint16_t segment);                // status of freeing the block

// ---- the VGA screen (VGA640) --------------------------------------------------------------------

extern far_ptr<uint8_t> avio_vidmem;       // display memory, A000h:0000h
extern uint16_t avio_visualpage;           // offset of the drawing page: 0 or 32,720
extern uint8_t (&avio_palette_buf)[17];    // the 16 palette registers and the overscan register
extern uint8_t avio_pal_colors[17 * 3];    // their DAC colours at set-up: red, green, blue
extern far_ptr<uint8_t> avio_font8x8ptr;   // BIOS 8 x 8 font: glyph c at 8c, 1 = ink
extern far_ptr<uint8_t> avio_font8x16ptr;  // BIOS 8 x 16 font: glyph c at 16c, 1 = ink
extern uint8_t TINV;                       // inverse video for glyph output when nonzero
extern uint8_t avio_nodraw;                // nonzero: no drawing, moving or flipping (for tests)

uint8_t avio_hasvga(void);         // 1 when a VGA BIOS is present, else 0
uint8_t avio_setgr(uint8_t flag);  // nonzero: set graphics up; 0: text mode. 1 = no VGA
void avio_get8x8ptr(void);         // fills avio_font8x8ptr
void avio_get8x16ptr(void);        // fills avio_font8x16ptr
void avio_flyback(void);           // returns at the start of a vertical retrace
void avio_pageflip(void);          // show the drawing page; the other page gets a copy
void avio_pal(uint8_t flag);       // nonzero: save and set the colours; 0: restore them
// v: pixel value 0..15 (16: the overscan's DAC entry at set-up; more: no change); RGB 0..63
void avio_modify_color(uint8_t v, uint8_t red, uint8_t green, uint8_t blue);
void avio_clrscr(void);   // both pages to pixel value 0
void avio_clrstat(void);  // status line of the drawing page to pixel value 3

// ---- JIS strings and text resources (CONVERT) ---------------------------------------------------
//
// A JIS string is an array of 16-bit words: element 0 counts the elements in use, itself
// included; the codes follow, all internal codes or all JIS X 0208 codes.  A text resource is an
// array of `unsigned` (as the converter declares it), each holding one 16-bit JIS X 0208 code:
// strings end with 0x0000, the array with 0xFFFF.

extern const unsigned* jtext;                   // the text resource in use; null until set
uint16_t* jis(uint16_t* string);                // internal codes to JIS codes in place; string
uint16_t* internal(uint16_t* string);           // JIS codes to internal codes in place; string
uint16_t* resource(uint16_t n, uint16_t* out);  // string n (from 1) into out, internal; or null

// ---- glyphs, text and pictures (VGA640) ---------------------------------------------------------
//
// Columns 0..79 and text rows 0..24; a kana or kanji takes a double cell (columns c and c + 1).
// The plane mask is the set of planes written: ink drawn with mask 2 shows as pixel value 2 on a
// cleared cell.  TINV nonzero draws inverse video (glyph bytes complemented).  Nothing here waits
// for a retrace or changes the shown page.

void avio_clr8(uint8_t column, uint8_t row);                                // cell to 0, all planes
void avio_clr16(uint8_t column, uint8_t row);                               // double cell to 0
void avio_put8(uint8_t ch, uint8_t column, uint8_t row, uint8_t mask);      // BIOS 8 x 16 glyph
void avio_put16(uint16_t code, uint8_t column, uint8_t row, uint8_t mask);  // kana or kanji
// n glyph words from column on, as avio_put8 (a word below 100h) and avio_put16 (an internal code
// + 100h) draw them in turn, the map mask set once; FFFFh draws nothing in its cell
void avio_putcells(const uint16_t* cells, uint8_t n, uint8_t column, uint8_t row, uint8_t mask);
void avio_fixprint(const char* s, uint8_t column, uint8_t row, uint8_t mask);     // n mod 256 chars
void avio_jprint(const uint16_t* js, uint8_t column, uint8_t row, uint8_t mask);  // at column + 2i
void avio_tategaki(const uint16_t* js, uint8_t column, uint8_t row, uint8_t mask);  // at row + i
void showbitmap(const uint8_t* bitmap, uint8_t x, uint8_t y, uint8_t mask, uint8_t width,
                uint8_t height);  // byte column x, scan line y; bytes written as they are

// ---- the status line (VGA640) -------------------------------------------------------------------

void avio_prstat(const char* s, uint8_t column, uint8_t mask);  // 8 x 8 glyphs on pixel value 3

// ---- scrolling and row shifting (VGA640) --------------------------------------------------------

void avio_SLL(uint8_t row, uint8_t column, uint8_t n);  // cells column + n.. move n to the left
void avio_SLR(uint8_t row, uint8_t column, uint8_t n);  // cells column.. move n to the right
void avio_linedel(uint8_t row, uint8_t column);         // row blank from column to its end
void avio_scrollthru(uint8_t direction, uint8_t row);   // shown page's rows, one row down or up
void avio_scrollrows(uint8_t direction, uint8_t row);   // drawing page's own rows, the same way

// ---- romaji to kana (ROMAKANA) ------------------------------------------------------------------

struct kana_record {
    const char* romaji;  // the key: 1 to 3 letters, all upper case or all lower case
    uint16_t kana;       // below 256 one kana index; else two (first high, second low); FFFFh ends
};
extern const kana_record kana_info[212 + 1];  // upper-case keys, then lower-case; a sentinel
struct spelling_record {
    const char* romaji;    // the key: 1 to 4 characters, lower case
    const char16_t* kana;  // what it gives in hiragana: 1 or 2 characters; null ends the table
};
// The spellings the key table lacks (si, kwa, xa, -), tried where no key matches.
extern const spelling_record kana_spelling[316 + 1];
// A word to a JIS string of kana (and the marks the spellings give): 0, or 1 when it cannot.
uint8_t kanatransl(const char* input, uint16_t* out);

// ---- kanji by reading and by meaning (KANJIREF) -------------------------------------------------
//
// The kanji of JIS X 0208 (all 6,355, from KANJIDIC2) with an on or kun reading, or with a word
// of their English meanings.  The result is their count, 0 when there are none; *kanji then
// points at their internal codes, in the order to show them: the joyo kanji first by school grade
// (1 to 6, then those taught later), then the others, the commonest first within each.
//
// reading: n internal codes of kana, hiragana and katakana alike (みず and ミズ are the same);
// a kun reading with okurigana is found by its stem and by the whole word (た.べる by た and by
// たべる).  word: one word of letters and digits, in any case (water, Water).
uint16_t avio_kanji_by_reading(const uint16_t* reading, uint8_t n, const uint16_t** kanji);
uint16_t avio_kanji_by_meaning(const char* word, const uint16_t** kanji);
