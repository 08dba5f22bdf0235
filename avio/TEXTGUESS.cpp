// TEXTGUESS.cpp - the guess of a text file's encoding (avio_text.h says how it decides).
#include <algorithm>

#include "avio_text.h"

void avio_guess_byte(avio_guess* gp, uint8_t b) {
    avio_guess& g = *gp;
    static const uint8_t bom[3] = {0xEF, 0xBB, 0xBF};
    if (g.at < 3 && b == bom[g.at] && g.bom_bytes == g.at) g.bom_bytes++;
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
                static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
                uint32_t u = g.u_value;
                if (u < least[g.u_len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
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
                (l >= 0x88 && l <= 0x98))
                g.s_score++;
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

uint8_t avio_guess_end(avio_guess* gp) {
    avio_guess& g = *gp;
    if (g.u_left) g.u_bad++;
    if (g.e_left) g.e_bad++;
    if (g.s_lead) g.s_bad++;
    if (g.bom_bytes == 3) return AVIO_TEXT_UTF8;
    if (!g.high) return g.cr || !g.newline ? AVIO_TEXT_JIS : AVIO_TEXT_ISO2022;
    if (g.escape) return AVIO_TEXT_JIS;  // 8-bit bytes among JIS escapes: each a one-byte cell
    if (!g.u_bad && g.u_good) return AVIO_TEXT_UTF8;
    // Text in them is mostly kana and kanji of the first level; bytes that only happen to be
    // valid seldom are.
    bool euc = !g.e_bad && 2 * g.e_score > g.e_chars, sjis = !g.s_bad && 2 * g.s_score > g.s_chars;
    if (euc && sjis) return g.s_score > g.e_score ? AVIO_TEXT_SJIS : AVIO_TEXT_EUC;
    if (euc) return AVIO_TEXT_EUC;
    if (sjis) return AVIO_TEXT_SJIS;
    // Whole UTF-8 sequences seldom happen by chance: a file mostly of them is UTF-8 whose few
    // stray bytes are the loss; so for the others and their common characters.
    if (g.u_good > g.u_bad) return AVIO_TEXT_UTF8;
    euc = g.e_score > g.e_bad && 2 * g.e_score > g.e_chars;
    sjis = g.s_score > g.s_bad && 2 * g.s_score > g.s_chars;
    if (euc && sjis) return g.s_bad < g.e_bad ? AVIO_TEXT_SJIS : AVIO_TEXT_EUC;
    if (euc) return AVIO_TEXT_EUC;
    if (sjis) return AVIO_TEXT_SJIS;
    // Like none of them: the JIS format, which keeps every byte as a one-byte cell.
    return AVIO_TEXT_JIS;
}
