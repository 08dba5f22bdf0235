// UNICODE.cpp - Unicode to internal code: the reverse of avio_code_uc, for text that comes as
// Unicode (UTF-8 files, typed and pasted text).
//
// The index is built from the code tables the first time it is asked, one word for each code
// point of the Basic Multilingual Plane, where every character of JIS X 0208 lies: a lookup is
// one read, and no second table of the set is kept in the sources.
#include "avio_tables.h"

namespace {

struct UnicodeIndex {
    uint16_t code[0x10000];
    UnicodeIndex() {
        for (uint32_t u = 0; u < 0x10000; u++) code[u] = AVIO_NO_CODE;
        for (uint16_t c = 0; c < AVIO_CODE_END; c++) {
            uint32_t u = avio_code_uc(c);
            if (u != 0 && u < 0x10000 && code[u] == AVIO_NO_CODE) code[u] = c;
        }
        // The code points that Windows' code page 932 gives seven of the set's characters: text
        // made there holds them for the same characters, which are no others of the set.
        for (const uint16_t* p = avio_uc_variants; *p; p += 2) {
            uint16_t c = avio_jis_code(p[1]);
            if (c != AVIO_NO_CODE && code[p[0]] == AVIO_NO_CODE) code[p[0]] = c;
        }
    }
};

}  // namespace

// Code page 932's code point, then the JIS X 0208 code it stands for; 0 ends the list.
const uint16_t avio_uc_variants[] = {
    0xFF5E, 0x2141,  // ～ for 〜 WAVE DASH
    0x2225, 0x2142,  // ∥ for ‖ DOUBLE VERTICAL LINE
    0xFF0D, 0x215D,  // － for − MINUS SIGN
    0xFFE0, 0x2171,  // ￠ for ¢
    0xFFE1, 0x2172,  // ￡ for £
    0xFFE2, 0x224C,  // ￢ for ¬
    0x2014, 0x213D,  // — EM DASH for ― HORIZONTAL BAR
    0,
};

uint16_t avio_uc_code(uint32_t uc) {
    static const UnicodeIndex index;
    return uc < 0x10000 ? index.code[uc] : uint16_t(AVIO_NO_CODE);
}
