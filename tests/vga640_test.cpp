// The library's screen: set-up, pages, flips, colours, clearing, shut-down to text mode.
#include <cstring>
#include <functional>

#include "machine_fixture.h"

namespace {

// One page is 409 shown lines of 80 bytes, 409 * 80 = 32720, so page 1 starts right behind page 0.
// Both take 65440 bytes, which just fits the 65536 offsets of a plane.
constexpr uint16_t PAGE1 = 32720;

// Each test starts with set-up done: page 0 shown, page 1 drawn on. The machine has to be set up
// before avio_init, and a refusal there is fatal, so no test body runs on a screen that was not
// set up.
class Screen : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        ASSERT_EQ(avio_init(), 0);
    }
};

// Takes a DAC entry number, not a pixel value: pixel 8, for one, goes through its palette register
// to entry 0x38.
Rgb dac_entry(uint8_t e) {
    uint8_t r, g, b;
    vga_dac_get(e, &r, &g, &b);
    return {r, g, b};
}

TEST_F(Screen, SetUpLeavesPage0ShownAndBothPagesCleared) {
    EXPECT_EQ(vga_mode(), 0x12);
    EXPECT_EQ(vga_shown_lines(), 409);
    EXPECT_EQ(vga_start_address(), 0);
    // avio_visualpage is the offset of the page being drawn on, not of the one shown.
    EXPECT_EQ(avio_visualpage, PAGE1);
    EXPECT_TRUE(vga_refresh_on());
    for (uint16_t page : {uint16_t(0), PAGE1}) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(lines_are(page, 0, 399, 0));
        // The status line is the last 9 lines: a margin line, 400, and the band, 401 to 408.
        EXPECT_TRUE(lines_are(page, 400, 408, 3));
    }
    EXPECT_TRUE(register_convention_kept());
}

TEST_F(Screen, SetUpSetsTheLibraryColours) {
    struct Case {
        uint8_t pixel;
        Rgb colour;
    };
    // clang-format off
    const Case cases[] = {
        {0, {0, 0, 24}},    {1, {0, 0, 0}},   {2, {63, 63, 63}}, {3, {12, 12, 24}},
        {4, {62, 48, 28}},  {8, {0, 12, 24}},  // written as 64: the DAC keeps 6 bits
        {12, {63, 21, 21}}, {5, {42, 0, 42}}, {7, {42, 42, 42}}, {15, {63, 63, 63}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.pixel));
        EXPECT_EQ(pixel_colour(c.pixel), c.colour);
    }
    uint8_t border[3];
    vga_border_rgb(border);
    // The overscan register now names entry 1, while avio_palette_buf[16] below still holds the 0
    // found before set-up changed it.
    EXPECT_EQ(vga_overscan_get(), 1);
    EXPECT_EQ((Rgb{border[0], border[1], border[2]}), (Rgb{0, 0, 0}));
    // What set-up found: mode 12h's palette registers and their standard colours.
    EXPECT_EQ(avio_palette_buf[8], 0x38);
    EXPECT_EQ(avio_palette_buf[16], 0x00);
    // Three bytes a pixel value, red first: pixel 12 has its red at 36 and its green at 37.
    EXPECT_EQ(avio_pal_colors[3 * 12], 63);
    EXPECT_EQ(avio_pal_colors[3 * 12 + 1], 21);
    EXPECT_EQ(avio_pal_colors[3 * 8], 21);
}

TEST_F(Screen, SetUpFetchesTheBiosFonts) {
    for (int i = 0; i < 256 * 16; i++) ASSERT_EQ(avio_font8x16ptr[uint16_t(i)], romfont_8x16[i]);
    for (int i = 0; i < 256 * 8; i++) ASSERT_EQ(avio_font8x8ptr[uint16_t(i)], romfont_8x8[i]);
}

TEST_F(Screen, DrawingWithoutAFlipShowsNothingAndAFlipShowsIt) {
    std::vector<uint8_t> before = shown_picture();
    avio_vidmem[uint16_t(avio_visualpage + 5 * 80 + 3)] = 0xFF;  // a white-ish line piece
    EXPECT_EQ(shown_picture(), before);
    avio_pageflip();
    EXPECT_EQ(vga_start_address(), PAGE1);
    EXPECT_EQ(avio_visualpage, 0);
    EXPECT_EQ(page_pixel(PAGE1, 24, 5), 15);
    EXPECT_EQ(page_pixel(0, 24, 5), 15) << "the new drawing page is a copy of the shown one";
    EXPECT_TRUE(register_convention_kept());
}

TEST_F(Screen, TwoFlipsChangeNothing) {
    avio_vidmem[uint16_t(avio_visualpage + 200 * 80 + 40)] = 0x3C;
    avio_pageflip();
    std::vector<uint8_t> shown = shown_picture();
    uint16_t page = avio_visualpage;
    // A flip leaves both pages alike, so a second one comes back to the same drawing page with the
    // same picture.
    avio_pageflip();
    avio_pageflip();
    EXPECT_EQ(avio_visualpage, page);
    EXPECT_EQ(shown_picture(), shown);
}

TEST_F(Screen, ModifyColorChangesThePictureAtOnceOnBothPages) {
    avio_modify_color(0, 10, 20, 30);
    EXPECT_EQ(pixel_colour(0), (Rgb{10, 20, 30}));
    avio_pageflip();  // the other page's background is the same pixel value, so the same colour
    // The picture holds pixel values, not colours; the DAC alone changed, so the background is
    // still 0.
    EXPECT_EQ(shown_picture()[0], 0);
    EXPECT_EQ(pixel_colour(0), (Rgb{10, 20, 30}));
}

// Only the 17 entries of avio_palette_buf name a DAC entry; a larger value must not read past
// the buffer (the sanitizers see it) nor set whatever entry the bytes behind it happen to name.
TEST_F(Screen, ModifyColorPastThePaletteBufferChangesNothing) {
    // All 256 entries are kept, as a stray index could name any of them.
    std::vector<Rgb> before;
    for (int e = 0; e < 256; e++) before.push_back(dac_entry(uint8_t(e)));
    for (int v : {17, 18, 31, 200, 255}) {
        SCOPED_TRACE(v);
        avio_modify_color(uint8_t(v), 1, 2, 3);
        for (int e = 0; e < 256; e++) ASSERT_EQ(dac_entry(uint8_t(e)), before[e]) << "entry " << e;
    }
    avio_modify_color(15, 1, 2, 3);  // the last pixel value still works
    EXPECT_EQ(pixel_colour(15), (Rgb{1, 2, 3}));
    avio_modify_color(16, 4, 5, 6);  // the overscan register's entry at set-up: 0, the background
    EXPECT_EQ(dac_entry(avio_palette_buf[16]), (Rgb{4, 5, 6}));
}

TEST_F(Screen, ClrstatBlanksOnlyTheDrawingPagesStatusLine) {
    // Paint the drawing page white everywhere, then clear its status line.
    for (uint16_t o = 0; o < PAGE1; o++) avio_vidmem[uint16_t(avio_visualpage + o)] = 0xFF;
    // Page 0, which is shown, was not painted; it must come through the clearing unchanged.
    std::vector<uint8_t> shown = shown_picture();
    avio_clrstat();
    EXPECT_TRUE(lines_are(PAGE1, 0, 399, 15)) << "the text area is untouched";
    // The margin line gets planes 0 and 1 and keeps its planes 2 and 3; the band is value 3.
    EXPECT_TRUE(lines_are(PAGE1, 400, 400, 15));
    EXPECT_TRUE(lines_are(PAGE1, 401, 408, 3));
    EXPECT_EQ(shown_picture(), shown);
    EXPECT_TRUE(register_convention_kept());
}

TEST_F(Screen, ShutDownRestoresTheSavedColoursAndTextMode) {
    // A mark in display memory, so that the zero read back below shows that the mode set cleared
    // it.
    avio_vidmem[100] = 0xFF;
    EXPECT_EQ(avio_setgr(0), 0);
    EXPECT_EQ(vga_mode(), 0x03);
    EXPECT_TRUE(vga_refresh_on()) << "the text-mode set turns the screen back on";
    EXPECT_EQ(vga_plane_byte(0, 100), 0);
    struct Case {
        uint8_t entry;
        Rgb colour;
    };
    // By DAC entry, as text mode has other palette registers in use. Set-up had changed several of
    // these: entry 0 was {0, 0, 24}.
    const Case cases[] = {{0x00, {0, 0, 0}},   {0x01, {0, 0, 42}}, {0x02, {0, 42, 0}},
                          {0x03, {0, 42, 42}}, {0x04, {42, 0, 0}}, {0x38, {21, 21, 21}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.entry));
        EXPECT_EQ(dac_entry(c.entry), c.colour);
    }
}

TEST_F(Screen, EveryRoutineKeepsTheRegisterConvention) {
    // The calls run in this order on one machine, so avio_setgr(0), which leaves graphics for text
    // mode, comes last.
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // clang-format off
    const Case cases[] = {
        {"avio_pageflip", [] { avio_pageflip(); }},
        {"avio_clrstat", [] { avio_clrstat(); }},
        {"avio_clrscr", [] { avio_clrscr(); }},
        {"avio_flyback", [] { avio_flyback(); }},
        {"avio_modify_color", [] { avio_modify_color(3, 1, 2, 3); }},
        {"avio_pal(1)", [] { avio_pal(1); }},
        {"avio_get8x8ptr", [] { avio_get8x8ptr(); }},
        {"avio_get8x16ptr", [] { avio_get8x16ptr(); }},
        {"avio_hasvga", [] { avio_hasvga(); }},
        {"avio_setgr(1)", [] { avio_setgr(1); }},
        {"avio_pal(0)", [] { avio_pal(0); }},
        {"avio_setgr(0)", [] { avio_setgr(0); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_TRUE(register_convention_kept());
    }
}

TEST_F(Screen, FlybackReturnsAtTheStartOfARetrace) {
    // From the second round on, the call begins with the beam already at a retrace, where a wait
    // for the start of one is easiest to get wrong.
    for (int i = 0; i < 3; i++) {
        avio_flyback();
        EXPECT_EQ(vga_beam_line(), 455);
    }
}

// Built on Machine rather than Screen, whose set-up insists that avio_init succeeds.
class NoVga : public Machine {};

TEST_F(NoVga, SetUpRefusesAndChangesNothing) {
    pc_set_vga(false);
    // A mark that a mode set would clear: finding it afterwards shows that none took place.
    pokeb(0xA000, 10, 0x77);
    uint8_t dac_before = 0, g, b;
    vga_dac_get(0, &dac_before, &g, &b);
    EXPECT_EQ(avio_hasvga(), 0);
    EXPECT_EQ(avio_init(), 1);
    // Shut-down refuses as well, with 1 where it gives 0 on a VGA.
    EXPECT_EQ(avio_setgr(0), 1);
    EXPECT_EQ(vga_mode(), 0x03);
    EXPECT_EQ(vga_plane_byte(0, 10), 0x77);
    EXPECT_EQ(vga_start_address(), 0);
    // Text mode's 400 lines, not the library's 409: the CRT controller was left alone.
    EXPECT_EQ(vga_shown_lines(), 400);
    EXPECT_EQ(pixel_colour(0), (Rgb{0, 0, 0}));
    EXPECT_TRUE(vga_refresh_on());
}

}  // namespace
