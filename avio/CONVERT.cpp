// CONVERT - the conversions of JIS strings between internal codes and JIS X 0208 codes, and text
// resources.  The word tables of the module are generated into CONVERT_tables.inc and
// CONVERT_jis2code.inc.
//
// State: jtext, the text resource in use (null until the program stores its array there).
//
// Both directions are direct lookups in the tables (avio_tables.h): from a code to its JIS code
// by index, from a JIS code back to its internal code through the 94 x 94 table.
#include "avio_internal.h"

const unsigned* jtext;  // the text resource in use; null until the program sets it

enum : uint16_t {
    RESOURCE_WORDS = 32768  // the largest text resource the library reads
};

// The JIS code of internal code c; a value that is no internal code gives the placeholder's, so
// that every element jis returns is a JIS X 0208 code.
static uint16_t jis_of(uint16_t c) {
    uint16_t j = avio_code_jis(c);
    return j != AVIO_NO_CODE ? j : uint16_t(AVIO_PLACEHOLDER_JIS);
}

// The internal code of JIS code j; a code that is no character of JIS X 0208 gives the
// placeholder, so that every element internal returns can be drawn and converted back.
static uint16_t internal_of(uint16_t j) {
    uint16_t c = avio_jis_code(j);
    return c != AVIO_NO_CODE ? c : uint16_t(AVIO_PLACEHOLDER_CODE);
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
