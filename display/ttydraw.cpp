// ttydraw.cpp - the screen read back, drawn in a terminal as text with colours.
//
// A frame is sent as the difference between the wanted cells and the model of what the terminal
// shows.  Each row is compared cell by cell; where the row moved sideways from one column on (a
// character typed or deleted in insert mode), the terminal's own insert or delete of characters
// moves it, so that only the new cells are sent.  Cursor moves take the shortest form (a column
// set, a step, or the cells in between written again); colours are sent only as they change,
// layer by layer.  The rows are drawn in the order that needs the fewest colour changes: the
// status line first when the terminal already has its colours.
//
// Rows that moved up or down (the caller says which, from what it drew them from) are moved by
// the terminal where it can: a scroll region set around them and scrolled by LF at its bottom or
// RI at its top, then set back to the whole screen, or else a delete and an insert of lines
// outside them that together move them and leave the rest in place.  A move is made only where
// the cells it leaves to send, with its own bytes, are fewer than those of drawing the rows again;
// the rows are then compared with the model as it stands after the move, like any others.
//
// Two assumptions about the terminal: it erases and inserts in the current background colour, as
// xterm and its followers do, and it takes kana and kanji as two columns wide.  Every other
// character beyond ASCII may be one or two columns wide depending on the terminal, so after one
// the cursor's column counts as unknown and the next cell is placed outright.  That holds for the
// double cells too: Greek, Cyrillic, box drawing and most symbols of JIS X 0208 are one column in
// most terminals (tmux, xterm outside East Asian locales), so such a character's second column is
// blanked before it is written, and shows paper where the terminal takes it as narrow.  No state of its
// own: the caller keeps the model.
#include "ttydraw.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utf8.h"

// ---- picture rows as cells ---------------------------------------------------------------------

uint32_t ttydraw_mosaic(const uint8_t* pixels, int lines, int x0, int y0, int height,
                        uint8_t paper) {
    // Braille dots by position: dot (column, row) of the 2 x 4 pattern.
    static const uint8_t dot_bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    int dot_lines = height / 4, ink[4][2] = {}, most = 0, bits = 0;
    for (int dy = 0; dy < 4; dy++)
        for (int dx = 0; dx < 2; dx++) {
            for (int y = y0 + dy * dot_lines; y < y0 + (dy + 1) * dot_lines; y++)
                for (int x = x0 + dx * 4; x < x0 + dx * 4 + 4; x++)
                    if (y < lines && pixels[size_t(y) * 640 + size_t(x)] != paper) ink[dy][dx]++;
            if (ink[dy][dx] >= dot_lines) bits |= dot_bit[dy][dx];
            most = std::max(most, ink[dy][dx]);
        }
    if (!bits && most)
        for (int dy = 0; dy < 4; dy++)
            for (int dx = 0; dx < 2; dx++)
                if (ink[dy][dx] == most) bits |= dot_bit[dy][dx];
    return bits ? 0x2800u + uint32_t(bits) : uint32_t(' ');
}

static uint32_t packed(const uint8_t rgb[3]) {
    return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

void ttydraw_row(const reader_cell* cells, int row, const uint8_t* pixels, int lines,
                 const uint8_t rgb[16][3], tty_cell out[TTY_COLUMNS], int from, int to) {
    bool status = row == TTY_STATUS_ROW;
    for (int c = from; c <= to; c++) {
        const reader_cell& cell = cells[c];
        bool wide = cell.kind == READER_WIDE_LEFT && c + 1 < TTY_COLUMNS &&
                    cells[c + 1].kind == READER_WIDE_RIGHT;
        // An inverse cell is sent as inverse video of swapped colours: it looks as drawn, and the
        // terminal (and whoever reads it) knows it is inverse.
        int fg = cell.inverse ? cell.paper : cell.ink, bg = cell.inverse ? cell.ink : cell.paper;
        tty_cell t = {cell.ch, packed(rgb[fg & 15]), packed(rgb[bg & 15]),
                      uint8_t(cell.inverse ? TTY_INVERSE : 0)};
        if (wide) {
            t.flags |= TTY_WIDE;
            out[c] = t;
            t.flags = uint8_t((t.flags & ~TTY_WIDE) | TTY_RIGHT_HALF);
            out[++c] = t;
            continue;
        }
        if (cell.kind != READER_NARROW) {
            // Unknown, or half of a kana that the row cannot show whole: a picture of its ink.
            int height = status ? AVIO_STATUS_LINES : AVIO_CELL_LINES;
            int y0 = status ? AVIO_STATUS_FIRST_LINE : row * AVIO_CELL_LINES;
            t.ch = ttydraw_mosaic(pixels, lines, c * 8, y0, height, cell.paper);
            t.flags = 0;
        }
        out[c] = t;
    }
}

// ---- colours -----------------------------------------------------------------------------------

// The nearest of xterm's 256 colours, from its colour cube (16..231) and grey ramp (232..255);
// the first 16 are left out, since terminals give them colours of their own.
static int nearest_256(uint32_t rgb) {
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    int v[3] = {int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
    int cube[3];
    for (int c = 0; c < 3; c++) {
        int best = 0;
        for (int k = 1; k < 6; k++)
            if (std::abs(levels[k] - v[c]) < std::abs(levels[best] - v[c])) best = k;
        cube[c] = best;
    }
    auto distance = [&](int r, int g, int b) {
        return (r - v[0]) * (r - v[0]) + (g - v[1]) * (g - v[1]) + (b - v[2]) * (b - v[2]);
    };
    int best = 16 + 36 * cube[0] + 6 * cube[1] + cube[2];
    int best_d = distance(levels[cube[0]], levels[cube[1]], levels[cube[2]]);
    int grey = (v[0] + v[1] + v[2]) / 3;
    int step = grey < 8 ? 0 : grey > 238 ? 23 : (grey - 8 + 5) / 10;
    if (step > 23) step = 23;
    int level = 8 + 10 * step;
    if (distance(level, level, level) < best_d) best = 232 + step;
    return best;
}

// The 256-colour index that is exactly rgb, or -1: the shorter way to send such a colour.
static int exact_256(uint32_t rgb) {
    int n = nearest_256(rgb);
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    uint32_t back;
    if (n >= 232) {
        uint32_t g = uint32_t(8 + 10 * (n - 232));
        back = g << 16 | g << 8 | g;
    } else {
        int k = n - 16;
        back = uint32_t(levels[k / 36]) << 16 | uint32_t(levels[k / 6 % 6]) << 8 |
               uint32_t(levels[k % 6]);
    }
    return back == rgb ? n : -1;
}

static void append_colour(std::string* out, int layer, uint32_t rgb, bool truecolor) {
    char buf[32];
    int index = truecolor ? exact_256(rgb) : nearest_256(rgb);
    if (index >= 0)
        std::snprintf(buf, sizeof buf, "%d;5;%d", layer, index);
    else
        std::snprintf(buf, sizeof buf, "%d;2;%u;%u;%u", layer, rgb >> 16, rgb >> 8 & 0xFF,
                      rgb & 0xFF);
    *out += buf;
}

// ---- the model terminal ------------------------------------------------------------------------

static bool is_space(const tty_cell& c) { return c.ch == ' ' && !(c.flags & TTY_WIDE); }

// Whether every terminal takes ch as two columns: the East Asian wide and full-width ranges
// (kana, kanji, the ideographic punctuation, the full-width forms).
static bool surely_wide(uint32_t ch) {
    static const uint32_t ranges[][2] = {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF},
                                         {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
                                         {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F},
                                         {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6}};
    for (const auto& r : ranges)
        if (ch >= r[0] && ch <= r[1]) return true;
    return false;
}

bool ttydraw_same(const tty_cell& a, const tty_cell& b) {
    if ((a.flags | b.flags) & TTY_UNKNOWN) return false;
    if (a.ch != b.ch || a.flags != b.flags) return false;
    if (is_space(a)) return (a.flags & TTY_INVERSE) ? a.fg == b.fg : a.bg == b.bg;
    return a.fg == b.fg && a.bg == b.bg;
}

static const tty_cell UNKNOWN_CELL = {0, 0, 0, TTY_UNKNOWN};

// The attributes that must be set before cell c is written, the terminal's current ones being
// what t says: only the layers the cell shows count (a space shows no ink; an inverse space shows
// only its ink, as its paper).
struct attribute_change {
    bool inverse, fg, bg;
    bool any() const { return inverse || fg || bg; }
};
static attribute_change attributes_for(const ttydraw_terminal& t, const tty_cell& c) {
    bool inverse = c.flags & TTY_INVERSE;
    bool ink_shows = !is_space(c) || inverse, paper_shows = !is_space(c) || !inverse;
    bool known = t.sgr_known;
    return {!known || inverse != t.inverse, ink_shows && (!known || c.fg != t.fg),
            paper_shows && (!known || c.bg != t.bg)};
}

namespace {

// One frame's output and the model it keeps up to date.
struct Painter {
    ttydraw_terminal* t;
    std::string* out;
    bool truecolor;

    void put(const char* s) { *out += s; }
    void putf(const char* fmt, int a, int b = 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, fmt, a, b);
        *out += buf;
    }

    // The attributes for cell c: inverse and colours, a layer only where it changes (a space
    // leaves the ink colour as it is, showing none).
    void attributes(const tty_cell& c) {
        attribute_change change = attributes_for(*t, c);
        if (!change.any()) return;
        bool inverse = c.flags & TTY_INVERSE;
        bool known = t->sgr_known;
        bool set_inverse = change.inverse, set_fg = change.fg, set_bg = change.bg;
        std::string p;
        // A reset is the shorter way out of inverse video when both colours are sent anyway.
        bool reset = !known || (set_inverse && !inverse && set_fg && set_bg);
        if (reset) {
            p = inverse ? "0;7" : "0";
            set_fg = set_fg || !known, set_bg = set_bg || !known;
        } else if (set_inverse) {
            p = inverse ? "7" : "27";
        }
        if (set_fg) {
            if (!p.empty()) p += ';';
            append_colour(&p, 38, c.fg, truecolor);
            t->fg = c.fg;
        }
        if (set_bg) {
            if (!p.empty()) p += ';';
            append_colour(&p, 48, c.bg, truecolor);
            t->bg = c.bg;
        }
        *out += "\x1b[" + p + "m";
        t->inverse = inverse;
        t->sgr_known = true;
    }

    // The cell's character: one or two columns.
    void character(const tty_cell& c) {
        if (c.ch < 0x20 || c.ch == 0x7F)
            *out += ' ';  // nothing that steers the terminal
        else
            utf8_append(out, c.ch);
    }

    // Whether the cells from the cursor up to column `to` of row r can be written again as they
    // are, in the current attributes, for fewer bytes than a cursor move.
    bool rewritable(int r, int to) {
        if (t->row != r || t->col < 0 || to <= t->col || to - t->col > 3 || !t->sgr_known)
            return false;
        for (int c = t->col; c < to; c++) {
            const tty_cell& m = t->cells[r][c];
            if ((m.flags & ~TTY_INVERSE) || m.ch < 0x20 || m.ch >= 0x7F) return false;
            if (attributes_for(*t, m).any()) return false;
        }
        return true;
    }

    // The cursor to row r, column c (c may be past 80 on a wider terminal).
    void move(int r, int c) {
        if (t->row == r && t->col == c) return;
        if (rewritable(r, c)) {
            for (int k = t->col; k < c; k++) *out += char(t->cells[r][k].ch);
            t->col = c;
            return;
        }
        char best[32], buf[32];
        if (c == 0)
            std::snprintf(best, sizeof best, "\x1b[%dH", r + 1);
        else
            std::snprintf(best, sizeof best, "\x1b[%d;%dH", r + 1, c + 1);
        auto consider = [&](const char* s) {
            if (std::strlen(s) < std::strlen(best)) std::strcpy(best, s);
        };
        if (t->row == r) {
            if (c == 0) consider("\r");
            std::snprintf(buf, sizeof buf, "\x1b[%dG", c + 1);
            consider(buf);
            if (t->col >= 0 && c > t->col) {
                if (c - t->col == 1)
                    consider("\x1b[C");
                else
                    std::snprintf(buf, sizeof buf, "\x1b[%dC", c - t->col), consider(buf);
            }
            if (t->col >= 0 && c < t->col) {
                if (t->col - c == 1)
                    consider("\b");
                else
                    std::snprintf(buf, sizeof buf, "\x1b[%dD", t->col - c), consider(buf);
            }
        } else if (t->row >= 0 && t->col == c) {
            int n = std::abs(r - t->row);
            if (n == 1)
                consider(r > t->row ? "\x1b[B" : "\x1b[A");
            else
                std::snprintf(buf, sizeof buf, "\x1b[%d%c", n, r > t->row ? 'B' : 'A'),
                    consider(buf);
        }
        *out += best;
        t->row = r;
        t->col = c;
    }

    // Writes cell w at row r, column c, and what that does to the cells around it.
    void write(int r, int c, const tty_cell& w) {
        tty_cell* m = t->cells[r];
        int width = (w.flags & TTY_WIDE) ? 2 : 1;
        bool sure = width == 1 || surely_wide(w.ch);
        if (!sure) {
            // The second column first, in the cell's colours: a terminal that takes the character
            // as one column leaves it so, one that takes it as two writes over it.
            move(r, c + 1);
            attributes(w);
            put(" ");
            // Past the last column the cursor waits to wrap, and terminals differ in what a
            // step back does then: the next move is made outright.
            t->col = c + 2 < t->columns ? c + 2 : -1;
        }
        move(r, c);
        attributes(w);
        character(w);
        // A wide character that lost a half is blanked by the terminal: unknown.
        if (m[c].flags & TTY_RIGHT_HALF && c > 0) m[c - 1] = UNKNOWN_CELL;
        if (c + width < TTY_COLUMNS && (m[c + width].flags & TTY_RIGHT_HALF))
            m[c + width] = UNKNOWN_CELL;
        m[c] = w;
        if (width == 2)
            m[c + 1] = {w.ch, w.fg, w.bg, uint8_t((w.flags & ~TTY_WIDE) | TTY_RIGHT_HALF)};
        bool plain = w.ch >= 0x20 && w.ch < 0x7F;
        if (!plain && (width == 1 || !sure))
            t->col = -1;  // its width depends on the terminal: place the next cell outright
        else
            t->col = std::min(c + width, t->columns - 1);
        // Blanks written stand for the space they are drawn as; their ink is the current one.
        if (is_space(w)) m[c].fg = t->fg;
    }
};

// ---- rows moved up or down ---------------------------------------------------------------------

enum : int {
    MOVE_FARTHEST = 8,  // the most rows a move goes: a hint of more is not followed
    // What a move costs, about, in bytes: the margins set and reset and a cursor move (the
    // region), or two cursor moves and two line operations.
    MOVE_BYTES = 18,
    MOVES_A_FRAME = 2,                    // a scroll, a line inserted or taken out, each needs one
    CURSOR_MOVE_BYTES = 6,                // what a cursor move to a row's cells costs, about
    ERASE_BYTES = CURSOR_MOVE_BYTES + 3,  // and an erase to the line's end there
    COLOUR_BYTES = 11,                    // a background set for the blanks a move brings
    // What a move must save beyond that, since what drawing rows costs is counted roughly (the
    // colour changes between them, the order they are drawn in): rows that merely look like
    // their neighbours (blank ones, on a page) do not move.
    MOVE_MARGIN = 24
};

// Rows top .. bottom of the terminal move up by d rows (d > 0) or down by -d: the rows that leave
// that range are gone and those that come into it are blank in background bg, in the current
// ink.  Rows outside it stay as they are.
void move_rows(Painter& p, int top, int bottom, int d, uint32_t bg) {
    ttydraw_terminal* t = p.t;
    int n = std::abs(d);
    // The blanks take the current background: not inverse, in bg.
    p.attributes({' ', t->fg, bg, 0});
    if (t->moves & TTY_MOVE_REGION) {
        // Setting the margins homes the cursor, and so does setting them back.
        p.putf("\x1b[%d;%dr", top + 1, bottom + 1);
        t->row = t->col = 0;
        p.move(d > 0 ? bottom : top, 0);
        // LF is the terminal's index: the cursor stays in its column (column 0, which a CR that
        // the line discipline may add before it does not change either).
        for (int k = 0; k < n; k++) p.put(d > 0 ? "\n" : "\x1bM");
        p.put("\x1b[r");
        t->row = t->col = 0;
    } else {
        // Up: the n rows at the top go, the rest of the screen below moves up, and n blank rows
        // put in below the range push the n blanks that came in at the screen's bottom out again.
        // Down is the same the other way.  Whatever lies below the range, on a terminal taller
        // than the rows drawn too, ends where it was.  Terminals differ in where the cursor's
        // column is left: the next move is made outright.
        int del_at = d > 0 ? top : bottom - n + 1, ins_at = d > 0 ? bottom - n + 1 : top;
        p.move(del_at, 0);
        n == 1 ? p.put("\x1b[M") : p.putf("\x1b[%dM", n);
        t->col = -1;
        p.move(ins_at, 0);
        n == 1 ? p.put("\x1b[L") : p.putf("\x1b[%dL", n);
        t->col = -1;
    }
    const tty_cell blank = {' ', t->fg, bg, 0};
    if (d > 0) {
        for (int r = top; r + n <= bottom; r++)
            std::copy_n(t->cells[r + n], TTY_COLUMNS, t->cells[r]);
        for (int r = std::max(top, bottom - n + 1); r <= bottom; r++)
            std::fill_n(t->cells[r], TTY_COLUMNS, blank);
    } else {
        for (int r = bottom; r - n >= top; r--)
            std::copy_n(t->cells[r - n], TTY_COLUMNS, t->cells[r]);
        for (int r = top; r < std::min(top + n, bottom + 1); r++)
            std::fill_n(t->cells[r], TTY_COLUMNS, blank);
    }
}

// The cells of row r that differ from want, counted the way a rewrite costs them.
int differing(const tty_cell* m, const tty_cell* w) {
    int n = 0;
    for (int c = 0; c < TTY_COLUMNS; c++) n += !ttydraw_same(m[c], w[c]);
    return n;
}

// What sending row w over row m costs, about, in bytes: each cell that differs, and a cursor move
// to each stretch of them (cells a few apart are one stretch: those between are written again).
// 0 exactly when the row shows what is wanted.
// A blank end of the wanted row that differs is an erase to the line's end, as draw_row sends it.
int row_cost(const tty_cell* m, const tty_cell* w) {
    int tail = TTY_COLUMNS;  // the wanted row is plain blanks of one background from here on
    while (tail > 0 && w[tail - 1].ch == ' ' && w[tail - 1].flags == 0 &&
           w[tail - 1].bg == w[TTY_COLUMNS - 1].bg)
        tail--;
    int n = 0, last = -CURSOR_MOVE_BYTES, in_tail = 0;
    for (int c = 0; c < TTY_COLUMNS; c++) {
        if (ttydraw_same(m[c], w[c])) continue;
        int cost = 1 + (c - last > 3 ? CURSOR_MOVE_BYTES : c - last - 1);
        (c < tail ? n : in_tail) += cost;
        last = c;
    }
    return n + std::min(in_tail, int(ERASE_BYTES));
}

// The same for a row that a move leaves blank, in background bg: what is not a blank in bg.
int blank_row_cost(uint32_t bg, const tty_cell* w) {
    int n = 0, last = -CURSOR_MOVE_BYTES;
    for (int c = 0; c < TTY_COLUMNS; c++) {
        if (w[c].ch == ' ' && w[c].flags == 0 && w[c].bg == bg) continue;
        n += 1 + (c - last > 3 ? CURSOR_MOVE_BYTES : c - last - 1);
        last = c;
    }
    return n;
}

// The row moved sideways from column `at`: `shift` cells to the right (positive: characters
// inserted) or to the left (negative: deleted), as the terminal's insert or delete does it.  The
// blanks it brings in have the background `bg`; on a terminal wider than the rows, a delete
// brings in what lies past them, which the model does not know.
void shifted(const tty_cell* m, int at, int shift, uint32_t bg, bool wider, tty_cell* into) {
    const tty_cell blank = {' ', 0, bg, 0};
    for (int c = 0; c < TTY_COLUMNS; c++) into[c] = m[c];
    if (shift > 0) {
        for (int c = TTY_COLUMNS - 1; c >= at + shift; c--) into[c] = m[c - shift];
        for (int c = at; c < at + shift && c < TTY_COLUMNS; c++) into[c] = blank;
    } else {
        int k = -shift;
        for (int c = at; c + k < TTY_COLUMNS; c++) into[c] = m[c + k];
        for (int c = std::max(at, TTY_COLUMNS - k); c < TTY_COLUMNS; c++)
            into[c] = wider ? UNKNOWN_CELL : blank;
    }
    // A wide character cut by the right edge is gone, unless the terminal took it as one column.
    if (into[TTY_COLUMNS - 1].flags & TTY_WIDE)
        into[TTY_COLUMNS - 1] = surely_wide(into[TTY_COLUMNS - 1].ch) ? blank : UNKNOWN_CELL;
}

// Draws row r of want over what the model has there.
void draw_row(Painter& p, int r, const tty_cell* w) {
    tty_cell* m = p.t->cells[r];
    int first = 0;
    while (first < TTY_COLUMNS && ttydraw_same(m[first], w[first])) first++;
    if (first == TTY_COLUMNS) return;

    // Characters inserted or deleted at the first difference, when that leaves fewer cells to
    // send: never inside a wide character.
    int best_shift = 0, best_cost = differing(m, w);
    bool wider = p.t->columns > TTY_COLUMNS;
    // The blanks an insert brings in take the first new cell's background, those of a delete
    // the row's last: the terminal gives them the current one, which is set to that first.
    uint32_t insert_bg = w[first].bg, delete_bg = w[TTY_COLUMNS - 1].bg;
    if (best_cost > 2 && !(m[first].flags & TTY_RIGHT_HALF)) {
        tty_cell trial[TTY_COLUMNS];
        for (int shift = -4; shift <= 4; shift++) {
            if (shift == 0) continue;
            if (shift < 0 && first - shift < TTY_COLUMNS &&
                (m[first - shift].flags & TTY_RIGHT_HALF))
                continue;
            // The sequence itself, and on a wider terminal the erase of what went past 80.
            int extra = 4 + (shift > 0 && wider ? 10 : 0);
            // The cells the shift moves, the last column aside (where a wide character may be
            // cut), differ at least where they differ in place: a row that did not move sideways
            // is seen not to before any of it is moved.
            int mismatched = 0, beat = best_cost - extra;
            for (int c = shift > 0 ? first + shift : first;
                 c < std::min(TTY_COLUMNS - 1, TTY_COLUMNS + std::min(shift, 0)) &&
                 mismatched < beat;
                 c++)
                mismatched += !ttydraw_same(m[c - shift], w[c]);
            if (mismatched >= beat) continue;
            shifted(m, first, shift, shift > 0 ? insert_bg : delete_bg, wider, trial);
            int cost = differing(trial, w) + extra;
            if (cost < best_cost) best_cost = cost, best_shift = shift;
        }
    }
    if (best_shift) {
        p.move(r, first);
        uint32_t bg = best_shift > 0 ? insert_bg : delete_bg;
        p.attributes({' ', p.t->fg, bg, 0});
        if (best_shift == 1)
            p.put("\x1b[@");
        else if (best_shift > 1)
            p.putf("\x1b[%d@", best_shift);
        else if (best_shift == -1)
            p.put("\x1b[P");
        else
            p.putf("\x1b[%dP", -best_shift);
        tty_cell moved[TTY_COLUMNS];
        shifted(m, first, best_shift, bg, wider, moved);
        for (int c = 0; c < TTY_COLUMNS; c++)
            if (moved[c].ch == ' ' && !(moved[c].flags & TTY_UNKNOWN)) moved[c].fg = p.t->fg;
        std::copy(moved, moved + TTY_COLUMNS, m);
        if (best_shift > 0 && wider) {
            p.move(r, TTY_COLUMNS);
            p.put("\x1b[K");
        }
    }

    for (int c = first; c < TTY_COLUMNS;) {
        if (ttydraw_same(m[c], w[c])) {
            c++;
            continue;
        }
        // Writing into the right half of a wide character: the character is written whole.
        if (w[c].flags & TTY_RIGHT_HALF) {
            if (c > 0 && (w[c - 1].flags & TTY_WIDE)) {
                c--;
            } else {
                p.write(r, c, {' ', w[c].fg, w[c].bg, 0});  // a half alone: not drawable
                c++;
                continue;
            }
        }
        // A blank end of the row: erased in its background when that is cheaper.
        int end = c;
        while (end < TTY_COLUMNS && is_space(w[end]) && !(w[end].flags & TTY_INVERSE) &&
               w[end].bg == w[c].bg)
            end++;
        if (end == TTY_COLUMNS && is_space(w[c])) {
            int changed = 0;
            for (int k = c; k < TTY_COLUMNS; k++) changed += !ttydraw_same(m[k], w[k]);
            if (changed > 3) {
                p.move(r, c);
                p.attributes(w[c]);
                p.put("\x1b[K");
                if (c > 0 && (m[c].flags & TTY_RIGHT_HALF)) m[c - 1] = UNKNOWN_CELL;
                for (int k = c; k < TTY_COLUMNS; k++) m[k] = {' ', p.t->fg, w[c].bg, 0};
                break;
            }
        }
        // A wide character that does not fit is drawn as blanks.
        if ((w[c].flags & TTY_WIDE) && (c + 1 >= TTY_COLUMNS)) {
            p.write(r, c, {' ', w[c].fg, w[c].bg, 0});
            c++;
            continue;
        }
        p.write(r, c, w[c]);
        c += (w[c].flags & TTY_WIDE) ? 2 : 1;
    }
}

// The cell most of the picture shows: the screen is cleared to its background first.
tty_cell commonest(const tty_cell (*want)[TTY_COLUMNS], int rows) {
    uint32_t bg = want[0][0].bg;
    int votes = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < TTY_COLUMNS; c++) {
            if (want[r][c].bg == bg)
                votes++;
            else if (--votes < 0)
                bg = want[r][c].bg, votes = 1;
        }
    return {' ', 0, bg, 0};
}

// The colours a row's first change needs, to tell which rows go without a colour change.
bool starts_in_current_colours(const ttydraw_terminal& t, const tty_cell* m, const tty_cell* w) {
    for (int c = 0; c < TTY_COLUMNS; c++) {
        if (ttydraw_same(m[c], w[c])) continue;
        return !attributes_for(t, w[c]).any();
    }
    return false;
}

// A move of rows: those of top .. bottom by d (as move_rows), worth `gain` bytes less to send.
struct row_move {
    int top, bottom, d, gain;
};

// The move by d that saves the most, over the rows that may change (look; all when null).
// cost[r] is what drawing row r costs as the model stands; filled[r] gets what it costs as a row
// that the move fills (from row r + d).
row_move best_move(const ttydraw_terminal& t, const tty_cell (*want)[TTY_COLUMNS], int rows,
                   const bool* look, const int* cost, int d, int* filled) {
    // And what it costs as a row the move leaves blank.
    int left[TTY_ROWS];
    for (int r = 0; r < rows; r++) {
        filled[r] = r + d >= 0 && r + d < rows ? row_cost(t.cells[r + d], want[r]) : 0;
        left[r] = blank_row_cost(want[r][TTY_COLUMNS - 1].bg, want[r]);
    }
    row_move best = {0, -1, d, 0};
    int n = std::abs(d);
    for (int top = 0; top < rows; top++) {
        // The range top .. bottom, growing: the rows it fills and those it leaves blank, less the
        // move itself and the colours it needs.
        int move_bytes = MOVE_BYTES + MOVE_MARGIN;
        int first_blank_of_top = d > 0 ? std::min(top + n, rows - 1) : top;
        uint32_t bg = want[first_blank_of_top][TTY_COLUMNS - 1].bg;
        if (!t.sgr_known || t.inverse || t.bg != bg) move_bytes += COLOUR_BYTES;
        int gain = -move_bytes;
        for (int bottom = top; bottom < rows; bottom++) {
            if (look && !look[bottom]) break;
            if (bottom - top + 1 <= n) continue;  // nothing kept: no move
            if (bottom - top + 1 == n + 1) {
                // The first range that keeps a row: the rows it leaves blank are counted once.
                int first_blank = d > 0 ? bottom - n + 1 : top;
                gain = -move_bytes;
                for (int r = first_blank; r < first_blank + n; r++) gain += cost[r] - left[r];
                for (int r = d > 0 ? top : top + n; r <= (d > 0 ? bottom - n : bottom); r++)
                    gain += cost[r] - filled[r];
            } else if (d > 0) {
                // One row more at the bottom: row bottom - n is filled now, where it was left
                // blank before, and bottom is left blank.
                int r = bottom - n;
                gain += left[r] - filled[r] + cost[bottom] - left[bottom];
            } else {
                gain += cost[bottom] - filled[bottom];
            }
            if (gain > best.gain) best = {top, bottom, d, gain};
        }
    }
    return best;
}

// Moves the rows that the hints say moved, where that saves bytes: a move at a time, the better
// of the two shifts the hints name most often, as long as one saves anything.  Leaves in cost[r]
// what drawing row r costs after the moves, counted exactly (0: it shows what is wanted), or -1
// where that is not known.
void move_hinted_rows(Painter& p, const tty_cell (*want)[TTY_COLUMNS], int rows, const bool* look,
                      const int* hints, int* cost) {
    int from[TTY_ROWS];
    for (int r = 0; r < rows; r++) {
        from[r] = hints[r] >= 0 && hints[r] < rows ? hints[r] : -1;
        cost[r] = !look || look[r] ? row_cost(p.t->cells[r], want[r]) : -1;
    }
    for (int round = 0; round < MOVES_A_FRAME; round++) {
        // The shifts the hints name, by how often.
        int votes[2 * MOVE_FARTHEST + 1] = {};
        for (int r = 0; r < rows; r++) {
            int d = from[r] - r;
            if (cost[r] < 0 || from[r] < 0 || d == 0 || std::abs(d) > MOVE_FARTHEST) continue;
            votes[d + MOVE_FARTHEST]++;
        }
        row_move best = {0, -1, 0, 0};
        int filled[TTY_ROWS], best_filled[TTY_ROWS];
        for (int tries = 0; tries < 2; tries++) {
            int most = 0;
            for (int k = 1; k < 2 * MOVE_FARTHEST + 1; k++)
                if (votes[k] > votes[most]) most = k;
            if (!votes[most]) break;
            votes[most] = 0;
            row_move m = best_move(*p.t, want, rows, look, cost, most - MOVE_FARTHEST, filled);
            if (m.gain > best.gain) best = m, std::copy_n(filled, rows, best_filled);
        }
        if (best.gain <= 0) return;
        int n = std::abs(best.d);
        int first_blank = best.d > 0 ? best.bottom - n + 1 : best.top;
        move_rows(p, best.top, best.bottom, best.d, want[first_blank][TTY_COLUMNS - 1].bg);
        // The costs and hints as the rows now stand: a row that came in blank is counted again.
        for (int r = best.top; r <= best.bottom; r++) {
            bool blank = r >= first_blank && r < first_blank + n;
            cost[r] = blank ? row_cost(p.t->cells[r], want[r]) : best_filled[r];
        }
        for (int r = 0; r < rows; r++) {
            int s = from[r];
            if (s < best.top || s > best.bottom) continue;
            from[r] = s - best.d >= best.top && s - best.d <= best.bottom ? s - best.d : -1;
        }
    }
}

}  // namespace

void ttydraw_update(const tty_cell (*want)[TTY_COLUMNS], int rows, int park_row, int park_col,
                    bool show_cursor, bool truecolor, ttydraw_terminal* t, std::string* out,
                    const bool* changed, const int* from) {
    Painter p{t, out, truecolor};
    rows = std::min(rows, int(TTY_ROWS));
    int cost[TTY_ROWS];  // what drawing each row costs, where moves counted it (0: nothing)
    std::fill_n(cost, TTY_ROWS, -1);
    if (!t->known) {
        changed = nullptr;
        tty_cell blank = commonest(want, rows);
        p.attributes(blank);
        p.put("\x1b[2J");
        for (auto& row : t->cells)
            for (tty_cell& c : row) c = {' ', t->fg, blank.bg, 0};
        t->known = true;
    } else if (from && t->moves) {
        move_hinted_rows(p, want, rows, changed, from, cost);
    }
    // The last row (the status line) first when the terminal has its colours already; the text
    // rows after it then need one change of colours, not two.
    int last = rows - 1;
    auto look = [&](int r) { return (!changed || changed[r]) && cost[r] != 0; };
    bool last_first =
        rows > 1 && look(last) && starts_in_current_colours(*t, t->cells[last], want[last]);
    if (last_first) draw_row(p, last, want[last]);
    for (int r = 0; r < (last_first ? last : rows); r++)
        if (look(r)) draw_row(p, r, want[r]);
    if (park_row >= 0) p.move(park_row, park_col);
    if (t->cursor_shown != int(show_cursor)) {
        p.put(show_cursor ? "\x1b[?25h" : "\x1b[?25l");
        t->cursor_shown = show_cursor;
    }
}
