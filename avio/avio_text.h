// avio_text.h - what a Japanese text file's bytes are: the guess of its encoding from its
// content, and the arithmetic between JIS X 0208 codes and Shift_JIS bytes.  Pure routines over
// bytes, shared by the editor's loader and the converter, which both read the files people have.
//
// A file's encoding is decided by its content, the whole file, as nkf --guess and Vim's
// fileencodings decide it:
//   1. a UTF-8 byte-order mark: UTF-8;
//   2. no byte from 80h: the JIS format when a CR ends a line (or there is no line end at all),
//      else ISO-2022-JP with LF lines;
//   3. bytes from 80h among the JIS format's escapes: the JIS format, every such byte a one-byte
//      cell as it always was;
//   4. valid UTF-8 (its shortest forms, no surrogate, nothing past U+10FFFF) with a character
//      past ASCII: UTF-8, before the older encodings, whose bytes it is rarely also;
//   5. of EUC-JP and Shift_JIS, the one without an invalid sequence whose characters are mostly
//      kana and kanji of the first level, as text's are; both, the one with more of them (nkf's
//      score); equal, EUC-JP (Vim's order);
//   6. UTF-8 when its whole sequences outnumber its invalid ones (they seldom happen by chance);
//      else, as in 5, the valid one whose characters are mostly kana and kanji of either level
//      (a short file of uncommon kanji); else EUC-JP or Shift_JIS when its kana and first-level
//      kanji outnumber its invalid sequences and are most of its characters (the one with fewer
//      invalid sequences when both), so that a file with a stray byte loads as what the rest of
//      it is, that byte with LOSS;
//   7. like none of them (Latin-1, a binary file): the JIS format, which keeps every byte.
#pragma once

#include <cstdint>

enum : uint8_t {        // the encodings a text file may be in
    AVIO_TEXT_JIS,      // the JIS format: ASCII and JIS X 0208 between escapes, lines ended by CR
    AVIO_TEXT_ISO2022,  // 7-bit JIS whose lines end in LF: ISO-2022-JP as text tools write it
    AVIO_TEXT_UTF8,
    AVIO_TEXT_EUC,  // EUC-JP
    AVIO_TEXT_SJIS  // Shift_JIS, code page 932's JIS X 0208 part
};
enum : uint32_t { AVIO_GUESS_BYTES = 4u << 20 };  // a reader need not look at more of a file

// What the bytes seen so far say; all zero before the first.
struct avio_guess {
    uint8_t high;             // a byte from 80h
    uint8_t escape;           // an escape sequence of the JIS format (ESC $, ESC ()
    uint8_t after_esc;        // the last byte was an ESC
    uint8_t bom_bytes;        // of the first three bytes, how many are the byte-order mark's
    uint8_t cr;               // a CR
    uint8_t newline;          // a line end at all
    uint32_t line_ends;       // CRs and LFs: past the line limit nothing more is loaded
    uint32_t at;              // bytes seen
    uint8_t u_left, u_len;    // UTF-8: continuation bytes still due, of a sequence this long
    uint32_t u_value, u_bad;  // the code point so far; invalid sequences
    uint32_t u_good;          // whole sequences of two bytes or more
    uint8_t e_left, e_lead;   // EUC-JP: bytes still due, and the first of them
    uint32_t e_bad, e_score;  // invalid sequences; kana and first-level kanji
    uint32_t e_level2;        // second-level kanji
    uint32_t e_chars;         // characters from 80h
    uint8_t s_lead;           // Shift_JIS: a lead byte waiting for its trail, or 0
    uint32_t s_bad, s_score, s_level2, s_chars;
};

uint8_t avio_guess_end(avio_guess* g);  // the file has ended: its encoding

// The file's next byte.  (Inline: a reader calls it for every byte of a file.)
inline void avio_guess_byte(avio_guess* gp, uint8_t b) {
    avio_guess& g = *gp;
    if (g.at < 3 && g.bom_bytes == g.at && b == (g.at == 0 ? 0xEF : g.at == 1 ? 0xBB : 0xBF))
        g.bom_bytes++;
    g.at++;
    if (b == 0x0D) g.cr = 1;
    if (b == 0x0D || b == 0x0A) g.newline = 1, g.line_ends++;
    if (g.after_esc && (b == '$' || b == '(')) g.escape = 1;
    g.after_esc = b == 0x1B;
    if (b >= 0x80) g.high = 1;

    // UTF-8: a byte that breaks a sequence off counts once, then starts anew.
    bool taken = false;
    if (g.u_left) {
        if (b >= 0x80 && b <= 0xBF) {
            taken = true;
            g.u_value = g.u_value << 6 | (b & 0x3Fu);
            if (--g.u_left == 0) {
                uint32_t u = g.u_value;
                uint32_t least = g.u_len == 1 ? 0x80 : g.u_len == 2 ? 0x800 : 0x10000;
                if (u < least || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
                    g.u_bad++;
                else
                    g.u_good++;
            }
        } else {
            g.u_bad++;
            g.u_left = 0;
        }
    }
    if (!taken && b >= 0x80) {
        if (b >= 0xC2 && b <= 0xDF)
            g.u_left = g.u_len = 1, g.u_value = b & 0x1Fu;
        else if (b >= 0xE0 && b <= 0xEF)
            g.u_left = g.u_len = 2, g.u_value = b & 0x0Fu;
        else if (b >= 0xF0 && b <= 0xF4)
            g.u_left = g.u_len = 3, g.u_value = b & 0x07u;
        else
            g.u_bad++;
    }

    // EUC-JP
    if (g.e_left) {
        if (b >= 0xA1 && b <= 0xFE) {
            if (--g.e_left == 0) g.e_chars++;
            if (!g.e_left &&
                (g.e_lead == 0xA4 || g.e_lead == 0xA5 || (g.e_lead >= 0xB0 && g.e_lead <= 0xCF)))
                g.e_score++;
            else if (!g.e_left && g.e_lead >= 0xD0 && g.e_lead <= 0xF4)
                g.e_level2++;
        } else {
            g.e_bad++;
            g.e_left = 0;
        }
    } else if (b >= 0x80) {
        g.e_lead = b;
        if (b == 0x8F)
            g.e_left = 2;
        else if (b == 0x8E || (b >= 0xA1 && b <= 0xFE))
            g.e_left = 1;
        else
            g.e_bad++;
    }

    // Shift_JIS
    if (g.s_lead) {
        uint8_t l = g.s_lead;
        g.s_lead = 0;
        if (b >= 0x40 && b <= 0xFC && b != 0x7F) {
            g.s_chars++;
            if ((l == 0x82 && b >= 0x9F && b <= 0xF1) || (l == 0x83 && b <= 0x96) ||
                (l >= 0x88 && l < 0x98) || (l == 0x98 && b <= 0x72))
                g.s_score++;
            else if ((l == 0x98 && b >= 0x9F) || (l >= 0x99 && l <= 0x9F) ||
                     (l >= 0xE0 && l <= 0xEA))
                g.s_level2++;
            return;
        }
        g.s_bad++;
    }
    if (b >= 0x80) {
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
            g.s_lead = b;
        else if (b < 0xA1 || b > 0xDF)
            g.s_bad++;
        else
            g.s_chars++;  // half-width katakana
    }
}

// The JIS X 0208 code of the Shift_JIS lead byte 81h..9Fh or E0h..EFh and trail byte 40h..7Eh or
// 80h..FCh: two rows to a lead byte, the trail byte telling which, and the cell in it.
inline uint16_t avio_sjis_jis(uint8_t lead, uint8_t trail) {
    int row = (lead <= 0x9F ? lead - 0x81 : lead - 0xC1) * 2 + (trail >= 0x9F ? 1 : 0);
    int cell = trail >= 0x9F ? trail - 0x9F : trail - (trail >= 0x80 ? 0x41 : 0x40);
    return uint16_t((row + 0x21) << 8 | (cell + 0x21));
}

// The Shift_JIS bytes of JIS X 0208 code `jis`, lead byte high.
inline uint16_t avio_jis_sjis(uint16_t jis) {
    int r0 = (jis >> 8) - 0x21, c0 = (jis & 0xFF) - 0x21;
    int lead = r0 / 2 + (r0 < 62 ? 0x81 : 0xC1);
    int trail = r0 % 2 ? c0 + 0x9F : c0 + (c0 < 0x3F ? 0x40 : 0x41);
    return uint16_t(lead << 8 | trail);
}
