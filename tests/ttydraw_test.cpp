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
#include "picture.h"
#include "reader.h"
#include "screen_text.h"
#include "ttydraw.h"

namespace {

// ---- a model terminal: xterm's cursor moves, erases and inserts, colours, wide CJK ------------

enum : uint32_t { DEFAULT_COLOUR = 0xFF000000 };

uint32_t xterm_256(int n) {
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
    static constexpr int ROWS = 26, MOST_COLUMNS = 128;
    int columns;
    Cell cells[ROWS][MOST_COLUMNS];
    int row = 0, col = 0;
    uint32_t fg = DEFAULT_COLOUR, bg = DEFAULT_COLOUR;
    std::string fg_spec;
    bool inverse = false;
    bool cursor_visible = true;
    bool wrote_outside = false;  // a character or cursor beyond the terminal
    bool used_24_bit = false;    // a colour was sent as 38;2 or 48;2

    // Greek, Cyrillic, box drawing and the like: one column in most terminals, two in some.
    bool ambiguous_wide = false;

    explicit Terminal(int width = 80, bool ambiguous_is_wide = false)
        : columns(width), ambiguous_wide(ambiguous_is_wide) {}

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
        if (row < 0 || row >= ROWS || col < 0 || col + w > columns) {
            wrote_outside = true;
            return;
        }
        unsplit(col);
        if (w == 2) unsplit(col + 1);
        cells[row][col] = {c, fg, bg, inverse, false, fg_spec};
        if (w == 2) cells[row][col + 1] = {c, fg, bg, inverse, true, fg_spec};
        col = std::min(col + w, columns - 1);  // no autowrap: the cursor stays in the last column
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
                    row = std::min(row + n, ROWS - 1);
                } else if (f == 'm') {
                    sgr(params);
                } else if (f == 'K' && !given) {
                    unsplit(col);
                    for (int c = col; c < columns; c++) cells[row][c] = blank();
                } else if (f == 'J' && params[0] == 2) {
                    for (auto& r : cells)
                        for (Cell& c : r) c = blank();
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
                if (row < 0 || row >= ROWS || col < 0 || col >= columns) wrote_outside = true;
                i = j + 1;
                continue;
            }
            if (b == '\r') {
                col = 0, i++;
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

// Whether the terminal shows what `want` says, cell by cell; the first difference otherwise.
::testing::AssertionResult shows(const Terminal& t, const tty_cell (*want)[TTY_COLUMNS], int rows) {
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < TTY_COLUMNS; c++) {
            const tty_cell& w = want[r][c];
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
                       << " paper " << paper << (inverse ? " inverse" : "")
                       << (right ? " right" : "");
        }
    return ::testing::AssertionSuccess();
}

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
// cursor moved, the colours changed): after every frame the model terminal shows the frame
// wanted, its cursor stands where it was to be left, and it is shown or hidden as asked.
TEST(TtyDrawRandom, EveryFrameLeavesTheTerminalShowingIt) {
    // The VGA's colours in 24 bits; without them, colours that xterm's 256 hold exactly, so
    // that what the terminal shows can be compared as it is.
    const uint32_t vga_colours[] = {0xFFFFFF, 0x0000AA, 0xAAAAAA, 0xFFAA00, 0x00AAAA};
    const uint32_t xterm_colours[] = {0xFFFFFF, 0x00005F, 0xAFAFAF, 0xFFAF00, 0x00AFAF};
    // The last two are double cells too (JIS X 0208 has Greek and symbols) that terminals may
    // take as one column or as two.
    const char32_t wide_chars[] = {U'あ', U'カ', U'漢', U'字', U'α', U'○'};
    for (int run = 0; run < 24; run++) {
        std::mt19937 rng(uint32_t(run * 7919 + 1));
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        bool truecolor = run % 2 == 0;
        const uint32_t* colours = truecolor ? vga_colours : xterm_colours;
        int rows = run % 3 == 0 ? 24 : 26;
        ttydraw_terminal term;
        term.columns = run % 4 == 1 ? 100 : 80;
        Terminal t(term.columns, run % 5 == 2);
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
        for (int frame = 0; frame < 300; frame++) {
            SCOPED_TRACE("run " + std::to_string(run) + " frame " + std::to_string(frame));
            // Undo the cursor's inverse, edit, put it back on a cell that is not a right half.
            want[cursor_row][cursor_col].flags &= uint8_t(~TTY_INVERSE);
            int r = pick(rows), c = pick(TTY_COLUMNS);
            tty_cell* row = want[r];
            switch (pick(6)) {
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
            default: break;  // the cursor moves alone
            }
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
            ttydraw_update(want, rows, cursor_row, cursor_col, show_cursor, truecolor, &term, &out);
            t.play(out);
            ASSERT_TRUE(shows(t, want, rows)) << testing::PrintToString(out);
            ASSERT_FALSE(t.wrote_outside);
            for (int rr = 0; rr < rows; rr++)
                for (int k = TTY_COLUMNS; k < t.columns; k++)
                    ASSERT_EQ(t.cells[rr][k].ch, U' ') << "nothing past 80 columns";
            ASSERT_EQ(t.row, cursor_row);
            ASSERT_EQ(t.col, cursor_col);
            ASSERT_EQ(t.cursor_visible, show_cursor);
            if (!truecolor) {
                ASSERT_FALSE(t.used_24_bit);
            }
        }
    }
}

}  // namespace
