// reader.h - the screen reader: the shown picture read back into characters.
//
// The library's screen holds 25 text rows of 80 cells of 8 x 16 pixels on pixel value 0 and a
// status line of 80 places of 8 x 8 (scan lines 401..408) on pixel value 3.  Each cell is matched
// against the ROM's 8 x 16 font, each pair of cells against the 16 x 16 glyphs of JIS X 0208, each status
// place against the ROM's 8 x 8 font, in normal and in inverse video.  Tests use it to see what a
// person would see, the headless front end to write text dumps, the terminal front end to draw.
//
// State (reader.cpp): the glyph lookup tables, built on first use, and a picture buffer.
#pragma once

#include <cstdint>
#include <string>

#include "avio_screen.h"

enum : uint8_t {
    READER_UNKNOWN,    // matches nothing: more than two pixel values, or no glyph
    READER_NARROW,     // one cell of the 8 x 16 font, or a status place of the 8 x 8 font
    READER_WIDE_LEFT,  // left cell of a kana or kanji
    READER_WIDE_RIGHT  // right cell of it: the same ch, code, colours and video as the left
};

struct reader_cell {
    uint32_t ch;    // Unicode code point (code page 437 for narrow cells); 0 when unknown
    uint16_t code;  // narrow: the font's 8-bit code; wide: the internal code; unknown: 0
    uint8_t ink;    // pixel value of the glyph's ink; for a blank cell, the background
    uint8_t paper;  // pixel value around the ink
    uint8_t kind;   // READER_UNKNOWN ... READER_WIDE_RIGHT
    bool inverse;   // drawn in inverse video (ink in the background's value)
};
// Unknown cells: paper is the pixel value most of the cell shows, ink the next most common one
// (paper again when there is only one), so that a front end can still give them a colour.

struct reader_screen {
    reader_cell text[AVIO_TEXT_ROWS][AVIO_COLUMNS];  // text rows 0..24, columns 0..79
    reader_cell status[AVIO_COLUMNS];                // the status line's places
};

// Reads the shown picture (vga_snapshot).  Places the picture lacks (fewer than 409 lines) are
// unknown.
void reader_read(reader_screen* out);

// The same from a picture of pixel values 0..15, 640 per line, `lines` lines (at most 480).
void reader_read_pixels(const uint8_t* pixels, int lines, reader_screen* out);
// One row of it: text row `row` (0..24), or the status line for row 25, into out[0..79].  Only
// that row's scan lines of pixels are looked at.
void reader_read_row(const uint8_t* pixels, int lines, int row, reader_cell* out);
// The same for a row that out holds as read before, of which only the cells of columns
// first_column .. last_column have changed since: only the cells whose reading that can change
// are read again (a kana or kanji is two cells, so a change can move how the cells after it pair
// up).  *first_read .. *last_read are the columns read again, whole characters.
void reader_reread_row(const uint8_t* pixels, int lines, int row, int first_column, int last_column,
                       reader_cell* out, int* first_read, int* last_read);

// Text row reading from its display memory instead of its pixels, as reader_read_row and
// reader_reread_row read it from the picture: words holds the row's 16 scan lines of 80 words,
// each the four planes' bytes of eight pixels (plane 0 in the low byte, bit 7 the leftmost
// pixel), as the VGA holds them (vga_lines_differ's copy).  The picture's pixels are not needed.
void reader_read_text_row_words(const uint32_t* words, reader_cell* out);
void reader_reread_text_row_words(const uint32_t* words, int first_column, int last_column,
                                  reader_cell* out, int* first_read, int* last_read);

// The text dump (AVIO_TEXT), in UTF-8, every line ended by "\n": the 25 text rows (one character
// per cell, a kana or kanji once for its double cell, '?' for an unknown cell), the status line,
// then 26 lines of 80 marks, one per cell or place: '#' drawn in inverse video, '.' otherwise.
void reader_text(const reader_screen& s, std::string* utf8);
