// The emulated VGA and video BIOS: planes, write modes, latches, timing, palette and DAC.
#include <algorithm>
#include <cstring>
#include <random>

#include "machine_fixture.h"

namespace {

void set_mode(uint8_t mode) {
    REGS r = {};
    r.h.al = mode;
    int86(0x10, &r, &r);
}
void map_mask(uint8_t m) { outport(0x3C4, uint16_t(m << 8 | 0x02)); }
void write_mode(uint8_t m) { outport(0x3CE, uint16_t(m << 8 | 0x05)); }
void crtc(uint8_t index, uint8_t value) {
    outportb(0x3D4, index);
    outportb(0x3D5, value);
}

// Puts byte values into the four planes at one offset, one plane at a time.
void fill_planes(uint16_t o, const uint8_t v[4]) {
    for (int k = 0; k < 4; k++) {
        map_mask(uint8_t(1 << k));
        pokeb(0xA000, o, v[k]);
    }
    map_mask(0x0F);
}

class Vga : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        set_mode(0x12);
    }
};

TEST_F(Vga, WriteMode0StoresIntoTheEnabledPlanesOnly) {
    const uint8_t before[4] = {0x11, 0x22, 0x44, 0x88};
    for (int mask = 0; mask < 16; mask++) {
        SCOPED_TRACE(mask);
        fill_planes(100, before);
        map_mask(uint8_t(mask));
        pokeb(0xA000, 100, 0xA5);
        map_mask(0x0F);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(vga_plane_byte(k, 100), (mask >> k & 1) ? 0xA5 : before[k]) << "plane " << k;
    }
}

TEST_F(Vga, WriteMode1CopiesTheLatchesWhateverTheProcessorWrites) {
    const uint8_t source[4] = {0x01, 0x80, 0x7E, 0xC3};
    const uint8_t dest[4] = {0xF0, 0x0F, 0x55, 0xAA};
    for (int mask = 0; mask < 16; mask++) {
        SCOPED_TRACE(mask);
        fill_planes(7, source);
        fill_planes(40000, dest);
        write_mode(1);
        map_mask(uint8_t(mask));
        uint8_t read = peekb(0xA000, 7);  // loads all four latches
        pokeb(0xA000, 40000, uint8_t(~read));
        map_mask(0x0F);
        write_mode(0);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(vga_plane_byte(k, 40000), (mask >> k & 1) ? source[k] : dest[k])
                << "plane " << k;
    }
}

TEST_F(Vga, ReadMapSelectChoosesThePlaneAProcessorReadReturns) {
    const uint8_t v[4] = {1, 2, 3, 4};
    fill_planes(5, v);
    for (uint8_t k = 0; k < 4; k++) {
        outport(0x3CE, uint16_t(k << 8 | 0x04));
        EXPECT_EQ(peekb(0xA000, 5), v[k]);
    }
}

// A naive model of the planes, latches, map mask and write modes.  The emulator must agree with
// it over long random runs; a model with one planted fault must not.
struct NaiveVga {
    uint8_t plane[4][256] = {};
    uint8_t latch[4] = {}, mask = 0x0F, wmode = 0;
    bool fault = false;  // planted: write mode 1 ignores the map mask
    uint8_t read(int o) {
        for (int k = 0; k < 4; k++) latch[k] = plane[k][o];
        return plane[0][o];
    }
    void write(int o, uint8_t v) {
        for (int k = 0; k < 4; k++)
            if ((mask >> k & 1) || (fault && wmode == 1)) plane[k][o] = wmode ? latch[k] : v;
    }
};

bool agrees_with(NaiveVga& model, unsigned seed) {
    set_mode(0x12);
    std::mt19937 rng(seed);
    for (int step = 0; step < 20000; step++) {
        int o = int(rng() % 256);
        switch (rng() % 4) {
        case 0:
            model.mask = uint8_t(rng() % 16);
            map_mask(model.mask);
            break;
        case 1:
            model.wmode = uint8_t(rng() % 2);
            write_mode(model.wmode);
            break;
        case 2:
            if (peekb(0xA000, uint16_t(o)) != model.read(o)) return false;
            break;
        default: {
            uint8_t v = uint8_t(rng());
            pokeb(0xA000, uint16_t(o), v);
            model.write(o, v);
        }
        }
    }
    for (int k = 0; k < 4; k++)
        for (int o = 0; o < 256; o++)
            if (vga_plane_byte(k, uint16_t(o)) != model.plane[k][o]) return false;
    return true;
}

TEST_F(Vga, AgreesWithANaiveModelThatAPlantedFaultBreaks) {
    NaiveVga good;
    EXPECT_TRUE(agrees_with(good, 1));
    NaiveVga bad;
    bad.fault = true;
    EXPECT_FALSE(agrees_with(bad, 1));
}

TEST_F(Vga, ShownLinesFollowTheVerticalDisplayEnd) {
    EXPECT_EQ(vga_shown_lines(), 480);
    crtc(0x12, 0x98);  // bit 8 from mode 12h's overflow register
    EXPECT_EQ(vga_shown_lines(), 409);
    crtc(0x07, 0x00);  // registers 0-7 are write-protected by mode 12h: ignored
    EXPECT_EQ(vga_shown_lines(), 409);
    set_mode(0x03);
    EXPECT_EQ(vga_shown_lines(), 400);
}

TEST_F(Vga, RetraceComesAndGoesWithTheBeam) {
    struct Case {
        uint8_t vre, vrs;
        int first, last;  // scan lines of the retrace
    };
    // clang-format off
    const Case cases[] = {
        {0x8C, 0xEA, 490, 491},  // mode 12h
        {0xA9, 0xC7, 455, 456},  // the library's timing
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        crtc(0x11, c.vre);
        crtc(0x10, c.vrs);
        int seen_first = 9999, seen_last = -1;
        for (int i = 0; i < 2 * 525; i++) {
            if (inportb(0x3DA) & 0x08) {
                seen_first = std::min(seen_first, vga_beam_line());
                seen_last = std::max(seen_last, vga_beam_line());
            }
        }
        EXPECT_EQ(seen_first, c.first);
        EXPECT_EQ(seen_last, c.last);
    }
}

TEST_F(Vga, ARetraceWaitEndsWhateverTheTiming) {
    crtc(0x10, 0xFF);  // a retrace start past the vertical total
    int reads = 0;
    while (!(inportb(0x3DA) & 0x08) && reads < 100000) reads++;
    EXPECT_LT(reads, 100000);
}

TEST_F(Vga, ModeSetLoadsTheStandardColoursAndClearsMemory) {
    map_mask(0x0F);
    pokeb(0xA000, 1234, 0xFF);
    set_mode(0x12);
    EXPECT_EQ(vga_plane_byte(0, 1234), 0);
    EXPECT_EQ(pixel_colour(12), (Rgb{63, 21, 21}));
    EXPECT_EQ(pixel_colour(6), (Rgb{42, 21, 0}));
    EXPECT_EQ(pixel_colour(15), (Rgb{63, 63, 63}));
    EXPECT_EQ(pixel_colour(0), (Rgb{0, 0, 0}));
    EXPECT_EQ(vga_map_mask(), 0x0F);
    EXPECT_EQ(vga_gc_mode() & 3, 0);
}

TEST_F(Vga, TheDacKeepsSixBits) {
    REGS r = {};
    r.x.ax = 0x1010;
    r.x.bx = 0x38;
    r.h.dh = 64;
    r.h.ch = 12;
    r.h.cl = 0xFF;
    int86(0x10, &r, &r);
    r = {};
    r.x.ax = 0x1015;
    r.x.bx = 0x38;
    int86(0x10, &r, &r);
    EXPECT_EQ(r.h.dh, 0);
    EXPECT_EQ(r.h.ch, 12);
    EXPECT_EQ(r.h.cl, 63);
}

TEST_F(Vga, TheSnapshotStartsAtTheStartAddress) {
    map_mask(0x0F);
    pokeb(0xA000, 32720, 0x80);  // leftmost pixel of page 1, value 15
    EXPECT_EQ(shown_picture()[0], 0);
    crtc(0x0C, 0x7F);
    crtc(0x0D, 0xD0);
    EXPECT_EQ(vga_start_address(), 32720);
    std::vector<uint8_t> pixels = shown_picture();
    EXPECT_EQ(pixels[0], 15);
    EXPECT_EQ(pixels[1], 0);
}

// A front end looks at the marks of the shown lines instead of their words.  Whatever writes,
// moves and changes of the start address come between two looks, a shown line whose words
// changed is reported; and with nothing between, none is that lies whole in a line of memory
// (the rest have no mark and are always reported).
TEST_F(Vga, ShownLinesThatChangedAreReportedWhateverChangedThem) {
    const int lines = vga_shown_lines();
    std::vector<uint64_t> seen(lines);
    std::vector<uint32_t> looked(80 * lines);
    auto shown_words = [](int y, uint32_t* out) {
        for (int x = 0; x < 80; x++)
            out[x] = pc_detail::vga_planes[uint16_t(vga_start_address() + 80 * y + x)];
    };
    for (int y = 0; y < lines; y++) {
        vga_lines_changed(y, 1, seen.data());
        shown_words(y, &looked[80 * y]);
    }
    std::mt19937 rng(5);
    for (int step = 0; step < 300; step++) {
        switch (rng() % 4) {
        case 0:  // a few bytes drawn
            write_mode(0);
            map_mask(uint8_t(rng() % 15 + 1));
            for (int k = int(rng() % 5); k > 0; k--) pokeb(0xA000, uint16_t(rng()), uint8_t(rng()));
            break;
        case 1: {  // a page flip's move, or one from anywhere to anywhere
            map_mask(0x0F);
            write_mode(1);
            bool flip = rng() % 2;
            uint16_t from = flip ? uint16_t(32720 * (rng() % 2)) : uint16_t(rng() % 0x8000);
            uint16_t to = flip ? uint16_t(32720 - from) : uint16_t(0x8000 + rng() % 0x4000);
            movedata(0xA000, from, 0xA000, to, flip ? 32720 : 1 + rng() % 0x4000);
            write_mode(0);
            break;
        }
        case 2: {  // the start address: a page, or anywhere
            uint16_t start = rng() % 2 ? uint16_t(32720 * (rng() % 2)) : uint16_t(rng());
            crtc(0x0C, uint8_t(start >> 8));
            crtc(0x0D, uint8_t(start));
            break;
        }
        default: break;  // nothing
        }
        for (int y = 0; y < lines; y++) {
            uint32_t now[80];
            shown_words(y, now);
            bool differ = std::memcmp(now, &looked[80 * y], sizeof now) != 0;
            bool reported = vga_lines_changed(y, 1, seen.data());
            ASSERT_TRUE(reported || !differ) << "step " << step << ", line " << y;
            std::memcpy(&looked[80 * y], now, sizeof now);
        }
        for (int y = 0; y < lines; y++) {
            uint16_t at = uint16_t(vga_start_address() + 80 * y);
            bool whole = at % 80 == 0 && at <= 0x10000 - 80;
            ASSERT_TRUE(!whole || !vga_lines_changed(y, 1, seen.data()))
                << "a second look, line " << y;
        }
    }
}

TEST_F(Vga, FontInformationPointsAtTheRomFonts) {
    struct Case {
        uint8_t bh;
        const uint8_t* font;
        int glyph_bytes;
    };
    const Case cases[] = {{0x03, romfont_8x8, 8}, {0x06, romfont_8x16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glyph_bytes);
        REGS r = {};
        SREGS s = {};
        r.x.ax = 0x1130;
        r.h.bh = c.bh;
        int86x(0x10, &r, &r, &s);
        for (int i = 0; i < 256 * c.glyph_bytes;
             i++)  // all 256 glyphs, the upper half right behind
            ASSERT_EQ(peekb(s.es, uint16_t(r.x.bp + i)), c.font[i]) << "byte " << i;
    }
}

// CX and DL describe the font on screen, whichever font BH asks for: its height and the rows
// less one, as the mode set recorded them in the BIOS data area (0040:0085 and 0040:0084).  A
// program that reprograms the CRT controller afterwards changes neither.
TEST_F(Vga, FontInformationTellsTheScreensCharacterHeightAndRows) {
    struct Case {
        uint8_t mode;
        uint8_t last_row;
    };
    const Case cases[] = {{0x12, 29}, {0x03, 24}};
    for (const Case& c : cases) {
        set_mode(c.mode);
        for (bool reprogrammed : {false, true}) {
            if (reprogrammed) crtc(0x12, 0x98);  // vertical display end: 409 lines in mode 12h
            for (uint8_t bh : {uint8_t(0x03), uint8_t(0x06)}) {
                SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", BH " << int(bh)
                                                << (reprogrammed ? ", CRTC reprogrammed" : ""));
                REGS r = {};
                SREGS s = {};
                r.x.ax = 0x1130;
                r.h.bh = bh;
                int86x(0x10, &r, &r, &s);
                EXPECT_EQ(r.x.cx, 16);
                EXPECT_EQ(r.h.dl, c.last_row);
            }
        }
        EXPECT_EQ(peekb(0x40, 0x49), c.mode);
        EXPECT_EQ(peekb(0x40, 0x4A), 80);
        EXPECT_EQ(peekb(0x40, 0x84), c.last_row);
        EXPECT_EQ(peekb(0x40, 0x85), 16);
    }
}

TEST_F(Vga, DisplayCombinationCodeTellsWhetherThereIsAVga) {
    REGS r = {};
    r.x.ax = 0x1A00;
    int86(0x10, &r, &r);
    EXPECT_EQ(r.h.al, 0x1A);
    pc_set_vga(false);
    r = {};
    r.x.ax = 0x1A00;
    int86(0x10, &r, &r);
    EXPECT_NE(r.h.al, 0x1A);
}

TEST_F(Vga, RomIgnoresWrites) {
    uint8_t before = peekb(0xC000, 0x1000 + 16 * 'A' + 3);
    pokeb(0xC000, 0x1000 + 16 * 'A' + 3, uint8_t(~before));
    EXPECT_EQ(peekb(0xC000, 0x1000 + 16 * 'A' + 3), before);
}

TEST_F(Vga, FarPointersWrapWithinTheirSegment) {
    far_ptr<uint8_t> p = MK_FP(0x2000, 0xFFF0);
    p[0x0010] = 0x5A;  // offset wraps to 2000:0000
    EXPECT_EQ(peekb(0x2000, 0x0000), 0x5A);
    far_ptr<uint16_t> w = MK_FP(0x2000, 0x0100);
    w[2] = 0x1234;
    EXPECT_EQ(peekb(0x2000, 0x0104), 0x34);
    EXPECT_EQ(peekb(0x2000, 0x0105), 0x12);
    EXPECT_EQ(uint16_t(w[2]), 0x1234);
}

using VgaDeath = Vga;
TEST_F(VgaDeath, UnmodelledRegisterValuesStopTheEmulator) {
    EXPECT_DEATH(write_mode(2), "not modelled");
    EXPECT_DEATH(outport(0x3CE, 0x7F08), "not modelled");  // bit mask
    EXPECT_DEATH(set_mode(0x13), "not modelled");
}

}  // namespace
