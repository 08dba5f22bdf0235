// romaji_reference.h - kanatransl written as plainly as it can be, for the tests, the fuzz target
// and the benchmark to hold the indexed search to: at every position a plain search of kana_info
// in table order, then of every spelling of kana_spelling for the longest, with no index.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avio.h"

namespace romaji_reference {

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The first record of kana_info (from the end when backwards) whose key the text begins with.
inline const kana_record* key_at(const char* at, bool backwards) {
    size_t keys = 0;
    while (kana_info[keys].kana != 0xFFFF) keys++;
    for (size_t k = 0; k < keys; k++) {
        const kana_record* q = &kana_info[backwards ? keys - 1 - k : k];
        if (std::strncmp(at, q->romaji, std::strlen(q->romaji)) == 0) return q;
    }
    return nullptr;
}

// True when text begins with key, letters compared without regard to case.
inline bool begins_with(const char* text, const char* key) {
    for (; *key; key++, text++)
        if (!*text || lower(*text) != *key) return false;
    return true;
}

// The longest spelling whose key the text begins with, in either case.
inline const spelling_record* spelling_at(const char* at) {
    const spelling_record* best = nullptr;
    for (const spelling_record* s = kana_spelling; s->kana; s++)
        if (begins_with(at, s->romaji) &&
            (!best || std::strlen(s->romaji) > std::strlen(best->romaji)))
            best = s;
    return best;
}

// What the spellings make of the text at `at`.
struct step {
    size_t length = 0;  // 0: nothing
    uint16_t codes[3] = {};
    size_t count = 0;
    bool syllable = false;
    bool katakana = false;
};

inline uint16_t code_of(char16_t hiragana, bool katakana) {
    uint32_t uc = hiragana;
    if (katakana && uc >= 0x3041 && uc <= 0x3096) uc += 0x60;
    return avio_uc_code(uc);
}

inline step spell(const char* at) {
    step s;
    size_t doubled = 0;
    char first = lower(at[0]);
    if (first != '\0' && std::strchr("ksthmrgzdbpvqfcywj", first) && lower(at[1]) == first)
        doubled = 1;
    if (first == 't' && lower(at[1]) == 'c' && lower(at[2]) == 'h') doubled = 1;
    const spelling_record* r = spelling_at(at + doubled);
    if (!r) return s;
    bool syllable = std::islower(static_cast<unsigned char>(r->romaji[0])) != 0;
    if (doubled && !syllable) return s;
    s.length = doubled + std::strlen(r->romaji);
    s.syllable = syllable;
    bool upper = true;
    for (size_t k = 0; k < s.length; k++)
        if (std::isalpha(static_cast<unsigned char>(at[k])))
            upper = upper && std::isupper(static_cast<unsigned char>(at[k]));
    s.katakana = syllable && upper;
    if (doubled) s.codes[s.count++] = s.katakana ? 2158 : 2157;
    for (const char16_t* k = r->kana; *k; k++) s.codes[s.count++] = code_of(*k, s.katakana);
    return s;
}

// True when some spelling longer than the key begins with it (n and N: n', nyi).
inline bool key_begins_longer_spelling(const char* key) {
    char lowered[8] = {};
    for (size_t k = 0; key[k] && k < 7; k++) lowered[k] = lower(key[k]);
    for (const spelling_record* s = kana_spelling; s->kana; s++)
        if (std::strlen(s->romaji) > std::strlen(key) &&
            std::strncmp(s->romaji, lowered, std::strlen(lowered)) == 0)
            return true;
    return false;
}

}  // namespace romaji_reference

// The reference: at every position, the doubling mark; else the first key of kana_info in table
// order (strncmp over the whole key), but for an n that the table cannot go on after and that a
// longer spelling begins with; else the longest spelling.  backwards = true plants a fault, a
// search of kana_info from its end, to show that the comparisons can fail.
inline uint8_t reference_kanatransl(const char* input, uint16_t* out, bool backwards = false) {
    using namespace romaji_reference;
    size_t length = std::strlen(input);
    if (length == 0 || length > 254) return 1;
    size_t pos = 0;
    uint16_t next = 1, reserved = 0;
    while (pos < length) {
        if (input[pos] == '\'') {
            if (reserved) return 1;
            reserved = next++;
            pos++;
            continue;
        }
        const kana_record* r = key_at(input + pos, backwards);
        step s;
        if (r && key_begins_longer_spelling(r->romaji)) {
            const char* after = input + pos + std::strlen(r->romaji);
            bool goes_on = *after == '\0' || key_at(after, backwards) ||
                           (*after == '\'' && key_at(after + 1, backwards));
            if (!goes_on) s = spell(input + pos);
            if (s.length <= std::strlen(r->romaji)) s.length = 0;
        }
        if (r && !s.length) {
            if (reserved) {
                out[reserved] = std::islower(static_cast<unsigned char>(input[pos])) ? 2157 : 2158;
                reserved = 0;
            }
            if (r->kana < 256) {
                out[next++] = uint16_t(2000 + r->kana);
            } else {
                out[next++] = uint16_t(2000 + (r->kana >> 8));
                out[next++] = uint16_t(2000 + (r->kana & 0xFF));
            }
            pos += std::strlen(r->romaji);
            continue;
        }
        if (!r) s = spell(input + pos);
        if (!s.length) return 1;
        if (reserved) {
            if (!s.syllable) return 1;
            out[reserved] = s.katakana ? 2158 : 2157;
            reserved = 0;
        }
        for (size_t k = 0; k < s.count; k++) out[next++] = s.codes[k];
        pos += s.length;
    }
    if (reserved) return 1;
    out[0] = next;
    return 0;
}

// The key table alone, as kanatransl converted before the spellings: what every word it
// converts must still give.
inline uint8_t table_only_kanatransl(const char* input, uint16_t* out) {
    size_t length = std::strlen(input);
    if (length == 0 || length > 254) return 1;
    size_t pos = 0;
    uint16_t next = 1, reserved = 0;
    while (pos < length) {
        if (input[pos] == '\'') {
            if (reserved) return 1;
            reserved = next++;
            pos++;
            continue;
        }
        const kana_record* r = romaji_reference::key_at(input + pos, false);
        if (!r) return 1;
        if (reserved) {
            out[reserved] = std::islower(static_cast<unsigned char>(input[pos])) ? 2157 : 2158;
            reserved = 0;
        }
        if (r->kana < 256) {
            out[next++] = uint16_t(2000 + r->kana);
        } else {
            out[next++] = uint16_t(2000 + (r->kana >> 8));
            out[next++] = uint16_t(2000 + (r->kana & 0xFF));
        }
        pos += std::strlen(r->romaji);
    }
    if (reserved) return 1;
    out[0] = next;
    return 0;
}
