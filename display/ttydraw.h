// ttydraw.h - the screen read back (reader.h), drawn in a terminal as text with colours.
//
// 26 terminal rows of 80 columns: the 25 text rows, then the status line.  A kana or kanji is its
// Unicode character across its two columns, a narrow cell its code page 437 character, an
// unknown cell (a picture, such as a logo) a block element that shows where its ink is.
// Colours are the cells' pixel values through the palette: as 24-bit colours, or as the nearest
// of xterm's 256.  Cells drawn in inverse video are sent in inverse.
#pragma once

#include <cstdint>
#include <string>

#include "reader.h"

struct ttydraw_frame {
    std::string
        rows[AVIO_TEXT_ROWS + 1];  // what each terminal row was last sent as; empty: not yet sent
};

// Appends to *out what turns the terminal from `last` into screen s, and updates last: only the
// rows that differ are rewritten, each from its first column, leaving the colours reset.
// pixels (640 per line, `lines` lines) is the picture s was read from, for unknown cells; rgb the
// colour of each pixel value.
void ttydraw_update(const reader_screen& s, const uint8_t* pixels, int lines,
                    const uint8_t rgb[16][3], bool truecolor, ttydraw_frame* last,
                    std::string* out);
