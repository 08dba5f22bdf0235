// chartables_test.cpp - the generated kanji and kana tables still hold what the library relies on:
// the 1945 joyo kanji of 1981 in JIS order with their Unicode code points, customary stroke counts
// and 1989 school grades; the 168 kana in kana-index order; and glyphs stored inverted, upright and
// unmirrored.  A regeneration from other data, a shifted index or a flipped bit order breaks one
// of these.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "avio.h"

namespace {

constexpr int kJoyo = 1945;
constexpr int kKana = 168;
constexpr int kGlyphBytes = 32;

const uint8_t* kanji_glyph(int i) { return joyokanji_bitmap16x16 + i * kGlyphBytes; }
const uint8_t* kana_glyph(int i) { return kana_bitmap16x16 + i * kGlyphBytes; }

// Stored inverted: a clear bit is ink.
bool ink(const uint8_t* g, int x, int y) { return !(g[2 * y + x / 8] & (0x80 >> (x % 8))); }

int ink_count(const uint8_t* g) {
    int n = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) n += ink(g, x, y);
    return n;
}

// One line per row, '#' for ink, '.' for background, leftmost pixel first.
std::string art(const uint8_t* g) {
    std::string s;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) s += ink(g, x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

struct Box {
    int top = 16, bottom = -1, left = 16, right = -1;  // inclusive; empty when bottom < top
};

Box ink_box(const uint8_t* g) {
    Box b;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (ink(g, x, y)) {
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
            }
    return b;
}

// The Unicode of a kana's JIS code.  Rows 0x24 and 0x25 of JIS X 0208 hold hiragana and katakana
// in the same order as Unicode's blocks; 々 is the one kana-index entry outside them.
uint16_t kana_unicode(uint16_t jis) {
    if (jis >= 0x2421 && jis <= 0x2473) return uint16_t(0x3041 + (jis - 0x2421));
    if (jis >= 0x2521 && jis <= 0x2576) return uint16_t(0x30A1 + (jis - 0x2521));
    if (jis == 0x2139) return 0x3005;
    return 0;
}

// ---- word tables ------------------------------------------------------------------------------

struct WordTable {
    const char* name;
    const uint16_t* words;
    int count;
    uint16_t end;
};

// clang-format off
const WordTable kWordTables[] = {
    {"joyo2jis", joyo2jis, kJoyo, 0xFFFF},   {"joyostroke", joyostroke, kJoyo, 0x0000},
    {"joyo2uc", joyo2uc, kJoyo, 0xFFFF},     {"joyograde", joyograde, kJoyo, 0x00FF},
    {"kana2jis", kana2jis, kKana, 0xFFFF},   {"kana2uc", kana2uc, kKana, 0xFFFF},
};
// clang-format on

// The end marker closes each table right after its last entry, and no entry looks like it, so a
// scan to the marker visits exactly the entries.
TEST(CharTables, EndMarkerClosesEachTableAfterItsEntries) {
    for (const WordTable& t : kWordTables) {
        EXPECT_EQ(t.words[t.count], t.end) << t.name;
        int first = 0;
        while (t.words[first] != t.end) ++first;
        EXPECT_EQ(first, t.count) << t.name << ": end marker found early";
    }
}

TEST(CharTables, KanjiJisCodesStrictlyIncreaseThroughLevelOne) {
    EXPECT_EQ(joyo2jis[0], 0x3021);
    EXPECT_EQ(joyo2jis[kJoyo - 1], 0x4F53);
    for (int i = 0; i < kJoyo; ++i) {
        const int row = joyo2jis[i] >> 8, cell = joyo2jis[i] & 0xFF;
        EXPECT_TRUE(row >= 0x30 && row <= 0x4F && cell >= 0x21 && cell <= 0x7E)
            << "joyo " << i << std::hex << ": 0x" << joyo2jis[i];
        if (i > 0) {
            EXPECT_LT(joyo2jis[i - 1], joyo2jis[i]) << "joyo " << i;
        }
    }
}

TEST(CharTables, KanjiUnicodeIsOneIdeographEach) {
    std::set<uint16_t> seen;
    for (int i = 0; i < kJoyo; ++i) {
        EXPECT_TRUE(joyo2uc[i] >= 0x4E00 && joyo2uc[i] <= 0x9FFF) << "joyo " << i;
        EXPECT_TRUE(seen.insert(joyo2uc[i]).second) << "joyo " << i << " repeats a code point";
    }
}

TEST(CharTables, GradesOf1989) {
    const std::map<int, int> expected = {{0, 939}, {1, 80},  {2, 160}, {3, 200},
                                         {4, 200}, {5, 185}, {6, 181}};
    std::map<int, int> got;
    for (int i = 0; i < kJoyo; ++i) got[joyograde[i]]++;
    EXPECT_EQ(got, expected);
}

TEST(CharTables, StrokeDistribution) {
    const std::map<int, int> expected = {
        {1, 2},   {2, 12},   {3, 30},   {4, 65},   {5, 94},   {6, 111},  {7, 141},  {8, 187},
        {9, 179}, {10, 199}, {11, 194}, {12, 199}, {13, 147}, {14, 106}, {15, 104}, {16, 68},
        {17, 34}, {18, 34},  {19, 20},  {20, 11},  {21, 5},   {22, 2},   {23, 1}};
    std::map<int, int> got;
    for (int i = 0; i < kJoyo; ++i) got[joyostroke[i]]++;
    EXPECT_EQ(got, expected);
}

struct KanjiRow {
    int index;
    const char* kanji;
    uint16_t jis, uc, strokes, grade;
};

// Rows that pin the order, the JIS and Unicode mappings, the ends of the stroke range and a grade
// of each kind; 収, 極 and 離 carry the customary stroke counts, not today's KANJIDIC ones.
// clang-format off
const KanjiRow kKanjiRows[] = {
    {0, "亜", 0x3021, 0x4E9C, 7, 0},     {2, "愛", 0x3026, 0x611B, 13, 4},
    {34, "一", 0x306C, 0x4E00, 1, 1},    {106, "乙", 0x3235, 0x4E59, 1, 0},
    {195, "学", 0x3358, 0x5B66, 8, 1},   {250, "鑑", 0x3455, 0x9451, 23, 0},
    {528, "護", 0x386E, 0x8B77, 20, 5},  {1267, "丁", 0x437A, 0x4E01, 2, 3},
    {1368, "刀", 0x4561, 0x5200, 2, 2},  {1944, "腕", 0x4F53, 0x8155, 12, 0},
    {-1, "収", 0x3C7D, 0x53CE, 5, 6},    {-1, "極", 0x364B, 0x6975, 13, 4},
    {-1, "離", 0x4E25, 0x96E2, 18, 0},
};
// clang-format on

TEST(CharTables, TellingKanjiRows) {
    for (const KanjiRow& r : kKanjiRows) {
        int i = r.index;
        if (i < 0)  // found by its JIS code
            for (i = 0; i < kJoyo && joyo2jis[i] != r.jis; ++i) {
            }
        ASSERT_LT(i, kJoyo) << r.kanji << " missing";
        EXPECT_EQ(joyo2jis[i], r.jis) << r.kanji;
        EXPECT_EQ(joyo2uc[i], r.uc) << r.kanji;
        EXPECT_EQ(joyostroke[i], r.strokes) << r.kanji;
        EXPECT_EQ(joyograde[i], r.grade) << r.kanji;
    }
}

// ---- kana -------------------------------------------------------------------------------------

TEST(CharTables, KanaCodesAreDistinctAndMatchTheirUnicode) {
    std::set<uint16_t> seen;
    for (int i = 0; i < kKana; ++i) {
        EXPECT_TRUE(seen.insert(kana2jis[i]).second) << "kana " << i << " repeats a JIS code";
        EXPECT_NE(kana_unicode(kana2jis[i]), 0) << "kana " << i << " is no kana";
        EXPECT_EQ(kana2uc[i], kana_unicode(kana2jis[i])) << "kana " << i;
    }
    // Katakana small wa and vu are not among the kana the system handles.
    EXPECT_EQ(seen.count(0x256E), 0u) << "ヮ";
    EXPECT_EQ(seen.count(0x2574), 0u) << "ヴ";
}

struct KanaRow {
    int index;
    const char* kana;
    uint16_t jis, uc;
};

// clang-format off
const KanaRow kKanaRows[] = {
    {0, "あ", 0x2422, 0x3042},   {5, "ア", 0x2522, 0x30A2},   {10, "ゃ", 0x2463, 0x3083},
    {11, "ゅ", 0x2465, 0x3085},  {12, "ょ", 0x2467, 0x3087},  {65, "つ", 0x2444, 0x3064},
    {144, "ヤ", 0x2564, 0x30E4}, {152, "ヰ", 0x2570, 0x30F0}, {155, "ん", 0x2473, 0x3093},
    {156, "ン", 0x2573, 0x30F3}, {157, "っ", 0x2443, 0x3063}, {162, "々", 0x2139, 0x3005},
    {163, "ャ", 0x2563, 0x30E3}, {164, "ュ", 0x2565, 0x30E5}, {165, "ョ", 0x2567, 0x30E7},
    {167, "ヅ", 0x2545, 0x30C5},
};
// clang-format on

TEST(CharTables, TellingKanaRows) {
    for (const KanaRow& r : kKanaRows) {
        EXPECT_EQ(kana2jis[r.index], r.jis) << AVIO_KANA_BASE + r.index << " " << r.kana;
        EXPECT_EQ(kana2uc[r.index], r.uc) << AVIO_KANA_BASE + r.index << " " << r.kana;
    }
}

// ---- glyphs -----------------------------------------------------------------------------------

struct GlyphTable {
    const char* name;
    const uint8_t* (*glyph)(int);
    int count;
};

const GlyphTable kGlyphTables[] = {{"kanji", kanji_glyph, kJoyo}, {"kana", kana_glyph, kKana}};

// Every glyph has ink, less ink than background (a table stored 1 = ink would show mostly ink),
// and no two are alike (a wrong index repeats glyphs).
TEST(CharTables, GlyphsAreInkedNegativesAndDistinct) {
    for (const GlyphTable& t : kGlyphTables) {
        std::set<std::string> seen;
        for (int i = 0; i < t.count; ++i) {
            const int n = ink_count(t.glyph(i));
            EXPECT_GT(n, 0) << t.name << " " << i << " is blank";
            EXPECT_LT(n, 128) << t.name << " " << i << " is mostly ink";
            EXPECT_TRUE(seen.insert(art(t.glyph(i))).second) << t.name << " " << i << " repeats";
        }
    }
}

// 一 is asymmetric enough to show a mirror image (even byte by byte), an upside-down glyph or an
// off-by-one row.
TEST(CharTables, KanjiOneIsDrawnAsInTheFont) {
    const std::string expected = "................\n"
                                 "................\n"
                                 "................\n"
                                 "................\n"
                                 "................\n"
                                 "................\n"
                                 "..............#.\n"
                                 ".###############\n"
                                 "................\n"
                                 "................\n"
                                 "................\n"
                                 "................\n"
                                 "................\n"
                                 "................\n"
                                 "................\n"
                                 "................\n";
    EXPECT_EQ(art(kanji_glyph(34)), expected);
}

struct SmallKana {
    int small, full;
    const char* pair;
};

// clang-format off
const SmallKana kSmallKana[] = {
    {157, 65, "っ つ"},  {158, 70, "ッ ツ"},  {10, 141, "ゃ や"}, {11, 142, "ゅ ゆ"},
    {12, 143, "ょ よ"},  {163, 144, "ャ ヤ"}, {164, 145, "ュ ユ"}, {165, 146, "ョ ヨ"},
    {38, 0, "ぁ あ"},    {23, 5, "ァ ア"},    {159, 147, "ゎ わ"}, {160, 18, "ヵ カ"},
    {161, 21, "ヶ ケ"},
};
// clang-format on

// A small kana is its own glyph, drawn lower and smaller than the full-size one.
TEST(CharTables, SmallKanaAreDrawnSmallAndLow) {
    for (const SmallKana& k : kSmallKana) {
        const uint8_t* s = kana_glyph(k.small);
        const uint8_t* f = kana_glyph(k.full);
        EXPECT_NE(art(s), art(f)) << k.pair;
        const Box bs = ink_box(s), bf = ink_box(f);
        EXPECT_GT(bs.top, bf.top) << k.pair;
        EXPECT_LT(bs.bottom - bs.top, bf.bottom - bf.top) << k.pair;
        EXPECT_LE(bs.right - bs.left, bf.right - bf.left) << k.pair;
    }
}

// Unicode back to internal codes: every character of the set is found by its own code point, code
// page 932's seven others find the same characters, and nothing else finds one.
TEST(CharTables, EveryCodePointOfTheSetLeadsBackToItsCode) {
    int characters = 0;
    for (uint16_t c = 0; c < AVIO_CODE_END; c++) {
        uint32_t u = avio_code_uc(c);
        if (!u) continue;
        characters++;
        EXPECT_EQ(avio_uc_code(u), c) << std::hex << u;
    }
    EXPECT_EQ(characters, 6879);
    struct Case {
        uint32_t uc;
        uint16_t jis;  // 0: no character of the set
    };
    const Case cases[] = {
        {0xFF5E, 0x2141}, {0x301C, 0x2141}, {0x2225, 0x2142}, {0xFF0D, 0x215D},
        {0xFFE0, 0x2171}, {0xFFE1, 0x2172}, {0xFFE2, 0x224C}, {0x2014, 0x213D},
        {0x3042, 0x2422}, {0x4E9C, 0x3021}, {0x0041, 0},      {0x00E9, 0},
        {0x20AC, 0},      {0xFFFF, 0},      {0x1F600, 0},     {0x110000, 0},
    };
    for (const Case& k : cases) {
        uint16_t code = avio_uc_code(k.uc);
        EXPECT_EQ(code == AVIO_NO_CODE ? 0 : avio_code_jis(code), k.jis) << std::hex << k.uc;
    }
}

// ---- kanji by reading and by meaning -----------------------------------------------------------

// The internal codes of a text of the set.
std::vector<uint16_t> codes_of(const std::u32string& s) {
    std::vector<uint16_t> codes;
    for (char32_t c : s) codes.push_back(avio_uc_code(uint32_t(c)));
    return codes;
}
std::u32string text_of(const uint16_t* kanji, uint16_t n) {
    std::u32string s;
    for (uint16_t i = 0; i < n; i++) s += char32_t(avio_code_uc(kanji[i]));
    return s;
}
std::u32string read_as(const std::u32string& kana) {
    std::vector<uint16_t> codes = codes_of(kana);
    const uint16_t* kanji = nullptr;
    uint16_t n = avio_kanji_by_reading(codes.data(), uint8_t(codes.size()), &kanji);
    return text_of(kanji, n);
}
std::u32string meaning(const char* word) {
    const uint16_t* kanji = nullptr;
    uint16_t n = avio_kanji_by_meaning(word, &kanji);
    return text_of(kanji, n);
}
bool holds(const std::u32string& listing, char32_t kanji) {
    return listing.find(kanji) != std::u32string::npos;
}

// What KANJIDIC2 says of a few kanji is found by both lookups: on readings (katakana there) and
// kun readings (hiragana) in either kind of kana, a kun reading with okurigana by its stem and by
// the whole word, the first and the last key of each index, and a meaning in any case.
TEST(KanjiLookup, KnownReadingsAndMeaningsFindTheirKanji) {
    struct Reading {
        char32_t kanji;
        const char32_t* reading;
    };
    const Reading readings[] = {
        {U'水', U"すい"},   {U'水', U"スイ"},         {U'水', U"みず"},   {U'水', U"ミズ"},
        {U'食', U"しょく"}, {U'食', U"た"},           {U'食', U"たべる"}, {U'食', U"タベル"},
        {U'食', U"く"},     {U'食', U"くう"},         {U'日', U"にち"},   {U'日', U"ひ"},
        {U'峠', U"とうげ"}, {U'粁', U"きろめーとる"}, {U'碼', U"やーど"}, {U'上', U"あ"},
        {U'乎', U"を"},     {U'瑞', U"みず"},         {U'韓', U"かん"},
    };
    for (const Reading& r : readings)
        EXPECT_TRUE(holds(read_as(r.reading), r.kanji))
            << std::hex << uint32_t(r.kanji) << " by reading " << uint32_t(r.reading[0]);
    struct Meaning {
        char32_t kanji;
        const char* word;
    };
    const Meaning meanings[] = {
        {U'水', "water"},  {U'水', "WATER"}, {U'水', "Water"}, {U'食', "eat"},
        {U'食', "food"},   {U'日', "sun"},   {U'日', "day"},   {U'木', "tree"},
        {U'峠', "kokuji"}, {U'合', "0"},     {U'帯', "zone"},
    };
    for (const Meaning& m : meanings)
        EXPECT_TRUE(holds(meaning(m.word), m.kanji))
            << std::hex << uint32_t(m.kanji) << " by " << m.word;
    // Whole listings, in their order: the joyo kanji first.
    EXPECT_EQ(read_as(U"みず"), U"水瑞");
    EXPECT_EQ(read_as(U"たべる"), U"食");
    EXPECT_EQ(meaning("eat").substr(0, 3), U"食喫召");
}

TEST(KanjiLookup, WhatIsNoReadingOrNoWordFindsNothing) {
    const std::u32string none;
    const char32_t* readings[] = {
        U"たべ",    // neither the stem nor the whole word
        U"みずう",  // a key and more
        U"",
        U"水",  // a kanji is no kana
        U"ヴ",  // a katakana without a hiragana
        U"かんa",
    };
    for (const char32_t* r : readings) EXPECT_EQ(read_as(r), none) << std::u32string(r).size();
    std::u32string long_kana(65, U'あ');
    EXPECT_EQ(read_as(long_kana), none);
    const uint16_t* kanji = nullptr;
    const uint16_t kan[] = {avio_uc_code(U'か'), avio_uc_code(U'ん')};
    EXPECT_EQ(avio_kanji_by_reading(kan, 0, &kanji), 0) << "no kana";
    const std::string long_word(70, 'a');
    const char* words[] = {"wat", "wate", "water ", "wa-ter", "", "zzz", "zonf", long_word.c_str()};
    for (const char* w : words) EXPECT_EQ(meaning(w), none) << w;
}

// Every listing holds each kanji once, only kanji of JIS X 0208, the joyo kanji first by school
// grade (1 to 6, then those taught later) and then the others; within a grade and among the
// others, the commonest first, not JIS order.
TEST(KanjiLookup, ListingsAreJoyoFirstByGradeThenTheRest) {
    auto rank = [](uint16_t code) {
        if (code >= AVIO_JOYO_COUNT) return 8;
        return joyograde[code] ? int(joyograde[code]) : 7;
    };
    const char32_t* readings[] = {U"かん", U"こう", U"しょう", U"し", U"か", U"た", U"あ"};
    const char* words[] = {"water", "of", "a", "tree", "kokuji", "counter", "big"};
    auto check = [&](const uint16_t* kanji, uint16_t n, const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_GT(n, 0);
        std::set<uint16_t> seen;
        for (uint16_t i = 0; i < n; i++) {
            uint16_t jis = avio_code_jis(kanji[i]);
            EXPECT_TRUE(jis != AVIO_NO_CODE && jis >> 8 >= 0x30) << kanji[i] << " is no kanji";
            EXPECT_TRUE(seen.insert(kanji[i]).second) << kanji[i] << " twice";
            if (i) {
                EXPECT_LE(rank(kanji[i - 1]), rank(kanji[i])) << "at " << i;
            }
        }
    };
    for (const char32_t* r : readings) {
        std::vector<uint16_t> codes = codes_of(r);
        const uint16_t* kanji = nullptr;
        uint16_t n = avio_kanji_by_reading(codes.data(), uint8_t(codes.size()), &kanji);
        check(kanji, n, "reading of " + std::to_string(codes.size()) + " kana");
    }
    for (const char* w : words) {
        const uint16_t* kanji = nullptr;
        uint16_t n = avio_kanji_by_meaning(w, &kanji);
        check(kanji, n, w);
    }
    // かん: 46 joyo kanji (what the data notes count), 164 in all.
    const std::u32string kan = read_as(U"かん");
    EXPECT_EQ(kan.size(), 164u);
    int joyo = 0;
    for (char32_t c : kan) joyo += avio_uc_code(uint32_t(c)) < AVIO_JOYO_COUNT;
    EXPECT_EQ(joyo, 46);
    EXPECT_EQ(kan[0], U'間') << "the one of grade 2";
    // 感 and 寒 are both of grade 3; 寒 comes first in JIS order, 感 is the commoner.  韓 outside
    // the list has a frequency rank, 丱 none.
    EXPECT_LT(kan.find(U'感'), kan.find(U'寒'));
    EXPECT_LT(kan.find(U'韓'), kan.find(U'丱'));
    EXPECT_EQ(read_as(U"こう").size(), 300u) << "the largest listing";
}

}  // namespace
