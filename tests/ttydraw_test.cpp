// The terminal renderer: pictures the library draws, read back and drawn as text, checked by
// playing the escape output on a model terminal (what a person sees, in which colours), and byte
// for byte where the exact form matters.  Only what differs from what the terminal shows is sent:
// random edits of a screen, played frame after frame, always leave the terminal showing the
// frame wanted.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "model_terminal.h"
#include "picture.h"
#include "reader.h"
#include "screen_text.h"
#include "ttydraw.h"

namespace {

// ---- pictures drawn by the library --------------------------------------------------------------

class TtyDraw : public Machine {
protected:
    uint8_t rgb[16][3];
    std::vector<uint8_t> pixels;
    int lines = 0;
    reader_screen screen;
    tty_cell rows[TTY_ROWS][TTY_COLUMNS];
    ttydraw_terminal term;
    Terminal shown;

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
        for (int r = 0; r < AVIO_TEXT_ROWS; r++)
            ttydraw_row(screen.text[r], r, pixels.data(), lines, rgb, rows[r]);
        ttydraw_row(screen.status, TTY_STATUS_ROW, pixels.data(), lines, rgb, rows[TTY_STATUS_ROW]);
    }
    // The frame's bytes, also played on the model terminal.
    std::string update(bool truecolor = true, int park_row = -1, int park_col = 0) {
        std::string out;
        ttydraw_update(rows, TTY_ROWS, park_row, park_col, park_row >= 0, truecolor, &term, &out);
        shown.play(out);
        return out;
    }
    uint32_t colour(int pixel) const {
        return uint32_t(rgb[pixel][0]) << 16 | uint32_t(rgb[pixel][1]) << 8 | rgb[pixel][2];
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
    update();
    EXPECT_TRUE(shows(shown, rows, TTY_ROWS));
    EXPECT_FALSE(shown.wrote_outside);
    EXPECT_EQ(shown.text(0, 0, 10), U"Hello, JIS");
    EXPECT_EQ(shown.text(1, 10, 5), U"あカ!")
        << "each kana takes its two columns, the next cell follows";
    EXPECT_EQ(shown.text(25, 0, 7), U"1:1 INS");
    EXPECT_EQ(shown.text(24), std::u32string(80, U' '));

    // Colours: the glyphs' ink on the text area's paper, the status line's own.
    EXPECT_EQ(shown.ink(0, 0), colour(15));
    EXPECT_EQ(shown.paper(0, 0), colour(0));
    EXPECT_EQ(shown.paper(25, 0), colour(3));
    EXPECT_FALSE(shown.cells[0][0].inverse);

    // The inverse cell is sent inverse, with its colours swapped, so that it looks as drawn.
    EXPECT_TRUE(shown.cells[2][5].inverse);
    EXPECT_EQ(shown.paper(2, 5), colour(15));
    EXPECT_EQ(shown.ink(2, 5), colour(0));
    EXPECT_FALSE(shown.cells[2][4].inverse);
    EXPECT_FALSE(shown.cells[2][6].inverse);
}

// The exact bytes of the common edits: the screen cleared to the background at the start, colours
// sent once, a typed character in the middle of a line as an insert and the character, a deleted
// one as a delete, a step of the cursor as the two cells, nothing for a frame that changed nothing.
TEST_F(TtyDraw, CommonEditsSendFewBytes) {
    print("one two three", 0, 3, 15);
    show();
    std::string first = update(true, 3, 4);
    EXPECT_EQ(first.find("\x1b[2J"), first.find('m') + 1) << "a clear, after the colours alone";
    EXPECT_NE(first.find("one two three"), std::string::npos);
    EXPECT_EQ(update(true, 3, 4), "") << "nothing changed, nothing sent";

    // "x" typed before "two": the row from there moves one to the right; the cursor stands at
    // column 4 already, and the status line's colours are replaced by the text's.
    print("one xtwo three", 0, 3, 15);
    show();
    std::string typed = update(true, 3, 5);
    EXPECT_TRUE(shows(shown, rows, TTY_ROWS));
    EXPECT_TRUE(typed.ends_with("\x1b[@x")) << testing::PrintToString(typed);
    EXPECT_LE(typed.size(), 30u) << testing::PrintToString(typed);

    // And deleted again: the row moves back, a step left and the delete.
    print("one two three ", 0, 3, 15);
    show();
    EXPECT_EQ(update(true, 3, 4), "\b\x1b[P");
    EXPECT_TRUE(shows(shown, rows, TTY_ROWS));

    // A blank end: erased, not written as spaces.
    print("              ", 0, 3, 15);
    show();
    EXPECT_EQ(update(true, 3, 0), "\r\x1b[K");
    EXPECT_TRUE(shows(shown, rows, TTY_ROWS));
    EXPECT_EQ(shown.row, 3);
    EXPECT_EQ(shown.col, 0);
}

// Where the status line already has its colours, it is drawn first: one change of colours a
// frame, not two.
TEST_F(TtyDraw, TheRowsAreDrawnInTheOrderOfFewestColourChanges) {
    print("text", 0, 0, 15);
    avio_prstat("1:1", 0, 0x0F);
    show();
    std::string first = update(true, 0, 0);
    ASSERT_TRUE(shows(shown, rows, TTY_ROWS)) << testing::PrintToString(first);
    print("tExt", 0, 0, 15);
    avio_prstat("1:2", 0, 0x0F);
    show();
    std::string out = update(true, 0, 1);
    EXPECT_TRUE(shows(shown, rows, TTY_ROWS));
    size_t colour_changes = 0;
    for (size_t p = out.find("38;"); p != std::string::npos; p = out.find("38;", p + 1))
        colour_changes++;
    EXPECT_EQ(colour_changes, 1u) << testing::PrintToString(out);
}

TEST_F(TtyDraw, ColourChangesRewriteTheCellsThatShowThem) {
    print("first", 0, 0, 15);
    show();
    update();
    vga_dac_set(vga_palette_get(15), 63, 0, 0);
    show();
    std::string red = update();
    EXPECT_NE(red.find("5;196"), std::string::npos) << "pure red, sent the short way";
    EXPECT_TRUE(shows(shown, rows, TTY_ROWS));
    EXPECT_EQ(red.find("\x1b[3;1H"), std::string::npos) << "row 3 shows no ink";
}

// Cells that are no character (a logo, say) show where their ink is, as Braille dots in the
// ink's colour on the paper's.
TEST_F(TtyDraw, PicturesShowAsBrailleDots) {
    uint8_t top_half[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t left_column[16] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0,
                               0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
    uint8_t lower_right[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F, 0x0F, 0x0F, 0x0F};
    uint8_t speckled[16] = {0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18,
                            0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18};
    showbitmap(top_half, 0, 16 * 4, 14, 1, 16);
    showbitmap(left_column, 1, 16 * 4, 14, 1, 16);
    showbitmap(lower_right, 2, 16 * 4, 14, 1, 16);
    uint8_t one_pixel[16] = {0x80};
    showbitmap(speckled, 3, 16 * 4, 14, 1, 16);
    showbitmap(one_pixel, 4, 16 * 4, 14, 1, 16);
    show();
    ASSERT_EQ(screen.text[4][0].kind, READER_UNKNOWN);
    update();
    EXPECT_EQ(shown.text(4, 0, 3), U"\u281B\u2807\u2880")
        << "top half, most of the left column, one dot";
    EXPECT_EQ(shown.cells[4][3].ch, U'\u28FF') << "a quarter ink everywhere: every dot";
    EXPECT_EQ(shown.cells[4][4].ch, U'\u2801') << "too little for a dot still shows";
    EXPECT_EQ(shown.ink(4, 0), colour(14));
    EXPECT_EQ(shown.paper(4, 0), colour(0));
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
    for (int r = 0; r < AVIO_TEXT_ROWS; r++)
        ttydraw_row(screen.text[r], r, pixels.data(), lines, rgb, rows[r]);
    std::string out;
    ttydraw_update(rows, 1, -1, 0, false, false, &term, &out);
    EXPECT_EQ(out.find(";2;"), std::string::npos) << "no 24-bit colour";
    Terminal t;
    t.play(out);
    EXPECT_EQ(t.text(0, 0, 4), U"ABCD");
    EXPECT_EQ(t.cells[0][0].fg_spec, "5;231");  // white
    EXPECT_EQ(t.cells[0][1].fg_spec, "5;244");  // mid grey: the grey ramp
    EXPECT_EQ(t.cells[0][2].fg_spec, "5;196");  // red
    EXPECT_EQ(t.cells[0][3].fg_spec, "5;19");   // the VGA's dark blue
    EXPECT_EQ(t.paper(0, 0), 0x000000u);
}

// A kana whose right half the row cannot hold, and a picture that lacks the status line, still
// give 80 columns on every row and nothing beyond them.
TEST_F(TtyDraw, EveryRowStaysWithinItsColumns) {
    show();
    screen.text[9][79] = {U'あ', uint16_t(kana_code(U'あ')), 15, 0, READER_WIDE_LEFT, false};
    ttydraw_row(screen.text[9], 9, pixels.data(), lines, rgb, rows[9]);
    update();
    EXPECT_FALSE(shown.wrote_outside);
    EXPECT_NE(shown.cells[9][79].ch, U'あ');

    lines = 400;  // text mode: no status line in the picture
    reader_read_pixels(pixels.data(), lines, &screen);
    ttydraw_row(screen.status, TTY_STATUS_ROW, pixels.data(), lines, rgb, rows[TTY_STATUS_ROW]);
    ttydraw_terminal fresh;
    std::string out;
    ttydraw_update(rows, TTY_ROWS, -1, 0, false, true, &fresh, &out);
    Terminal t2;
    t2.play(out);
    EXPECT_FALSE(t2.wrote_outside);
    EXPECT_EQ(t2.text(25), std::u32string(80, U' '));
}

// ---- random edits, frame after frame -----------------------------------------------------------

// Screens of ASCII, kana, double cells that a terminal may take as one column (Greek, symbols)
// and blanks in a few colours, with a cursor cell, changed at random the ways an editor changes
// them (a character typed or deleted in the middle of a row, a row replaced, a blank end, the
// cursor moved, the colours changed, a row put in or taken out with the rows below it moving, the
// text rows scrolled), on terminals of 24 to 30 rows that can move rows with a scroll region, with
// line inserts and deletes, both or neither, the renderer told which rows moved (and now and then
// told wrong): after every frame the model terminal shows the frame wanted, nothing beyond the
// rows and columns drawn, its cursor stands where it was to be left, and it is shown or hidden as
// asked.
TEST(TtyDrawRandom, EveryFrameLeavesTheTerminalShowingIt) {
    // The VGA's colours in 24 bits; without them, colours that xterm's 256 hold exactly, so
    // that what the terminal shows can be compared as it is.
    const uint32_t vga_colours[] = {0xFFFFFF, 0x0000AA, 0xAAAAAA, 0xFFAA00, 0x00AAAA};
    const uint32_t xterm_colours[] = {0xFFFFFF, 0x00005F, 0xAFAFAF, 0xFFAF00, 0x00AFAF};
    // The last two are double cells too (JIS X 0208 has Greek and symbols) that terminals may
    // take as one column or as two.
    const char32_t wide_chars[] = {U'あ', U'カ', U'漢', U'字', U'α', U'○'};
    const uint8_t moves[] = {0, TTY_MOVE_REGION, TTY_MOVE_LINES, TTY_MOVE_REGION | TTY_MOVE_LINES};
    int rows_moved = 0;
    for (int run = 0; run < 32; run++) {
        std::mt19937 rng(uint32_t(run * 7919 + 1));
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        bool truecolor = run % 2 == 0;
        const uint32_t* colours = truecolor ? vga_colours : xterm_colours;
        int rows = run % 3 == 0 ? 24 : run % 3 == 1 ? 25 : 26;
        ttydraw_terminal term;
        term.columns = run % 4 == 1 ? 100 : 80;
        term.moves = moves[run / 2 % 4];
        // The status line at the bottom of a short terminal; a tall one shows blank rows below.
        int height = rows < 26 ? rows : run % 7 == 3 ? 30 : 26;
        Terminal t(term.columns, run % 5 == 2, height);
        static tty_cell want[TTY_ROWS][TTY_COLUMNS];
        auto fill = [&](int r, int from) {
            for (int c = from; c < TTY_COLUMNS; c++) {
                uint32_t fg = colours[pick(2) ? 0 : pick(5)], bg = colours[r == rows - 1 ? 2 : 1];
                int kind = pick(10);
                if (kind < 3) {
                    want[r][c] = {' ', fg, bg, 0};
                } else if (kind < 5 && c + 1 < TTY_COLUMNS) {
                    char32_t w = wide_chars[pick(int(std::size(wide_chars)))];
                    want[r][c] = {uint32_t(w), fg, bg, TTY_WIDE};
                    want[r][++c] = {uint32_t(w), fg, bg, TTY_RIGHT_HALF};
                } else {
                    want[r][c] = {uint32_t('a' + pick(26)), fg, bg, 0};
                }
            }
        };
        for (int r = 0; r < rows; r++) fill(r, 0);
        int cursor_row = 0, cursor_col = 0;
        int last_text = rows - 2;  // the text rows are 0 .. rows - 2, the status line below
        for (int frame = 0; frame < 300; frame++) {
            SCOPED_TRACE("run " + std::to_string(run) + " frame " + std::to_string(frame));
            // Undo the cursor's inverse, edit, put it back on a cell that is not a right half.
            want[cursor_row][cursor_col].flags &= uint8_t(~TTY_INVERSE);
            int r = pick(rows), c = pick(TTY_COLUMNS);
            tty_cell* row = want[r];
            int from[TTY_ROWS];
            for (int k = 0; k < rows; k++) from[k] = k;
            switch (pick(9)) {
            case 0: {  // typed: the row from c one to the right
                for (int k = TTY_COLUMNS - 1; k > c; k--) row[k] = row[k - 1];
                row[c] = {uint32_t('A' + pick(26)), colours[0], row[c].bg, 0};
                break;
            }
            case 1: {  // deleted: the row from c one to the left, a blank at its end
                for (int k = c; k + 1 < TTY_COLUMNS; k++) row[k] = row[k + 1];
                row[TTY_COLUMNS - 1] = {' ', colours[0], row[0].bg, 0};
                break;
            }
            case 2: fill(r, c); break;
            case 3:
                for (int k = c; k < TTY_COLUMNS; k++) row[k] = {' ', colours[0], row[0].bg, 0};
                break;
            case 4:
                for (int k = c; k < std::min(c + 5, int(TTY_COLUMNS)); k++)
                    row[k].fg = colours[pick(5)];
                break;
            case 5: {  // a row put in at text row r: the rows below it one down, the last one gone
                r = std::min(r, last_text);
                for (int k = last_text; k > r; k--) {
                    std::copy_n(want[k - 1], TTY_COLUMNS, want[k]);
                    from[k] = k - 1;
                }
                fill(r, 0);
                break;
            }
            case 6: {  // text row r taken out: the rows below it one up, a new one at the bottom
                r = std::min(r, last_text);
                for (int k = r; k < last_text; k++) {
                    std::copy_n(want[k + 1], TTY_COLUMNS, want[k]);
                    from[k] = k + 1;
                }
                fill(last_text, 0);
                break;
            }
            case 7: {  // the text rows scrolled one or two either way, new rows coming in
                int d = (pick(2) ? 1 : -1) * (1 + pick(2));
                tty_cell before[TTY_ROWS][TTY_COLUMNS];
                std::copy_n(&want[0][0], TTY_ROWS * TTY_COLUMNS, &before[0][0]);
                for (int k = 0; k <= last_text; k++) {
                    if (k + d < 0 || k + d > last_text) {
                        fill(k, 0);
                        continue;
                    }
                    std::copy_n(before[k + d], TTY_COLUMNS, want[k]);
                    from[k] = k + d;
                }
                break;
            }
            default: break;  // the cursor moves alone
            }
            // Hints now and then wrong: what the terminal shows must not depend on them.
            if (pick(8) == 0)
                for (int k = 0; k < rows; k++) from[k] = pick(rows + 2) - 1;
            // Repair halves that the edits cut: a wide character is whole or a blank.
            for (int rr = 0; rr < rows; rr++)
                for (int k = 0; k < TTY_COLUMNS; k++) {
                    tty_cell& x = want[rr][k];
                    bool left_ok = (x.flags & TTY_WIDE) && k + 1 < TTY_COLUMNS &&
                                   (want[rr][k + 1].flags & TTY_RIGHT_HALF) &&
                                   want[rr][k + 1].ch == x.ch;
                    if ((x.flags & TTY_WIDE) && !left_ok) x = {' ', x.fg, x.bg, 0};
                    bool right_ok = (x.flags & TTY_RIGHT_HALF) && k > 0 &&
                                    (want[rr][k - 1].flags & TTY_WIDE) &&
                                    want[rr][k - 1].ch == x.ch;
                    if ((x.flags & TTY_RIGHT_HALF) && !right_ok) x = {' ', x.fg, x.bg, 0};
                    if (x.flags & TTY_RIGHT_HALF) {
                        x.fg = want[rr][k - 1].fg, x.bg = want[rr][k - 1].bg;
                        x.flags = uint8_t(TTY_RIGHT_HALF | (want[rr][k - 1].flags & TTY_INVERSE));
                    }
                }
            cursor_row = pick(rows - 1), cursor_col = pick(TTY_COLUMNS);
            if (want[cursor_row][cursor_col].flags & TTY_RIGHT_HALF) cursor_col--;
            want[cursor_row][cursor_col].flags |= TTY_INVERSE;
            if (want[cursor_row][cursor_col].flags & TTY_WIDE)
                want[cursor_row][cursor_col + 1].flags |= TTY_INVERSE;
            bool show_cursor = frame % 5 != 0;
            std::string out;
            ttydraw_update(want, rows, cursor_row, cursor_col, show_cursor, truecolor, &term, &out,
                           nullptr, from);
            t.play(out);
            ASSERT_TRUE(shows(t, want, rows)) << testing::PrintToString(out);
            ASSERT_FALSE(t.wrote_outside);
            for (int rr = 0; rr < height; rr++)
                for (int k = rr < rows ? TTY_COLUMNS : 0; k < t.columns; k++)
                    ASSERT_EQ(t.cells[rr][k].ch, U' ') << "nothing past the rows and columns drawn";
            ASSERT_EQ(t.row, cursor_row);
            ASSERT_EQ(t.col, cursor_col);
            ASSERT_EQ(t.cursor_visible, show_cursor);
            ASSERT_EQ(t.top, 0) << "the scroll region is the whole screen between frames";
            ASSERT_EQ(t.bottom, height - 1);
            if (!truecolor) {
                ASSERT_FALSE(t.used_24_bit);
            }
            if (!term.moves) {
                ASSERT_EQ(t.rows_moved, 0);
            }
        }
        rows_moved += t.rows_moved;
    }
    EXPECT_GT(rows_moved, 1000) << "the terminals moved rows";
}

}  // namespace
