// jis_x0208_document.h - a document of every character of JIS X 0208 in JIS order, and what a
// screen read back shows for each of them, so that the tests that page through it headless and
// in a terminal build and expect the same thing.  The expectation comes from the library's tables
// and the ROM font, as the screen reader's does: a lookalike shows as its group's preferred
// member, and a glyph whose two halves are glyphs of the 8 x 16 font shows as those two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avio_tables.h"
#include "jis_text.h"
#include "machine.h"
#include "screen_text.h"

// The characters of JIS X 0208 in JIS order, by internal code.
inline std::vector<uint16_t> all_of_jis_x0208() {
    std::vector<uint16_t> codes;
    for (uint16_t row = 0x21; row <= 0x7E; row++)
        for (uint16_t cell = 0x21; cell <= 0x7E; cell++) {
            uint16_t code = avio_jis_code(uint16_t(row << 8 | cell));
            if (code != AVIO_NO_CODE) codes.push_back(code);
        }
    return codes;
}

// All of them, per_line a line, as ZOLT's writer saves such lines: into two-byte mode, the
// characters, out of it, the blank it ends a line with, CR LF.  lines holds each line's codes.
struct JisDocument {
    std::string file;
    std::vector<std::vector<uint16_t>> lines;
};
inline JisDocument jis_x0208_document(size_t per_line = 40) {
    std::vector<uint16_t> codes = all_of_jis_x0208();
    JisDocument d;
    for (size_t i = 0; i < codes.size(); i += per_line) {
        d.lines.emplace_back(codes.begin() + long(i),
                             codes.begin() + long(std::min(codes.size(), i + per_line)));
        d.file += "\x1B$@";
        for (uint16_t c : d.lines.back()) d.file += jis_bytes(avio_code_jis(c));
        d.file += "\x1B(J \r\n";
    }
    return d;
}

// The code of the 8 x 16 font whose glyph is ink (16 bytes, bit 7 leftmost), preferred as the
// reader prefers among glyphs that coincide: printable ASCII, then 80h..FEh, then the rest; -1
// when the font has no such glyph.
inline int font16_code_of(const uint8_t ink[16]) {
    auto rank = [](int c) {
        return c >= 0x20 && c <= 0x7E   ? 0
               : c >= 0x80 && c <= 0xFE ? 1
               : c == 0 || c == 0xFF    ? 3
                                        : 2;
    };
    int best = -1;
    for (int c = 0; c < 256; c++)
        if (std::equal(ink, ink + 16, romfont_8x16 + 16 * c) && (best < 0 || rank(c) < rank(best)))
            best = c;
    return best;
}

// What a screen read back shows for internal code `code`, as UTF-8.  The font's halves are
// named by their code page 437 characters; only the few the font's glyphs come to here are
// known, and another one shows as U+FFFD so that a test expecting it fails.
inline std::string shown_text(uint16_t code) {
    uint16_t shown = avio_code_shown_as(code);
    const uint8_t* g = avio_code_glyph(shown);
    uint8_t half[2][16];
    for (int y = 0; y < 16; y++) {
        half[0][y] = uint8_t(~g[2 * y]);
        half[1][y] = uint8_t(~g[2 * y + 1]);
    }
    int left = font16_code_of(half[0]), right = font16_code_of(half[1]);
    if (left < 0 || right < 0) return utf8(char32_t(avio_code_uc(shown)));
    auto cp437 = [](int c) -> char32_t {
        if (c >= 0x20 && c <= 0x7E) return char32_t(c);
        switch (c) {
        case 0x00:
        case 0xFF: return U' ';
        case 0xC4: return U'─';
        case 0xF9: return U'∙';
        default: return U'\uFFFD';
        }
    };
    return utf8(cp437(left)) + utf8(cp437(right));
}
