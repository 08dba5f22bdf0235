// ROMAKANA - romaji to kana: upper-case romaji gives katakana, lower-case hiragana, and an
// apostrophe before a syllable the small tsu of a doubled consonant.
//
// State: none between calls but an index of kana_info's keys by first letter, built once; the key
// table decides which syllables exist.  The code knows only the record layout, the doubling mark
// and the two small-tsu codes.
#include <cctype>
#include <cstring>

#include "avio.h"

enum : uint16_t {
    SMALL_TSU_HIRAGANA = 2157,  // っ, before a lower-case syllable
    SMALL_TSU_KATAKANA = 2158,  // ッ, before an upper-case one
    KANA_SENTINEL = 0xFFFF,
    INPUT_LIMIT = 254  // the longest word the 8-bit counts of a call cover
};
static const char DOUBLING_MARK = '\'';

// Two kana: the first index in the high byte, the second in the low byte.
#define PAIR(first, second) uint16_t((first) << 8 | (second))

// The keys, upper-case half first, each half in the same group order.  The only keys that begin
// other keys are N and n, and they stand after every longer key with the same first letter, so
// the first match in table order is always the longest.
// clang-format off
const kana_record kana_info[212 + 1] = {
    {"A", 5}, {"I", 6}, {"U", 7}, {"E", 8}, {"O", 9},
    {"KA", 18}, {"KI", 19}, {"KU", 20}, {"KE", 21}, {"KO", 22},
    {"SA", 48}, {"SHI", 49}, {"SU", 50}, {"SE", 51}, {"SO", 52},
    {"TA", 68}, {"CHI", 69}, {"TSU", 70}, {"TE", 71}, {"TO", 72},
    {"NA", 96}, {"NI", 97}, {"NU", 98}, {"NE", 99}, {"NO", 100},
    {"HA", 116}, {"HI", 117}, {"FU", 118}, {"HE", 119}, {"HO", 120},
    {"MA", 106}, {"MI", 107}, {"MU", 108}, {"ME", 109}, {"MO", 110},
    {"YA", 144}, {"YU", 145}, {"YO", 146},
    {"RA", 78}, {"RI", 79}, {"RU", 80}, {"RE", 81}, {"RO", 82},
    {"WA", 151}, {"WI", 152}, {"WE", 153}, {"WO", 154},
    {"GA", 33}, {"GI", 34}, {"GU", 35}, {"GE", 36}, {"GO", 37},
    {"ZA", 58}, {"JI", 59}, {"ZU", 60}, {"ZE", 61}, {"ZO", 62},
    {"DA", 88}, {"DE", 89}, {"DO", 90}, {"DI", 166}, {"DU", 167},
    {"BA", 126}, {"BI", 127}, {"BU", 128}, {"BE", 129}, {"BO", 130},
    {"PA", 136}, {"PI", 137}, {"PU", 138}, {"PE", 139}, {"PO", 140},
    {"KYA", PAIR(19, 163)}, {"KYU", PAIR(19, 164)}, {"KYO", PAIR(19, 165)},
    {"SHA", PAIR(49, 163)}, {"SHU", PAIR(49, 164)}, {"SHO", PAIR(49, 165)},
    {"CHA", PAIR(69, 163)}, {"CHU", PAIR(69, 164)}, {"CHO", PAIR(69, 165)},
    {"NYA", PAIR(97, 163)}, {"NYU", PAIR(97, 164)}, {"NYO", PAIR(97, 165)},
    {"N", 156},
    {"HYA", PAIR(117, 163)}, {"HYU", PAIR(117, 164)}, {"HYO", PAIR(117, 165)},
    {"MYA", PAIR(107, 163)}, {"MYU", PAIR(107, 164)}, {"MYO", PAIR(107, 165)},
    {"RYA", PAIR(79, 163)}, {"RYU", PAIR(79, 164)}, {"RYO", PAIR(79, 165)},
    {"GYA", PAIR(34, 163)}, {"GYU", PAIR(34, 164)}, {"GYO", PAIR(34, 165)},
    {"JA", PAIR(59, 163)}, {"JU", PAIR(59, 164)}, {"JO", PAIR(59, 165)},
    {"BYA", PAIR(127, 163)}, {"BYU", PAIR(127, 164)}, {"BYO", PAIR(127, 165)},
    {"PYA", PAIR(137, 163)}, {"PYU", PAIR(137, 164)}, {"PYO", PAIR(137, 165)},

    {"a", 0}, {"i", 1}, {"u", 2}, {"e", 3}, {"o", 4},
    {"ka", 13}, {"ki", 14}, {"ku", 15}, {"ke", 16}, {"ko", 17},
    {"sa", 43}, {"shi", 44}, {"su", 45}, {"se", 46}, {"so", 47},
    {"ta", 63}, {"chi", 64}, {"tsu", 65}, {"te", 66}, {"to", 67},
    {"na", 91}, {"ni", 92}, {"nu", 93}, {"ne", 94}, {"no", 95},
    {"ha", 111}, {"hi", 112}, {"fu", 113}, {"he", 114}, {"ho", 115},
    {"ma", 101}, {"mi", 102}, {"mu", 103}, {"me", 104}, {"mo", 105},
    {"ya", 141}, {"yu", 142}, {"yo", 143},
    {"ra", 73}, {"ri", 74}, {"ru", 75}, {"re", 76}, {"ro", 77},
    {"wa", 147}, {"wi", 148}, {"we", 149}, {"wo", 150},
    {"ga", 28}, {"gi", 29}, {"gu", 30}, {"ge", 31}, {"go", 32},
    {"za", 53}, {"ji", 54}, {"zu", 55}, {"ze", 56}, {"zo", 57},
    {"da", 83}, {"di", 84}, {"du", 85}, {"de", 86}, {"do", 87},
    {"ba", 121}, {"bi", 122}, {"bu", 123}, {"be", 124}, {"bo", 125},
    {"pa", 131}, {"pi", 132}, {"pu", 133}, {"pe", 134}, {"po", 135},
    {"kya", PAIR(14, 10)}, {"kyu", PAIR(14, 11)}, {"kyo", PAIR(14, 12)},
    {"sha", PAIR(44, 10)}, {"shu", PAIR(44, 11)}, {"sho", PAIR(44, 12)},
    {"cha", PAIR(64, 10)}, {"chu", PAIR(64, 11)}, {"cho", PAIR(64, 12)},
    {"nya", PAIR(92, 10)}, {"nyu", PAIR(92, 11)}, {"nyo", PAIR(92, 12)},
    {"n", 155},
    {"hya", PAIR(112, 10)}, {"hyu", PAIR(112, 11)}, {"hyo", PAIR(112, 12)},
    {"mya", PAIR(102, 10)}, {"myu", PAIR(102, 11)}, {"myo", PAIR(102, 12)},
    {"rya", PAIR(74, 10)}, {"ryu", PAIR(74, 11)}, {"ryo", PAIR(74, 12)},
    {"gya", PAIR(29, 10)}, {"gyu", PAIR(29, 11)}, {"gyo", PAIR(29, 12)},
    {"ja", PAIR(54, 10)}, {"ju", PAIR(54, 11)}, {"jo", PAIR(54, 12)},
    {"bya", PAIR(122, 10)}, {"byu", PAIR(122, 11)}, {"byo", PAIR(122, 12)},
    {"pya", PAIR(132, 10)}, {"pyu", PAIR(132, 11)}, {"pyo", PAIR(132, 12)},

    {"", KANA_SENTINEL},
};
// clang-format on

#undef PAIR

// The keys indexed by their first byte: for every byte, the records whose key begins with it,
// in table order, with the key's length.  The first match in a byte's list is therefore the
// first match in the whole table, and the table's order (N and n after every longer key that
// begins with them) is what makes that the longest key; the index keeps the order and so the
// result, it only skips the keys that cannot match.  Built from kana_info once, on first use,
// rather than laid by hand: a second table could drift from the first.
enum : size_t { KEY_COUNT = sizeof kana_info / sizeof kana_info[0] - 1 };
static_assert(KEY_COUNT < 256, "a record number and a list offset are bytes");

static bool keys_indexed;
static uint8_t key_list_start[256 + 1];  // byte b's records: key_record[start[b] .. start[b + 1])
static uint8_t key_record[KEY_COUNT];    // record numbers, grouped by first byte, in table order
static uint8_t key_length[KEY_COUNT];    // the length of key_record[i]'s key

static void index_keys() {
    uint8_t count[256] = {};
    size_t n = 0;
    for (; n < KEY_COUNT && kana_info[n].kana != KANA_SENTINEL; n++)
        count[static_cast<unsigned char>(kana_info[n].romaji[0])]++;
    key_list_start[0] = 0;
    for (int b = 0; b < 256; b++) key_list_start[b + 1] = uint8_t(key_list_start[b] + count[b]);
    uint8_t fill[256];
    std::memcpy(fill, key_list_start, sizeof fill);
    for (size_t i = 0; i < n; i++) {  // table order within each list
        uint8_t slot = fill[static_cast<unsigned char>(kana_info[i].romaji[0])]++;
        key_record[slot] = uint8_t(i);
        key_length[slot] = uint8_t(std::strlen(kana_info[i].romaji));
    }
    keys_indexed = true;
}

// The first record whose whole key the input begins with, or null; *length gets the key's
// length.  The comparison is case-sensitive and stops at the first differing character, so the
// input's NUL ends a too-short input without a match and nothing past it is read.
static const kana_record* match_key(const char* at, uint8_t* length) {
    unsigned first = static_cast<unsigned char>(at[0]);
    for (unsigned i = key_list_start[first]; i < key_list_start[first + 1]; i++) {
        const char* key = kana_info[key_record[i]].romaji;
        uint8_t n = key_length[i];
        uint8_t k = 1;  // the first character is the list's
        while (k < n && at[k] == key[k]) k++;
        if (k == n) {
            *length = n;
            return &kana_info[key_record[i]];
        }
    }
    return nullptr;
}

// Turns the romaji word input (1 to 254 characters) into a JIS string of kana internal codes in
// out, which must hold input length + 1 words.  Returns 0 with the count (codes + 1) in out[0];
// or 1, with out[0] untouched (elements written before the failing position stay written), for
// an empty word, a position that begins no key, and a doubling mark that no syllable follows.
//
// A mark with no syllable after it fails: counting an element that no code is ever written into
// would hand the caller a value it reads as a code.  A word too long for the 8-bit counts of the
// routine (255 characters or more) fails before anything is written, so the output never needs
// more than its stated room.
uint8_t kanatransl(const char* input, uint16_t* out) {
    size_t length = std::strlen(input);
    if (length == 0 || length > INPUT_LIMIT) return 1;
    if (!keys_indexed) index_keys();
    size_t pos = 0;
    uint16_t next = 1;      // next output element
    uint16_t reserved = 0;  // element kept for a small tsu; 0 = none
    while (pos < length) {
        if (input[pos] == DOUBLING_MARK) {
            if (reserved) return 1;  // a mark directly before another: no syllable follows it
            reserved = next++;
            pos++;
            continue;
        }
        uint8_t key_len = 0;
        const kana_record* r = match_key(input + pos, &key_len);
        if (!r) return 1;
        if (reserved) {
            bool lower = std::islower(static_cast<unsigned char>(input[pos]));
            out[reserved] = lower ? SMALL_TSU_HIRAGANA : SMALL_TSU_KATAKANA;
            reserved = 0;
        }
        if (r->kana < 256) {
            out[next++] = uint16_t(AVIO_KANA_BASE + r->kana);
        } else {
            out[next++] = uint16_t(AVIO_KANA_BASE + (r->kana >> 8));
            out[next++] = uint16_t(AVIO_KANA_BASE + (r->kana & 0xFF));
        }
        pos += key_len;
    }
    if (reserved) return 1;  // a mark at the end of the word
    out[0] = next;
    return 0;
}
