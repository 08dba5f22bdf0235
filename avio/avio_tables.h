// avio_tables.h - the character tables: internal codes, JIS and Unicode codes, strokes, grades
// and 16 x 16 glyphs of the joyo kanji and the kana.
//
// Pure data, shared by the library and by the emulated PC's screen reader, which reads the
// picture back into characters: it links these tables and nothing else of the library.
#pragma once

#include <cstdint>

// ---- internal character codes ----------------------------------------------------------------
//
// Every kana and joyo kanji has one 16-bit internal code: 0..1944 a joyo kanji (its joyo index,
// the kanji in ascending JIS X 0208 order), 2000..2167 a kana (2000 + its kana index).  A code of
// 2000 or more is a kana.  ASCII has no internal code: it is drawn by its 8-bit value.

enum : uint16_t {
    AVIO_JOYO_COUNT = 1945,  // joyo kanji: internal codes 0..1944
    AVIO_KANA_BASE = 2000,   // first kana's internal code
    AVIO_KANA_COUNT = 168    // kana: internal codes 2000..2167
};

// ---- the tables (JOYO, KANA, CONVERT) -------------------------------------------------------
//
// Word tables indexed by joyo index or kana index, each closed by an end marker.  Glyphs are 32
// bytes: 16 rows top first, left byte then right byte, bit 7 leftmost, stored as the negative
// (0 = ink, 1 = background).

extern const uint16_t joyo2jis[1945 + 1];    // JIS X 0208 code, row byte high; end 0xFFFF
extern const uint16_t joyostroke[1945 + 1];  // stroke count, 1..23; end 0x0000
extern const uint16_t joyo2uc[1945 + 1];     // Unicode code point; end 0xFFFF
extern const uint16_t joyograde[1945 + 1];   // school grade of 1989, 1..6, 0 = none; end 0x00FF
extern const uint16_t kana2jis[168 + 1];     // JIS X 0208 code; end 0xFFFF
extern const uint16_t kana2uc[168 + 1];      // Unicode code point; end 0xFFFF
extern const uint8_t joyokanji_bitmap16x16[1945 * 32];  // glyph of each joyo kanji
extern const uint8_t kana_bitmap16x16[168 * 32];        // glyph of each kana
