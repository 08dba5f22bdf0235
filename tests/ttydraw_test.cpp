// The terminal renderer: pictures the library draws, read back and drawn as text, checked by
// playing the escape output on a small model terminal (what a person sees, in which colours),
// and byte for byte where the exact form matters; only changed rows are sent again.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "picture.h"
#include "reader.h"
#include "screen_text.h"
#include "ttydraw.h"

namespace {

// ---- a model terminal: cursor moves, colours, inverse, UTF-8 with wide CJK -------------------

struct Cell {
    char32_t ch = U' ';
    std::string fg, bg;  // "2;r;g;b" or "5;n" as last set, empty when default
    bool inverse = false;
};

struct Terminal {
    Cell cells[26][80];
    int row = 0, col = 0;
    std::string fg, bg;
    bool inverse = false;
    bool wrote_outside = false;  // a character or cursor beyond 80 x 26

    static bool wide(char32_t c) {
        return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFF60);
    }

    void sgr(const std::vector<int>& p) {
        for (size_t i = 0; i < p.size(); i++) {
            if (p[i] == 0) {
                fg.clear();
                bg.clear();
                inverse = false;
            } else if (p[i] == 7) {
                inverse = true;
            } else if ((p[i] == 38 || p[i] == 48) && i + 1 < p.size()) {
                std::string& target = p[i] == 38 ? fg : bg;
                if (p[i + 1] == 2 && i + 4 < p.size()) {
                    target = "2;" + std::to_string(p[i + 2]) + ";" + std::to_string(p[i + 3]) +
                             ";" + std::to_string(p[i + 4]);
                    i += 4;
                } else if (p[i + 1] == 5 && i + 2 < p.size()) {
                    target = "5;" + std::to_string(p[i + 2]);
                    i += 2;
                }
            }
        }
    }

    void play(const std::string& bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                size_t j = i + 2;
                std::vector<int> params(1, 0);
                while (j < bytes.size() &&
                       (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
                    if (bytes[j] == ';')
                        params.push_back(0);
                    else
                        params.back() = params.back() * 10 + (bytes[j] - '0');
                    j++;
                }
                char f = j < bytes.size() ? bytes[j] : 0;
                if (f == 'H') {
                    row = std::max(params[0], 1) - 1;
                    col = params.size() > 1 ? std::max(params[1], 1) - 1 : 0;
                } else if (f == 'G') {
                    col = std::max(params[0], 1) - 1;
                } else if (f == 'm') {
                    sgr(params);
                } else {
                    ADD_FAILURE() << "unexpected sequence ending in " << f;
                }
                i = j + 1;
                continue;
            }
            char32_t c = next_code_point(bytes, &i);
            int w = wide(c) ? 2 : 1;
            if (row < 0 || row >= 26 || col < 0 || col + w > 80) {
                wrote_outside = true;
                continue;
            }
            cells[row][col] = {c, fg, bg, inverse};
            if (w == 2) cells[row][col + 1] = {0, fg, bg, inverse};
            col += w;
        }
    }

    std::u32string text(int r, int from = 0, int count = 80) const {
        std::u32string s;
        for (int c = from; c < from + count; c++)
            if (cells[r][c].ch) s += cells[r][c].ch;
        return s;
    }
};

std::string truecolour(const uint8_t rgb[3]) {
    return "2;" + std::to_string(rgb[0]) + ";" + std::to_string(rgb[1]) + ";" +
           std::to_string(rgb[2]);
}

// ---- pictures drawn by the library --------------------------------------------------------------

class TtyDraw : public Machine {
protected:
    uint8_t rgb[16][3];
    std::vector<uint8_t> pixels;
    int lines = 0;
    reader_screen screen;
    ttydraw_frame frame;

    void SetUp() override {
        Machine::SetUp();
        ASSERT_EQ(avio_init(), 0);
    }
    void print(const char* s, int column, int row, uint8_t mask) {
        for (int i = 0; s[i]; i++)
            avio_put8(uint8_t(s[i]), uint8_t(column + i), uint8_t(row), mask);
    }
    // Shows the drawing page and reads it back with its colours.
    void show() {
        avio_pageflip();
        pixels = shown_picture(&lines);
        reader_read_pixels(pixels.data(), lines, &screen);
        picture_colours(rgb);
    }
    std::string update(bool truecolor = true) {
        std::string out;
        ttydraw_update(screen, pixels.data(), lines, rgb, truecolor, &frame, &out);
        return out;
    }
};

uint16_t kana_code(char32_t ch) {
    for (uint16_t i = 0; kana2uc[i] != 0xFFFF; i++)
        if (kana2uc[i] == ch) return uint16_t(AVIO_KANA_BASE + i);
    ADD_FAILURE() << "no kana U+" << std::hex << uint32_t(ch);
    return AVIO_KANA_BASE;
}

TEST_F(TtyDraw, TextKanaInverseAndStatusShowAsAPersonSeesThem) {
    print("Hello, JIS", 0, 0, 15);
    avio_put16(kana_code(U'あ'), 10, 1, 15);
    avio_put16(kana_code(U'カ'), 12, 1, 15);
    print("!", 14, 1, 15);
    TINV = 1;
    print("X", 5, 2, 15);
    TINV = 0;
    avio_prstat("1:1 INS", 0, 0x0F);
    show();

    Terminal t;
    t.play(update());
    EXPECT_FALSE(t.wrote_outside);
    EXPECT_EQ(t.text(0, 0, 10), U"Hello, JIS");
    EXPECT_EQ(t.text(1, 10, 5), U"あカ!")
        << "each kana takes its two columns, the next cell follows";
    EXPECT_EQ(t.text(25, 0, 7), U"1:1 INS");
    EXPECT_EQ(t.text(24), std::u32string(80, U' '));

    // Colours: the glyphs' ink on the text area's paper, the status line's own.
    EXPECT_EQ(t.cells[0][0].fg, truecolour(rgb[15]));
    EXPECT_EQ(t.cells[0][0].bg, truecolour(rgb[0]));
    EXPECT_EQ(t.cells[25][0].bg, truecolour(rgb[3]));
    EXPECT_FALSE(t.cells[0][0].inverse);

    // The inverse cell is sent inverse, with its colours swapped, so that it looks as drawn.
    const Cell& x = t.cells[2][5];
    EXPECT_EQ(x.ch, U'X');
    EXPECT_TRUE(x.inverse);
    EXPECT_EQ(x.fg, truecolour(rgb[15]));
    EXPECT_EQ(x.bg, truecolour(rgb[0]));
    EXPECT_FALSE(t.cells[2][4].inverse);
    EXPECT_FALSE(t.cells[2][6].inverse);
}

// The exact bytes of a row: the cursor to its first column, one colour change where the colour
// changes (a space keeps the ink colour, having none), a column set after each character beyond
// ASCII, the colours reset at its end.
TEST_F(TtyDraw, ARowsExactEscapeOutput) {
    print("Hi", 0, 3, 15);
    avio_put16(kana_code(U'あ'), 3, 3, 15);
    show();
    std::string out = update();
    size_t at = out.find("\x1b[4;1H");
    ASSERT_NE(at, std::string::npos);
    std::string row = out.substr(at, out.find("\x1b[5;1H") - at);
    std::string colours = "\x1b[0;38;2;" + truecolour(rgb[15]).substr(2) + ";48;2;" +
                          truecolour(rgb[0]).substr(2) + "m";
    EXPECT_EQ(row, "\x1b[4;1H" + colours + "Hi " + "\xe3\x81\x82" + "\x1b[6G" +
                       std::string(75, ' ') + "\x1b[0m");
}

TEST_F(TtyDraw, OnlyChangedRowsAreSentAgain) {
    print("first", 0, 0, 15);
    show();
    std::string all = update();
    for (int r = 1; r <= 26; r++)
        EXPECT_NE(all.find("\x1b[" + std::to_string(r) + ";1H"), std::string::npos) << "row " << r;

    show();
    EXPECT_EQ(update(), "") << "nothing changed, nothing sent";

    print("changed", 0, 7, 15);
    avio_prstat("new status", 2, 0x0F);
    show();
    std::string again = update();
    Terminal t;
    t.play(again);
    EXPECT_EQ(t.text(7, 0, 7), U"changed");
    EXPECT_EQ(t.text(25, 2, 10), U"new status");
    size_t moves = 0;
    for (size_t p = again.find("H"); p != std::string::npos; p = again.find("H", p + 1)) moves++;
    EXPECT_NE(again.find("\x1b[8;1H"), std::string::npos);
    EXPECT_NE(again.find("\x1b[26;1H"), std::string::npos);
    EXPECT_EQ(moves, 2u) << "rows 8 and 26 alone: " << testing::PrintToString(again);

    // A colour change rewrites every row that shows that colour.
    vga_dac_set(vga_palette_get(15), 63, 0, 0);
    show();
    std::string red = update();
    EXPECT_NE(red.find("38;2;255;0;0"), std::string::npos);
    EXPECT_EQ(red.find("\x1b[3;1H"), std::string::npos) << "row 3 shows no ink";
}

// Cells that are no character (a logo, say) show where their ink is, as quadrant blocks in the
// ink's colour on the paper's.
TEST_F(TtyDraw, PicturesShowAsBlockElements) {
    uint8_t top_half[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t left_half[16];
    std::memset(left_half, 0xF0, sizeof left_half);
    uint8_t lower_right[16] = {0,    0,    0,    0,    0,    0,    0,    0,
                               0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
    uint8_t speckled[16] = {0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18,
                            0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18};
    showbitmap(top_half, 0, 16 * 4, 14, 1, 16);
    showbitmap(left_half, 1, 16 * 4, 14, 1, 16);
    showbitmap(lower_right, 2, 16 * 4, 14, 1, 16);
    showbitmap(speckled, 3, 16 * 4, 14, 1, 16);
    show();
    ASSERT_EQ(screen.text[4][0].kind, READER_UNKNOWN);
    Terminal t;
    t.play(update());
    EXPECT_EQ(t.text(4, 0, 3), U"▀▌▗");
    EXPECT_EQ(t.cells[4][3].ch, U'█') << "thin ink everywhere still shows";
    EXPECT_EQ(t.cells[4][0].fg, truecolour(rgb[14]));
    EXPECT_EQ(t.cells[4][0].bg, truecolour(rgb[0]));
}

// Without 24-bit colour, the nearest of xterm's 256 colours, never one of the first 16 (which
// every terminal colours its own way).
TEST_F(TtyDraw, Falls256Colours) {
    print("A", 0, 0, 1);
    print("B", 1, 0, 2);
    print("C", 2, 0, 4);
    print("D", 3, 0, 8);
    show();
    const uint8_t palette[16][3] = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128},
                                    {0, 0, 0}, {255, 0, 0},     {0, 0, 0},
                                    {0, 0, 0}, {0, 0, 0},       {0, 0, 170}};
    std::memcpy(rgb, palette, sizeof palette);
    std::string out = update(false);
    EXPECT_EQ(out.find(";2;"), std::string::npos) << "no 24-bit colour";
    Terminal t;
    t.play(out);
    EXPECT_EQ(t.text(0, 0, 4), U"ABCD");
    EXPECT_EQ(t.cells[0][0].fg, "5;231");  // white
    EXPECT_EQ(t.cells[0][1].fg, "5;244");  // mid grey: the grey ramp
    EXPECT_EQ(t.cells[0][2].fg, "5;196");  // red
    EXPECT_EQ(t.cells[0][3].fg, "5;19");   // the VGA's dark blue
    EXPECT_EQ(t.cells[0][0].bg, "5;16");   // black
}

// A kana whose right half the row cannot hold, and a picture that lacks the status line, still
// give 80 columns on every row and nothing beyond them.
TEST_F(TtyDraw, EveryRowStaysWithinItsColumns) {
    show();
    screen.text[9][79] = {U'あ', uint16_t(kana_code(U'あ')), 15, 0, READER_WIDE_LEFT, false};
    Terminal t;
    t.play(update());
    EXPECT_FALSE(t.wrote_outside);
    EXPECT_EQ(t.text(9).size(), 80u);
    EXPECT_NE(t.cells[9][79].ch, U'あ');

    lines = 400;  // text mode: no status line in the picture
    reader_read_pixels(pixels.data(), lines, &screen);
    ttydraw_frame fresh;
    std::string out;
    ttydraw_update(screen, pixels.data(), lines, rgb, true, &fresh, &out);
    Terminal t2;
    t2.play(out);
    EXPECT_FALSE(t2.wrote_outside);
    EXPECT_EQ(t2.text(25), std::u32string(80, U' '));
}

}  // namespace
