// ttyframe.cpp - the shown picture as the bytes that bring a terminal from the last frame to it.
//
// A text row whose display memory changed across more than a few columns, or in a frame where
// many rows changed, is looked for among the last frame's rows beside it (up to MOVE_FARTHEST rows
// away), by its lines' marks (a block move takes them along) and else by its words: where one held
// the same words, or the same but for a few columns (the cursor's cell), the row's cells are that
// row's, read again only in those columns, and the renderer is told that the row came from there,
// so that a scroll, a line put in or taken out, moves the rows on the terminal instead of drawing
// them again.  Rows are read from their display memory, not from their pixels (reader.h).
//
// State: the marks and words of the display memory last read, the rows read from it (as read back
// and as terminal cells), which of them were read again and where each came from, the text rows
// shown on a short terminal and the cursor as last composed, and the renderer's model of the
// terminal.
#include "ttyframe.h"

#include <algorithm>
#include <cstring>

#include "avio_screen.h"
#include "machine.h"
#include "picture.h"
#include "reader.h"
#include "ttydraw.h"

enum : int {
    ALL_ROWS = AVIO_TEXT_ROWS + 1,          // the text rows and the status line: the whole picture
    ROW_WORDS = int(AVIO_CELL_LINES) * 80,  // a text row's words of display memory
    // A row whose words changed in more columns than this is looked for in the rows beside it;
    // a typed character or a cursor's step changes fewer.
    NARROW_CHANGE = 4,
    MANY_ROWS = 3,     // text rows changed in a frame where rows may have moved
    MOVED_ROWS = 2,    // rows that came whole from others where the renderer may move rows
    MOVE_FARTHEST = 2  // how far from its place a row is looked for
};

static ttydraw_terminal tty_term;                // what the terminal shows
static uint64_t tty_seen[AVIO_PAGE_LINES];       // the marks of the display memory last read
static uint32_t tty_copy[AVIO_PAGE_LINES * 80];  // and its words
static uint64_t tty_seen_before[AVIO_TEXT_ROWS * AVIO_CELL_LINES];  // the text rows' marks before
static bool tty_copy_valid;     // the rows below hold the last frame, in these lines and colours
static int tty_copy_lines;      // the shown scan lines they were read from
static uint8_t tty_rgb[16][3];  // the colours they were drawn in
static uint8_t tty_pixels[640 * 480];                  // the picture as pixel values
static reader_cell tty_cells[TTY_ROWS][AVIO_COLUMNS];  // each picture row read back
static tty_cell tty_picture[TTY_ROWS][TTY_COLUMNS];    // and as terminal cells
static int tty_inverse_count[TTY_ROWS];   // characters in inverse video, per picture row
static int tty_inverse_column[TTY_ROWS];  // the last of them
static bool tty_row_read[TTY_ROWS];       // picture rows read again since they were last shown
static int tty_source[TTY_ROWS];  // the picture row of the last frame each row's cells came from
static bool tty_moved;            // rows came from others: the renderer may move them
static uint32_t tty_before[int(AVIO_TEXT_ROWS) * ROW_WORDS];  // a text row's words before a read
static reader_cell tty_cells_before[AVIO_TEXT_ROWS][AVIO_COLUMNS];  // the last frame's rows,
static tty_cell tty_picture_before[AVIO_TEXT_ROWS][TTY_COLUMNS];    // where rows moved
static bool tty_pixels_stale[TTY_ROWS];  // tty_pixels lacks the row: its cells came from another
static int tty_top;                      // the first text row shown on a short terminal
static int tty_shown_top = -1;           // tty_top and the cursor as last composed
static int tty_shown_cursor_row = -1, tty_shown_cursor_col = -1;
static bool tty_layout_changed;  // rows or cursor style changed: compose again

void ttyframe_start(void) {
    tty_copy_valid = false;
    tty_top = 0;
}

void ttyframe_forget(int columns, uint8_t moves) {
    tty_term = ttydraw_terminal{};
    tty_term.columns = columns;
    tty_term.moves = moves;
    tty_layout_changed = true;
}

// The columns in which two text rows' words differ, *lo .. *hi (none: *lo > *hi); false, and
// the search given up, once they span `most` columns or more.
static bool row_difference(const uint32_t* a, const uint32_t* b, int most, int* lo, int* hi) {
    *lo = 80, *hi = -1;
    for (int y = 0; y < AVIO_CELL_LINES; y++, a += 80, b += 80) {
        if (std::memcmp(a, b, 80 * sizeof *a) == 0) continue;
        int l = 0, h = 79;
        while (a[l] == b[l]) l++;
        while (a[h] == b[h]) h--;
        *lo = std::min(*lo, l), *hi = std::max(*hi, h);
        if (*hi - *lo + 1 >= most) return false;
    }
    return true;
}

// Where text row r, whose words changed in columns *lo .. *hi since the last frame, came from: the
// row of the last frame beside it whose words differ from its own in the fewest columns (those
// columns in *lo .. *hi), or r itself.  `before` says which rows' words the last frame had in
// tty_before rather than in tty_copy.
static int row_source(int r, const bool* before, int* lo, int* hi) {
    const uint32_t* now = tty_copy + size_t(r) * ROW_WORDS;
    int source = r, span = *hi - *lo + 1;
    for (int k = 1; k <= 2 * MOVE_FARTHEST && span > 0; k++) {
        int s = r + (k % 2 ? (k + 1) / 2 : -(k / 2));  // r + 1, r - 1, r + 2, ...
        if (s < 0 || s >= AVIO_TEXT_ROWS) continue;
        const uint32_t* was = (before[s] ? tty_before : tty_copy) + size_t(s) * ROW_WORDS;
        int l, h;
        if (!row_difference(now, was, span, &l, &h)) continue;
        source = s, span = h - l + 1, *lo = l, *hi = h;
    }
    return source;
}

// Whether ttydraw_row draws a cell of from .. to from its pixels: one that matches nothing, or
// half of a kana or kanji that the row cannot show whole.
static bool drawn_from_pixels(const reader_cell* cells, int from, int to) {
    for (int c = from; c <= to; c++) {
        if (cells[c].kind == READER_NARROW) continue;
        bool pair = cells[c].kind == READER_WIDE_LEFT && c + 1 < TTY_COLUMNS &&
                    cells[c + 1].kind == READER_WIDE_RIGHT;
        if (!pair) return true;
        c++;
    }
    return false;
}

// The text row of the last frame beside row r whose lines had the marks that r's lines have now
// (a block move, a scroll of the library's, took them along), or r itself: the same marks are the
// same words.
static int marked_source(int r) {
    const uint64_t* now = tty_seen + size_t(r) * AVIO_CELL_LINES;
    for (int k = 1; k <= 2 * MOVE_FARTHEST; k++) {
        int s = r + (k % 2 ? (k + 1) / 2 : -(k / 2));  // r + 1, r - 1, r + 2, ...
        if (s < 0 || s >= AVIO_TEXT_ROWS) continue;
        const uint64_t* was = tty_seen_before + size_t(s) * AVIO_CELL_LINES;
        bool same = true;
        // A line shown in two pieces has no mark (0): nothing is known of it.
        for (int y = 0; y < AVIO_CELL_LINES && same; y++) same = now[y] && now[y] == was[y];
        if (same) return s;
    }
    return r;
}

// Reads row r again, columns lo .. hi of its display memory having changed since the cells in
// tty_cells[r] were read (the whole row: 0 .. 79, cells of no reading); hi < lo: nothing to read.
// A text row is read from the display memory in tty_copy, which holds it; its pixels are taken
// only where a cell is drawn from them.  While refresh is off, the picture and so its reading is
// blank.
static void read_row_again(int r, int lines, const uint8_t rgb[16][3], int lo, int hi) {
    if (hi >= lo) {
        int first = r < AVIO_TEXT_ROWS ? r * AVIO_CELL_LINES : AVIO_STATUS_MARGIN_LINE;
        int count = r < AVIO_TEXT_ROWS ? AVIO_CELL_LINES : AVIO_PAGE_LINES - first;
        count = std::min(count, lines - first);
        int from = 0, to = TTY_COLUMNS - 1;
        if (r < AVIO_TEXT_ROWS && count == AVIO_CELL_LINES && vga_refresh_on()) {
            const uint32_t* words = tty_copy + size_t(r) * ROW_WORDS;
            if (lo == 0 && hi == TTY_COLUMNS - 1)
                reader_read_text_row_words(words, tty_cells[r]);
            else
                reader_reread_text_row_words(words, lo, hi, tty_cells[r], &from, &to);
            bool pixels = drawn_from_pixels(tty_cells[r], from, to);
            if (pixels) vga_snapshot_lines(tty_pixels, first, count);
            tty_pixels_stale[r] = !pixels;
        } else {
            // The reading looks at the cells beside the change too: a row whose pixels came from
            // another row's reading is taken whole.
            if (tty_pixels_stale[r])
                vga_snapshot_lines(tty_pixels, first, count);
            else
                vga_snapshot_lines(tty_pixels, first, count, lo, hi);
            tty_pixels_stale[r] = false;
            reader_reread_row(tty_pixels, lines, r, lo, hi, tty_cells[r], &from, &to);
        }
        ttydraw_row(tty_cells[r], r, tty_pixels, lines, rgb, tty_picture[r], from, to);
    }
    tty_row_read[r] = true;
    tty_inverse_count[r] = 0;
    for (int c = 0; c < TTY_COLUMNS; c++)
        if ((tty_picture[r][c].flags & (TTY_INVERSE | TTY_RIGHT_HALF)) == TTY_INVERSE) {
            tty_inverse_count[r]++;
            tty_inverse_column[r] = c;
        }
}

// Reads again the picture rows whose display memory changed since they were last read, each from
// where it came from.  Returns whether any did.
static bool read_changed_rows(void) {
    int lines = std::min(vga_shown_lines(), 480);
    uint8_t rgb[16][3];
    picture_colours(rgb);
    if (lines != tty_copy_lines || std::memcmp(rgb, tty_rgb, sizeof rgb) != 0) {
        tty_copy_valid = false;
        tty_copy_lines = lines;
        std::memcpy(tty_rgb, rgb, sizeof rgb);
    }
    for (int r = 0; r < TTY_ROWS; r++) tty_source[r] = r;
    tty_moved = false;
    if (!tty_copy_valid) {
        for (int r = 0; r < TTY_ROWS; r++) {
            int first = r < AVIO_TEXT_ROWS ? r * AVIO_CELL_LINES : AVIO_STATUS_MARGIN_LINE;
            int count = r < AVIO_TEXT_ROWS ? AVIO_CELL_LINES : AVIO_PAGE_LINES - first;
            count = std::min(count, lines - first);
            if (count > 0) {
                vga_lines_changed(first, count, tty_seen);
                vga_lines_differ(first, count, tty_copy);
            }
            tty_pixels_stale[r] = true;
            if (count > 0) {
                read_row_again(r, lines, rgb, 0, TTY_COLUMNS - 1);
            } else {
                // The picture lacks the row: unknown cells, drawn from no pixels at all.
                reader_read_row(tty_pixels, lines, r, tty_cells[r]);
                ttydraw_row(tty_cells[r], r, tty_pixels, lines, rgb, tty_picture[r]);
                read_row_again(r, lines, rgb, 0, -1);
            }
        }
        tty_copy_valid = true;
        return true;
    }

    // Which rows' display memory may have changed, by the marks; the marks of the last frame are
    // kept, for the rows moved by block moves, which take their marks along.
    std::memcpy(tty_seen_before, tty_seen, sizeof tty_seen_before);
    bool marked[TTY_ROWS] = {};
    int first[TTY_ROWS], count[TTY_ROWS], marked_text_rows = 0;
    for (int r = 0; r < TTY_ROWS; r++) {
        // A text row's 16 scan lines; the status line with the margin line above it.
        first[r] = r < AVIO_TEXT_ROWS ? r * AVIO_CELL_LINES : AVIO_STATUS_MARGIN_LINE;
        count[r] = r < AVIO_TEXT_ROWS ? AVIO_CELL_LINES : AVIO_PAGE_LINES - first[r];
        count[r] = std::min(count[r], lines - first[r]);
        marked[r] = count[r] > 0 && vga_lines_changed(first[r], count[r], tty_seen);
        marked_text_rows += marked[r] && r < AVIO_TEXT_ROWS;
    }
    // Which changed, and in which columns; the words of a text row before it changed are kept,
    // for the rows that may have come from it.  A row is looked for beside its place where it
    // changed across more than a few columns, or where so many rows changed that rows may have
    // moved (a typed key or a step of the cursor changes two at most): rows that differ in a
    // column or two from their neighbours (numbered lines) move too.
    bool many = marked_text_rows >= MANY_ROWS && lines >= AVIO_TEXT_ROWS * AVIO_CELL_LINES;
    bool before[AVIO_TEXT_ROWS] = {}, changed[TTY_ROWS] = {};
    int lo[TTY_ROWS], hi[TTY_ROWS];
    bool any = false;
    int moved_rows = 0, moved_whole = 0;
    for (int r = 0; r < TTY_ROWS; r++) {
        if (!marked[r]) continue;
        bool whole_text_row = r < AVIO_TEXT_ROWS && count[r] == AVIO_CELL_LINES;
        if (whole_text_row) {
            std::memcpy(tty_before + size_t(r) * ROW_WORDS, tty_copy + size_t(r) * ROW_WORDS,
                        sizeof(uint32_t) * ROW_WORDS);
            before[r] = true;
        }
        int s = whole_text_row && lines >= AVIO_TEXT_ROWS * AVIO_CELL_LINES ? marked_source(r) : r;
        if (s != r) {
            // The row's words are those its source had: no need to compare them.
            const uint32_t* was = (before[s] ? tty_before : tty_copy) + size_t(s) * ROW_WORDS;
            std::memcpy(tty_copy + size_t(r) * ROW_WORDS, was, sizeof(uint32_t) * ROW_WORDS);
            changed[r] = true, lo[r] = TTY_COLUMNS, hi[r] = -1;
            tty_source[r] = s;
        } else {
            changed[r] = vga_lines_differ(first[r], count[r], tty_copy, &lo[r], &hi[r]);
            if (changed[r] && whole_text_row && lines >= AVIO_TEXT_ROWS * AVIO_CELL_LINES &&
                (many || hi[r] - lo[r] + 1 > NARROW_CHANGE))
                tty_source[r] = row_source(r, before, &lo[r], &hi[r]);
        }
        any |= changed[r];
        moved_rows += tty_source[r] != r;
        moved_whole += tty_source[r] != r && hi[r] - lo[r] + 1 <= NARROW_CHANGE;
    }
    if (moved_rows) {
        std::memcpy(tty_cells_before, tty_cells, sizeof tty_cells_before);
        std::memcpy(tty_picture_before, tty_picture, sizeof tty_picture_before);
    }
    // A row that looks like its neighbour more than like what it showed (a short line beside a
    // short one on a new page) is read from there, but the renderer is asked to move rows only
    // where some came whole from their neighbours, or but for a few columns (the cursor's).
    tty_moved = moved_whole >= MOVED_ROWS;
    for (int r = 0; r < TTY_ROWS; r++) {
        int s = tty_source[r];
        if (s != r) {
            // Its cells are those of the row it came from, its pixels not yet taken.
            std::memcpy(tty_cells[r], tty_cells_before[s], sizeof tty_cells[r]);
            std::memcpy(tty_picture[r], tty_picture_before[s], sizeof tty_picture[r]);
            tty_pixels_stale[r] = true;
        } else if (!changed[r]) {
            continue;
        }
        read_row_again(r, lines, rgb, lo[r], hi[r]);
    }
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
    // Where rows moved, on the picture or by the rows shown, every row is composed: the renderer
    // may move them.
    bool moved =
        !tty_layout_changed && tty_shown_top >= 0 && (tty_moved || tty_top != tty_shown_top);
    bool all = tty_layout_changed || tty_top != tty_shown_top || moved;
    static tty_cell want[TTY_ROWS][TTY_COLUMNS];
    bool changed[TTY_ROWS] = {};
    int from[TTY_ROWS];  // the terminal row each row was drawn from last, where rows moved
    for (int t = 0; t < shown; t++) {
        int was = tty_source[tty_top + t] - tty_shown_top;
        from[t] = was >= 0 && was < shown ? was : -1;
    }
    from[status_row] = status_row;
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
                   cursor_shown && !cursor_hidden, truecolor, &tty_term, out, changed,
                   moved ? from : nullptr);
    tty_layout_changed = false;
    tty_shown_top = tty_top;
    tty_shown_cursor_row = cursor_row, tty_shown_cursor_col = cursor_col;
    std::memset(tty_row_read, 0, sizeof tty_row_read);
    for (int r = 0; r < TTY_ROWS; r++) tty_source[r] = r;
    tty_moved = false;
}

void ttyframe_next(int rows, bool cursor_hidden, bool truecolor, std::string* out) {
    if (read_changed_rows() || tty_layout_changed) compose(rows, cursor_hidden, truecolor, out);
}
