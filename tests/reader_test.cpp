// reader_test.cpp - the screen reader: what the library draws reads back as the characters drawn,
// in both videos; look-alike glyphs read as the preferred code; cells that match nothing, and
// places the picture lacks, are unknown; the text dump's exact format, and the headless front
// end's NNNN.txt files beside its pictures.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frontends.h"
#include "machine_fixture.h"
#include "reader.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string describe(const reader_cell& c) {
    static const char* const kinds[] = {"unknown", "narrow", "wide-left", "wide-right"};
    std::ostringstream os;
    os << kinds[c.kind & 3] << " U+" << std::hex << std::uppercase << c.ch << " code 0x" << c.code
       << std::dec << " ink " << int(c.ink) << " paper " << int(c.paper)
       << (c.inverse ? " inverse" : " normal");
    return os.str();
}

::testing::AssertionResult cell_is(const reader_cell& got, const reader_cell& want) {
    if (got.ch == want.ch && got.code == want.code && got.ink == want.ink &&
        got.paper == want.paper && got.kind == want.kind && got.inverse == want.inverse)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "read " << describe(got) << ", want " << describe(want);
}

const reader_cell unknown = {0, 0, 0, 0, READER_UNKNOWN, false};

// The wide glyph of an internal code, as the library stores it (0 = ink).
const uint8_t* stored_glyph(uint16_t code) {
    return code >= AVIO_KANA_BASE ? kana_bitmap16x16 + 32 * (code - AVIO_KANA_BASE)
                                  : joyokanji_bitmap16x16 + 32 * code;
}
uint32_t unicode_of(uint16_t code) {
    return code >= AVIO_KANA_BASE ? kana2uc[code - AVIO_KANA_BASE] : joyo2uc[code];
}
uint16_t joyo_code_of(uint32_t ch) {
    for (uint16_t i = 0; i < AVIO_JOYO_COUNT; i++)
        if (joyo2uc[i] == ch) return i;
    ADD_FAILURE() << "no joyo kanji U+" << std::hex << ch;
    return 0;
}

// ---- pictures made by hand ----------------------------------------------------------------------

// The set-up screen's picture: text area 0, status line (scan lines 400..408) 3.
std::vector<uint8_t> setup_picture(int lines = 409) {
    std::vector<uint8_t> pic(size_t(640) * lines, 0);
    for (int y = 400; y < 409 && y < lines; y++)
        std::fill(pic.begin() + 640 * y, pic.begin() + 640 * (y + 1), uint8_t(3));
    return pic;
}

// Rows of `width` bytes (bit 7 leftmost; 1 = ink) painted at pixel (x, y).
void paint(std::vector<uint8_t>* pic, int x, int y, const uint8_t* bits, int width, int height,
           uint8_t ink, uint8_t paper) {
    for (int r = 0; r < height; r++)
        for (int b = 0; b < 8 * width; b++) {
            bool on = bits[r * width + b / 8] & (0x80 >> (b % 8));
            (*pic)[size_t(640 * (y + r) + x + b)] = on ? ink : paper;
        }
}

// A glyph of a font in a text cell (16 lines) or a status place (8 lines): the ink bitmap
// complemented for inverse video, as the library draws it.
void paint_font(std::vector<uint8_t>* pic, const uint8_t* glyph, int height, int column, int y,
                bool inverse, uint8_t ink, uint8_t paper) {
    uint8_t bits[16];
    for (int r = 0; r < height; r++) bits[r] = inverse ? uint8_t(~glyph[r]) : glyph[r];
    paint(pic, 8 * column, y, bits, 1, height, ink, paper);
}

void paint_wide(std::vector<uint8_t>* pic, uint16_t code, int column, int row, bool inverse) {
    uint8_t bits[32];
    const uint8_t* g = stored_glyph(code);
    for (int i = 0; i < 32; i++) bits[i] = inverse ? g[i] : uint8_t(~g[i]);
    paint(pic, 8 * column, 16 * row, bits, 2, 16, 2, 0);
}

std::unique_ptr<reader_screen> read_picture(const std::vector<uint8_t>& pic) {
    auto s = std::make_unique<reader_screen>();
    reader_read_pixels(pic.data(), int(pic.size() / 640), s.get());
    return s;
}

std::unique_ptr<reader_screen> read_shown() {
    auto s = std::make_unique<reader_screen>();
    reader_read(s.get());
    return s;
}

std::string dump(const reader_screen& s) {
    std::string text;
    reader_text(s, &text);
    return text;
}

// Line n of a dump, with its "\n".
std::string line_of(const std::string& text, int n) {
    size_t from = 0;
    for (int i = 0; i < n && from != std::string::npos; i++) from = text.find('\n', from) + 1;
    size_t to = text.find('\n', from);
    return to == std::string::npos ? std::string() : text.substr(from, to + 1 - from);
}

// ---- the rules, on pictures made by hand --------------------------------------------------------

// Every glyph of both fonts, in both videos, in the text area (ink 2 on 0) and on the status line
// (ink 4 on 3).  Glyphs that look alike read as the preferred code: blanks as the space, the full
// block as an inverse space, and a glyph that is another's negative in normal video.
TEST(ReaderPicture, FontGlyphsReadAsThePreferredCodeAndVideo) {
    struct Case {
        int drawn;
        bool inverse;
        int code;  // what it reads as
        bool read_inverse;
    };
    // clang-format off
    const Case cases[] = {
        {0x00, false, 0x20, false}, {0xFF, false, 0x20, false},  // the three blanks
        {0x00, true, 0x20, true},   {0xFF, true, 0x20, true},
        {0xDB, false, 0x20, true},  {0xDB, true, 0x20, false},   // full block = inverse blank
        {0x07, true, 0x08, false},  {0x08, true, 0x07, false},   // pairs of negatives
        {0x09, true, 0x0A, false},  {0x0A, true, 0x09, false},
        {0xDC, true, 0xDF, false},  {0xDF, true, 0xDC, false},
        {0xDD, true, 0xDE, false},  {0xDE, true, 0xDD, false},
    };
    // clang-format on
    struct Area {
        const char* name;
        const uint8_t* font;
        int height, y;
        uint8_t ink, background;
        bool status;
    };
    const Area areas[] = {{"text", romfont_8x16, 16, 16 * 7, 2, 0, false},
                          {"status", romfont_8x8, 8, 401, 4, 3, true}};
    for (const Area& a : areas) {
        for (int drawn = 0; drawn < 256; drawn++) {
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(::testing::Message() << a.name << " 0x" << std::hex << drawn
                                                  << (inverse ? " inverse" : " normal"));
                int code = drawn;
                bool read_inverse = inverse;
                for (const Case& c : cases)
                    if (c.drawn == drawn && c.inverse == inverse) {
                        code = c.code;
                        read_inverse = c.read_inverse;
                    }
                std::vector<uint8_t> pic = setup_picture();
                paint_font(&pic, a.font + a.height * drawn, a.height, 33, a.y, inverse, a.ink,
                           a.background);
                auto s = read_picture(pic);
                const reader_cell& got = a.status ? s->status[33] : s->text[7][33];
                ASSERT_EQ(got.kind, READER_NARROW) << describe(got);
                EXPECT_EQ(got.code, code) << describe(got);
                EXPECT_EQ(got.inverse, read_inverse);
                bool blank = code == 0x20;
                EXPECT_EQ(got.paper, read_inverse ? a.ink : a.background);
                EXPECT_EQ(got.ink, read_inverse || blank ? a.background : a.ink);
                // Its neighbours are untouched blanks.
                const reader_cell& next = a.status ? s->status[34] : s->text[7][34];
                EXPECT_TRUE(
                    cell_is(next, {' ', ' ', a.background, a.background, READER_NARROW, false}));
            }
        }
    }
}

TEST(ReaderPicture, NarrowCellsGiveTheCodePage437CodePoint) {
    struct Case {
        int code;
        uint32_t ch;
    };
    const Case cases[] = {{'A', 'A'},     {'~', '~'},     {0x01, 0x263A}, {0x1F, 0x25BC},
                          {0x7F, 0x2302}, {0x80, 0x00C7}, {0x9E, 0x20A7}, {0xB3, 0x2502},
                          {0xC4, 0x2500}, {0xE1, 0x00DF}, {0xFE, 0x25A0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<uint8_t> pic = setup_picture();
        paint_font(&pic, romfont_8x16 + 16 * c.code, 16, 0, 0, false, 2, 0);
        paint_font(&pic, romfont_8x8 + 8 * c.code, 8, 79, 401, false, 4, 3);
        auto s = read_picture(pic);
        EXPECT_EQ(s->text[0][0].ch, c.ch);
        EXPECT_EQ(s->status[79].ch, c.ch);
    }
}

// Every kana and kanji, in both videos, at even and odd columns between narrow glyphs: the pair
// of cells before a wide glyph (a narrow glyph and the wide glyph's left half) is no wide glyph,
// so each reads in place.
TEST(ReaderPicture, EveryWideGlyphReadsInBothVideosAtAnyColumn) {
    std::vector<uint16_t> codes;
    for (uint16_t i = 0; i < AVIO_JOYO_COUNT; i++) codes.push_back(i);
    for (uint16_t k = 0; k < AVIO_KANA_COUNT; k++) codes.push_back(uint16_t(AVIO_KANA_BASE + k));
    // Each row: 26 groups of a narrow 'x' and a wide glyph, columns 3g and 3g + 1..3g + 2.
    const size_t per_screen = 25 * 26;
    for (bool inverse : {false, true}) {
        for (size_t first = 0; first < codes.size(); first += per_screen) {
            std::vector<uint8_t> pic = setup_picture();
            for (size_t i = first; i < codes.size() && i < first + per_screen; i++) {
                int row = int((i - first) / 26), g = int((i - first) % 26);
                paint_font(&pic, romfont_8x16 + 16 * 'x', 16, 3 * g, 16 * row, false, 2, 0);
                paint_wide(&pic, codes[i], 3 * g + 1, row, inverse);
            }
            auto s = read_picture(pic);
            for (size_t i = first; i < codes.size() && i < first + per_screen; i++) {
                int row = int((i - first) / 26), g = int((i - first) % 26);
                SCOPED_TRACE(::testing::Message()
                             << "code " << codes[i] << " row " << row << " column " << 3 * g + 1
                             << (inverse ? " inverse" : " normal"));
                reader_cell want = {unicode_of(codes[i]),     codes[i],
                                    uint8_t(inverse ? 0 : 2), uint8_t(inverse ? 2 : 0),
                                    READER_WIDE_LEFT,         inverse};
                ASSERT_TRUE(cell_is(s->text[row][3 * g + 1], want));
                want.kind = READER_WIDE_RIGHT;
                ASSERT_TRUE(cell_is(s->text[row][3 * g + 2], want));
                ASSERT_TRUE(cell_is(s->text[row][3 * g], {'x', 'x', 2, 0, READER_NARROW, false}));
            }
        }
    }
}

TEST(ReaderPicture, CellsThatMatchNothingAreUnknown) {
    const uint8_t diagonal[16] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01,
                                  0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    const uint8_t top_line[16] = {0xFF};
    struct Case {
        const char* name;
        bool status;
        const uint8_t* bits;
        uint8_t ink, paper;
        const uint8_t* more;  // then these bits in a third value, or null
        uint8_t more_ink;
        uint8_t want_ink, want_paper;  // the two most common values
    };
    // clang-format off
    const Case cases[] = {
        {"no glyph", false, diagonal, 2, 0, nullptr, 0, 2, 0},
        {"no glyph, status", true, diagonal, 4, 3, nullptr, 0, 4, 3},
        {"two values, neither the background", false, romfont_8x16 + 16 * 'A', 2, 4, nullptr, 0,
         2, 4},
        {"two values, neither the background, status", true, romfont_8x8 + 8 * 'A', 4, 0,
         nullptr, 0, 4, 0},
        {"three values", false, romfont_8x16 + 16 * 'A', 2, 0, top_line, 4, 2, 0},
        {"three values, status", true, romfont_8x8 + 8 * 'A', 4, 3, top_line, 12, 4, 3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pic = setup_picture();
        int y = c.status ? 401 : 16 * 5, height = c.status ? 8 : 16;
        paint(&pic, 8 * 40, y, c.bits, 1, height, c.ink, c.paper);
        if (c.more) paint(&pic, 8 * 40, y, c.more, 1, 1, c.more_ink, c.more_ink);
        auto s = read_picture(pic);
        const reader_cell* cells = c.status ? s->status : s->text[5];
        reader_cell want = unknown;
        want.ink = c.want_ink;
        want.paper = c.want_paper;
        EXPECT_TRUE(cell_is(cells[40], want));
        EXPECT_EQ(cells[39].kind, READER_NARROW);
        EXPECT_EQ(cells[41].kind, READER_NARROW);
        std::string text = dump(*s);
        size_t line = c.status ? 25 : 5;
        EXPECT_EQ(line_of(text, line), std::string(40, ' ') + "?" + std::string(39, ' ') + "\n");
    }
}

// A front end reads again only the columns that changed.  Rows of ASCII, kana and kanji at any
// column (so that cells can pair up in more than one way), halves of them and unknown cells,
// changed over random columns: reading again from the row read before gives what reading the
// whole row gives, and says which columns it read again.
TEST(ReaderPicture, ReadingAgainTheChangedColumnsGivesTheWholeRowsReading) {
    const uint8_t diagonal[16] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01,
                                  0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    const uint16_t wide_codes[] = {0,
                                   1,
                                   2,
                                   AVIO_KANA_BASE,
                                   AVIO_KANA_BASE + 40,
                                   uint16_t(AVIO_KANA_BASE + AVIO_KANA_COUNT - 1)};
    std::mt19937 rng(11);
    // Paints one random thing at column c of the text row; returns the columns it covered.
    auto paint_one = [&](std::vector<uint8_t>* pic, int row, int c) {
        switch (rng() % 5) {
        case 0:
        case 1:
            if (c + 1 < 80) {
                paint_wide(pic, wide_codes[rng() % 6], c, row, rng() % 2);
                return 2;
            }
            [[fallthrough]];
        case 2:
            paint_font(pic, romfont_8x16 + 16 * (32 + rng() % 95), 16, c, 16 * row, rng() % 2, 2,
                       0);
            return 1;
        case 3: paint(pic, 8 * c, 16 * row, diagonal, 1, 16, 2, 0); return 1;
        default: {  // half of a kana
            uint8_t bits[16];
            const uint8_t* g = stored_glyph(AVIO_KANA_BASE + 5);
            int half = int(rng() % 2);
            for (int y = 0; y < 16; y++) bits[y] = uint8_t(~g[2 * y + half]);
            paint(pic, 8 * c, 16 * row, bits, 1, 16, 2, 0);
            return 1;
        }
        }
    };
    for (int round = 0; round < 3000; round++) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> pic = setup_picture();
        const int row = 7;
        for (int c = 0; c < 80;) c += rng() % 4 ? paint_one(&pic, row, c) : 1;
        for (int c = 0; c < 80; c++)
            paint_font(&pic, romfont_8x8 + 8 * (rng() % 256), 8, c, 401, rng() % 2, 4, 3);
        reader_cell text[80], status[80];
        reader_read_row(pic.data(), 409, row, text);
        reader_read_row(pic.data(), 409, AVIO_TEXT_ROWS, status);
        // The change: a few things painted from a random column on.
        int first = int(rng() % 80), last = first;
        for (int k = int(rng() % 3) + 1, c = first; k > 0 && c < 80; k--) {
            int n = paint_one(&pic, row, c);
            last = c + n - 1;
            c += n;
        }
        for (int c = first; c <= last; c++)
            paint_font(&pic, romfont_8x8 + 8 * (rng() % 256), 8, c, 401, rng() % 2, 4, 3);
        reader_cell want[80], want_status[80];
        reader_read_row(pic.data(), 409, row, want);
        reader_read_row(pic.data(), 409, AVIO_TEXT_ROWS, want_status);
        int from = -1, to = -1;
        reader_reread_row(pic.data(), 409, row, first, last, text, &from, &to);
        for (int c = 0; c < 80; c++) ASSERT_TRUE(cell_is(text[c], want[c])) << "column " << c;
        EXPECT_LE(from, first);
        EXPECT_GE(to, last);
        EXPECT_NE(want[from].kind, READER_WIDE_RIGHT) << "reading again starts a character";
        EXPECT_TRUE(to == 79 || want[to + 1].kind != READER_WIDE_RIGHT) << "and ends one";
        reader_reread_row(pic.data(), 409, AVIO_TEXT_ROWS, first, last, status, &from, &to);
        for (int c = 0; c < 80; c++)
            ASSERT_TRUE(cell_is(status[c], want_status[c])) << "status place " << c;
    }
}

// The same picture row as the VGA's words: each of its 16 lines as 80 words of the four planes'
// bytes (plane 0 in the low byte), bit 7 the leftmost of each eight pixels.
std::vector<uint32_t> row_words(const std::vector<uint8_t>& pic, int row) {
    std::vector<uint32_t> words(16 * 80);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 640; x++) {
            uint8_t v = pic[size_t(640 * (16 * row + y) + x)];
            for (int k = 0; k < 4; k++)
                if (v >> k & 1)
                    words[size_t(80 * y + x / 8)] |= uint32_t(0x80 >> (x % 8)) << (8 * k);
        }
    return words;
}

// A text row read from display memory reads as it does from its pixels, whole and again in the
// columns that changed: rows of ASCII, kana and kanji in both videos at any column, halves of
// them and pictures, in colours of every pixel value, on the background and on others.
TEST(ReaderPicture, ARowReadFromDisplayMemoryReadsAsItsPixels) {
    const uint8_t diagonal[16] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01,
                                  0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    std::mt19937 rng(28);
    auto pick = [&](unsigned n) { return int(rng() % n); };
    auto paint_one = [&](std::vector<uint8_t>* pic, int row, int c) {
        // Mostly the text area's colours, now and then any: more than two values in a cell, or
        // a paper other than the background, reads as neither glyph nor blank.
        uint8_t ink = pick(4) ? 2 : uint8_t(pick(16)), paper = pick(4) ? 0 : uint8_t(pick(16));
        switch (pick(5)) {
        case 0:
            if (c + 1 < 80) {
                uint16_t code = pick(2) ? uint16_t(pick(AVIO_JOYO_COUNT))
                                        : uint16_t(AVIO_KANA_BASE + pick(AVIO_KANA_COUNT));
                uint8_t bits[32];
                const uint8_t* g = stored_glyph(code);
                bool inverse = pick(2);
                for (int i = 0; i < 32; i++) bits[i] = inverse ? g[i] : uint8_t(~g[i]);
                paint(pic, 8 * c, 16 * row, bits, 2, 16, ink, paper);
                return 2;
            }
            [[fallthrough]];
        case 1:
        case 2:
            paint_font(pic, romfont_8x16 + 16 * pick(256), 16, c, 16 * row, pick(2), ink, paper);
            return 1;
        case 3: paint(pic, 8 * c, 16 * row, diagonal, 1, 16, ink, paper); return 1;
        default: {  // half of a kana, or a cell of two colours over a third
            uint8_t bits[16];
            const uint8_t* g = stored_glyph(AVIO_KANA_BASE + 5);
            int half = pick(2);
            for (int y = 0; y < 16; y++) bits[y] = uint8_t(~g[2 * y + half]);
            paint(pic, 8 * c, 16 * row, bits, 1, 16, ink, paper);
            if (pick(2))
                (*pic)[size_t(640 * (16 * row + pick(16)) + 8 * c + pick(8))] = uint8_t(pick(16));
            return 1;
        }
        }
    };
    for (int round = 0; round < 2000; round++) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> pic = setup_picture();
        const int row = int(rng() % 25);
        for (int c = 0; c < 80;) c += pick(4) ? paint_one(&pic, row, c) : 1;
        reader_cell want[80], got[80];
        reader_read_row(pic.data(), 409, row, want);
        std::vector<uint32_t> words = row_words(pic, row);
        reader_read_text_row_words(words.data(), got);
        for (int c = 0; c < 80; c++) ASSERT_TRUE(cell_is(got[c], want[c])) << "column " << c;
        // A change from a random column on, read again from the words.
        int first = pick(80), last = first;
        for (int k = pick(3) + 1, c = first; k > 0 && c < 80; k--) {
            int n = paint_one(&pic, row, c);
            last = c + n - 1;
            c += n;
        }
        reader_read_row(pic.data(), 409, row, want);
        words = row_words(pic, row);
        int from = -1, to = -1;
        reader_reread_text_row_words(words.data(), first, last, got, &from, &to);
        for (int c = 0; c < 80; c++) ASSERT_TRUE(cell_is(got[c], want[c])) << "column " << c;
        EXPECT_LE(from, first);
        EXPECT_GE(to, last);
    }
}

TEST(ReaderPicture, PlacesThePictureLacksAreUnknown) {
    struct Case {
        int lines;
        int text_rows;  // rows the picture holds whole
        bool status;
    };
    const Case cases[] = {{409, 25, true},  {480, 25, true}, {408, 25, false},
                          {400, 25, false}, {100, 6, false}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::vector<uint8_t> pic = setup_picture(c.lines);
        pic.reserve(1);  // a zero-line picture still has a valid data pointer
        auto s = std::make_unique<reader_screen>();
        reader_read_pixels(pic.data(), c.lines, s.get());
        const reader_cell blank = {' ', ' ', 0, 0, READER_NARROW, false};
        for (int r = 0; r < 25; r++)
            for (int col = 0; col < 80; col++)
                ASSERT_TRUE(cell_is(s->text[r][col], r < c.text_rows ? blank : unknown))
                    << "row " << r << " column " << col;
        const reader_cell status_blank = {' ', ' ', 3, 3, READER_NARROW, false};
        for (int col = 0; col < 80; col++)
            ASSERT_TRUE(cell_is(s->status[col], c.status ? status_blank : unknown)) << col;
    }
}

// ---- round trips with the library ---------------------------------------------------------------

class ReaderScreen : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        ASSERT_EQ(avio_init(), 0);
    }
};

TEST_F(ReaderScreen, TheSetUpScreenIsBlankEverywhere) {
    auto s = read_shown();
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++)
            ASSERT_TRUE(cell_is(s->text[r][c], {' ', ' ', 0, 0, READER_NARROW, false}))
                << r << "," << c;
    for (int c = 0; c < 80; c++)
        ASSERT_TRUE(cell_is(s->status[c], {' ', ' ', 3, 3, READER_NARROW, false})) << c;
    std::string want;
    for (int i = 0; i < 26; i++) want += std::string(80, ' ') + "\n";
    for (int i = 0; i < 26; i++) want += std::string(80, '.') + "\n";
    EXPECT_EQ(dump(*s), want);
}

TEST_F(ReaderScreen, PrintableAsciiReadsBackInBothVideos) {
    std::string ascii;
    for (char ch = 0x20; ch <= 0x7E; ch++) ascii += ch;
    for (uint8_t inv : {0, 1}) {
        TINV = inv;
        uint8_t row = uint8_t(inv ? 10 : 3);
        avio_fixprint(ascii.substr(0, 80).c_str(), 0, row, 2);
        avio_fixprint(ascii.substr(80).c_str(), 0, uint8_t(row + 1), 2);
    }
    TINV = 0;
    avio_pageflip();
    auto s = read_shown();
    for (uint8_t inv : {0, 1}) {
        for (size_t i = 0; i < ascii.size(); i++) {
            int row = (inv ? 10 : 3) + int(i / 80), col = int(i % 80);
            SCOPED_TRACE(::testing::Message() << "'" << ascii[i] << "'" << (inv ? " inverse" : ""));
            uint8_t ch = uint8_t(ascii[i]);
            bool blank = ch == ' ';
            reader_cell want = {
                ch,      ch, uint8_t(inv || blank ? 0 : 2), uint8_t(inv ? 2 : 0), READER_NARROW,
                inv != 0};
            EXPECT_TRUE(cell_is(s->text[row][col], want));
        }
    }
    // The rest of the second lines stays blank in normal video.
    EXPECT_TRUE(cell_is(s->text[4][15], {' ', ' ', 0, 0, READER_NARROW, false}));
    EXPECT_TRUE(cell_is(s->text[11][15], {' ', ' ', 0, 0, READER_NARROW, false}));
}

TEST_F(ReaderScreen, EveryKanaAndASampleOfKanjiReadBackInBothVideos) {
    std::vector<uint16_t> codes;
    for (uint16_t k = 0; k < AVIO_KANA_COUNT; k++) codes.push_back(uint16_t(AVIO_KANA_BASE + k));
    for (uint16_t i = 0; i < AVIO_JOYO_COUNT; i += 7) codes.push_back(i);
    codes.push_back(AVIO_JOYO_COUNT - 1);
    ASSERT_LE(codes.size(), 12u * 40u);
    for (uint8_t inv : {0, 1}) {
        TINV = inv;
        for (size_t i = 0; i < codes.size(); i++)
            avio_put16(codes[i], uint8_t(2 * (i % 40)), uint8_t(12 * inv + i / 40), 2);
    }
    TINV = 0;
    avio_pageflip();
    auto s = read_shown();
    for (uint8_t inv : {0, 1}) {
        for (size_t i = 0; i < codes.size(); i++) {
            int row = 12 * inv + int(i / 40), col = int(2 * (i % 40));
            SCOPED_TRACE(::testing::Message() << "code " << codes[i] << (inv ? " inverse" : ""));
            reader_cell want = {unicode_of(codes[i]), codes[i],         uint8_t(inv ? 0 : 2),
                                uint8_t(inv ? 2 : 0), READER_WIDE_LEFT, inv != 0};
            EXPECT_TRUE(cell_is(s->text[row][col], want));
            want.kind = READER_WIDE_RIGHT;
            EXPECT_TRUE(cell_is(s->text[row][col + 1], want));
        }
    }
}

// 一 is a horizontal stroke across both halves: it reads as the kanji, never as two box-drawing
// or other narrow glyphs, and a real box-drawing line beside it stays narrow.
TEST_F(ReaderScreen, AKanjiThatLooksLikeALineReadsAsTheKanji) {
    uint16_t ichi = joyo_code_of(0x4E00);
    avio_put16(ichi, 10, 4, 2);
    avio_put8(0xC4, 12, 4, 2);  // ─
    avio_put8(0xC4, 13, 4, 2);
    avio_put16(ichi, 14, 4, 2);
    avio_pageflip();
    auto s = read_shown();
    EXPECT_TRUE(cell_is(s->text[4][10], {0x4E00, ichi, 2, 0, READER_WIDE_LEFT, false}));
    EXPECT_TRUE(cell_is(s->text[4][11], {0x4E00, ichi, 2, 0, READER_WIDE_RIGHT, false}));
    EXPECT_TRUE(cell_is(s->text[4][12], {0x2500, 0xC4, 2, 0, READER_NARROW, false}));
    EXPECT_TRUE(cell_is(s->text[4][13], {0x2500, 0xC4, 2, 0, READER_NARROW, false}));
    EXPECT_TRUE(cell_is(s->text[4][14], {0x4E00, ichi, 2, 0, READER_WIDE_LEFT, false}));
    EXPECT_EQ(line_of(dump(*s), 4), std::string(10, ' ') + "一──一" + std::string(64, ' ') + "\n");
}

TEST_F(ReaderScreen, StatusLineTextReadsWithItsColours) {
    avio_prstat("Mask 4", 0, 0x04);
    avio_prstat("Twice", 10, 0x04);
    avio_prstat("Twice", 10, 0x08);
    TINV = 1;
    avio_prstat("Inverse", 20, 0x04);
    TINV = 0;
    avio_pageflip();
    auto s = read_shown();
    struct Case {
        const char* text;
        int column;
        uint8_t ink, paper;
        bool inverse;
    };
    const Case cases[] = {
        {"Mask 4", 0, 4, 3, false}, {"Twice", 10, 12, 3, false}, {"Inverse", 20, 3, 4, true}};
    for (const Case& c : cases) {
        for (int i = 0; c.text[i]; i++) {
            SCOPED_TRACE(::testing::Message() << c.text << " [" << i << "]");
            uint8_t ch = uint8_t(c.text[i]);
            bool blank = ch == ' ';  // a blank has no ink: its ink is the background
            EXPECT_TRUE(
                cell_is(s->status[c.column + i], {ch, ch, blank && !c.inverse ? c.paper : c.ink,
                                                  c.paper, READER_NARROW, c.inverse}));
        }
    }
    std::string text = dump(*s);
    EXPECT_EQ(line_of(text, 25), "Mask 4    Twice     Inverse" + std::string(53, ' ') + "\n");
    EXPECT_EQ(line_of(text, 51), std::string(20, '.') + "#######" + std::string(53, '.') + "\n");
}

TEST_F(ReaderScreen, ACursorIsAnInverseSpace) {
    TINV = 1;
    avio_put8(' ', 7, 2, 2);
    TINV = 0;
    avio_pageflip();
    auto s = read_shown();
    EXPECT_TRUE(cell_is(s->text[2][7], {' ', ' ', 0, 2, READER_NARROW, true}));
    std::string text = dump(*s);
    EXPECT_EQ(line_of(text, 2), std::string(80, ' ') + "\n");
    EXPECT_EQ(line_of(text, 28), std::string(7, '.') + "#" + std::string(72, '.') + "\n");
}

TEST_F(ReaderScreen, PicturesAndOverprintedCellsAreUnknown) {
    // A logo-like picture of 2 x 16 bytes across cells 30 and 31 of row 1.
    uint8_t logo[32];
    for (int i = 0; i < 32; i++) logo[i] = uint8_t(0x5A ^ (i * 37));
    showbitmap(logo, 30, 16, 0x04, 2, 16);
    // Two characters in one cell with different masks: pixel values 0, 2, 4 and 6.
    avio_put8('A', 50, 1, 0x02);
    avio_put8('V', 50, 1, 0x04);
    avio_pageflip();
    auto s = read_shown();
    EXPECT_EQ(s->text[1][30].kind, READER_UNKNOWN) << describe(s->text[1][30]);
    EXPECT_EQ(s->text[1][31].kind, READER_UNKNOWN) << describe(s->text[1][31]);
    EXPECT_EQ(s->text[1][50].kind, READER_UNKNOWN) << describe(s->text[1][50]);
    EXPECT_EQ(s->text[1][50].paper, 0);
    EXPECT_EQ(line_of(dump(*s), 1), std::string(30, ' ') + "??" + std::string(18, ' ') + "?" +
                                        std::string(29, ' ') + "\n");
}

// ---- the text dump ------------------------------------------------------------------------------

TEST(ReaderText, OneCharacterPerCellAndOneMarkPerCellOrPlace) {
    auto s = std::make_unique<reader_screen>();
    const reader_cell space = {' ', ' ', 0, 0, READER_NARROW, false};
    for (auto& row : s->text)
        for (reader_cell& c : row) c = space;
    for (reader_cell& c : s->status) c = {' ', ' ', 3, 3, READER_NARROW, false};
    s->text[0][0] = {'H', 'H', 2, 0, READER_NARROW, false};
    s->text[0][1] = {0x00E9, 0x82, 0, 2, READER_NARROW, true};   // é, inverse
    s->text[0][2] = {0x4E00, 24, 0, 2, READER_WIDE_LEFT, true};  // 一, inverse
    s->text[0][3] = {0x4E00, 24, 0, 2, READER_WIDE_RIGHT, true};
    s->text[0][4] = unknown;
    s->text[0][5] = {0x3042, 2000, 2, 0, READER_WIDE_LEFT, false};  // あ
    s->text[0][6] = {0x3042, 2000, 2, 0, READER_WIDE_RIGHT, false};
    s->text[0][79] = {0x263A, 0x01, 2, 0, READER_NARROW, false};  // ☺ in the last column
    s->text[24][0] = {' ', ' ', 0, 2, READER_NARROW, true};       // a cursor
    s->status[0] = {'S', 'S', 3, 4, READER_NARROW, true};
    s->status[79] = unknown;

    std::string want = "Hé一?あ" + std::string(72, ' ') + "☺\n";
    for (int r = 1; r < 25; r++) want += std::string(80, ' ') + "\n";
    want += 'S' + std::string(78, ' ') + "?\n";
    want += ".###" + std::string(76, '.') + "\n";
    for (int r = 1; r < 24; r++) want += std::string(80, '.') + "\n";
    want += '#' + std::string(79, '.') + "\n";
    want += '#' + std::string(79, '.') + "\n";
    EXPECT_EQ(dump(*s), want);
}

// ---- the headless front end's text files --------------------------------------------------------

class HeadlessText : public ReaderScreen {
protected:
    std::optional<TempFolder> folder_;
    fs::path dir;
    void SetUp() override {
        ReaderScreen::SetUp();
        folder_.emplace("reader_test_");
        ASSERT_TRUE(folder_->made());
        dir = folder_->path();
        for (const char* name : {"AVIO_KEYS", "AVIO_SHOTS", "AVIO_TEXT"}) unsetenv(name);
    }
    void TearDown() override {
        for (const char* name : {"AVIO_KEYS", "AVIO_SHOTS", "AVIO_TEXT"}) unsetenv(name);
        folder_.reset();
        ReaderScreen::TearDown();
    }
};

// NNNN.txt are written at each key taken, numbered with the pictures whichever settings are
// given; each holds what was shown at that moment.
TEST_F(HeadlessText, TextFilesAreWrittenAtEachKeyBesideThePictures) {
    struct Case {
        bool shots, text;
    };
    const Case cases[] = {{true, true}, {false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "shots " << c.shots << " text " << c.text);
        fs::path shots = dir / "run" / "shots", text = dir / "run" / "deeper" / "text";
        fs::remove_all(dir / "run");
        pc_reset();
        ASSERT_EQ(avio_init(), 0);
        if (c.shots)
            setenv("AVIO_SHOTS", shots.c_str(), 1);
        else
            unsetenv("AVIO_SHOTS");
        if (c.text)
            setenv("AVIO_TEXT", text.c_str(), 1);
        else
            unsetenv("AVIO_TEXT");
        ASSERT_TRUE(screen_headless.open());
        avio_fixprint("first", 0, 0, 2);
        avio_pageflip();
        screen_headless.key_taken();
        avio_fixprint("second", 0, 1, 2);
        avio_pageflip();
        screen_headless.key_taken();
        screen_headless.close();
        for (int n : {1, 2}) {
            char name[16];
            std::snprintf(name, sizeof name, "000%d", n);
            EXPECT_EQ(fs::exists(shots / (std::string(name) + ".png")), c.shots) << name;
            EXPECT_EQ(fs::exists(text / (std::string(name) + ".txt")), c.text) << name;
        }
        EXPECT_FALSE(fs::exists(text / "0003.txt"));
        if (!c.text) {
            EXPECT_FALSE(fs::exists(text));
            continue;
        }
        std::string first = read_whole(text / "0001.txt"), second = read_whole(text / "0002.txt");
        ASSERT_EQ(first.size(), 52u * 81u);
        EXPECT_EQ(line_of(first, 0), "first" + std::string(75, ' ') + "\n");
        EXPECT_EQ(line_of(first, 1), std::string(80, ' ') + "\n");
        EXPECT_EQ(line_of(second, 1), "second" + std::string(74, ' ') + "\n");
    }
}

TEST_F(HeadlessText, AFolderThatCannotBeMadeIsReportedAtOpen) {
    write_whole(dir / "plain", "x");
    setenv("AVIO_TEXT", (dir / "plain").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(screen_headless.open());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("AVIO_TEXT="), std::string::npos) << err;
}

TEST_F(HeadlessText, AFileThatCannotBeWrittenEndsTheRunWithStatus2) {
    setenv("AVIO_TEXT", (dir / "text").c_str(), 1);
    ASSERT_TRUE(screen_headless.open());
    fs::create_directories(dir / "text" / "0001.txt");  // a folder where the file should go
    EXPECT_EXIT(screen_headless.key_taken(), ::testing::ExitedWithCode(2), "AVIO_TEXT: .*0001.txt");
}

}  // namespace
