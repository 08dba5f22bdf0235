// romfont_test.cpp - the generated ROM font tables still hold the code page 437 fonts in the
// ROM's layout (glyph c at c * height, top line first, bit 7 leftmost, 1 = ink).  A regeneration
// from a different ROM, a shifted offset or a flipped bit order breaks one of these.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "machine.h"

namespace {

struct Font {
    const char* name;
    const uint8_t* glyphs;
    int height;

    const uint8_t* glyph(int c) const { return glyphs + c * height; }
};

// clang-format off
const Font kFonts[] = {
    {"8x8", romfont_8x8, 8},
    {"8x16", romfont_8x16, 16},
};
// clang-format on

bool blank(const Font& f, int c) {
    for (int y = 0; y < f.height; ++y)
        if (f.glyph(c)[y] != 0) return false;
    return true;
}

// One line per scan line, '#' for ink, '.' for background, leftmost pixel first.
std::string art(const Font& f, int c) {
    std::string s;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < 8; ++x) s += (f.glyph(c)[y] & (0x80 >> x)) ? '#' : '.';
        s += '\n';
    }
    return s;
}

// Art shifted left until some line starts with ink.  The 8 x 16 glyphs keep the eighth column
// clear, so a mirror image compares equal only once both sides are flush left.
std::string flush_left(std::string s, int height) {
    for (;;) {
        for (int y = 0; y < height; ++y)
            if (s[y * 9] == '#') return s;
        if (s.find('#') == std::string::npos) return s;
        for (int y = 0; y < height; ++y) s.replace(y * 9, 8, s.substr(y * 9 + 1, 7) + ".");
    }
}

std::string mirrored(std::string s, int height) {
    for (int y = 0; y < height; ++y) {
        std::string row = s.substr(y * 9, 8);
        s.replace(y * 9, 8, std::string(row.rbegin(), row.rend()));
    }
    return flush_left(s, height);
}

TEST(RomFont, BlankExactlyAtNulSpaceAndFF) {
    for (const Font& f : kFonts)
        for (int c = 0; c < 256; ++c)
            EXPECT_EQ(blank(f, c), c == 0x00 || c == 0x20 || c == 0xFF)
                << f.name << " glyph 0x" << std::hex << c;
}

TEST(RomFont, BlockAndShades) {
    for (const Font& f : kFonts) {
        for (int y = 0; y < f.height; ++y)
            EXPECT_EQ(f.glyph(0xDB)[y], 0xFF) << f.name << " line " << y;
        EXPECT_NE(art(f, 0xB0), art(f, 0xB1)) << f.name;
    }
}

// The pictures pin the bit order (bit 7 leftmost), the line order and the offset of each table.
TEST(RomFont, LetterA) {
    EXPECT_EQ(art(kFonts[0], 'A'), "..##....\n"
                                   ".####...\n"
                                   "##..##..\n"
                                   "##..##..\n"
                                   "######..\n"
                                   "##..##..\n"
                                   "##..##..\n"
                                   "........\n");
    EXPECT_EQ(art(kFonts[1], 'A'), "........\n"
                                   "........\n"
                                   "...#....\n"
                                   "..###...\n"
                                   ".##.##..\n"
                                   "##...##.\n"
                                   "##...##.\n"
                                   "#######.\n"
                                   "##...##.\n"
                                   "##...##.\n"
                                   "##...##.\n"
                                   "##...##.\n"
                                   "........\n"
                                   "........\n"
                                   "........\n"
                                   "........\n");
}

// 0xAE is « and 0xAF is »: inked, not symmetric, each the mirror image of the other, and « is
// the one pointing left (its middle line of ink starts left of its top one).
TEST(RomFont, GuillemetsAreMirrorImages) {
    for (const Font& f : kFonts) {
        const std::string left = art(f, 0xAE), right = art(f, 0xAF);
        ASSERT_FALSE(blank(f, 0xAE)) << f.name;
        int top = 0, bottom = f.height - 1;
        while (left.substr(top * 9, 8).find('#') == std::string::npos) ++top;
        while (left.substr(bottom * 9, 8).find('#') == std::string::npos) --bottom;
        const int middle = (top + bottom) / 2;
        EXPECT_LT(left.find('#', middle * 9) - middle * 9, left.find('#', top * 9) - top * 9)
            << f.name << "\n"
            << left;
        EXPECT_NE(flush_left(left, f.height), flush_left(right, f.height)) << f.name;
        EXPECT_EQ(mirrored(left, f.height), flush_left(right, f.height)) << f.name << "\n"
                                                                         << left << right;
    }
}

}  // namespace
