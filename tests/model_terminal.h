// model_terminal.h - a model terminal for the tests of the terminal renderer: xterm's cursor
// moves, erases, inserts and deletes of characters and of lines, its scroll region with index and
// reverse index, colours (erases and scrolls in the current background, as xterm does) and wide
// CJK, played from the bytes sent; and the check that it shows the cells wanted.  A byte or a
// sequence the renderer has no business sending fails the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "screen_text.h"
#include "ttydraw.h"

enum : uint32_t { DEFAULT_COLOUR = 0xFF000000 };

inline uint32_t xterm_256(int n) {
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    if (n >= 232) {
        uint32_t g = uint32_t(8 + 10 * (n - 232));
        return g << 16 | g << 8 | g;
    }
    int k = n - 16;
    return uint32_t(levels[k / 36]) << 16 | uint32_t(levels[k / 6 % 6]) << 8 |
           uint32_t(levels[k % 6]);
}

struct Cell {
    char32_t ch = U' ';
    uint32_t fg = DEFAULT_COLOUR, bg = DEFAULT_COLOUR;
    bool inverse = false;
    bool right_half = false;  // covered by the wide character to its left
    std::string fg_spec;      // the ink as it was sent: "5;n" or "2;r;g;b"
};

struct Terminal {
    static constexpr int MOST_ROWS = 32, MOST_COLUMNS = 128;
    int columns, height;
    Cell cells[MOST_ROWS][MOST_COLUMNS];
    int row = 0, col = 0;
    int top = 0, bottom;  // the scroll region's margins, rows from 0
    uint32_t fg = DEFAULT_COLOUR, bg = DEFAULT_COLOUR;
    std::string fg_spec;
    bool inverse = false;
    bool cursor_visible = true;
    bool wrote_outside = false;  // a character or cursor beyond the terminal
    bool used_24_bit = false;    // a colour was sent as 38;2 or 48;2
    int rows_moved = 0;          // rows the terminal moved up or down (scrolled, inserted, deleted)

    // Greek, Cyrillic, box drawing and the like: one column in most terminals, two in some.
    bool ambiguous_wide = false;

    explicit Terminal(int width = 80, bool ambiguous_is_wide = false, int rows = 26)
        : columns(width), height(rows), bottom(rows - 1), ambiguous_wide(ambiguous_is_wide) {}

    bool wide(char32_t c) const {
        return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFF60) ||
               (ambiguous_wide && c >= 0x370);
    }
    Cell blank() const { return {U' ', fg, bg, false, false, fg_spec}; }

    void sgr(const std::vector<int>& p) {
        for (size_t i = 0; i < p.size(); i++) {
            if (p[i] == 0) {
                fg = bg = DEFAULT_COLOUR;
                inverse = false;
            } else if (p[i] == 7) {
                inverse = true;
            } else if (p[i] == 27) {
                inverse = false;
            } else if ((p[i] == 38 || p[i] == 48) && i + 1 < p.size()) {
                bool ink = p[i] == 38;
                uint32_t& target = ink ? fg : bg;
                std::string spec;
                if (p[i + 1] == 2 && i + 4 < p.size()) {
                    target =
                        uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 8 | uint32_t(p[i + 4]);
                    spec = "2;" + std::to_string(p[i + 2]) + ";" + std::to_string(p[i + 3]) + ";" +
                           std::to_string(p[i + 4]);
                    used_24_bit = true;
                    i += 4;
                } else if (p[i + 1] == 5 && i + 2 < p.size()) {
                    target = xterm_256(p[i + 2]);
                    spec = "5;" + std::to_string(p[i + 2]);
                    i += 2;
                } else {
                    ADD_FAILURE() << "colour without its values";
                }
                if (ink) fg_spec = spec;
            } else {
                ADD_FAILURE() << "unexpected SGR " << p[i];
            }
        }
    }

    // Writing over half of a wide character blanks the other half, as xterm does.
    void unsplit(int c) {
        if (c < 0 || c >= columns) return;
        if (cells[row][c].right_half && c > 0) cells[row][c - 1] = blank();
        if (c + 1 < columns && cells[row][c + 1].right_half) cells[row][c + 1] = blank();
    }

    void print(char32_t c) {
        int w = wide(c) ? 2 : 1;
        if (row < 0 || row >= height || col < 0 || col + w > columns) {
            wrote_outside = true;
            return;
        }
        unsplit(col);
        if (w == 2) unsplit(col + 1);
        cells[row][col] = {c, fg, bg, inverse, false, fg_spec};
        if (w == 2) cells[row][col + 1] = {c, fg, bg, inverse, true, fg_spec};
        col = std::min(col + w, columns - 1);  // no autowrap: the cursor stays in the last column
    }

    // Rows first .. last move up by n (down for a negative n); the rows coming in are blank in
    // the current background.
    void scroll(int first, int last, int n) {
        int k = std::abs(n);
        rows_moved += std::min(k, last - first + 1);
        for (int i = 0; i < k; i++) {
            if (n > 0)
                for (int r = first; r < last; r++) std::copy_n(cells[r + 1], columns, cells[r]);
            else
                for (int r = last; r > first; r--) std::copy_n(cells[r - 1], columns, cells[r]);
            Cell* in = cells[n > 0 ? last : first];
            for (int c = 0; c < columns; c++) in[c] = blank();
        }
    }
    // LF and IND: the region scrolls up at its bottom margin; elsewhere the cursor goes down.
    void index() {
        if (row == bottom)
            scroll(top, bottom, 1);
        else if (row < height - 1)
            row++;
    }
    void reverse_index() {
        if (row == top)
            scroll(top, bottom, -1);
        else if (row > 0)
            row--;
    }

    void play(const std::string& bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                size_t j = i + 2;
                bool private_mode = j < bytes.size() && bytes[j] == '?';
                if (private_mode) j++;
                std::vector<int> params(1, 0);
                bool given = false;
                while (j < bytes.size() &&
                       (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
                    if (bytes[j] == ';')
                        params.push_back(0);
                    else
                        params.back() = params.back() * 10 + (bytes[j] - '0'), given = true;
                    j++;
                }
                char f = j < bytes.size() ? bytes[j] : 0;
                int n = std::max(params[0], 1);
                if (private_mode) {
                    if (params[0] == 25 && (f == 'h' || f == 'l'))
                        cursor_visible = f == 'h';
                    else
                        ADD_FAILURE() << "unexpected private mode " << params[0];
                } else if (f == 'H') {
                    row = std::max(params[0], 1) - 1;
                    col = params.size() > 1 ? std::max(params[1], 1) - 1 : 0;
                } else if (f == 'G') {
                    col = n - 1;
                } else if (f == 'C') {
                    col = std::min(col + n, columns - 1);
                } else if (f == 'D') {
                    col = std::max(col - n, 0);
                } else if (f == 'A') {
                    row = std::max(row - n, 0);
                } else if (f == 'B') {
                    row = std::min(row + n, height - 1);
                } else if (f == 'm') {
                    sgr(params);
                } else if (f == 'K' && !given) {
                    unsplit(col);
                    for (int c = col; c < columns; c++) cells[row][c] = blank();
                } else if (f == 'J' && params[0] == 2) {
                    for (auto& r : cells)
                        for (Cell& c : r) c = blank();
                } else if (f == 'r') {
                    // The margins, the whole screen without parameters; the cursor goes home.
                    int t = given ? std::max(params[0], 1) - 1 : 0;
                    int b = params.size() > 1 && params[1] ? params[1] - 1 : height - 1;
                    if (t < b && b < height)
                        top = t, bottom = b;
                    else
                        ADD_FAILURE() << "margins " << t + 1 << ";" << b + 1;
                    row = col = 0;
                } else if (f == 'L' || f == 'M') {
                    // Lines inserted or deleted at the cursor's row, within the margins; the
                    // cursor goes to the first column.
                    if (row >= top && row <= bottom) scroll(row, bottom, f == 'L' ? -n : n);
                    col = 0;
                } else if (f == '@' || f == 'P') {
                    Cell* r = cells[row];
                    // Inserting or deleting inside a wide character blanks it.
                    if (r[col].right_half && col > 0) r[col - 1] = blank(), r[col] = blank();
                    if (f == '@') {
                        for (int c = columns - 1; c >= col + n; c--) r[c] = r[c - n];
                        for (int c = col; c < std::min(col + n, columns); c++) r[c] = blank();
                    } else {
                        if (col + n < columns && r[col + n].right_half) r[col + n] = blank();
                        for (int c = col; c + n < columns; c++) r[c] = r[c + n];
                        for (int c = std::max(col, columns - n); c < columns; c++) r[c] = blank();
                    }
                    if (wide(r[columns - 1].ch) && !r[columns - 1].right_half)
                        r[columns - 1] = blank();  // a wide character pushed half off the edge
                    if (r[0].right_half) r[0] = blank();
                } else {
                    ADD_FAILURE() << "unexpected sequence ending in " << f;
                }
                if (row < 0 || row >= height || col < 0 || col >= columns) wrote_outside = true;
                i = j + 1;
                continue;
            }
            if (b == 0x1B && i + 1 < bytes.size() && (bytes[i + 1] == 'M' || bytes[i + 1] == 'D')) {
                bytes[i + 1] == 'M' ? reverse_index() : index();
                i += 2;
                continue;
            }
            if (b == '\r') {
                col = 0, i++;
                continue;
            }
            if (b == '\n') {
                index(), i++;
                continue;
            }
            if (b == '\b') {
                col = std::max(col - 1, 0), i++;
                continue;
            }
            if (b < 0x20 || b == 0x7F) {
                ADD_FAILURE() << "control byte " << int(b) << " sent";
                i++;
                continue;
            }
            print(next_code_point(bytes, &i));
        }
    }

    std::u32string text(int r, int from = 0, int count = 80) const {
        std::u32string s;
        for (int c = from; c < from + count; c++)
            if (!cells[r][c].right_half) s += cells[r][c].ch;
        return s;
    }
    // The colour a person sees behind the cell and in its glyph.
    uint32_t paper(int r, int c) const {
        return cells[r][c].inverse ? cells[r][c].fg : cells[r][c].bg;
    }
    uint32_t ink(int r, int c) const {
        return cells[r][c].inverse ? cells[r][c].bg : cells[r][c].fg;
    }
};

// Whether row r of the terminal shows what `want` says, cell by cell; the first difference
// otherwise.
inline ::testing::AssertionResult shows_row(const Terminal& t, int r, const tty_cell* want) {
    for (int c = 0; c < TTY_COLUMNS; c++) {
        const tty_cell& w = want[c];
        const Cell& got = t.cells[r][c];
        bool inverse = w.flags & TTY_INVERSE;
        bool right = w.flags & TTY_RIGHT_HALF;
        // A double cell's character that the terminal takes as one column: a blank beside it.
        bool beside = right && !t.wide(char32_t(w.ch));
        if (beside) right = false;
        uint32_t paper = inverse ? w.fg : w.bg, ink = inverse ? w.bg : w.fg;
        bool ok = got.ch == (beside ? U' ' : char32_t(w.ch)) && got.right_half == right &&
                  got.inverse == inverse && t.paper(r, c) == paper &&
                  (w.ch == ' ' || t.ink(r, c) == ink);
        if (!ok)
            return ::testing::AssertionFailure()
                   << "row " << r << " column " << c << ": U+" << std::hex << uint32_t(got.ch)
                   << " ink " << t.ink(r, c) << " paper " << t.paper(r, c)
                   << (got.inverse ? " inverse" : "") << (got.right_half ? " right" : "")
                   << ", wanted U+" << (beside ? uint32_t(' ') : w.ch) << " ink " << ink
                   << " paper " << paper << (inverse ? " inverse" : "") << (right ? " right" : "");
    }
    return ::testing::AssertionSuccess();
}

// The same for rows 0 .. rows - 1.
inline ::testing::AssertionResult shows(const Terminal& t, const tty_cell (*want)[TTY_COLUMNS],
                                        int rows) {
    for (int r = 0; r < rows; r++) {
        ::testing::AssertionResult ok = shows_row(t, r, want[r]);
        if (!ok) return ok;
    }
    return ::testing::AssertionSuccess();
}
