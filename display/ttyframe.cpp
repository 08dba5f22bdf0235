// ttyframe.cpp - the shown picture as the bytes that bring a terminal from the last frame to it.
//
// State: the marks and words of the display memory last read, the rows read from it (as read back
// and as terminal cells), which of them were read again, the text rows shown on a short terminal
// and the cursor as last composed, and the renderer's model of the terminal.
#include "ttyframe.h"

#include <algorithm>
#include <cstring>

#include "avio_screen.h"
#include "machine.h"
#include "picture.h"
#include "reader.h"
#include "ttydraw.h"

enum : int {
    ALL_ROWS = AVIO_TEXT_ROWS + 1  // the text rows and the status line: the whole picture
};

static ttydraw_terminal tty_term;                // what the terminal shows
static uint64_t tty_seen[AVIO_PAGE_LINES];       // the marks of the display memory last read
static uint32_t tty_copy[AVIO_PAGE_LINES * 80];  // and its words
static bool tty_copy_valid;     // the rows below hold the last frame, in these lines and colours
static int tty_copy_lines;      // the shown scan lines they were read from
static uint8_t tty_rgb[16][3];  // the colours they were drawn in
static uint8_t tty_pixels[640 * 480];                  // the picture as pixel values
static reader_cell tty_cells[TTY_ROWS][AVIO_COLUMNS];  // each picture row read back
static tty_cell tty_picture[TTY_ROWS][TTY_COLUMNS];    // and as terminal cells
static int tty_inverse_count[TTY_ROWS];   // characters in inverse video, per picture row
static int tty_inverse_column[TTY_ROWS];  // the last of them
static bool tty_row_read[TTY_ROWS];       // picture rows read again since they were last shown
static int tty_top;                       // the first text row shown on a short terminal
static int tty_shown_top = -1;            // tty_top and the cursor as last composed
static int tty_shown_cursor_row = -1, tty_shown_cursor_col = -1;
static bool tty_layout_changed;  // rows or cursor style changed: compose again

void ttyframe_start(void) {
    tty_copy_valid = false;
    tty_top = 0;
}

void ttyframe_forget(int columns) {
    tty_term = ttydraw_terminal{};
    tty_term.columns = columns;
    tty_layout_changed = true;
}

// Reads again the picture rows whose display memory changed since they were last read.  Returns
// whether any did.
static bool read_changed_rows(void) {
    int lines = std::min(vga_shown_lines(), 480);
    uint8_t rgb[16][3];
    picture_colours(rgb);
    if (lines != tty_copy_lines || std::memcmp(rgb, tty_rgb, sizeof rgb) != 0) {
        tty_copy_valid = false;
        tty_copy_lines = lines;
        std::memcpy(tty_rgb, rgb, sizeof rgb);
    }
    bool any = false;
    for (int r = 0; r < TTY_ROWS; r++) {
        // A text row's 16 scan lines; the status line with the margin line above it.
        int first = r < AVIO_TEXT_ROWS ? r * AVIO_CELL_LINES : AVIO_STATUS_MARGIN_LINE;
        int count = r < AVIO_TEXT_ROWS ? AVIO_CELL_LINES : AVIO_PAGE_LINES - first;
        count = std::min(count, lines - first);
        int lo = 0, hi = AVIO_COLUMNS - 1;
        bool changed = count > 0 && vga_lines_changed(first, count, tty_seen) &&
                       vga_lines_differ(first, count, tty_copy, &lo, &hi);
        if (!changed && tty_copy_valid) continue;
        int from = 0, to = TTY_COLUMNS - 1;
        if (tty_copy_valid) {
            // Only the columns whose display memory changed, and the characters that reach them.
            vga_snapshot_lines(tty_pixels, first, count, lo, hi);
            reader_reread_row(tty_pixels, lines, r, lo, hi, tty_cells[r], &from, &to);
        } else {
            if (count > 0) vga_snapshot_lines(tty_pixels, first, count);
            reader_read_row(tty_pixels, lines, r, tty_cells[r]);
        }
        ttydraw_row(tty_cells[r], r, tty_pixels, lines, rgb, tty_picture[r], from, to);
        tty_row_read[r] = true;
        tty_inverse_count[r] = 0;
        for (int c = 0; c < TTY_COLUMNS; c++)
            if ((tty_picture[r][c].flags & (TTY_INVERSE | TTY_RIGHT_HALF)) == TTY_INVERSE) {
                tty_inverse_count[r]++;
                tty_inverse_column[r] = c;
            }
        any = true;
    }
    tty_copy_valid = true;
    return any;
}

// The rows to show and where the program's cursor is, then the renderer.
static void compose(int rows, bool cursor_hidden, bool truecolor, std::string* out) {
    // The program's cursor: its one character in inverse video among the text rows.
    int inverse = 0, cursor_row = -1, cursor_col = -1;
    for (int r = 0; r < AVIO_TEXT_ROWS; r++) {
        inverse += tty_inverse_count[r];
        if (tty_inverse_count[r]) cursor_row = r, cursor_col = tty_inverse_column[r];
    }
    if (inverse != 1) cursor_row = cursor_col = -1;

    bool whole = rows >= ALL_ROWS;
    int shown = whole ? AVIO_TEXT_ROWS : rows - 1;  // text rows on the terminal
    int status_row = shown;
    if (cursor_row >= 0 && cursor_row < tty_top) tty_top = cursor_row;
    if (cursor_row >= tty_top + shown) tty_top = cursor_row - shown + 1;
    tty_top = std::clamp(tty_top, 0, AVIO_TEXT_ROWS - shown);

    // Only the rows whose picture row was read again, or that hold the cursor or held it, are
    // composed again, unless the rows shown moved or the size or style changed.
    bool all = tty_layout_changed || tty_top != tty_shown_top;
    static tty_cell want[TTY_ROWS][TTY_COLUMNS];
    bool changed[TTY_ROWS] = {};
    for (int t = 0; t < shown; t++) {
        int row = tty_top + t;
        if (!all && !tty_row_read[row] && row != cursor_row && row != tty_shown_cursor_row)
            continue;
        changed[t] = true;
        std::memcpy(want[t], tty_picture[row], sizeof want[t]);
        // Where the terminal's cursor shows the cell, the cell is drawn without inverse video:
        // the cursor over an inverse cell would make it look like any other.
        if (row == cursor_row && !cursor_hidden) {
            tty_cell* c = &want[t][cursor_col];
            c->flags &= uint8_t(~TTY_INVERSE);
            if ((c->flags & TTY_WIDE) && cursor_col + 1 < TTY_COLUMNS)
                want[t][cursor_col + 1].flags &= uint8_t(~TTY_INVERSE);
        }
    }
    changed[status_row] = all || tty_row_read[TTY_STATUS_ROW];
    if (changed[status_row])
        std::memcpy(want[status_row], tty_picture[TTY_STATUS_ROW], sizeof want[status_row]);
    bool above = tty_top > 0, below = tty_top + shown < AVIO_TEXT_ROWS;
    if (changed[status_row] && (above || below)) {
        // The marks go in the rightmost two places of the status line that are blank, in inverse
        // video of the status line's ink.
        tty_cell* s = want[status_row];
        uint32_t ink = 0xFFFFFF;
        for (int c = 0; c < TTY_COLUMNS; c++)
            if (s[c].ch != ' ' && !(s[c].flags & (TTY_WIDE | TTY_RIGHT_HALF))) {
                ink = s[c].fg;
                break;
            }
        for (int c = TTY_COLUMNS - 2; c >= 0; c--) {
            auto blank = [&](int k) { return s[k].ch == ' ' && s[k].flags == 0; };
            if (!blank(c) || !blank(c + 1)) continue;
            s[c] = {uint32_t(above ? '^' : ' '), ink, s[c].bg, uint8_t(above ? TTY_INVERSE : 0)};
            s[c + 1] = {uint32_t(below ? 'v' : ' '), ink, s[c].bg,
                        uint8_t(below ? TTY_INVERSE : 0)};
            if (!above) s[c].fg = ink;
            break;
        }
    }
    bool cursor_shown = cursor_row >= tty_top && cursor_row < tty_top + shown;
    ttydraw_update(want, status_row + 1, cursor_shown ? cursor_row - tty_top : -1, cursor_col,
                   cursor_shown && !cursor_hidden, truecolor, &tty_term, out, changed);
    tty_layout_changed = false;
    tty_shown_top = tty_top;
    tty_shown_cursor_row = cursor_row, tty_shown_cursor_col = cursor_col;
    std::memset(tty_row_read, 0, sizeof tty_row_read);
}

void ttyframe_next(int rows, bool cursor_hidden, bool truecolor, std::string* out) {
    if (read_changed_rows() || tty_layout_changed) compose(rows, cursor_hidden, truecolor, out);
}
