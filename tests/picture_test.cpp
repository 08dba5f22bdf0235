// picture_test.cpp - PNG files written and read back, other PNG layouts read as 8-bit RGB,
// failures that leave nothing behind, and the shown picture's colours from the 6-bit DAC.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine.h"
#include "picture.h"

namespace {

// The process id in the name keeps test programs running at the same time apart. Within one
// process the same name gives the same path again, so the tests that create files remove them at
// the end. The prefix is joined straight to name: "no_such_folder/x.png" therefore asks for a
// folder called picture_test_<pid>_no_such_folder, which no test creates.
std::string temp_path(const char* name) {
    return ::testing::TempDir() + "picture_test_" + std::to_string(getpid()) + "_" + name;
}

// ASSERT_* returns only from this helper, so after a failure here the calling test still runs on,
// though it is marked failed. An n of 0 makes an empty file, and data is then not touched, so the
// pointer of an empty vector will do.
void write_bytes(const std::string& path, const uint8_t* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (n > 0) {
        ASSERT_EQ(std::fwrite(data, 1, n, f), n);
    }
    // Buffered bytes may reach the file only at fclose, so a failed write can show up here first.
    ASSERT_EQ(std::fclose(f), 0);
}

// Asks only whether the name exists: an empty or half-written file counts too.
bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Small PNGs in layouts that the writer never produces, made by hand.
// 3 x 2, 2-bit palette: red green blue / (10,20,30) blue green.
// clang-format off
const uint8_t png1[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x02, 0x03, 0x00, 0x00, 0x00, 0xE0, 0x1A, 0x8E,
    0x89, 0x00, 0x00, 0x00, 0x0C, 0x50, 0x4C, 0x54, 0x45, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00,
    0x00, 0xFF, 0x0A, 0x14, 0x1E, 0x22, 0x88, 0x29, 0x04, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41,
    0x54, 0x78, 0x9C, 0x63, 0x90, 0x60, 0x78, 0x02, 0x00, 0x01, 0x30, 0x00, 0xFD, 0x56, 0xCD, 0x1C,
    0x73, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
};
// clang-format on
// 9 x 1, 1-bit grey: white black white white black black white black white.
// clang-format off
const uint8_t png2[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x24, 0xB9, 0xB9,
    0xD0, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xD8, 0xD4, 0x00, 0x00,
    0x01, 0xE7, 0x01, 0x33, 0xAE, 0x1F, 0xE3, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44,
    0xAE, 0x42, 0x60, 0x82,
};
// clang-format on
// 5 x 3, 16-bit RGBA, Adam7-interlaced; alpha 1234h throughout.
// clang-format off
const uint8_t png3[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x10, 0x06, 0x00, 0x00, 0x01, 0x7C, 0xA1, 0x29,
    0x2D, 0x00, 0x00, 0x00, 0x81, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x0D, 0x89, 0x21, 0x12, 0x40,
    0x50, 0x14, 0x45, 0x35, 0x89, 0x70, 0xA3, 0x0D, 0xE8, 0xE6, 0x16, 0x33, 0x82, 0x6A, 0x03, 0x36,
    0xE0, 0x37, 0xC5, 0x08, 0xFC, 0x0D, 0x28, 0x48, 0x82, 0xC6, 0x17, 0x44, 0x09, 0x6B, 0x40, 0xD3,
    0xAC, 0xC7, 0xBB, 0xE1, 0xCC, 0x99, 0x73, 0x2D, 0x4B, 0xF6, 0x3C, 0xA0, 0x80, 0xD4, 0x5A, 0x44,
    0x29, 0xCF, 0x5B, 0x16, 0x11, 0xD7, 0xD5, 0xFA, 0xBA, 0xC0, 0xB2, 0x1C, 0x86, 0x79, 0x06, 0xBF,
    0x6F, 0xDB, 0xAA, 0x4A, 0x8E, 0x20, 0x70, 0x9C, 0xF3, 0x04, 0xC7, 0xD1, 0xF7, 0xFB, 0x5E, 0x42,
    0x1C, 0x37, 0xCD, 0xBE, 0x83, 0xEB, 0x6A, 0x4C, 0xDB, 0x4A, 0xB0, 0xED, 0x28, 0xBA, 0x6F, 0x30,
    0x0C, 0x93, 0xE4, 0x38, 0xC0, 0x3C, 0x4F, 0x53, 0x63, 0xC0, 0x69, 0xCA, 0xB2, 0xAE, 0x03, 0xDF,
    0xB7, 0x28, 0xEA, 0x1A, 0xFC, 0x01, 0xB8, 0x85, 0x2D, 0x5B, 0xDC, 0xEC, 0xCE, 0x1A, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
};
// clang-format on
// 2 x 2, 8-bit grey with alpha: 0 100 / 200 255, alpha varied.
// clang-format off
const uint8_t png4[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x04, 0x00, 0x00, 0x00, 0xD8, 0xBF, 0xC5,
    0xAF, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0xF8, 0x9F, 0xC2,
    0xC0, 0x70, 0x42, 0xF0, 0xFF, 0x7F, 0x00, 0x11, 0x0E, 0x04, 0x3B, 0xAB, 0xD4, 0xA4, 0x1A, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
};
// clang-format on

TEST(Picture, WriteThenReadGivesTheSamePixels) {
    // Width and height differ, so swapping them would show, and a line is 7 * 3 = 21 bytes, so
    // padding lines to an even or four-byte length would shift the later ones.
    const int w = 7, h = 5;
    std::vector<uint8_t> rgb(w * h * 3);
    // 37 is odd, so the values mod 256 do not repeat within the 105 bytes (11, 48, 85, ...): a
    // misplaced byte cannot pass for the right one.
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(i * 37 + 11);
    std::string path = temp_path("roundtrip.png");
    ASSERT_TRUE(picture_write_png(path.c_str(), w, h, rgb.data())) << picture_error();
    int rw = 0, rh = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(picture_read_png(path.c_str(), &rw, &rh, &back)) << picture_error();
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(back, rgb);
    std::remove(path.c_str());
}

TEST(Picture, ReadsOtherLayoutsAsEightBitRgb) {
    // The pixels expected from png3, three bytes each with no alpha. The colours must come back
    // unblended: weighted by an alpha of 1234h they would be nearly black. The last pixel, x = 4
    // and y = 2, is (214, 172, 118).
    std::vector<uint8_t> rgba16;  // red x*50+y*7, green x*13+y*60, blue 200-x*20-y
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 5; x++) {
            rgba16.push_back(uint8_t(x * 50 + y * 7));
            rgba16.push_back(uint8_t(x * 13 + y * 60));
            rgba16.push_back(uint8_t(200 - x * 20 - y));
        }
    }
    // rgb holds width * height * 3 bytes, a grey value standing three times: 100 becomes 100, 100,
    // 100. In the 9-pixel row the last pixel is the top bit of a second byte, whose other seven
    // bits must not turn into pixels.
    struct Case {
        const char* name;
        const uint8_t* png;
        size_t size;
        int width, height;
        std::vector<uint8_t> rgb;
    };
    // clang-format off
    const Case cases[] = {
        {"2-bit palette", png1, sizeof png1, 3, 2,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 0, 0, 255, 0, 255, 0}},
        {"1-bit grey, row not a whole byte", png2, sizeof png2, 9, 1,
         {255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0,
          0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}},
        {"16-bit RGBA, interlaced", png3, sizeof png3, 5, 3, rgba16},
        {"8-bit grey with alpha", png4, sizeof png4, 2, 2,
         {0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = temp_path("layout.png");
        write_bytes(path, c.png, c.size);
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        // A failed read ends the whole test, so the layouts after it are not tried.
        ASSERT_TRUE(picture_read_png(path.c_str(), &w, &h, &rgb)) << picture_error();
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(rgb, c.rgb);
        std::remove(path.c_str());
    }
}

TEST(Picture, ReadFailsCleanly) {
    std::vector<uint8_t> bad_crc(png1, png1 + sizeof png1);
    // The signature takes bytes 0 to 7, the chunk's length and type 8 to 15 and its 13 data bytes
    // 16 to 28, so the CRC is 29 to 32.
    bad_crc[30] ^= 0xFF;  // inside IHDR's CRC
    std::vector<uint8_t> bad_data(png4, png4 + sizeof png4);
    // The chunk's stored CRC is left as it was, so it no longer matches the changed data.
    bad_data[45] ^= 0x55;  // inside the compressed pixels
    const char text[] = "this is not a picture\n";
    // exists tells a missing file from an empty one, since both have no bytes. The cuts are
    // counted in file bytes: 20 ends just after the width in IHDR, and 80 keeps 39 of the 129
    // compressed bytes of png3.
    struct Case {
        const char* name;
        bool exists;
        std::vector<uint8_t> bytes;
    };
    // clang-format off
    const Case cases[] = {
        {"missing file", false, {}},
        {"empty file", true, {}},
        {"text file", true, std::vector<uint8_t>(text, text + sizeof text - 1)},
        {"signature only", true, std::vector<uint8_t>(png1, png1 + 8)},
        {"cut inside the header", true, std::vector<uint8_t>(png1, png1 + 20)},
        {"cut inside the pixels", true, std::vector<uint8_t>(png3, png3 + 80)},
        {"bad header checksum", true, bad_crc},
        {"corrupt pixel data", true, bad_data},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = temp_path("bad.png");
        // The missing-file case needs the path to be free, even of a file left by an earlier run.
        std::remove(path.c_str());
        if (c.exists) write_bytes(path, c.bytes.data(), c.bytes.size());
        int w = -1, h = -1;
        // Starts filled, so that finding it empty below proves the failed read cleared it.
        std::vector<uint8_t> rgb = {1, 2, 3};
        EXPECT_FALSE(picture_read_png(path.c_str(), &w, &h, &rgb));
        EXPECT_NE(std::string(picture_error()).find(path), std::string::npos) << picture_error();
        EXPECT_TRUE(rgb.empty());
        std::remove(path.c_str());
    }
}

TEST(Picture, WriteFailsWithoutLeavingAFile) {
    const uint8_t rgb[3] = {1, 2, 3};
    // Each case has one reason to fail: a valid 1 x 1 size where the folder is missing, or a
    // usable path with a zero dimension.
    struct Case {
        const char* name;
        std::string path;
        int width, height;
    };
    // clang-format off
    const Case cases[] = {
        {"folder missing", temp_path("no_such_folder/x.png"), 1, 1},
        {"no pixels", temp_path("empty.png"), 0, 1},
        {"no lines", temp_path("empty.png"), 1, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(picture_write_png(c.path.c_str(), c.width, c.height, rgb));
        EXPECT_STRNE(picture_error(), "");
        // Also catches a writer that creates the file before it rejects the size.
        EXPECT_FALSE(file_exists(c.path));
    }
}

// Each 6-bit DAC component v shows as (v << 2) | (v >> 4), at the pixel's place in the picture.
TEST(Picture, ShownPictureWidensTheDacToEightBits) {
    pc_reset();
    union REGS r;
    // AH = 0 sets the mode and AL = 12h chooses 640 x 480 in 16 colours. Setting it clears display
    // memory, which the case with pixel 0 relies on.
    r.x.ax = 0x0012;
    int86(0x10, &r, &r);
    // Worked through for 24: 24 << 2 is 96 and 24 >> 4 is 1, giving 97; 63 gives 252 | 3 = 255.
    // The places include the first and the last pixel of the picture.
    struct Case {
        int x, y;
        uint8_t pixel;   // value written into the planes; 0 leaves the place untouched
        uint8_t dac[3];  // 6-bit components of the DAC entry the pixel goes through
        uint8_t rgb[3];  // as the picture shows it
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 1, {0, 24, 12}, {0, 97, 48}},
        {1, 0, 0, {12, 63, 24}, {48, 255, 97}},
        {9, 2, 2, {63, 0, 24}, {255, 0, 97}},
        {320, 100, 9, {24, 12, 63}, {97, 48, 255}},
        {639, 479, 15, {1, 62, 33}, {4, 251, 134}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A pixel value reaches the DAC through the palette, so the entry to set is the one the
        // palette names, not the pixel value itself. Pixel 0 needs its colour set too, hence the
        // skip only afterwards.
        vga_dac_set(vga_palette_get(c.pixel), c.dac[0], c.dac[1], c.dac[2]);
        if (c.pixel == 0) continue;
        outport(0x3C4, uint16_t(c.pixel << 8 | 0x02));  // map mask: the pixel's planes
        // For (9, 2) this is offset 161 and bit 40h; for (639, 479) offset 38399 and bit 01h. The
        // write also clears the byte's other seven pixels in the enabled planes, so two nonzero
        // cases must not share a byte.
        pokeb(PC_VGA_SEG, uint16_t(c.y * 80 + c.x / 8), uint8_t(0x80 >> (c.x % 8)));
    }
    std::vector<uint8_t> rgb;
    ASSERT_EQ(picture_shown_rgb(&rgb), 480);
    // Must hold before the loop takes pointers into rgb: the case at (639, 479) reads its last
    // three bytes, from 921597.
    ASSERT_EQ(rgb.size(), size_t(640 * 480 * 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel " << int(c.pixel) << " at " << c.x << "," << c.y);
        const uint8_t* p = &rgb[(size_t(c.y) * 640 + c.x) * 3];
        EXPECT_EQ(p[0], c.rgb[0]);
        EXPECT_EQ(p[1], c.rgb[1]);
        EXPECT_EQ(p[2], c.rgb[2]);
    }
}

}  // namespace
