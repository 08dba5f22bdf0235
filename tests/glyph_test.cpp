// Glyph cells, text, pictures, the status line, and moving picture within a row or the text area.
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "machine_fixture.h"

namespace {

// The drawing page, after set-up: page 1.
class Draw : public Machine {
protected:
    // The base class sets its part up before avio_init runs. The fatal assertion matters here:
    // when avio_init does not return 0, GoogleTest skips the test body, so no test draws on a
    // machine without its graphics.
    void SetUp() override {
        Machine::SetUp();
        ASSERT_EQ(avio_init(), 0);
    }
    // Read afresh at each call, not stored: avio_pageflip changes avio_visualpage, and a test that
    // flips must look at the page that is then the drawing page.
    uint16_t page() const { return avio_visualpage; }
};

// A cell (8 x 16) or double cell (16 x 16) as text: one hex digit per pixel value, '.' for 0.
std::string cell_art(uint16_t page, int column, int row, int width = 8, int height = 16,
                     int y0 = -1) {
    std::string s;
    int top = y0 >= 0 ? y0 : row * 16;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int v = page_pixel(page, column * 8 + x, top + y);
            s += v ? "0123456789ABCDEF"[v] : '.';
        }
        s += '\n';
    }
    return s;
}

// What an 8 x 16 ROM glyph looks like drawn in ink on paper.
std::string font_art(uint8_t ch, char ink, char paper) {
    // A glyph is 16 bytes, one a line, the top bit leftmost: 'A' (65) starts at byte 1040. The
    // string has the form of cell_art's, a line end after each pixel line, so that the two compare
    // directly.
    std::string s;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 8; x++) s += (romfont_8x16[16 * ch + y] & (0x80 >> x)) ? ink : paper;
        s += '\n';
    }
    return s;
}

// What a library glyph (stored negative: 0 = ink) looks like drawn in ink on paper.
std::string glyph16_art(const uint8_t* g, char ink, char paper) {
    // Two bytes a line, 32 a glyph: x 0 to 7 comes from the first byte and x 8 to 15 from the
    // second. A set bit gives paper here, the reverse of font_art.
    std::string s;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) s += (g[2 * y + x / 8] & (0x80 >> (x % 8))) ? paper : ink;
        s += '\n';
    }
    return s;
}

// The sizes are in pixels and must be those given to cell_art, as the line ends are compared too.
std::string blank_art(int width = 8, int height = 16) {
    std::string line(size_t(width), '.');
    std::string s;
    for (int y = 0; y < height; y++) s += line + '\n';
    return s;
}

TEST_F(Draw, Put8DrawsInkOrInverseInTheMasksPlanes) {
    struct Case {
        uint8_t tinv;
        char ink, paper;
    };
    // Mask 2 is plane 1 alone, so a pixel set there over a cleared cell reads 2. With TINV 1 the
    // glyph's own pixels stay 0 and those around it read 2.
    const Case cases[] = {{0, '2', '.'}, {1, '.', '2'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.tinv));
        avio_clr8(10, 3);
        TINV = c.tinv;
        avio_put8('A', 10, 3, 2);
        // TINV is a global that the next drawing call would also obey, so it goes back to 0 before
        // anything else is drawn.
        TINV = 0;
        EXPECT_EQ(cell_art(page(), 10, 3), font_art('A', c.ink, c.paper));
    }
}

TEST_F(Draw, AGlyphChangesOnlyThePlanesOfItsMask) {
    for (uint16_t y = 0; y < 16; y++) avio_vidmem[uint16_t(page() + (3 * 16 + y) * 80 + 10)] = 0xFF;
    avio_put8('A', 10, 3, 2);  // plane 1 takes the glyph; planes 0, 2, 3 stay set
    EXPECT_EQ(cell_art(page(), 10, 3), font_art('A', 'F', 'D'));
    avio_put16(2000, 20, 3, 4);  // on a blank double cell
    // The two drawings complement each other: plane 2 holds the ink and plane 3 the paper. Each
    // pixel thus reads 4 or 8, and a 0 or C would show that the second drawing touched the first
    // one's plane.
    TINV = 1;
    avio_put16(2000, 20, 3, 8);  // inverse in plane 3 over it
    TINV = 0;
    EXPECT_EQ(cell_art(page(), 20, 3, 16), glyph16_art(kana_bitmap16x16, '4', '8'));
}

// Kanji codes start at 0 and kana codes at 2000, each glyph 32 bytes after the one before: 2167 is
// kana 167, at byte 5344. The cases take both ends of each range and the first code past each,
// which must give the placeholder.
TEST_F(Draw, Put16DrawsKanaAndKanjiByInternalCode) {
    struct Case {
        uint16_t code;
        const uint8_t* glyph;
    };
    // clang-format off
    const Case cases[] = {
        {2000, kana_bitmap16x16},                  // あ, the first kana
        {2167, kana_bitmap16x16 + 167 * 32},       // ヅ, the last
        {0, joyokanji_bitmap16x16},                // 亜
        {1944, joyokanji_bitmap16x16 + 1944 * 32}, // 腕, the last joyo kanji
        {1945, kana_bitmap16x16 + 152 * 32},       // no character: the placeholder ヰ
        {2168, kana_bitmap16x16 + 152 * 32},
        {0xFFFF, kana_bitmap16x16 + 152 * 32},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The placeholder too must follow TINV, so every code is drawn both ways, on a cell
        // cleared first.
        for (uint8_t tinv : {0, 1}) {
            SCOPED_TRACE(std::to_string(c.code) + (tinv ? " inverse" : ""));
            avio_clr16(40, 12);
            TINV = tinv;
            avio_put16(c.code, 40, 12, 2);
            TINV = 0;
            EXPECT_EQ(cell_art(page(), 40, 12, 16),
                      glyph16_art(c.glyph, tinv ? '.' : '2', tinv ? '2' : '.'));
        }
    }
}

// A row of glyph words drawn at once leaves display memory as the single routines leave it, cell
// after cell, and a flip after it shows the same: in any planes, with TINV either way, cells that
// draw nothing anywhere in the row (where the cell keeps what it showed), double cells that the
// next cell draws over, rows and columns past the screen's, and a font the program keeps in its
// own memory and changes between two rows.
TEST_F(Draw, PutcellsDrawsAsPut8AndPut16OneAfterAnother) {
    // A fixed seed, so that a failing round comes again when the test is run again.
    std::mt19937 rng(28);
    // A word below 0x100 is a character of the 8 x 16 font, a higher one is 0x100 plus a double
    // cell's code, and 0xFFFF draws nothing. Three draws in seven fall to the default, a single
    // character.
    auto random_cells = [&](int n) {
        std::vector<uint16_t> cells;
        while (int(cells.size()) < n) {
            switch (rng() % 7) {
            case 0: cells.push_back(0xFFFF); break;  // nothing drawn, or a right half
            case 1: cells.push_back(uint16_t(0x100 + rng() % 2168)); break;  // no right half
            case 2:
                cells.push_back(uint16_t(0x100 + 2000 + rng() % 168));
                cells.push_back(0xFFFF);
                break;
            case 3:  // a run of one character, as the blanks after a line's text
                cells.insert(cells.end(), 1 + rng() % 24, uint16_t(rng() % 2 ? ' ' : rng() % 256));
                break;
            default: cells.push_back(uint16_t(rng() % 256)); break;
            }
        }
        // A pair or a run can overshoot n, so the surplus is cut. The cut may part a double cell
        // from its 0xFFFF, which leaves a double cell as the last word of the row.
        cells.resize(size_t(n));
        return cells;
    };
    struct Case {
        const char* what;
        uint8_t n, column, row;
    };
    // The screen has columns 0 to 79 and text rows 0 to 24: 11 cells from column 69 end exactly at
    // 79, 20 from column 70 run on to 89, and row 25 lies just below the text.
    const Case cases[] = {
        {"a whole row", 80, 0, 0},
        {"a whole last row", 80, 0, 24},
        {"from column 7", 40, 7, 12},
        {"up to the last column", 11, 69, 3},
        {"past the last column", 20, 70, 5},
        {"past the last row", 10, 3, 25},
        {"one cell", 1, 40, 1},
        {"ending before the last column", 30, 10, 7},
        {"none", 0, 10, 10},
    };
    // A font in conventional memory: the ROM's glyphs, then some changed.
    const uint16_t font_seg = 0x3000;
    // 4096 bytes are the whole font, 256 glyphs of 16 bytes, so that any character drawn from the
    // copy has a glyph.
    for (uint16_t i = 0; i < 4096; i++) pokeb(font_seg, i, romfont_8x16[i]);
    const far_ptr<uint8_t> rom_font = avio_font8x16ptr, ram_font = MK_FP(font_seg, 0);
    // Returns a copy, since the next drawing overwrites the planes while the earlier state is
    // still to be compared.
    auto planes = [] {
        return std::vector<uint32_t>(pc_detail::vga_planes, pc_detail::vga_planes + 0x10000);
    };
    for (int round = 0; round < 40; round++)
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", round " << round);
            std::vector<uint16_t> cells = random_cells(c.n);
            // Every fourth round uses mask 2, the one most tests here draw with; the others take
            // any of 0 to 15, so that no plane at all and all four planes occur too.
            const uint8_t mask = uint8_t(round % 4 == 0 ? 2 : rng() % 16);
            TINV = uint8_t(rng() % 2);
            // Rounds 4, 9, 14 and so on draw from the font in memory. Its bytes change before
            // every case, so glyphs kept from an earlier case would show as a difference; both
            // ways of drawing then see the same font.
            avio_font8x16ptr = round % 5 == 4 ? ram_font : rom_font;
            for (uint16_t i = 0; i < 16; i++)
                pokeb(font_seg, uint16_t(rng() % 4096), uint8_t(rng()));
            // The same pseudo-random picture on both pages before each way of drawing.
            uint32_t seed = rng();
            // Each call flips twice, once before drawing and once after, so the second call draws
            // on the same page as the first. Refilling from the same seed gives both the same
            // picture to start from.
            auto draw = [&](bool at_once) {
                std::mt19937 fill(seed);
                for (uint32_t& w : pc_detail::vga_planes) w = uint32_t(fill());
                // The loop above writes the planes directly, past the drawing routines, so this
                // call must follow it before anything is drawn.
                vga_memory_written();
                avio_pageflip();
                if (at_once) {
                    avio_putcells(cells.data(), c.n, c.column, c.row, mask);
                } else {
                    for (int i = 0; i < c.n; i++) {
                        uint8_t column = uint8_t(c.column + i);
                        // The reference for one word: 0x900 is 2304, less 0x100 gives code 2048, a
                        // kana. For 0xFFFF nothing is called, but the column still advances.
                        if (cells[size_t(i)] < 0x100)
                            avio_put8(uint8_t(cells[size_t(i)]), column, c.row, mask);
                        else if (cells[size_t(i)] != 0xFFFF)
                            avio_put16(uint16_t(cells[size_t(i)] - 0x100), column, c.row, mask);
                    }
                }
                EXPECT_TRUE(register_convention_kept());
                // Taken before the flip, so that a difference made by the drawing itself is told
                // from one that comes out only at the flip.
                std::vector<uint32_t> drawn = planes();
                avio_pageflip();
                return std::make_pair(drawn, planes());
            };
            // The declarators run in order, so the row at once is drawn first. EXPECT_TRUE on the
            // comparison keeps a failure from printing 65536 words for each side.
            auto got = draw(true), want = draw(false);
            EXPECT_TRUE(got.first == want.first) << "as drawn";
            EXPECT_TRUE(got.second == want.second) << "after a flip";
        }
    TINV = 0;
}

TEST_F(Draw, StringsLandWhereTheirCountsSay) {
    // Element 0 counts itself: 3 means two characters follow. A count of 1 therefore draws
    // nothing, although a code stands after it in the array, and a null pointer draws nothing
    // either.
    const uint16_t three[] = {3, 2000, 2001};
    const uint16_t one[] = {1, 2000};
    avio_jprint(one, 0, 0, 2);
    avio_jprint(nullptr, 0, 0, 2);
    avio_tategaki(nullptr, 0, 0, 2);
    EXPECT_TRUE(lines_are(page(), 0, 399, 0)) << "nothing drawn";

    // Element k lands 2k columns to the right, as each character is two columns wide: code 2000,
    // element 1, at column 12 and 2001 at column 14.
    avio_jprint(three, 10, 5, 2);
    EXPECT_EQ(cell_art(page(), 10, 5, 16), blank_art(16)) << "element 0's place stays blank";
    EXPECT_EQ(cell_art(page(), 12, 5, 16), glyph16_art(kana_bitmap16x16, '2', '.'));
    EXPECT_EQ(cell_art(page(), 14, 5, 16), glyph16_art(kana_bitmap16x16 + 32, '2', '.'));

    // Downwards element k lands k rows below the start, in the same column: code 2000 on row 6 and
    // 2001 on row 7.
    avio_tategaki(three, 60, 5, 2);
    EXPECT_EQ(cell_art(page(), 60, 5, 16), blank_art(16));
    EXPECT_EQ(cell_art(page(), 60, 6, 16), glyph16_art(kana_bitmap16x16, '2', '.'));
    EXPECT_EQ(cell_art(page(), 60, 7, 16), glyph16_art(kana_bitmap16x16 + 32, '2', '.'));
}

TEST_F(Draw, FixprintCountsItsLengthIn8Bits) {
    avio_fixprint("", 0, 0, 2);
    EXPECT_TRUE(lines_are(page(), 0, 399, 0));
    std::string s(256 + 3, 'A');
    // The two marked characters show which three of the 259 are drawn: the first three read xyA,
    // while the last three would read AAA.
    s[0] = 'x';
    s[1] = 'y';
    avio_fixprint(s.c_str(), 0, 1, 2);
    EXPECT_EQ(cell_art(page(), 0, 1), font_art('x', '2', '.'));
    EXPECT_EQ(cell_art(page(), 1, 1), font_art('y', '2', '.'));
    EXPECT_EQ(cell_art(page(), 2, 1), font_art('A', '2', '.'));
    EXPECT_EQ(cell_art(page(), 3, 1), blank_art()) << "only 259 mod 256 = 3 characters";
}

TEST_F(Draw, ShowbitmapWritesBytesAsTheyAreWhateverTinvHolds) {
    const uint8_t bitmap[] = {0xF0, 0x0F, 0x81, 0x18};  // two rows of two bytes
    TINV = 1;
    showbitmap(bitmap, 13, 14, 4, 2, 2);
    TINV = 0;
    EXPECT_EQ(cell_art(page(), 13, 0, 16, 2, 14), "4444........4444\n4......4...44...\n");
}

// ---- the status line ---------------------------------------------------------------------------

std::string status_art(uint16_t page, int column, int places) {
    return cell_art(page, column, 0, 8 * places, 8, 401);
}
std::string font8_art(const char* s, char ink, char paper) {
    // Goes through the whole string for each pixel line, since cell_art also gives a line across
    // all places before the next one. A glyph here is 8 bytes.
    std::string art;
    for (int y = 0; y < 8; y++) {
        for (const char* c = s; *c; c++)
            for (int x = 0; x < 8; x++)
                art += (romfont_8x8[8 * uint8_t(*c) + y] & (0x80 >> x)) ? ink : paper;
        art += '\n';
    }
    return art;
}

TEST_F(Draw, PrstatDrawsOnTheStatusBand) {
    avio_prstat("", 0, 4);
    EXPECT_TRUE(lines_are(page(), 400, 408, 3));

    // The empty band has value 3. Ink drawn with mask 4 reads 4, not 3 + 4 = 7, so the band's own
    // planes are cleared under the ink, while the paper keeps the 3.
    avio_prstat("LOSS", 39, 4);
    EXPECT_EQ(status_art(page(), 39, 4), font8_art("LOSS", '4', '3'));
    // Ink that already reads 4 gains plane 3: 4 + 8 = 12, C. The paper stays at the band's 3.
    avio_prstat("LOSS", 39, 8);  // the same word again with another mask adds its planes
    EXPECT_EQ(status_art(page(), 39, 4), font8_art("LOSS", 'C', '3'));

    // Brings the band back to 3 before the inverse drawing, where the ink shows the band and the
    // paper takes the mask's 4.
    avio_clrstat();
    TINV = 1;
    avio_prstat("Ab", 0, 4);
    TINV = 0;
    EXPECT_EQ(status_art(page(), 0, 2), font8_art("Ab", '3', '4'));
    EXPECT_TRUE(lines_are(page(), 400, 400, 3)) << "the margin is not written";
}

TEST_F(Draw, PrstatCountsItsLengthIn8Bits) {
    // 258 mod 256 is 2. The third place is compared with a blank, which must still show the bare
    // band.
    std::string s(256 + 2, 'B');
    avio_prstat(s.c_str(), 0, 4);
    EXPECT_EQ(status_art(page(), 0, 3), font8_art("BB ", '4', '3'));
}

// ---- row shifts and scrolling ------------------------------------------------------------------

class Shift : public Draw {
protected:
    // Row 7 gets '0' to 'W' in columns 0 to 39 and again in 40 to 79, then ABCDE over columns 30
    // to 34. Neighbouring cells differ, so a shift by one cell shows everywhere in the row.
    void SetUp() override {
        Draw::SetUp();
        for (int c = 0; c < 80; c++) avio_put8(uint8_t('0' + c % 40), uint8_t(c), 7, 2);
        avio_fixprint("ABCDE", 30, 7, 2);
    }
    // The characters that row 7 shows from column first on, read back against the font.
    std::string row_text(int first, int count) {
        // A cell must match a character from 32 to 126 exactly, in value 2 on 0, so stray pixels
        // in other planes give '?'. Columns 15 and 55 read '?' as well, as '0' + 15 is that
        // character.
        std::string s;
        for (int c = first; c < first + count; c++) {
            char found = '?';
            for (int ch = 32; ch < 127 && found == '?'; ch++)
                if (cell_art(page(), c, 7) == font_art(uint8_t(ch), '2', '.')) found = char(ch);
            s += found;
        }
        return s;
    }
};

TEST_F(Shift, SllClosesAGapAndLeavesTheLastCellsForTheCaller) {
    std::string before = row_text(0, 80);
    // Cells 31 to 79 move to 30 to 78, which is 49 cells, and A at column 30 is overwritten.
    // Nothing comes in from the right, so the last character then stands in both 78 and 79.
    avio_SLL(7, 30, 1);
    EXPECT_EQ(row_text(30, 4), "BCDE");
    EXPECT_EQ(row_text(0, 30), before.substr(0, 30));
    EXPECT_EQ(row_text(30, 49), before.substr(31, 49));
    EXPECT_EQ(row_text(79, 1), before.substr(79, 1)) << "cell 79 keeps its former content";
    EXPECT_TRUE(register_convention_kept());
}

TEST_F(Shift, SlrOpensAGapAndDropsTheLastCell) {
    std::string before = row_text(0, 80);
    // Cells 30 to 78 move to 31 to 79. Cell 30 is not blanked, which is why A appears twice.
    avio_SLR(7, 30, 1);
    EXPECT_EQ(row_text(30, 6), "AABCDE");
    EXPECT_EQ(row_text(0, 30), before.substr(0, 30));
    EXPECT_EQ(row_text(31, 49), before.substr(30, 49)) << "former cell 79 is gone";
    EXPECT_TRUE(register_convention_kept());
}

TEST_F(Shift, ShiftsReachingColumn80MoveNothing) {
    std::string before = row_text(0, 80);
    // In each call column plus distance is exactly 80, so no cell inside the row is left to move:
    // 70 + 10, 79 + 1 and 0 + 80.
    avio_SLL(7, 70, 10);
    avio_SLR(7, 70, 10);
    avio_SLL(7, 79, 1);
    avio_SLR(7, 0, 80);
    EXPECT_EQ(row_text(0, 80), before);
}

TEST_F(Shift, LinedelBlanksFromTheColumnToTheEnd) {
    avio_linedel(7, 79);
    EXPECT_EQ(cell_art(page(), 79, 7), blank_art());
    EXPECT_EQ(row_text(78, 1), std::string(1, char('0' + 78 % 40)));
    // The row's text lies in plane 1 alone. Setting column 3 in all planes makes the check below
    // fail if the deletion clears just the text's plane.
    for (uint16_t y = 0; y < 16; y++) avio_vidmem[uint16_t(page() + (7 * 16 + y) * 80 + 3)] = 0xFF;
    avio_linedel(7, 0);
    EXPECT_TRUE(lines_are(page(), 7 * 16, 7 * 16 + 15, 0)) << "all planes of the whole row";
}

TEST_F(Shift, ScrollthruDownMovesTheShownRowsOneRowDown) {
    avio_pageflip();
    avio_prstat("status", 0, 4);
    std::vector<std::string> rows;
    // From column 30 on, 400 pixels reach the right edge at 640. The pictures are taken before the
    // scroll, as the rows overwrite one another.
    for (int r = 0; r < 25; r++) rows.push_back(cell_art(page(), 30, r, 640 - 240, 16));
    std::string status = status_art(page(), 0, 80);
    // Rows 0 to 5 stay and rows 6 to 24 take the row above. Row 5 is then shown twice, and the
    // former row 24 is lost.
    avio_scrollthru(1, 5);
    for (int r = 0; r <= 5; r++)
        EXPECT_EQ(cell_art(page(), 30, r, 400, 16), rows[size_t(r)]) << "row " << r;
    for (int r = 6; r < 25; r++)
        EXPECT_EQ(cell_art(page(), 30, r, 400, 16), rows[size_t(r - 1)]) << "row " << r;
    EXPECT_EQ(status_art(page(), 0, 80), status);
    EXPECT_TRUE(register_convention_kept());
}

TEST_F(Shift, ScrollthruUpMovesRowsOneUpToTheGivenRow) {
    // Text on rows 1 and 2 makes them differ from each other and from the blank rows, so that
    // their move can be seen.
    avio_fixprint("second", 0, 1, 2);
    avio_fixprint("third", 0, 2, 2);
    avio_pageflip();
    std::vector<std::string> rows;
    for (int r = 0; r < 25; r++) rows.push_back(cell_art(page(), 0, r, 640, 16));
    // Rows 1 to 7 move up to 0 to 6. Row 7 keeps its picture, which then stands on row 6 too, and
    // row 8 is not touched.
    avio_scrollthru(0, 8);
    for (int r = 0; r <= 6; r++)
        EXPECT_EQ(cell_art(page(), 0, r, 640, 16), rows[size_t(r + 1)]) << "row " << r;
    for (int r = 7; r < 25; r++)
        EXPECT_EQ(cell_art(page(), 0, r, 640, 16), rows[size_t(r)]) << "row " << r;
    avio_scrollthru(0, 255);  // past the text area: the status line is never moved
    EXPECT_TRUE(lines_are(page(), 401, 408, 3));
}

// The drawing page's own rows move, also what was drawn on it since the last flip; the shown page
// and the status line stay as they are.  Each row holds its own number, in every plane.
TEST_F(Shift, ScrollrowsMovesTheDrawingPagesOwnRowsOneRow) {
    struct Case {
        uint8_t direction, row;
        int from[25];  // the row each row's picture comes from
    };
    // Works out the expected source of each row. Down from 5: rows 6 to 24 take 5 to 23. Up from
    // 11: rows 11 to 23 take 12 to 24, and 24 stays. Unlike avio_scrollthru, moving up affects the
    // rows from the given one down, not those above it. With row 24 nothing moves either way.
    auto moved = [](uint8_t direction, int row) {
        Case c{direction, uint8_t(row), {}};
        for (int r = 0; r < 25; r++)
            c.from[r] = direction ? (r > row ? r - 1 : r) : (r >= row && r < 24 ? r + 1 : r);
        return c;
    };
    const Case cases[] = {moved(1, 0), moved(1, 5),  moved(1, 23), moved(1, 24),
                          moved(0, 0), moved(0, 11), moved(0, 23), moved(0, 24)};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "direction " << int(c.direction) << ", row " << int(c.row));
        // The page is cleared before the flip, so it is the cleared one that becomes the shown
        // page, and its rows must still read 0 at the end.
        avio_clrscr();
        avio_pageflip();
        avio_clrstat();
        // The two pages start at 0 and at AVIO_PAGE_BYTES, so the difference gives the start of
        // the other one.
        const uint16_t shown = uint16_t(AVIO_PAGE_BYTES - page());
        // Row r is filled with r + 1, values 1 to 25, so that row 0 also differs from the 0 of the
        // cleared page.
        for (int r = 0; r < 25; r++)
            for (uint16_t i = 0; i < AVIO_ROW_BYTES; i++)
                pokeb(0xA000, uint16_t(page() + r * AVIO_ROW_BYTES + i), uint8_t(r + 1));
        avio_prstat("status", 0, 4);
        std::string status = status_art(page(), 0, 80);
        avio_scrollrows(c.direction, c.row);
        for (int r = 0; r < 25; r++)
            for (int plane = 0; plane < 4; plane++) {
                // One byte stands for the row, column 7 of its top line, looked at in each plane
                // by itself.
                EXPECT_EQ(vga_plane_byte(plane, uint16_t(page() + r * AVIO_ROW_BYTES + 7)),
                          c.from[r] + 1)
                    << "row " << r;
                EXPECT_EQ(vga_plane_byte(plane, uint16_t(shown + r * AVIO_ROW_BYTES + 7)), 0)
                    << "shown row " << r;
            }
        EXPECT_EQ(status_art(page(), 0, 80), status);
        EXPECT_TRUE(register_convention_kept());
    }
}

// ---- limits ------------------------------------------------------------------------------------

TEST_F(Draw, OutOfRangeArgumentsStayInDisplayMemoryAndEnd) {
    // Kept 300 elements long, as many as element 0 says, so that a routine that followed the full
    // count would still read inside the array.
    std::vector<uint16_t> long_string(300, 2000);
    long_string[0] = 300;  // more elements than the 8-bit counter can count
    avio_jprint(long_string.data(), 0, 0, 2);
    avio_tategaki(long_string.data(), 0, 0, 2);
    avio_put8('A', 255, 255, 2);
    avio_put16(2000, 255, 255, 2);
    avio_clr16(255, 255);
    // 255 x 255 is 65025 bytes, as many as a bitmap of the largest size in both directions takes.
    std::vector<uint8_t> big(255 * 255, 0x55);
    showbitmap(big.data(), 200, 250, 2, 255, 255);
    avio_prstat(std::string(255, 'x').c_str(), 255, 4);
    avio_SLL(255, 255, 255);
    avio_SLR(255, 0, 255);
    avio_linedel(255, 200);
    avio_scrollthru(1, 0);
    avio_scrollthru(0, 255);
    avio_scrollrows(1, 255);
    avio_scrollrows(0, 255);
    // From column 78 the double cell 0x900 starts in the last column, 79, and 0x120 falls on
    // column 81. No picture is expected in this test: it asks that each call returns and that the
    // register convention holds after them.
    const uint16_t cells[] = {'a', 0x900, 0xFFFF, 0x120};
    avio_putcells(cells, 4, 255, 255, 2);
    avio_putcells(cells, 4, 78, 24, 2);
    EXPECT_TRUE(register_convention_kept());
}

TEST_F(Draw, EveryRoutineKeepsTheRegisterConvention) {
    const uint16_t js[] = {2, 100};
    const uint8_t bitmap[] = {0xAA};
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // clang-format off
    const Case cases[] = {
        {"avio_clr8", [] { avio_clr8(1, 1); }},
        {"avio_clr16", [] { avio_clr16(1, 1); }},
        {"avio_put8", [] { avio_put8('x', 1, 1, 4); }},
        {"avio_put16", [] { avio_put16(2000, 1, 1, 4); }},
        {"avio_putcells", [] { const uint16_t w[] = {'a', 0x900, 0xFFFF}; avio_putcells(w, 3, 1, 1, 4); }},
        {"avio_fixprint", [] { avio_fixprint("abc", 1, 1, 8); }},
        {"avio_jprint", [&] { avio_jprint(js, 1, 1, 2); }},
        {"avio_tategaki", [&] { avio_tategaki(js, 1, 1, 2); }},
        {"showbitmap", [&] { showbitmap(bitmap, 1, 1, 4, 1, 1); }},
        {"avio_prstat", [] { avio_prstat("abc", 1, 4); }},
        {"avio_SLL", [] { avio_SLL(1, 1, 1); }},
        {"avio_SLR", [] { avio_SLR(1, 1, 1); }},
        {"avio_linedel", [] { avio_linedel(1, 1); }},
        {"avio_scrollthru", [] { avio_scrollthru(1, 1); }},
        {"avio_scrollrows", [] { avio_scrollrows(1, 1); }},
        {"avio_scrollrows up", [] { avio_scrollrows(0, 1); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The check follows each call, not the whole list, so the trace names the routine that
        // broke the convention.
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_TRUE(register_convention_kept());
    }
}

// A harness that turns drawing off (avio_nodraw) keeps the picture and both pages as they were,
// whatever it calls, and the register convention with them; turned on again, the routines draw.
TEST_F(Draw, WithDrawingOffNoRoutineChangesThePictureOrThePages) {
    const uint16_t js[] = {3, 100, 2000};
    const uint8_t bitmap[] = {0xAA, 0x55};
    const uint16_t cells[] = {'a', 0x900, 0xFFFF};  // a, then a kana's two cells
    // Rows 3 and 4 and the status line get content on either side of a flip, because clearing or
    // shifting blank cells would change nothing even with drawing on.
    avio_fixprint("some text to move and clear", 0, 3, 2);
    avio_prstat("status", 0, 4);
    avio_pageflip();
    avio_fixprint("and more on the drawing page", 0, 4, 2);
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // clang-format off
    const Case cases[] = {
        {"avio_clr8", [] { avio_clr8(1, 3); }},
        {"avio_clr16", [] { avio_clr16(1, 3); }},
        {"avio_put8", [] { avio_put8('x', 1, 1, 4); }},
        {"avio_put16", [] { avio_put16(2000, 1, 1, 4); }},
        {"avio_putcells", [&] { avio_putcells(cells, 3, 1, 2, 2); }},
        {"avio_fixprint", [] { avio_fixprint("abc", 1, 1, 8); }},
        {"avio_jprint", [&] { avio_jprint(js, 1, 1, 2); }},
        {"avio_tategaki", [&] { avio_tategaki(js, 1, 1, 2); }},
        {"showbitmap", [&] { showbitmap(bitmap, 1, 1, 4, 2, 1); }},
        {"avio_prstat", [] { avio_prstat("abc", 1, 4); }},
        {"avio_clrstat", [] { avio_clrstat(); }},
        {"avio_SLL", [] { avio_SLL(3, 1, 2); }},
        {"avio_SLR", [] { avio_SLR(4, 1, 2); }},
        {"avio_linedel", [] { avio_linedel(3, 1); }},
        {"avio_scrollrows down", [] { avio_scrollrows(1, 1); }},
        {"avio_scrollrows up", [] { avio_scrollrows(0, 1); }},
        {"avio_scrollthru down", [] { avio_scrollthru(1, 1); }},
        {"avio_scrollthru up", [] { avio_scrollthru(0, 24); }},
        {"avio_pageflip", [] { avio_pageflip(); }},
    };
    // clang-format on
    const std::vector<uint8_t> before = display_memory();
    const uint16_t drawing = avio_visualpage, shown = vga_start_address();
    avio_nodraw = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        // Each call is compared with the one state from before the loop, so nothing may add up
        // over the calls either.
        EXPECT_TRUE(display_memory() == before);
        EXPECT_EQ(avio_visualpage, drawing);
        EXPECT_EQ(vga_start_address(), shown);
        EXPECT_TRUE(register_convention_kept());
    }
    // The counter-check: with drawing on again one character must change the memory, which shows
    // that the comparison above can tell a difference.
    avio_nodraw = 0;
    avio_put8('x', 1, 1, 4);
    EXPECT_FALSE(display_memory() == before);
}

}  // namespace
