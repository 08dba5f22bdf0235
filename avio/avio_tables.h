// avio_tables.h - the character tables: internal codes, JIS and Unicode codes, strokes, grades
// and 16 x 16 glyphs of the joyo kanji, the kana and the rest of JIS X 0208, and the lookups
// that tell the ranges of internal codes apart.
//
// Pure data, shared by the library and by the emulated PC's screen reader, which reads the
// picture back into characters: it links these tables and nothing else of the library.
#pragma once

#include <cstdint>

// ---- internal character codes ----------------------------------------------------------------
//
// Every character of JIS X 0208 has one 16-bit internal code: 0..1944 a joyo kanji (its joyo
// index, the kanji in ascending JIS X 0208 order), 2000..2167 a kana (2000 + its kana index),
// 3000..7765 one of the others (the symbols and letters of rows 1 to 8, ヮ ヴ, the kanji outside
// the joyo list), 3000 + its index in ascending JIS order.  1945..1999, 2168..2999 and 7766 on
// name no character.  A left-half cell (code + 256) so stays below 0x2000: its high byte is
// never 0 or 0xFF.  ASCII has no internal code: it is drawn by its 8-bit value.
//
// Which range a code lies in is decided only by the routines at the end of this header; the
// drawing, the conversions, the editor's files and the screen reader all go through them.

enum : uint16_t {
    AVIO_JOYO_COUNT = 1945,   // joyo kanji: internal codes 0..1944
    AVIO_KANA_BASE = 2000,    // first kana's internal code
    AVIO_KANA_COUNT = 168,    // kana: internal codes 2000..2167
    AVIO_EXTRA_BASE = 3000,   // first of the rest of JIS X 0208
    AVIO_EXTRA_COUNT = 4766,  // the rest: internal codes 3000..7765 (6879 - 1945 - 168)
    AVIO_CODE_END = AVIO_EXTRA_BASE + AVIO_EXTRA_COUNT,  // every code lies below it
    AVIO_JIS_FIRST = 0x21,  // first row byte and cell byte of JIS X 0208
    AVIO_JIS_CELLS = 94,    // rows 0x21..0x7E, cells 0x21..0x7E
    AVIO_NO_CODE = 0xFFFF   // avio_jis_code and avio_code_jis: no character
};

// ---- the tables (JOYO, KANA, EXTRA, CONVERT) ------------------------------------------------
//
// Word tables indexed by joyo index, kana index or code - 3000, each closed by an end marker.
// Glyphs are 32 bytes: 16 rows top first, left byte then right byte, bit 7 leftmost, stored as
// the negative (0 = ink, 1 = background).

extern const uint16_t joyo2jis[1945 + 1];    // JIS X 0208 code, row byte high; end 0xFFFF
extern const uint16_t joyostroke[1945 + 1];  // stroke count, 1..23; end 0x0000
extern const uint16_t joyo2uc[1945 + 1];     // Unicode code point; end 0xFFFF
extern const uint16_t joyograde[1945 + 1];   // school grade of 1989, 1..6, 0 = none; end 0x00FF
extern const uint16_t kana2jis[168 + 1];     // JIS X 0208 code; end 0xFFFF
extern const uint16_t kana2uc[168 + 1];      // Unicode code point; end 0xFFFF
extern const uint8_t joyokanji_bitmap16x16[1945 * 32];  // glyph of each joyo kanji
extern const uint8_t kana_bitmap16x16[168 * 32];        // glyph of each kana
extern const uint16_t extra2jis[4766 + 1];              // JIS X 0208 code; end 0xFFFF
extern const uint16_t extra2uc[4766 + 1];               // Unicode code point; end 0xFFFF
extern const uint8_t extra_bitmap16x16[4766 * 32];      // glyph of each of the rest
// The internal code of each JIS X 0208 code, by (row - 0x21) * 94 + (cell - 0x21); 0xFFFF where
// the set has no character.
extern const uint16_t jis2code[94 * 94];
// The Unicode code point of each one-byte character as the ROM fonts draw it (code page 437, the
// pictures of 01h..1Fh and 7Fh included; 00h and FFh, blank, as a space).
extern const uint16_t byte2uc[256];
// Characters whose glyph is pixel for pixel another's (〇 ○, ― ─, Ａ Α А, ...): pairs of the
// code and the code the screen reader reads for that glyph, ascending by code, then 0xFFFF.
extern const uint16_t extra_lookalike[];

// ---- lookups ---------------------------------------------------------------------------------

// The 32-byte glyph of internal code `code`, or null for a code that names no character.
inline const uint8_t* avio_code_glyph(uint16_t code) {
    if (code < AVIO_JOYO_COUNT) return joyokanji_bitmap16x16 + 32 * code;
    if (uint16_t(code - AVIO_KANA_BASE) < AVIO_KANA_COUNT)
        return kana_bitmap16x16 + 32 * (code - AVIO_KANA_BASE);
    if (uint16_t(code - AVIO_EXTRA_BASE) < AVIO_EXTRA_COUNT)
        return extra_bitmap16x16 + 32 * (code - AVIO_EXTRA_BASE);
    return nullptr;
}

// The JIS X 0208 code of internal code `code`, or AVIO_NO_CODE.
inline uint16_t avio_code_jis(uint16_t code) {
    if (code < AVIO_JOYO_COUNT) return joyo2jis[code];
    if (uint16_t(code - AVIO_KANA_BASE) < AVIO_KANA_COUNT) return kana2jis[code - AVIO_KANA_BASE];
    if (uint16_t(code - AVIO_EXTRA_BASE) < AVIO_EXTRA_COUNT)
        return extra2jis[code - AVIO_EXTRA_BASE];
    return AVIO_NO_CODE;
}

// The Unicode code point of internal code `code`, or 0.
inline uint32_t avio_code_uc(uint16_t code) {
    if (code < AVIO_JOYO_COUNT) return joyo2uc[code];
    if (uint16_t(code - AVIO_KANA_BASE) < AVIO_KANA_COUNT) return kana2uc[code - AVIO_KANA_BASE];
    if (uint16_t(code - AVIO_EXTRA_BASE) < AVIO_EXTRA_COUNT)
        return extra2uc[code - AVIO_EXTRA_BASE];
    return 0;
}

// The internal code of JIS X 0208 code `jis` (row byte high), or AVIO_NO_CODE for a row or cell
// outside 0x21..0x7E and for a place the set leaves empty.  One index, no search.
inline uint16_t avio_jis_code(uint16_t jis) {
    uint16_t row = uint16_t((jis >> 8) - AVIO_JIS_FIRST),
             cell = uint16_t((jis & 0xFF) - AVIO_JIS_FIRST);
    if (row >= AVIO_JIS_CELLS || cell >= AVIO_JIS_CELLS) return AVIO_NO_CODE;
    return jis2code[row * AVIO_JIS_CELLS + cell];
}

// The internal code of Unicode code point `uc`, or AVIO_NO_CODE for one outside JIS X 0208 (ASCII
// included: it has no internal code).  The code points that Windows' code page 932 gives seven
// characters of the set (～ U+FF5E for 〜 U+301C, ...) give those characters too.
uint16_t avio_uc_code(uint32_t uc);
// Those code points: pairs of the code point and the JIS X 0208 code, ended by 0.
extern const uint16_t avio_uc_variants[];

// The code the screen reader reads for the glyph of `code`: `code` itself, or the preferred
// member of its group of lookalikes.
inline uint16_t avio_code_shown_as(uint16_t code) {
    for (const uint16_t* p = extra_lookalike; *p != 0xFFFF; p += 2)
        if (p[0] == code) return p[1];
    return code;
}
