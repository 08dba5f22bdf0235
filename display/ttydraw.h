// ttydraw.h - the screen read back (reader.h), drawn in a terminal as text with colours.
//
// A row of the picture becomes 80 terminal cells: a kana or kanji is its Unicode character across
// its two columns, a narrow cell its code page 437 character, an unknown cell (a picture, such as
// a logo) a Braille pattern whose dots show where its ink is.  Colours are the cells' pixel values
// through the palette; cells drawn in inverse video are sent in inverse.
//
// The renderer keeps a model of what the terminal shows and sends only what differs from it: the
// cells that changed, with the cheapest cursor moves, colour changes only where the colours
// change, an erase to the line's end for blank ends, an insert or delete of characters where a
// row's cells moved sideways (typing or deleting in the middle of a line), and where rows moved
// up or down (a scroll, a line inserted or taken out), the terminal's own move of those rows.
#pragma once

#include <cstdint>
#include <string>

#include "avio_screen.h"
#include "reader.h"

enum : uint8_t {
    TTY_INVERSE = 1,     // inverse video (SGR 7): the terminal shows fg as background
    TTY_WIDE = 2,        // the left column of a character two columns wide
    TTY_RIGHT_HALF = 4,  // the column that a wide character's left column covers
    TTY_UNKNOWN = 8      // the model does not know what the terminal shows here
};

// How a terminal can move rows up and down, as its terminfo entry says.
enum : uint8_t {
    TTY_MOVE_REGION = 1,  // a scroll region (DECSTBM), moved by LF at its bottom and RI at its top
    TTY_MOVE_LINES = 2    // insert and delete line (IL, DL)
};

enum : int {
    TTY_COLUMNS = AVIO_COLUMNS,      // cells of a terminal row that the renderer draws
    TTY_ROWS = AVIO_TEXT_ROWS + 1,   // terminal rows it draws at most: the text rows and the status
    TTY_STATUS_ROW = AVIO_TEXT_ROWS  // the status line as a row of the picture
};

struct tty_cell {
    uint32_t ch;      // Unicode; a right half holds its left half's
    uint32_t fg, bg;  // 0xRRGGBB
    uint8_t flags;    // TTY_*
};

// Picture row `row` (0..24, or TTY_STATUS_ROW) as terminal cells.  cells is the row as read back;
// pixels (640 per line, `lines` lines) the picture it was read from, for unknown cells; rgb the
// colour of each pixel value.  Only columns from .. to, whole characters, are converted.
void ttydraw_row(const reader_cell* cells, int row, const uint8_t* pixels, int lines,
                 const uint8_t rgb[16][3], tty_cell out[TTY_COLUMNS], int from = 0,
                 int to = TTY_COLUMNS - 1);

// An unknown cell as a Braille pattern: a dot for each quarter of a column half that is at least
// a quarter ink, any pixel that differs from `paper` being ink (a cell of height 16 or 8 at x0,
// y0): a stroke of a few pixels shows, so that the letters of a logo can be read.  A cell whose
// ink is too thin for that everywhere still shows it, in its inkiest places; a cell without ink
// is a space.  Lines the picture lacks count as paper.
uint32_t ttydraw_mosaic(const uint8_t* pixels, int lines, int x0, int y0, int height,
                        uint8_t paper);

// What the terminal shows, as far as the renderer knows it.  A new one knows nothing: its first
// update clears the screen.
struct ttydraw_terminal {
    tty_cell cells[TTY_ROWS][TTY_COLUMNS] = {};
    bool known = false;      // cells holds what the terminal shows
    int columns = 80;        // the terminal's width: inserting characters pushes cells past 80
    uint8_t moves = 0;       // TTY_MOVE_*: how it moves rows; 0: moved rows are drawn again
    int row = -1, col = -1;  // the cursor, from 0; -1 where not known
    bool sgr_known = false;  // fg, bg and inverse are the terminal's current attributes
    uint32_t fg = 0, bg = 0;
    bool inverse = false;
    int cursor_shown = -1;  // the terminal's cursor: 1 shown, 0 hidden, -1 not known
};

// Appends to *out what turns the terminal from what *t shows into `want` (terminal rows 0 ..
// rows - 1, 80 cells each), then leaves the terminal's cursor at park_row, park_col (when
// park_row >= 0) and shown or hidden as show_cursor says; updates *t.  Colours as 24-bit values
// when truecolor, else as the nearest of xterm's 256 colours.  `changed`, when given, says which
// rows of want may differ from the last update's: the others are not looked at.  `from`, when
// given, says for each row of want the row of the last update whose cells it mostly shows (-1:
// none): where rows moved, the terminal moves them (t->moves) when that sends fewer bytes than
// drawing them again.  The hint only steers the choice: what the terminal shows is want either way.
void ttydraw_update(const tty_cell (*want)[TTY_COLUMNS], int rows, int park_row, int park_col,
                    bool show_cursor, bool truecolor, ttydraw_terminal* t, std::string* out,
                    const bool* changed = nullptr, const int* from = nullptr);

// Whether two cells look the same: a space shows no ink, so its ink colour does not matter
// unless it is inverse.
bool ttydraw_same(const tty_cell& a, const tty_cell& b);
