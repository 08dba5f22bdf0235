// jis_text.h - text the tests build documents and JIS files of: runs of letters whose every
// column tells where it came from, and a JIS code as the two bytes a file holds it in.
#pragma once

#include <cstdint>
#include <string>

// n letters a..z over and over, from letter `from` on.
inline std::string letters(int n, int from = 0) {
    std::string s;
    for (int i = 0; i < n; i++) s += char('a' + (from + i) % 26);
    return s;
}

// The two bytes of a JIS code, high byte first, as two-byte mode holds it.
inline std::string jis_bytes(uint16_t code) { return {char(code >> 8), char(code & 0xFF)}; }
