// KANJIREF - the kanji of JIS X 0208 found by an on or kun reading or by a word of their English
// meanings, from KANJIDIC2.  The two indexes are generated into KANJIREF_tables.inc, each listing
// already in the order it is shown in.
//
// State: none.  Both lookups are a binary search of the sorted keys in place: nothing is built at
// start-up, and a program that never looks a kanji up never touches the tables.
#include <cstring>

#include "avio.h"

#include "KANJIREF_tables.inc"

enum : uint16_t {
    READING_KEYS = sizeof reading_key_at / sizeof reading_key_at[0] - 1,
    MEANING_KEYS = sizeof meaning_key_at / sizeof meaning_key_at[0] - 1,
    KEY_LIMIT = 64,           // the longest reading or word looked up; the keys are shorter
    LONG_VOWEL_JIS = 0x213C,  // ー, which loanword readings hold (キロメートル)
    LONG_VOWEL_BYTE = 0x7E,   // its byte in a reading key, where no hiragana's cell byte is
    HIRAGANA_ROW = 0x24,
    KATAKANA_ROW = 0x25
};

// The index of the key that is exactly key[0..n) among count sorted keys, or count.
static uint16_t find_key(const uint8_t* keys, const uint16_t* key_at, uint16_t count,
                         const uint8_t* key, uint16_t n) {
    uint16_t low = 0, high = count;
    while (low < high) {
        uint16_t mid = uint16_t(low + (high - low) / 2);
        uint16_t len = uint16_t(key_at[mid + 1] - key_at[mid]);
        int c = std::memcmp(keys + key_at[mid], key, len < n ? len : n);
        if (c == 0 && len != n) c = len < n ? -1 : 1;  // a key sorts before those it begins
        if (c == 0) return mid;
        if (c < 0)
            low = uint16_t(mid + 1);
        else
            high = mid;
    }
    return count;
}

// The kanji of key i: *kanji points at the first, the result is their count.
static uint16_t kanji_of(const uint16_t* kanji_at, const uint16_t* list, uint16_t i,
                         const uint16_t** kanji) {
    *kanji = list + kanji_at[i];
    return uint16_t(kanji_at[i + 1] - kanji_at[i]);
}

uint16_t avio_kanji_by_reading(const uint16_t* reading, uint8_t n, const uint16_t** kanji) {
    uint8_t key[KEY_LIMIT];
    if (n == 0 || n > KEY_LIMIT) return 0;
    // Hiragana and katakana alike: KANJIDIC2 writes on readings in katakana and kun readings in
    // hiragana, and a reader who types one asks for the sound, whichever kind it is.
    for (uint8_t i = 0; i < n; i++) {
        uint16_t jis = avio_code_jis(reading[i]);
        if (jis == LONG_VOWEL_JIS)
            key[i] = LONG_VOWEL_BYTE;
        else if (jis >> 8 == HIRAGANA_ROW || jis >> 8 == KATAKANA_ROW)
            key[i] = uint8_t(jis);
        else
            return 0;  // no reading holds anything but kana
    }
    uint16_t i = find_key(reading_keys, reading_key_at, READING_KEYS, key, n);
    if (i == READING_KEYS) return 0;
    return kanji_of(reading_kanji_at, reading_kanji, i, kanji);
}

uint16_t avio_kanji_by_meaning(const char* word, const uint16_t** kanji) {
    uint8_t key[KEY_LIMIT];
    uint16_t n = 0;
    for (const char* p = word; *p; p++) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return 0;  // one word only
        if (n == KEY_LIMIT) return 0;
        key[n++] = uint8_t(c);
    }
    if (n == 0) return 0;
    uint16_t i = find_key(reinterpret_cast<const uint8_t*>(meaning_keys), meaning_key_at,
                          MEANING_KEYS, key, n);
    if (i == MEANING_KEYS) return 0;
    return kanji_of(meaning_kanji_at, meaning_kanji, i, kanji);
}
