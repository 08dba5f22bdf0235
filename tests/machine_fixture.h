// machine_fixture.h - a freshly reset PC and library for each test, and ways to look at it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "avio.h"
#include "machine.h"
#include "screen.h"

// Resets the emulated PC (memory, VGA in text mode, DOS arena) and the library's globals.
class Machine : public ::testing::Test {
protected:
    void SetUp() override {
        pc_set_vga(true);
        pc_reset();
        avio_visualpage = 0;
        avio_dosmemseg = 0;
        TINV = 0;
        avio_nodraw = 0;
        avio_font8x8ptr = far_ptr<uint8_t>{};
        avio_font8x16ptr = far_ptr<uint8_t>{};
    }
    void TearDown() override { pc_set_vga(true); }
};

// The pixel value (0..15) at (x, y) of the page that starts at byte offset page.
inline int page_pixel(uint16_t page, int x, int y) {
    uint16_t o = uint16_t(page + y * 80 + x / 8);
    int bit = 7 - x % 8, v = 0;
    for (int k = 0; k < 4; k++) v |= ((vga_plane_byte(k, o) >> bit) & 1) << k;
    return v;
}

// Every pixel value of the scan lines first..last of a page equals want.
inline ::testing::AssertionResult lines_are(uint16_t page, int first, int last, int want) {
    for (int y = first; y <= last; y++)
        for (int x = 0; x < 640; x++)
            if (int got = page_pixel(page, x, y); got != want)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") of page "
                                                     << page << " is " << got << ", not " << want;
    return ::testing::AssertionSuccess();
}

// The shown picture as pixel values, 640 per line.
inline std::vector<uint8_t> shown_picture(int* lines = nullptr) {
    std::vector<uint8_t> pixels(640 * 480);
    int n = vga_snapshot(pixels.data());
    pixels.resize(size_t(n) * 640);
    if (lines) *lines = n;
    return pixels;
}

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
inline Rgb pixel_colour(uint8_t v) {
    uint8_t c[3];
    vga_pixel_rgb(v, c);
    return {c[0], c[1], c[2]};
}
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

// All four planes of display memory, plane after plane, read past the latches.
inline std::vector<uint8_t> display_memory() {
    std::vector<uint8_t> bytes(4 * 0x10000);
    for (int plane = 0; plane < 4; plane++)
        for (int o = 0; o < 0x10000; o++)
            bytes[size_t(plane * 0x10000 + o)] = vga_plane_byte(plane, uint16_t(o));
    return bytes;
}

// The library's rule between calls: map mask 0Fh, Graphics Controller write mode 0.
inline ::testing::AssertionResult register_convention_kept() {
    if (vga_map_mask() != 0x0F)
        return ::testing::AssertionFailure() << "map mask is " << int(vga_map_mask());
    if (vga_gc_mode() & 0x03)
        return ::testing::AssertionFailure() << "write mode is " << (vga_gc_mode() & 3);
    return ::testing::AssertionSuccess();
}

// A machine whose keys are all given: its front end pushes none, so the BIOS takes what a test put
// in the queue and asks for no more.
inline void given_no_keys(int) {}
inline bool given_opened(void) { return true; }
inline void given_nothing(void) {}
inline const screen_frontend given_keys = {
    "given", given_opened, given_nothing, given_no_keys, given_nothing, given_nothing, nullptr};

class GivenKeys : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        screen = &given_keys;
    }
    void TearDown() override {
        screen = nullptr;
        Machine::TearDown();
    }
};
