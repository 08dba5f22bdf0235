// ROMAKANA - romaji to kana: upper-case romaji gives katakana, lower-case hiragana, and an
// apostrophe before a syllable the small tsu of a doubled consonant.  Beside the key table, the
// spellings people use that it lacks: Kunrei and Nihon-shiki (si, tu, zya), a doubled consonant
// for the small tsu (kitte), x or l before a small kana (xa, ltu), xn for an n that stands alone
// before a vowel or y (hoxnya), and the marks - . , [ ] and the like for ー 。 、 「 」.
//
// State: none between calls but an index of both tables' keys by first letter, built once; the
// tables decide which syllables exist.  The code knows only their record layouts, the doubling
// mark, the two small-tsu codes and which consonants double.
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

// The spellings, each a lower-case key and what it gives in hiragana (katakana for an upper-case
// syllable comes from it), as the web's common converter WanaKana takes them, so that romaji
// typed from habit converts: Kunrei and Nihon-shiki, the loanword syllables, x or l before a small
// kana, and the marks.  They are tried only where the key table matches nothing (and after n, see
// kanatransl), so every word the key table converts keeps its kana.  Where a position's text
// matches several keys the longest is taken.  ゔ is not in JIS X 0208: the v row gives ヴ, the
// nearest character the set has, in hiragana too.  [ and ] give 「 and 」, as Japanese input
// methods have them, where WanaKana gives ［ and ］: no other key writes the quotation marks.
// clang-format off
const spelling_record kana_spelling[316 + 1] = {
    {"a", u"あ"}, {"i", u"い"}, {"u", u"う"}, {"e", u"え"}, {"o", u"お"},
    {"ka", u"か"}, {"ki", u"き"}, {"ku", u"く"}, {"ke", u"け"}, {"ko", u"こ"},
    {"kya", u"きゃ"}, {"kyi", u"きぃ"}, {"kyu", u"きゅ"}, {"kye", u"きぇ"}, {"kyo", u"きょ"},
    {"kwa", u"くぁ"}, {"kwi", u"くぃ"}, {"kwu", u"くぅ"}, {"kwe", u"くぇ"}, {"kwo", u"くぉ"},
    {"ca", u"か"}, {"ci", u"き"}, {"cu", u"く"}, {"ce", u"け"}, {"co", u"こ"},
    {"cya", u"ちゃ"}, {"cyi", u"ちぃ"}, {"cyu", u"ちゅ"}, {"cye", u"ちぇ"}, {"cyo", u"ちょ"},
    {"cha", u"ちゃ"}, {"chi", u"ち"}, {"chu", u"ちゅ"}, {"che", u"ちぇ"}, {"cho", u"ちょ"},
    {"chya", u"ちゃ"}, {"chyi", u"ちぃ"}, {"chyu", u"ちゅ"}, {"chye", u"ちぇ"}, {"chyo", u"ちょ"},
    {"cwa", u"くぁ"}, {"cwi", u"くぃ"}, {"cwu", u"くぅ"}, {"cwe", u"くぇ"}, {"cwo", u"くぉ"},
    {"qa", u"くぁ"}, {"qi", u"くぃ"}, {"qu", u"くぅ"}, {"qe", u"くぇ"}, {"qo", u"くぉ"},
    {"qya", u"くゃ"}, {"qyi", u"くぃ"}, {"qyu", u"くゅ"}, {"qye", u"くぇ"}, {"qyo", u"くょ"},
    {"qwa", u"くぁ"}, {"qwi", u"くぃ"}, {"qwu", u"くぅ"}, {"qwe", u"くぇ"}, {"qwo", u"くぉ"},
    {"ga", u"が"}, {"gi", u"ぎ"}, {"gu", u"ぐ"}, {"ge", u"げ"}, {"go", u"ご"},
    {"gya", u"ぎゃ"}, {"gyi", u"ぎぃ"}, {"gyu", u"ぎゅ"}, {"gye", u"ぎぇ"}, {"gyo", u"ぎょ"},
    {"gwa", u"ぐぁ"}, {"gwi", u"ぐぃ"}, {"gwu", u"ぐぅ"}, {"gwe", u"ぐぇ"}, {"gwo", u"ぐぉ"},
    {"sa", u"さ"}, {"si", u"し"}, {"su", u"す"}, {"se", u"せ"}, {"so", u"そ"},
    {"sya", u"しゃ"}, {"syi", u"しぃ"}, {"syu", u"しゅ"}, {"sye", u"しぇ"}, {"syo", u"しょ"},
    {"sha", u"しゃ"}, {"shi", u"し"}, {"shu", u"しゅ"}, {"she", u"しぇ"}, {"sho", u"しょ"},
    {"shya", u"しゃ"}, {"shyi", u"しぃ"}, {"shyu", u"しゅ"}, {"shye", u"しぇ"}, {"shyo", u"しょ"},
    {"swa", u"すぁ"}, {"swi", u"すぃ"}, {"swu", u"すぅ"}, {"swe", u"すぇ"}, {"swo", u"すぉ"},
    {"za", u"ざ"}, {"zi", u"じ"}, {"zu", u"ず"}, {"ze", u"ぜ"}, {"zo", u"ぞ"},
    {"zya", u"じゃ"}, {"zyi", u"じぃ"}, {"zyu", u"じゅ"}, {"zye", u"じぇ"}, {"zyo", u"じょ"},
    {"ja", u"じゃ"}, {"ji", u"じ"}, {"ju", u"じゅ"}, {"je", u"じぇ"}, {"jo", u"じょ"},
    {"jya", u"じゃ"}, {"jyi", u"じぃ"}, {"jyu", u"じゅ"}, {"jye", u"じぇ"}, {"jyo", u"じょ"},
    {"ta", u"た"}, {"ti", u"ち"}, {"tu", u"つ"}, {"te", u"て"}, {"to", u"と"},
    {"tya", u"ちゃ"}, {"tyi", u"ちぃ"}, {"tyu", u"ちゅ"}, {"tye", u"ちぇ"}, {"tyo", u"ちょ"},
    {"tsa", u"つぁ"}, {"tsi", u"つぃ"}, {"tsu", u"つ"}, {"tse", u"つぇ"}, {"tso", u"つぉ"},
    {"tha", u"てゃ"}, {"thi", u"てぃ"}, {"thu", u"てゅ"}, {"the", u"てぇ"}, {"tho", u"てょ"},
    {"twa", u"とぁ"}, {"twi", u"とぃ"}, {"twu", u"とぅ"}, {"twe", u"とぇ"}, {"two", u"とぉ"},
    {"da", u"だ"}, {"di", u"ぢ"}, {"du", u"づ"}, {"de", u"で"}, {"do", u"ど"},
    {"dya", u"ぢゃ"}, {"dyi", u"ぢぃ"}, {"dyu", u"ぢゅ"}, {"dye", u"ぢぇ"}, {"dyo", u"ぢょ"},
    {"dha", u"でゃ"}, {"dhi", u"でぃ"}, {"dhu", u"でゅ"}, {"dhe", u"でぇ"}, {"dho", u"でょ"},
    {"dwa", u"どぁ"}, {"dwi", u"どぃ"}, {"dwu", u"どぅ"}, {"dwe", u"どぇ"}, {"dwo", u"どぉ"},
    {"na", u"な"}, {"ni", u"に"}, {"nu", u"ぬ"}, {"ne", u"ね"}, {"no", u"の"},
    {"nya", u"にゃ"}, {"nyi", u"にぃ"}, {"nyu", u"にゅ"}, {"nye", u"にぇ"}, {"nyo", u"にょ"},
    {"n", u"ん"}, {"n'", u"ん"}, {"xn", u"ん"},
    {"ha", u"は"}, {"hi", u"ひ"}, {"hu", u"ふ"}, {"he", u"へ"}, {"ho", u"ほ"},
    {"hya", u"ひゃ"}, {"hyi", u"ひぃ"}, {"hyu", u"ひゅ"}, {"hye", u"ひぇ"}, {"hyo", u"ひょ"},
    {"fa", u"ふぁ"}, {"fi", u"ふぃ"}, {"fu", u"ふ"}, {"fe", u"ふぇ"}, {"fo", u"ふぉ"},
    {"fya", u"ふゃ"}, {"fyi", u"ふぃ"}, {"fyu", u"ふゅ"}, {"fye", u"ふぇ"}, {"fyo", u"ふょ"},
    {"fwa", u"ふぁ"}, {"fwi", u"ふぃ"}, {"fwu", u"ふぅ"}, {"fwe", u"ふぇ"}, {"fwo", u"ふぉ"},
    {"ma", u"ま"}, {"mi", u"み"}, {"mu", u"む"}, {"me", u"め"}, {"mo", u"も"},
    {"mya", u"みゃ"}, {"myi", u"みぃ"}, {"myu", u"みゅ"}, {"mye", u"みぇ"}, {"myo", u"みょ"},
    {"ya", u"や"}, {"yi", u"い"}, {"yu", u"ゆ"}, {"ye", u"いぇ"}, {"yo", u"よ"},
    {"ra", u"ら"}, {"ri", u"り"}, {"ru", u"る"}, {"re", u"れ"}, {"ro", u"ろ"},
    {"rya", u"りゃ"}, {"ryi", u"りぃ"}, {"ryu", u"りゅ"}, {"rye", u"りぇ"}, {"ryo", u"りょ"},
    {"wa", u"わ"}, {"wi", u"うぃ"}, {"wu", u"う"}, {"we", u"うぇ"}, {"wo", u"を"},
    {"wha", u"うぁ"}, {"whi", u"うぃ"}, {"whu", u"う"}, {"whe", u"うぇ"}, {"who", u"うぉ"},
    {"ba", u"ば"}, {"bi", u"び"}, {"bu", u"ぶ"}, {"be", u"べ"}, {"bo", u"ぼ"},
    {"bya", u"びゃ"}, {"byi", u"びぃ"}, {"byu", u"びゅ"}, {"bye", u"びぇ"}, {"byo", u"びょ"},
    {"pa", u"ぱ"}, {"pi", u"ぴ"}, {"pu", u"ぷ"}, {"pe", u"ぺ"}, {"po", u"ぽ"},
    {"pya", u"ぴゃ"}, {"pyi", u"ぴぃ"}, {"pyu", u"ぴゅ"}, {"pye", u"ぴぇ"}, {"pyo", u"ぴょ"},
    {"va", u"ヴぁ"}, {"vi", u"ヴぃ"}, {"vu", u"ヴ"}, {"ve", u"ヴぇ"}, {"vo", u"ヴぉ"},
    {"vya", u"ヴゃ"}, {"vyi", u"ヴぃ"}, {"vyu", u"ヴゅ"}, {"vye", u"ヴぇ"}, {"vyo", u"ヴょ"},
    {"xa", u"ぁ"}, {"xi", u"ぃ"}, {"xu", u"ぅ"}, {"xe", u"ぇ"}, {"xo", u"ぉ"},
    {"xya", u"ゃ"}, {"xyi", u"ぃ"}, {"xyu", u"ゅ"}, {"xye", u"ぇ"}, {"xyo", u"ょ"},
    {"xtu", u"っ"}, {"xtsu", u"っ"}, {"xwa", u"ゎ"},
    {"xka", u"ヵ"}, {"xke", u"ヶ"}, {"xca", u"ヵ"}, {"xce", u"ヶ"},
    {"la", u"ぁ"}, {"li", u"ぃ"}, {"lu", u"ぅ"}, {"le", u"ぇ"}, {"lo", u"ぉ"},
    {"lya", u"ゃ"}, {"lyi", u"ぃ"}, {"lyu", u"ゅ"}, {"lye", u"ぇ"}, {"lyo", u"ょ"},
    {"ltu", u"っ"}, {"ltsu", u"っ"}, {"lwa", u"ゎ"},
    {"lka", u"ヵ"}, {"lke", u"ヶ"}, {"lca", u"ヵ"}, {"lce", u"ヶ"},
    {"-", u"ー"}, {".", u"。"}, {",", u"、"}, {"[", u"「"}, {"]", u"」"},
    {"/", u"・"}, {":", u"："}, {"!", u"！"}, {"?", u"？"}, {"~", u"〜"},
    {"(", u"（"}, {")", u"）"}, {"{", u"｛"}, {"}", u"｝"},
    {"", nullptr},
};
// clang-format on

// The consonants whose doubled letter gives the small tsu before the syllable it begins (kka,
// sshi, cchi, yya, jja): not n, whose nn is two ん, nor x and l, which begin no syllable.
static const char DOUBLING_CONSONANTS[] = "ksthmrgzdbpvqfcywj";

// The keys indexed by their first byte: for every byte, the records whose key begins with it,
// in table order, each with what a match needs of it in one place (one load where the text, the
// kana and the length came from three tables: that paid for the spellings).  The first match in
// a byte's list is therefore the first match in the whole table, and the table's order (N and n
// after every longer key that begins with them) is what makes that the longest key; the index
// keeps the order and so the result, it only skips the keys that cannot match.  Built from
// kana_info once, on first use, rather than laid by hand: a second table could drift from the
// first.  The spellings are indexed the same way, by their keys' first byte, longest first, each
// with its codes in hiragana and in katakana.
enum : size_t {
    KEY_COUNT = sizeof kana_info / sizeof kana_info[0] - 1,
    SPELLING_COUNT = sizeof kana_spelling / sizeof kana_spelling[0] - 1
};
static_assert(KEY_COUNT < 256, "a record number and a list offset are bytes");

struct key_entry {
    const char* romaji;  // the record's key
    uint16_t kana;       // and its kana field
    uint8_t length;      // the key's length
    bool extended;       // a longer spelling begins with the key (n and N: n', nyi)
};
static bool keys_indexed;
static uint8_t key_list_start[256 + 1];   // byte b's records: key_entries[start[b] .. start[b + 1])
static key_entry key_entries[KEY_COUNT];  // grouped by first byte, in table order

struct spelling_entry {
    const char* romaji;    // the spelling's key
    uint8_t length;        // its length
    uint8_t count;         // its codes: 1 or 2
    uint16_t hiragana[2];  // the codes for a syllable not all in upper case
    uint16_t katakana[2];  // the codes for one in upper case
    bool syllable;         // a kana, not a mark: the doubling mark may stand before it
};
static uint16_t spelling_list_start[256 + 1];  // as key_list_start, over spelling_entries
static spelling_entry spelling_entries[SPELLING_COUNT];

static char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

// The internal code of the katakana of the character `uc`, a hiragana (or a character that is
// the same in both, such as ー or ヵ: the character itself).
static uint16_t katakana_code(uint32_t uc) {
    if (uc >= 0x3041 && uc <= 0x3096) uc += 0x60;  // ぁ..ゖ to ァ..ヶ
    return avio_uc_code(uc);
}

static void index_spellings() {
    uint16_t count[256] = {};
    for (size_t i = 0; i < SPELLING_COUNT; i++)
        count[static_cast<unsigned char>(kana_spelling[i].romaji[0])]++;
    spelling_list_start[0] = 0;
    for (int b = 0; b < 256; b++)
        spelling_list_start[b + 1] = uint16_t(spelling_list_start[b] + count[b]);
    uint16_t fill[256];
    std::memcpy(fill, spelling_list_start, sizeof fill);
    // Longest keys first in each list, so that the first match is the longest.
    for (size_t length = 4; length >= 1; length--)
        for (size_t i = 0; i < SPELLING_COUNT; i++) {
            const spelling_record& s = kana_spelling[i];
            if (std::strlen(s.romaji) != length) continue;
            spelling_entry& e = spelling_entries[fill[static_cast<unsigned char>(s.romaji[0])]++];
            e.romaji = s.romaji;
            e.length = uint8_t(std::strlen(s.romaji));
            e.count = 0;
            for (const char16_t* k = s.kana; *k && e.count < 2; k++, e.count++) {
                e.hiragana[e.count] = avio_uc_code(*k);
                e.katakana[e.count] = katakana_code(*k);
            }
            e.syllable = std::islower(static_cast<unsigned char>(s.romaji[0])) != 0;
        }
}

static void index_keys() {
    index_spellings();
    uint8_t count[256] = {};
    size_t n = 0;
    for (; n < KEY_COUNT && kana_info[n].kana != KANA_SENTINEL; n++)
        count[static_cast<unsigned char>(kana_info[n].romaji[0])]++;
    key_list_start[0] = 0;
    for (int b = 0; b < 256; b++) key_list_start[b + 1] = uint8_t(key_list_start[b] + count[b]);
    uint8_t fill[256];
    std::memcpy(fill, key_list_start, sizeof fill);
    for (size_t i = 0; i < n; i++) {  // table order within each list
        key_entry& k = key_entries[fill[static_cast<unsigned char>(kana_info[i].romaji[0])]++];
        k.romaji = kana_info[i].romaji;
        k.kana = kana_info[i].kana;
        k.length = uint8_t(std::strlen(k.romaji));
        uint8_t first = uint8_t(lower(k.romaji[0]));
        for (unsigned s = spelling_list_start[first]; s < spelling_list_start[first + 1]; s++) {
            const spelling_entry& e = spelling_entries[s];
            uint8_t c = 0;
            while (c < k.length && lower(k.romaji[c]) == e.romaji[c]) c++;
            if (c == k.length && e.length > k.length) k.extended = true;
        }
    }
    keys_indexed = true;
}

// The first record whose whole key the input begins with, or null.  The comparison is
// case-sensitive and stops at the first differing character, so the input's NUL ends a too-short
// input without a match and nothing past it is read.
static const key_entry* match_key(const char* at) {
    unsigned first = static_cast<unsigned char>(at[0]);
    for (unsigned i = key_list_start[first]; i < key_list_start[first + 1]; i++) {
        const key_entry& e = key_entries[i];
        uint8_t k = 1;  // the first character is the list's
        while (k < e.length && at[k] == e.romaji[k]) k++;
        if (k == e.length) return &e;
    }
    return nullptr;
}

// True when the key table can go on converting at `at`: the word ends there, a key begins there,
// or a doubling mark and a key after it.
[[gnu::noinline]] static bool keys_go_on(const char* at) {
    if (*at == DOUBLING_MARK)
        at++;
    else if (*at == '\0')
        return true;
    return match_key(at) != nullptr;
}

// The longest spelling whose key the input begins with, in either case, or null: the first in
// its list, which holds the longest keys first.
static const spelling_entry* match_spelling(const char* at) {
    unsigned first = static_cast<unsigned char>(lower(at[0]));
    for (unsigned i = spelling_list_start[first]; i < spelling_list_start[first + 1]; i++) {
        const spelling_entry& e = spelling_entries[i];
        uint8_t k = 1;
        while (k < e.length && lower(at[k]) == e.romaji[k]) k++;
        if (k == e.length) return &e;
    }
    return nullptr;
}

// One conversion step by the spellings: what the input at `at` gives.
struct spelled {
    uint8_t length;    // input characters taken; 0: no spelling begins there
    uint8_t count;     // codes given: 1 to 3
    uint16_t code[3];  // the codes
    bool syllable;     // false for a mark such as ー or 。, before which no small tsu can stand
    bool katakana;     // every letter taken is upper case
};

// A doubled consonant (kk, and tch as Hepburn writes it before ch) gives the small tsu and the
// syllable its second letter begins; otherwise the longest spelling.  The step gives katakana
// when every letter it takes is upper case (KITTE, KO-HI-), as the key table does for its keys;
// a step that mixes the cases is a word's capital (Tokyo) and gives hiragana.
[[gnu::noinline]] static spelled spell(const char* at) {
    spelled s = {};
    char first = lower(at[0]);
    uint8_t doubled = 0;
    if (first && std::strchr(DOUBLING_CONSONANTS, first) && lower(at[1]) == first) doubled = 1;
    if (first == 't' && lower(at[1]) == 'c' && lower(at[2]) == 'h') doubled = 1;
    const spelling_entry* e = match_spelling(at + doubled);
    if (!e || (doubled && !e->syllable)) return s;
    s.length = uint8_t(doubled + e->length);
    s.syllable = e->syllable;
    bool upper = true;
    for (uint8_t k = 0; k < s.length; k++)
        if (std::isalpha(static_cast<unsigned char>(at[k])))
            upper = upper && std::isupper(static_cast<unsigned char>(at[k]));
    s.katakana = s.syllable && upper;
    if (doubled) s.code[s.count++] = s.katakana ? SMALL_TSU_KATAKANA : SMALL_TSU_HIRAGANA;
    for (uint8_t k = 0; k < e->count; k++)
        s.code[s.count++] = s.katakana ? e->katakana[k] : e->hiragana[k];
    return s;
}

// Turns the romaji word input (1 to 254 characters) into a JIS string of kana internal codes in
// out, which must hold input length + 1 words.  Returns 0 with the count (codes + 1) in out[0];
// or 1, with out[0] untouched (elements written before the failing position stay written), for
// an empty word, a position that begins neither a key nor a spelling, and a doubling mark that
// no syllable follows.
//
// At each position the key table is tried first and its key taken where one matches, so that a
// word the table converts gives the table's kana (honnya ほんにゃ, hon'ya ほんっや); where none
// matches, the spellings.  One exception, where the table could not go on anyway: an n whose
// next character begins no key (nor a mark and a key) takes a longer spelling that begins with it,
// so that hon' gives ほん and nyi にぃ.  xn writes an n of its own before a vowel or y (hoxnya
// ほんや), which the table's n and its mark cannot: n'ya is ん, っ and や.
//
// The mark is the small tsu before any syllable, a spelling's too (ki'si きっし), in the case the
// syllable is given in.  A mark with no syllable after it fails, at the end of the word, before
// another mark or before a mark of the spellings (ー, 。): counting an element that no code is
// ever written into would hand the caller a value it reads as a code.  A word too long for the 8-bit counts of the
// routine (255 characters or more) fails before anything is written, so the output never needs
// more than its stated room: no key or spelling gives more codes than it has characters.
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
        const key_entry* r = match_key(input + pos);
        if (!r || (r->extended && !keys_go_on(input + pos + r->length))) {
            spelled s = spell(input + pos);
            if (s.length > (r ? r->length : 0)) {
                if (reserved) {
                    if (!s.syllable) return 1;  // a mark before ー or 。: no syllable follows it
                    out[reserved] = s.katakana ? SMALL_TSU_KATAKANA : SMALL_TSU_HIRAGANA;
                    reserved = 0;
                }
                for (uint8_t k = 0; k < s.count; k++) out[next++] = s.code[k];
                pos += s.length;
                continue;
            }
            if (!r) return 1;
        }
        if (reserved) {
            bool lower_case = std::islower(static_cast<unsigned char>(input[pos]));
            out[reserved] = lower_case ? SMALL_TSU_HIRAGANA : SMALL_TSU_KATAKANA;
            reserved = 0;
        }
        if (r->kana < 256) {
            out[next++] = uint16_t(AVIO_KANA_BASE + r->kana);
        } else {
            out[next++] = uint16_t(AVIO_KANA_BASE + (r->kana >> 8));
            out[next++] = uint16_t(AVIO_KANA_BASE + (r->kana & 0xFF));
        }
        pos += r->length;
    }
    if (reserved) return 1;  // a mark at the end of the word
    out[0] = next;
    return 0;
}
