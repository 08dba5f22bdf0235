// CONVERT - the conversions of JIS strings between internal codes and JIS X 0208 codes, and text
// resources.  The word tables of the module are generated into CONVERT_tables.inc.
//
// State: jtext, the text resource in use (null until the program stores its array there).
//
// Lookups from a code to its JIS code are direct indices.  From a JIS code back to its internal
// code the result is that of a linear search from index 0 to the end marker, first match: the
// kanji table is strictly increasing, so a binary search over it finds the same entry; the kana
// table is short and in no order, so it is searched linearly.
#include "avio_internal.h"

const unsigned* jtext;  // the text resource in use; null until the program sets it

enum : uint16_t {
    KANJI_ROWS = 0x3000,    // JIS codes from here on are looked for among the kanji
    RESOURCE_WORDS = 32768  // the largest text resource the library reads
};
static_assert(AVIO_KANA_BASE + AVIO_KANA_COUNT - 1 == 2167, "kana codes end at 2167");

// The JIS code of internal code c; a value that is no internal code gives the placeholder's.
static uint16_t jis_of(uint16_t c) {
    if (c >= AVIO_KANA_BASE) {
        uint16_t k = uint16_t(c - AVIO_KANA_BASE);
        return k < AVIO_KANA_COUNT ? kana2jis[k] : uint16_t(AVIO_PLACEHOLDER_JIS);
    }
    return c < AVIO_JOYO_COUNT ? joyo2jis[c] : uint16_t(AVIO_PLACEHOLDER_JIS);
}

// The internal code of JIS code j; a code neither table holds gives the placeholder.
static uint16_t internal_of(uint16_t j) {
    if (j >= KANJI_ROWS) {
        uint16_t lo = 0, hi = AVIO_JOYO_COUNT;  // the end marker is never compared
        while (lo < hi) {
            uint16_t mid = uint16_t((lo + hi) / 2);
            if (joyo2jis[mid] < j)
                lo = uint16_t(mid + 1);
            else
                hi = mid;
        }
        return lo < AVIO_JOYO_COUNT && joyo2jis[lo] == j ? lo : uint16_t(AVIO_PLACEHOLDER_CODE);
    }
    for (uint16_t k = 0; kana2jis[k] != 0xFFFF; k++)
        if (kana2jis[k] == j) return uint16_t(AVIO_KANA_BASE + k);
    return AVIO_PLACEHOLDER_CODE;
}

// ---- conversions -------------------------------------------------------------------------------

// Turns elements 1 .. count - 1 of a JIS string of internal codes into JIS X 0208 codes, in
// place.  Element 0 is not changed.  Returns string.
uint16_t* jis(uint16_t* string) {
    for (uint16_t i = 1; i < string[0]; i++) string[i] = jis_of(string[i]);
    return string;
}

// Turns elements 1 .. count - 1 of a JIS string of JIS X 0208 codes into internal codes, in
// place.  Element 0 is not changed.  Returns string.
uint16_t* internal(uint16_t* string) {
    for (uint16_t i = 1; i < string[0]; i++) string[i] = internal_of(string[i]);
    return string;
}

// ---- text resources ----------------------------------------------------------------------------

// Copies string n (counted from 1) of the text resource at jtext into out as a JIS string, with
// the ending 0x0000 behind its last code (not counted), converts it to internal codes and returns
// out.  out needs room for the string's length + 2 words.  Returns null, leaving out untouched,
// for n = 0, for a string the array does not end with 0x0000, and while jtext is null.  The walk
// never reads past the 32,768 words a text resource can hold.
uint16_t* resource(uint16_t n, uint16_t* out) {
    if (n == 0 || !jtext) return nullptr;
    uint16_t ends = 0;   // string ends passed
    uint16_t start = 0;  // word position of the current string's first code
    for (uint16_t pos = 0; pos < RESOURCE_WORDS; pos++) {
        uint16_t w = uint16_t(jtext[pos]);
        if (w == 0xFFFF) return nullptr;
        if (w != 0x0000) continue;
        if (++ends == n) {
            uint16_t len = uint16_t(pos - start);
            out[0] = uint16_t(len + 1);
            for (uint16_t i = 0; i < len; i++) out[i + 1] = uint16_t(jtext[start + i]);
            out[len + 1] = 0x0000;
            return internal(out);
        }
        start = uint16_t(pos + 1);
    }
    return nullptr;
}
