// ttydraw.cpp - the screen read back, drawn in a terminal as text with colours.
//
// Each row is built whole as the bytes that draw it (cursor to its first column, then colours and
// characters) and compared with what was sent last time; only rows that differ are sent.  After a
// character beyond ASCII the cursor is put on the next cell's column outright, so that a terminal
// that counts such a character's width otherwise (a box-drawing line as two columns, say) still
// draws every other cell in its place.  No state of its own: the caller keeps the last frame.
#include "ttydraw.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "avio_screen.h"
#include "utf8.h"

// The quadrant block elements by which quadrants hold ink: bit 0 upper left, 1 upper right,
// 2 lower left, 3 lower right.
// clang-format off
static const uint16_t quadrant_chars[16] = {
    0x0020, 0x2598, 0x259D, 0x2580, 0x2596, 0x258C, 0x259E, 0x259B,
    0x2597, 0x259A, 0x2590, 0x259C, 0x2584, 0x2599, 0x259F, 0x2588,
};
// clang-format on

// An unknown cell as a block element: a quadrant shows ink when at least half its pixels differ
// from the cell's paper.  A cell whose ink is too thin for that everywhere still shows it, in its
// inkiest quadrants, so that no drawing vanishes.  Lines the picture lacks count as paper.
static uint32_t block_char(const uint8_t* pixels, int lines, int x0, int y0, int height,
                           uint8_t paper) {
    int ink[4] = {0, 0, 0, 0}, most = 0, mask = 0;
    for (int q = 0; q < 4; q++) {
        int qx = x0 + (q & 1) * 4, qy = y0 + (q >> 1) * (height / 2);
        for (int y = qy; y < qy + height / 2; y++)
            for (int x = qx; x < qx + 4; x++)
                if (y < lines && pixels[size_t(y) * 640 + size_t(x)] != paper) ink[q]++;
        if (2 * ink[q] >= 4 * (height / 2)) mask |= 1 << q;
        most = std::max(most, ink[q]);
    }
    if (!mask && most)
        for (int q = 0; q < 4; q++)
            if (ink[q] == most) mask |= 1 << q;
    return quadrant_chars[mask];
}

// The nearest of xterm's 256 colours, from its colour cube (16..231) and grey ramp (232..255);
// the first 16 are left out, since terminals give them colours of their own.
static int nearest_256(const uint8_t rgb[3]) {
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    int cube[3];
    for (int c = 0; c < 3; c++) {
        int best = 0;
        for (int k = 1; k < 6; k++)
            if (std::abs(levels[k] - rgb[c]) < std::abs(levels[best] - rgb[c])) best = k;
        cube[c] = best;
    }
    auto distance = [&](int r, int g, int b) {
        return (r - rgb[0]) * (r - rgb[0]) + (g - rgb[1]) * (g - rgb[1]) +
               (b - rgb[2]) * (b - rgb[2]);
    };
    int best = 16 + 36 * cube[0] + 6 * cube[1] + cube[2];
    int best_d = distance(levels[cube[0]], levels[cube[1]], levels[cube[2]]);
    int grey = (rgb[0] + rgb[1] + rgb[2]) / 3;
    int step = grey < 8 ? 0 : grey > 238 ? 23 : (grey - 8 + 5) / 10;
    if (step > 23) step = 23;
    int level = 8 + 10 * step;
    if (distance(level, level, level) < best_d) best = 232 + step;
    return best;
}

static void append_colour(std::string* out, int layer, const uint8_t rgb[3], bool truecolor) {
    char buf[32];
    if (truecolor)
        std::snprintf(buf, sizeof buf, ";%d;2;%d;%d;%d", layer, rgb[0], rgb[1], rgb[2]);
    else
        std::snprintf(buf, sizeof buf, ";%d;5;%d", layer, nearest_256(rgb));
    *out += buf;
}

// One terminal row: the cells of a text row or of the status line.
static std::string draw_row(int row, const reader_cell* cells, const uint8_t* pixels, int lines,
                            const uint8_t rgb[16][3], bool truecolor) {
    std::string out;
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;1H", row + 1);
    out += buf;
    bool status = row == AVIO_TEXT_ROWS;
    int shown_fg = -1, shown_bg = -1, shown_inverse = -1;  // nothing set yet on this row
    for (int c = 0; c < AVIO_COLUMNS; c++) {
        const reader_cell& cell = cells[c];
        bool wide = cell.kind == READER_WIDE_LEFT && c + 1 < AVIO_COLUMNS &&
                    cells[c + 1].kind == READER_WIDE_RIGHT;
        uint32_t ch;
        if (wide) {
            ch = cell.ch;
        } else if (cell.kind == READER_NARROW) {
            ch = cell.ch;
        } else {
            // Unknown, or half of a kana that the row cannot show whole: a block element.
            int height = status ? AVIO_STATUS_LINES : AVIO_CELL_LINES;
            int y0 = status ? AVIO_STATUS_FIRST_LINE : row * AVIO_CELL_LINES;
            ch = block_char(pixels, lines, c * 8, y0, height, cell.paper);
        }
        // An inverse cell is sent as inverse video of swapped colours: it looks as drawn, and
        // the terminal (and whoever reads it) knows it is inverse.
        int fg = cell.inverse ? cell.paper : cell.ink, bg = cell.inverse ? cell.ink : cell.paper;
        int inverse = cell.inverse ? 1 : 0;
        if (ch == ' ' && shown_fg >= 0) fg = shown_fg;  // a space shows no ink: keep the colour
        if (fg != shown_fg || bg != shown_bg || inverse != shown_inverse) {
            out += inverse ? "\x1b[0;7" : "\x1b[0";
            append_colour(&out, 38, rgb[fg & 15], truecolor);
            append_colour(&out, 48, rgb[bg & 15], truecolor);
            out += 'm';
            shown_fg = fg;
            shown_bg = bg;
            shown_inverse = inverse;
        }
        utf8_append(&out, ch);
        if (wide) c++;
        if (ch >= 0x80 && c + 1 < AVIO_COLUMNS) {
            std::snprintf(buf, sizeof buf, "\x1b[%dG", c + 2);
            out += buf;
        }
    }
    out += "\x1b[0m";
    return out;
}

void ttydraw_update(const reader_screen& s, const uint8_t* pixels, int lines,
                    const uint8_t rgb[16][3], bool truecolor, ttydraw_frame* last,
                    std::string* out) {
    for (int row = 0; row <= AVIO_TEXT_ROWS; row++) {
        const reader_cell* cells = row < AVIO_TEXT_ROWS ? s.text[row] : s.status;
        std::string drawn = draw_row(row, cells, pixels, lines, rgb, truecolor);
        if (drawn == last->rows[row]) continue;
        *out += drawn;
        last->rows[row] = std::move(drawn);
    }
}
