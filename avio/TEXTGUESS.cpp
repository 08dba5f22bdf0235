// TEXTGUESS.cpp - the guess of a text file's encoding (avio_text.h says how it decides).
#include <algorithm>

#include "avio_text.h"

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
    // stray bytes are the loss (its kana and kanji, E3h to E9h and a continuation byte, are valid
    // Shift_JIS of the second level: hence this before the next).
    if (g.u_good > g.u_bad) return AVIO_TEXT_UTF8;
    // Valid throughout and mostly kanji of either level: a short file of uncommon kanji (a list
    // of names, a listing of a reading's kanji) is read as what it is.  The cost: of 16-byte
    // files of random bytes 1 in 30 is taken for EUC-JP or Shift_JIS (1 in 60 without it), of
    // Latin-1 words 1 in 15 (1 in 100); from 64 bytes on hardly any, each byte kept either way.
    const uint32_t e_text = g.e_score + g.e_level2, s_text = g.s_score + g.s_level2;
    euc = !g.e_bad && 2 * e_text > g.e_chars;
    sjis = !g.s_bad && 2 * s_text > g.s_chars;
    if (euc && sjis) return s_text > e_text ? AVIO_TEXT_SJIS : AVIO_TEXT_EUC;
    if (euc) return AVIO_TEXT_EUC;
    if (sjis) return AVIO_TEXT_SJIS;
    // With invalid sequences the others by their common characters (the first level only: among
    // invalid sequences, random bytes are too often second-level kanji).
    euc = g.e_score > g.e_bad && 2 * g.e_score > g.e_chars;
    sjis = g.s_score > g.s_bad && 2 * g.s_score > g.s_chars;
    if (euc && sjis) return g.s_bad < g.e_bad ? AVIO_TEXT_SJIS : AVIO_TEXT_EUC;
    if (euc) return AVIO_TEXT_EUC;
    if (sjis) return AVIO_TEXT_SJIS;
    // Like none of them: the JIS format, which keeps every byte as a one-byte cell.
    return AVIO_TEXT_JIS;
}
